#pragma once

// Texts from the server shown to a person on the terminal (notices, messages, errors): line
// breaks become the terminal's, and no other control character reaches the terminal, so a
// server cannot move the cursor, retitle the window or hide text with escape sequences.

#include <QByteArray>
#include <QString>

#include <cstdio>

namespace zevra::rpc {

// CR LF and a lone CR become LF; tab stays; every other control character (C0, DEL, C1) is
// written as \xNN.
QString PrintableText(const QString& text);

// Writes `text` (already printable or not) in the terminal's encoding and flushes.
void WriteText(std::FILE* to, const QString& text);

} // namespace zevra::rpc
