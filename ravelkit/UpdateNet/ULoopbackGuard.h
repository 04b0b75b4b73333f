#pragma once
// The test suite's guard against reaching other machines. The test, fuzz and benchmark
// commands set ZELVO_LOOPBACK_ONLY; while it is set, every address the HTTP client is
// given or redirected to must be loopback ("localhost", 127.0.0.0/8, ::1), and anything
// else ends the process at once, before a name is resolved, so the test or benchmark that
// let the address slip fails instead of sending traffic.

#include <QUrl>

namespace ULoopbackGuard
{
// The name of the suite's variable; set and not "0" turns the guard on.
extern const char *const variable;
bool active();
// The address's host is "localhost" or a loopback address.
bool isLoopback(const QUrl &url);
// With the guard on, ends the process with a message naming `url` unless it is loopback.
void check(const QUrl &url);
} // namespace ULoopbackGuard
