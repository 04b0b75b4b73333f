#pragma once
// Coarse delays that keep the window live, and time stamps.

#include <QString>

// Waits `milliseconds` (monotonic clock) while processing pending events of the calling
// thread, at most 100 ms per pass. Without a QCoreApplication it just sleeps. A value of
// 0 or less processes pending events once and returns.
void usrDelayMs(int milliseconds);

// The local time formatted with a strftime-style pattern.
QString getTime(const QString &pattern = QStringLiteral("%Y%m%d_%H%M%S"));
