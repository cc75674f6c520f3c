/*
 * Parses one message as a state machine whose stage and position live in the object, so Feed can
 * stop at a missing byte and go on when called again with a longer buffer. The position moves past
 * a field once the whole field has arrived; until then the field is read again from its start. A
 * wrong header, too many list entries or a message that reaches the size bound ends the reading
 * for good. Other errors go through Skip, which looks for the end marker so that the next message
 * can still be read.
 */
#include "WireReader.h"

#include "WireText.h"

namespace zevra::server {

namespace {

constexpr char EndOfMessage = '\x04';
constexpr int CountWidth = 3; // the only LPack width this server's clients use
constexpr char Prefix[] = "[ZPQ]1";
// Without the closing null of the array, which is not on the wire.
constexpr qsizetype PrefixLength = 6;
constexpr qsizetype HeaderLength = 10;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

// A smaller bound is raised to 64, so the ten-byte header fits within it.
WireReader::WireReader(qsizetype maxMessageBytes) : FMax(maxMessageBytes > 64 ? maxMessageBytes : 64) {}

// Positions go back to 0, so the next buffer must begin with the new message: the caller drops the
// `consumed` bytes of the old one first. The size bound stays.
void WireReader::Reset() {
    FStage = Stage::Header;
    FPos = 0;
    FScan = 0;
    FEntryKindOpen = 0;
    FEntries = 0;
    FResyncReason.clear();
    FMessage = WireMessage();
}

WireMessage WireReader::TakeMessage() {
    return std::move(FMessage);
}

WireReader::Result WireReader::ReadOne(QByteArrayView bytes, WireMessage* message) {
    WireReader reader;
    Result result = reader.Feed(bytes);
    // On NeedMore or Malformed `message` is left untouched; it may be null when the caller wants
    // the status alone.
    if (result.status == Status::Complete && message)
        *message = reader.TakeMessage();
    return result;
}

// With `resync` false and nothing consumed, the caller has no place to go on from. Stage Done
// makes a further Feed fail too, until Reset.
WireReader::Result WireReader::Refuse(const QString& reason) {
    FStage = Stage::Done;
    return {Status::Malformed, 0, false, reason};
}

WireReader::Result WireReader::Skip(QByteArrayView bytes, const QString& reason, qsizetype at) {
    // The header was right: pass over the rest of this message up to its end marker, looking
    // from the first byte that was wrong, so the client's next message is read from its start.
    FStage = Stage::Resync;
    // The wrong byte itself is looked at, as it may be the end marker: if chr(4) stands where an
    // "f" was due, the message ends right there and the next one is not swallowed.
    FScan = at;
    FResyncReason = reason;
    // Goes straight to the Resync stage, so the bytes already here are searched at once. That
    // stage does not call Skip, so the nesting stops at one level.
    return Feed(bytes);
}

// More bytes are needed to go on; a message that cannot end within the bound never will.
WireReader::Result WireReader::CheckedNeedMore(qsizetype available) {
    // Reaching the bound is enough, because this is called when at least one more byte is needed.
    // With a bound of 64, a message whose end marker is byte 64 still completes; one that is
    // unfinished at 64 bytes is refused.
    if (available >= FMax) {
        FStage = Stage::Done;
        return {Status::Malformed, 0, false, QStringLiteral("message longer than %1 bytes").arg(FMax)};
    }
    return {Status::NeedMore, 0, false, QString()};
}

// "012" gives 12; "01" at the limit is Short, while "0x" is Bad although its third digit has not
// come. Three digits reach 999 at most, so the value cannot overflow. `count` is set on Read
// alone.
WireReader::Count WireReader::ReadCount(QByteArrayView bytes, qsizetype at, qsizetype limit, int* count) {
    // A wrong digit is refused as soon as it arrives, before the rest of the length.
    int value = 0;
    for (int i = 0; i < CountWidth; ++i) {
        if (at + i >= limit)
            return Count::Short;
        const char c = bytes[at + i];
        if (!IsDigit(c))
            return Count::Bad;
        value = value * 10 + (c - '0');
    }
    *count = value;
    return Count::Read;
}

// sliced() needs a range inside the bytes, so callers test with have() first.
QString WireReader::Decode(QByteArrayView bytes, qsizetype at, qsizetype length) {
    return DecodeWireText(bytes.sliced(at, length));
}

WireReader::Result WireReader::Feed(QByteArrayView bytes) {
    const qsizetype size = bytes.size();
    // Positions past the bound are never read: the message is refused once it reaches it.
    const qsizetype limit = size < FMax ? size : FMax;
    // True when `n` more bytes from FPos are present (and within the bound).
    auto have = [&](qsizetype n) { return n <= limit - FPos; };

    // A stage either returns or sets the next one and breaks out of the switch, so a single call
    // reads as far as the bytes go.
    for (;;) {
        switch (FStage) {
        case Stage::Done:
            return {Status::Malformed, 0, false, QStringLiteral("message already read")};

        case Stage::Header: {
            // Refuse a wrong prefix as soon as its first wrong byte arrives (garbage before
            // the connect command), without waiting for ten bytes.
            const qsizetype present = size < HeaderLength ? size : HeaderLength;
            // FPos is still 0 here, and the prefix is compared again on each call until all ten
            // bytes are present.
            for (qsizetype i = 0; i < present && i < PrefixLength; ++i)
                if (bytes[i] != Prefix[i])
                    return Refuse(QStringLiteral("the message does not begin with \"[ZPQ]1\""));
            if (present < HeaderLength)
                return CheckedNeedMore(size);
            const char kind = bytes[6];
            const char width = bytes[7];
            const char fixed = bytes[8];
            const char follows = bytes[9];
            if (kind != '0' && kind != '1')
                return Refuse(QStringLiteral("bad message kind in the header"));
            if (width != '0' + CountWidth)
                return Refuse(QStringLiteral("unsupported length width in the header"));
            if (fixed != '0')
                return Refuse(QStringLiteral("bad header"));
            if ((kind == '1' && follows != '2') || (kind == '0' && follows != '4'))
                return Refuse(QStringLiteral("the header announces neither a call nor a command"));
            FMessage.isCommand = kind == '0';
            FPos = HeaderLength;
            // A command carries no version, so its name follows the header directly.
            FStage = FMessage.isCommand ? Stage::Name : Stage::Version;
            break;
        }

        case Stage::Version:
        case Stage::Name: {
            if (!have(1))
                return CheckedNeedMore(size);
            // One length byte, 1 to 255, then the text: chr(10) and "TCPConnect" take 11 bytes.
            // Without the unsigned cast a length above 127 would come out negative where char is
            // signed.
            const auto length = static_cast<unsigned char>(bytes[FPos]);
            if (length == 0)
                return Skip(bytes,
                            FStage == Stage::Version ? QStringLiteral("empty version")
                                                     : QStringLiteral("empty procedure name"),
                            FPos);
            if (!have(1 + length))
                return CheckedNeedMore(size);
            QString text = Decode(bytes, FPos + 1, length);
            FPos += 1 + length;
            if (FStage == Stage::Version) {
                FMessage.request.version = std::move(text);
                FStage = Stage::Name;
            } else {
                FMessage.request.name = std::move(text);
                FStage = Stage::AfterName;
            }
            break;
        }

        case Stage::AfterName: {
            if (!have(1))
                return CheckedNeedMore(size);
            const char c = bytes[FPos];
            // A command may end right after its name. For a call the same byte falls to the test
            // below, where Skip finds the marker at once and the message is reported as malformed.
            if (c == EndOfMessage && FMessage.isCommand) {
                ++FPos;
                FStage = Stage::Done;
                return {Status::Complete, FPos, false, QString()};
            }
            if (c != '5')
                return Skip(bytes, QStringLiteral("the parameter section does not begin with \"5\""), FPos);
            ++FPos;
            FStage = Stage::Section;
            break;
        }

        case Stage::Section: {
            if (!have(1))
                return CheckedNeedMore(size);
            const char kind = bytes[FPos];
            if (kind == EndOfMessage) {
                ++FPos;
                FStage = Stage::Done;
                // "54f": the section of a call without parameters.
                QList<RpcParam>& params = FMessage.request.params;
                if (params.size() == 1 && params.front().kind == ParamKind::Empty)
                    params.clear();
                return {Status::Complete, FPos, false, QString()};
            }
            // Also keeps the cast to ParamKind below within 0 to 5.
            if (kind < '0' || kind > '5')
                return Skip(bytes, QStringLiteral("bad parameter kind"), FPos);
            // Tested before the append: 4096 parameters pass and one more is skipped over.
            if (FMessage.request.params.size() >= MaxParameters)
                return Skip(bytes, QStringLiteral("more than %1 parameters").arg(MaxParameters), FPos);
            RpcParam param;
            param.kind = static_cast<ParamKind>(kind - '0');
            switch (param.kind) {
            case ParamKind::Empty:
                if (!have(2))
                    return CheckedNeedMore(size);
                if (bytes[FPos + 1] != 'f')
                    return Skip(bytes, QStringLiteral("empty parameter not closed by \"f\""), FPos + 1);
                FPos += 2;
                FMessage.request.params.append(std::move(param));
                break;
            case ParamKind::List:
            case ParamKind::Global:
                // The parameter is appended before its entries are read, since the Entry stage
                // adds them to the last one in the list.
                ++FPos;
                FMessage.request.params.append(std::move(param));
                FEntryKindOpen = 1;
                FStage = Stage::Entry;
                break;
            default: { // literal, reference, stream: kind, LPack(value), "f"
                int length = 0;
                // For "0003abcf" the kind is "0" and the length "003": the value starts at FPos +
                // 4, the closing "f" is at FPos + 7, and FPos moves on by 8.
                const Count count = ReadCount(bytes, FPos + 1, limit, &length);
                if (count == Count::Bad)
                    return Skip(bytes, QStringLiteral("bad parameter length"), FPos + 1);
                if (count == Count::Short)
                    return CheckedNeedMore(size);
                // Waits for the closing "f" as well, so FPos passes the parameter in one step or
                // not at all.
                if (!have(1 + CountWidth + length + 1))
                    return CheckedNeedMore(size);
                if (bytes[FPos + 1 + CountWidth + length] != 'f')
                    return Skip(bytes, QStringLiteral("parameter not closed by \"f\""),
                                FPos + 1 + CountWidth + length);
                param.value = Decode(bytes, FPos + 1 + CountWidth, length);
                FPos += 1 + CountWidth + length + 1;
                FMessage.request.params.append(std::move(param));
                break;
            }
            }
            break;
        }

        case Stage::Entry: {
            // LPack(subscript), then LPack(value), then "t" (another entry) or "f" (the end);
            // a list without entries is "000" then "f". Read whole so a partial entry is
            // simply read again when more bytes arrive.
            int subLength = 0;
            const Count subCount = ReadCount(bytes, FPos, limit, &subLength);
            if (subCount == Count::Bad)
                return Skip(bytes, QStringLiteral("bad list subscript length"), FPos);
            if (subCount == Count::Short)
                return CheckedNeedMore(size);
            // The extra byte is the one after the subscript, which tells an empty list from the
            // start of a value length.
            if (!have(CountWidth + subLength + 1))
                return CheckedNeedMore(size);
            const qsizetype afterSub = FPos + CountWidth + subLength;
            // A value length begins with a digit, so "f" here cannot be one. This form counts
            // before the first entry only: after a "t", "000f" fails as a bad value length.
            if (FEntryKindOpen && subLength == 0 && bytes[afterSub] == 'f') {
                FPos = afterSub + 1;
                FEntryKindOpen = 0;
                FStage = Stage::Section;
                break;
            }
            int valueLength = 0;
            const Count valueCount = ReadCount(bytes, afterSub, limit, &valueLength);
            if (valueCount == Count::Bad)
                return Skip(bytes, QStringLiteral("bad list value length"), afterSub);
            if (valueCount == Count::Short)
                return CheckedNeedMore(size);
            // For "0011003abct" this is 3 + 1 + 3 + 3 = 10: the separator is at FPos + 10 and FPos
            // moves on by 11.
            const qsizetype entryLength = CountWidth + subLength + CountWidth + valueLength;
            if (!have(entryLength + 1))
                return CheckedNeedMore(size);
            const char separator = bytes[FPos + entryLength];
            if (separator != 't' && separator != 'f')
                return Skip(bytes, QStringLiteral("list entry followed by neither \"t\" nor \"f\""),
                            FPos + entryLength);
            // FEntries runs over all lists of the message, not one list, so many short lists meet
            // the same bound.
            if (FEntries >= MaxListEntries) // not worth passing over: no client sends this many
                return Refuse(QStringLiteral("more than %1 list entries").arg(MaxListEntries));
            ++FEntries;
            FMessage.request.params.back().entries.append(
                {Decode(bytes, FPos + CountWidth, subLength),
                 Decode(bytes, afterSub + CountWidth, valueLength)});
            FPos += entryLength + 1;
            // From here on the list has an entry; after "t" the stage stays Entry and another must
            // follow.
            FEntryKindOpen = 0;
            if (separator == 'f')
                FStage = Stage::Section;
            break;
        }

        case Stage::Resync: {
            // FScan is kept between calls, so a long bad message is searched once and not from its
            // start for every new piece.
            for (; FScan < limit; ++FScan) {
                if (bytes[FScan] == EndOfMessage) {
                    FStage = Stage::Done;
                    // The marker is counted in, so the next message starts at the byte after it.
                    return {Status::Malformed, FScan + 1, true, FResyncReason};
                }
            }
            Result more = CheckedNeedMore(size);
            // `resync` stays false here: no end was found, so the connection cannot go on.
            if (more.status == Status::Malformed)
                more.reason = FResyncReason + QStringLiteral(", and no end within the bound");
            return more;
        }
        }
    }
}

} // namespace zevra::server
