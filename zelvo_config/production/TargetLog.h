// The production log: one JSON line per target, appended whole or not at all, by several
// processes at once if need be.
#pragma once

#include <QCoreApplication>
#include <QJsonObject>
#include <QString>

namespace production
{

class TargetLog
{
    Q_DECLARE_TR_FUNCTIONS(TargetLog)

public:
    // Appends record as one line, with "time" (UTC, ISO 8601 with milliseconds) put first
    // unless the record has one. Waits at most lockTimeoutMs for other writers.
    static bool append(const QString &path, const QJsonObject &record, QString *error,
                       int lockTimeoutMs = 10000);
    // True when lines can be appended to path (it is made when missing, left unchanged
    // otherwise); else false with the reason in error.
    static bool checkWritable(const QString &path, QString *error);
    // The line append() writes for record, with its line end.
    static QByteArray line(const QJsonObject &record);
};

} // namespace production
