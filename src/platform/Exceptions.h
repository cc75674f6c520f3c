#pragma once

#include <QString>
#include <exception>
#include <utility>

namespace zevra {

// The general exception of the system: a fixed or composed message text. Every other
// exception class derives from it, so callers that only show the text catch this one.
class EZevraError : public std::exception {
public:
    explicit EZevraError(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}
    const QString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// A number or position outside the range a property can hold (16-bit counts and the like).
class ERangeError : public EZevraError {
public:
    using EZevraError::EZevraError;
};

// An index outside a list (a negative slot index, for example).
class EListIndexError : public EZevraError {
public:
    using EZevraError::EZevraError;
};

// An object handed to an operation that does not accept its class.
class EInvalidCast : public EZevraError {
public:
    using EZevraError::EZevraError;
};

// A calendar date, time or text that does not form a real date-time.
class EConvertError : public EZevraError {
public:
    using EZevraError::EZevraError;
};

// The text of any exception: an EZevraError's message, otherwise what() read as UTF-8.
inline QString ExceptionMessage(const std::exception& e) {
    if (const auto* zevraError = dynamic_cast<const EZevraError*>(&e))
        return zevraError->Message();
    return QString::fromUtf8(e.what());
}

// Runs handler and hands an exception it throws to show instead of letting it leave: event
// handlers run inside an event loop, which no exception may reach. An exception of a type outside
// std::exception reaches show as an EZevraError "Unexpected error".
template <typename Handler, typename Show> void RunGuarded(Handler&& handler, Show&& show) {
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& e) {
        show(e);
    } catch (...) {
        show(EZevraError(QStringLiteral("Unexpected error")));
    }
}

// A guard bound to one way of showing: GuardedBy(show)(handler) is RunGuarded(handler, show).
template <typename Show> auto GuardedBy(Show show) {
    return [show](auto&& handler) { RunGuarded(std::forward<decltype(handler)>(handler), show); };
}

} // namespace zevra
