#pragma once

// The --trace output: every message sent and every reply received, one line each on
// standard error, as escaped bytes. The code parameters of the sign-on calls never appear.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace zevra::rpc {

// Printable ASCII (0x20 to 0x7E) as it is, every other byte as \xNN (upper-case hex). The
// backslash itself is written \x5C, so every backslash in the output starts an escape.
QByteArray EscapeBytes(QByteArrayView bytes);

// What replaces a hidden parameter value in the trace.
inline constexpr char MaskText[] = "***";

// The procedure name of a call message ("[ZPQ]11302" chr(n) version chr(n) name ...), or an
// empty text when the bytes are not a call message.
QByteArray CallProcedureName(QByteArrayView message);

// Whether the parameters of `procedure` carry codes or tokens: "JMS AV CODE" (the scrambled
// codes or the login handle), "JMS CVC" (the scrambled old, new and confirmation codes),
// "JMS ESSO VALIDATE" (the sign-on token) and "JMS SIGNON SETUP" (the security phrase, whose
// scrambling anyone with the table can undo).
bool CarriesSecrets(QByteArrayView procedure);

// The message with every parameter value of a call that carries secrets replaced by
// MaskText: a literal keeps its kind and end ("0***f"), a list or global its kind and end
// ("3***f"), so the length of the code shows neither. Any other message is returned as it is.
// A call of that kind whose parameter section cannot be read is masked from the section on.
QByteArray MaskSecrets(QByteArrayView message);

// One line of the trace: "> " for a message sent, "< " for a reply received, the masked
// and escaped bytes, a line break.
QByteArray TraceLine(bool sent, QByteArrayView bytes);

} // namespace zevra::rpc
