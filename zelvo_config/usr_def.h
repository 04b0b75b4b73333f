#pragma once

#include <QString>

// Paths and constants of the programmer. One place owns each of them.
namespace usr_def {

inline const QString SoftWareVersion = QStringLiteral("1.5.0.0");

// J-Link installation folder, found at start-up and read everywhere else.
QString &jlink_install_path();

} // namespace usr_def
