#pragma once

#include <QString>
#include <exception>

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

} // namespace zevra
