/*
 * Turns parsed parameter specs into broker parameters in two stages. ResolveParameters fetches the
 * bytes of each list through a FileReader and cuts them with ListLines, so no reading is left for
 * the calls themselves. LoadParameters then copies the result into a TParams, and can do so again
 * from the same resolved list. CheckEncodable reuses that loading step to try out the encoding
 * before a call is made. An empty optional means failure in the reading steps but success in
 * CheckEncodable.
 */
#include "RpcParameters.h"

#include "broker/params/Params.h"
#include "broker/transport/MessageEncoding.h"
#include "common/Lines.h"
#include "platform/Exceptions.h"

#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace zevra::rpc {

namespace {

std::optional<QByteArray> ReadStandardInput(QString& message) {
    QByteArray all;
    char buffer[65536];
    for (;;) {
        // A pipe or terminal may hand over less than a full buffer, so only a read of 0 bytes ends
        // the input. Input without a single byte gives an empty array, not nullopt.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0)
            return all;
        if (n < 0) {
            // A signal can interrupt the wait before any byte arrives, so the read is tried again;
            // any other error drops what was collected so far.
            if (errno == EINTR)
                continue;
            message =
                QStringLiteral("cannot read standard input: ") + QString::fromLocal8Bit(std::strerror(errno));
            return std::nullopt;
        }
        all.append(buffer, n);
    }
}

} // namespace

FileReader FileSystemReader() {
    return [](const QString& name, QString& message) -> std::optional<QByteArray> {
        if (name == QLatin1String("-"))
            return ReadStandardInput(message);
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly)) {
            message =
                QStringLiteral("cannot read list file ") + name + QStringLiteral(": ") + file.errorString();
            return std::nullopt;
        }
        QByteArray bytes = file.readAll();
        // readAll cannot report failure itself: an error midway just leaves it with fewer bytes,
        // so the file's error state decides whether they count.
        if (file.error() != QFileDevice::NoError) {
            message =
                QStringLiteral("cannot read list file ") + name + QStringLiteral(": ") + file.errorString();
            return std::nullopt;
        }
        return bytes;
    };
}

std::optional<QStringList> ListLines(QByteArrayView bytes) {
    // Stateless makes a character cut off at the end of the bytes an error instead of a state kept
    // for a next call.
    QStringDecoder decoder(QStringDecoder::System, QStringDecoder::Flag::Stateless);
    // The decoder converts only when its result becomes a QString, so this must be a real QString
    // before hasError is asked.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return SplitPlainTextLines(text);
}

std::optional<QList<ResolvedParam>> ResolveParameters(const QList<ParamSpec>& specs, const FileReader& reader,
                                                      ParameterError& error) {
    QList<ResolvedParam> resolved;
    resolved.reserve(specs.size());
    for (const ParamSpec& spec : specs) {
        ResolvedParam p;
        p.kind = spec.kind;
        if (spec.kind == ParamSpec::Kind::List) {
            QString message;
            const std::optional<QByteArray> bytes = reader(spec.text, message);
            if (!bytes) {
                error = {ParameterError::Kind::Unreadable, message};
                return std::nullopt;
            }
            std::optional<QStringList> lines = ListLines(*bytes);
            if (!lines) {
                const QString source =
                    spec.text == QLatin1String("-") ? QStringLiteral("standard input") : spec.text;
                error = {ParameterError::Kind::NotText,
                         source + QStringLiteral(" is not text in the terminal's character encoding")};
                return std::nullopt;
            }
            p.lines = std::move(*lines);
        } else if (spec.kind != ParamSpec::Kind::Empty) {
            p.value = spec.text;
        }
        resolved.append(std::move(p));
    }
    return resolved;
}

void LoadParameters(const QList<ResolvedParam>& parameters, TParams& params) {
    params.Clear();
    for (int i = 0; i < parameters.size(); ++i) {
        const ResolvedParam& p = parameters.at(i);
        TParamRecord& record = params[i];
        switch (p.kind) {
        case ParamSpec::Kind::Literal:
            record.SetPType(TParamType::literal);
            record.SetValue(p.value);
            break;
        case ParamSpec::Kind::Reference:
            record.SetPType(TParamType::reference);
            record.SetValue(p.value);
            break;
        case ParamSpec::Kind::List:
            record.SetPType(TParamType::list);
            record.Mult().Clear();
            for (int line = 0; line < p.lines.size(); ++line)
                record.Mult().SetMultArray(QString::number(line + 1), p.lines.at(line));
            break;
        case ParamSpec::Kind::Empty:
            record.SetPType(TParamType::empty);
            record.SetValue(QString());
            break;
        }
    }
}

std::optional<QString> CheckEncodable(const QString& procedure, const QList<ResolvedParam>& parameters) {
    if (procedure.isEmpty())
        return QStringLiteral("the remote procedure name is empty");
    TParams params;
    LoadParameters(parameters, params);
    // The message is built only for the encoder's checks and then dropped; what the encoder throws
    // becomes the returned reason.
    try {
        (void)BuildPar(procedure, QStringLiteral("0"), &params);
    } catch (const EZevraError& e) {
        return e.Message();
    }
    return std::nullopt;
}

} // namespace zevra::rpc
