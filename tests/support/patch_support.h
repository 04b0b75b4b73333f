#pragma once
// The maker's support installed into simulated J-Link installations the way the programmer
// installs it: from the run-time tree as working folder.

#include "test_support.h"

#include "jlink_patch/jlinkpatch.h"

#include <QDir>
#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

namespace testsupport
{

// Patches each installation in turn; call it inside ASSERT_NO_FATAL_FAILURE.
inline void patchInstallations(const QStringList &installs)
{
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(distDir()));
    for (const QString &inst : installs) {
        JLinkPatch patch;
        QStringList errs;
        QObject::connect(&patch, &JLinkPatch::errOut, [&](const QString &t) { errs << t; });
        patch.initJlinkInstallPath(inst);
        ASSERT_EQ(patch.zelvoJlinkPatch(true, false), 1) << errs.join("\n").toStdString();
    }
    QDir::setCurrent(old);
}

} // namespace testsupport
