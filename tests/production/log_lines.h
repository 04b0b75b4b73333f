// Files and target logs as the production tests read them.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QVector>

#include <gtest/gtest.h>

namespace prodtest
{

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every line of a log as a JSON object; a line that is not one fails the test.
inline QVector<QJsonObject> logLines(const QString &path)
{
    QVector<QJsonObject> out;
    const QByteArray text = readAll(path);
    EXPECT_TRUE(text.isEmpty() || text.endsWith('\n'));
    for (const QByteArray &l : text.split('\n')) {
        if (l.isEmpty())
            continue;
        QJsonParseError pe;
        const QJsonDocument d = QJsonDocument::fromJson(l, &pe);
        EXPECT_EQ(pe.error, QJsonParseError::NoError) << l.left(100).constData();
        out << d.object();
    }
    return out;
}

} // namespace prodtest
