#pragma once

// The server's log: one line at a time on standard error, safe from any thread. Never given a
// code, token, scrambled text or sign-on parameter.

#include <QString>

namespace zevra::server {

// Writes "zevra-server: " + time + text. Control characters in `text` are shown as "?".
void LogLine(const QString& text);

// Makes outside text (a client name) safe for one log line: control characters become "?" and
// it is cut to `maxLength` characters.
QString LogSafe(const QString& text, int maxLength = 80);

} // namespace zevra::server
