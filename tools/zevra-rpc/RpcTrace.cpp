/*
 * Makes trace lines out of raw broker messages, with the parameter values of sign-on calls
 * replaced. TraceLine is the way in: a sent message passes through MaskSecrets and then
 * EscapeBytes, a received one through EscapeBytes only. MaskSecrets finds the procedure name and,
 * if CarriesSecrets knows it, walks the parameter section piece by piece. The small readers return
 * -1 instead of going past the end, so a cut or malformed message leads to more hiding rather than
 * to a bad read.
 */
#include "RpcTrace.h"

namespace zevra::rpc {

namespace {

constexpr char Hex[] = "0123456789ABCDEF";

// A three-digit LPack length at `pos`, or -1.
int Length3(QByteArrayView m, qsizetype pos) {
    // Digits are checked one by one so that a sign or a blank cannot pass as part of a length;
    // "012" gives 12.
    if (pos + 3 > m.size())
        return -1;
    int value = 0;
    for (qsizetype k = pos; k < pos + 3; ++k) {
        const char c = m.at(k);
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The position after one LPack'ed text at `pos`, or -1 when it runs past the message.
qsizetype SkipLPack(QByteArrayView m, qsizetype pos) {
    const int length = Length3(m, pos);
    // For "005HELLO" at position 10 the length is 5 and the result 18, the first byte after the
    // text.
    if (length < 0 || pos + 3 + length > m.size())
        return -1;
    return pos + 3 + length;
}

// The start of the parameter section ("5") of a call message, or -1.
qsizetype SectionStart(QByteArrayView m, QByteArray* name) {
    static constexpr QByteArrayView header("[ZPQ]11302");
    if (!m.startsWith(header))
        return -1;
    qsizetype pos = header.size();
    if (pos >= m.size())
        return -1;
    // Lengths are single bytes here, and the cast keeps those from 0x80 up from turning negative.
    // With a 1-byte version and a 7-byte name, the position goes from 10 to 12 and then to 20,
    // where the "5" must stand.
    pos += 1 + static_cast<unsigned char>(m.at(pos)); // version
    if (pos >= m.size())
        return -1;
    const qsizetype nameLength = static_cast<unsigned char>(m.at(pos));
    if (pos + 1 + nameLength > m.size())
        return -1;
    if (name)
        *name = m.sliced(pos + 1, nameLength).toByteArray();
    pos += 1 + nameLength;
    if (pos >= m.size() || m.at(pos) != '5')
        return -1;
    return pos;
}

} // namespace

QByteArray EscapeBytes(QByteArrayView bytes) {
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        // The backslash is escaped as well, so a literal "\x04" in the data cannot be confused
        // with the byte 4. An escape byte comes out as "\x1B" and does not act on the terminal.
        if (u >= 0x20 && u <= 0x7E && u != '\\') {
            out.append(c);
        } else {
            out.append("\\x", 2);
            out.append(Hex[u >> 4]);
            out.append(Hex[u & 0xF]);
        }
    }
    return out;
}

QByteArray CallProcedureName(QByteArrayView message) {
    QByteArray name;
    if (SectionStart(message, &name) < 0) {
        // A message cut before its section still names its procedure when the name is whole.
        static constexpr QByteArrayView header("[ZPQ]11302");
        if (!message.startsWith(header) || message.size() <= header.size())
            return {};
        const qsizetype at = header.size() + 1 + static_cast<unsigned char>(message.at(header.size()));
        if (at >= message.size())
            return {};
        const qsizetype length = static_cast<unsigned char>(message.at(at));
        if (at + 1 + length > message.size())
            return {};
        return message.sliced(at + 1, length).toByteArray();
    }
    return name;
}

bool CarriesSecrets(QByteArrayView procedure) {
    // The comparison is exact, and MaskSecrets returns any other call unchanged, so a further
    // procedure that sends codes has to be added here.
    return procedure == QByteArrayView("JMS AV CODE") || procedure == QByteArrayView("JMS CVC") ||
           procedure == QByteArrayView("JMS ESSO VALIDATE") ||
           procedure == QByteArrayView("JMS SIGNON SETUP");
}

QByteArray MaskSecrets(QByteArrayView m) {
    if (!CarriesSecrets(CallProcedureName(m)))
        return m.toByteArray();

    const qsizetype section = SectionStart(m, nullptr);
    // Everything past the name is hidden when the section cannot be found.
    auto hideRest = [&](qsizetype from) {
        QByteArray hidden = m.first(from).toByteArray();
        hidden.append(MaskText);
        // The closing byte 4 is kept, so the trace still shows whether the message was complete.
        if (m.endsWith('\x04'))
            hidden.append('\x04');
        return hidden;
    };
    if (section < 0) {
        const QByteArray name = CallProcedureName(m);
        const qsizetype at = m.indexOf(name);
        return hideRest(at < 0 ? 0 : at + name.size());
    }

    QByteArray out = m.first(section + 1).toByteArray(); // through the "5"
    qsizetype pos = section + 1;
    while (pos < m.size() && m.at(pos) != '\x04') {
        const char kind = m.at(pos++);
        qsizetype end = -1; // the position of the parameter's closing "f"
        switch (kind) {
        case '0':
        case '1':
        case '5':
            end = SkipLPack(m, pos);
            break;
        case '2':
        case '3':
            // A table is a run of subscript and value pairs with "t" between them. In
            // "0011003abct0012003deff" the position goes 4, 10, past the "t" to 11, then 15 and
            // 21, where the closing "f" stands.
            for (end = pos;;) {
                const qsizetype afterSubscript = SkipLPack(m, end);
                if (afterSubscript < 0) {
                    end = -1;
                    break;
                }
                // An empty table is a single "000".
                if (afterSubscript == end + 3 && afterSubscript < m.size() && m.at(afterSubscript) == 'f') {
                    end = afterSubscript;
                    break;
                }
                end = SkipLPack(m, afterSubscript);
                if (end < 0 || end >= m.size())
                    break;
                if (m.at(end) == 't') {
                    ++end;
                    continue;
                }
                break;
            }
            break;
        case '4':
            end = pos;
            break;
        default:
            break;
        }
        // Without an "f" exactly here the lengths were misread, and any later byte might belong to
        // a value.
        if (end < 0 || end >= m.size() || m.at(end) != 'f') {
            // The rest cannot be read: hide all of it.
            out.append(kind);
            out.append(MaskText);
            if (m.endsWith('\x04'))
                out.append('\x04');
            return out;
        }
        out.append(kind);
        // The mask replaces the length digits too, so the trace does not give away how long a code
        // is. Kind 4 has no content to hide.
        if (kind != '4')
            out.append(MaskText);
        out.append('f');
        pos = end + 1;
    }
    out.append(m.sliced(pos));
    return out;
}

QByteArray TraceLine(bool sent, QByteArrayView bytes) {
    QByteArray line = sent ? QByteArray("> ") : QByteArray("< ");
    // Masking comes before escaping because it counts raw bytes, and escaping would shift the
    // positions the lengths refer to.
    line.append(EscapeBytes(sent ? QByteArrayView(MaskSecrets(bytes)) : bytes));
    line.append('\n');
    return line;
}

} // namespace zevra::rpc
