#pragma once

// The argument values of a remote call: an ordered list of typed values, each of one kind. The
// kind's number is part of the error a rejected value raises, so every alternative carries it
// as `Kind`. The call layer turns the list into the broker's parameters (QXNet.h, SetParam).
//
//     CallRemote(u"QXQ3 EN"_s, {providerIen, startDate, stopDate});   // QString, double, double
//     CallRemote(u"QXQ3 XFER"_s, {requestLines});                      // QStringList: a list
//     CallRemote(u"ZPQ IM HERE"_s, {nullptr});                         // no parameters at all

#include <QByteArray>
#include <QChar>
#include <QObject>
#include <QString>
#include <QStringBuilder>
#include <QStringList>
#include <QVariant>
#include <QtGlobal>

#include <type_traits>
#include <variant>
#include <vector>

struct QMetaObject;

namespace zevra {

class TParamRecord;

// The base of the interfaces a value of kind 14 can carry; the call layer asks it for
// ICallParamSource.
class IInterface {
public:
    virtual ~IInterface() = default;
};

// An object that fills its own parameter: given the broker's parameter record for its position
// (a literal with an empty value when it is called), it sets kind and value itself.
class ICallParamSource : public IInterface {
public:
    virtual void FillCallParam(TParamRecord& Param) = 0;
};

// --- the kinds --------------------------------------------------------------------------------

// 0: a 32-bit integer, sent as decimal text.
struct ArgInteger {
    static constexpr int Kind = 0;
    qint32 Value = 0;
};
// 1: "1" for true, "0" for false.
struct ArgBoolean {
    static constexpr int Kind = 1;
    bool Value = false;
};
// 2: one 8-bit character of the site's code page; NUL is an empty text.
struct ArgChar {
    static constexpr int Kind = 2;
    char Value = '\0';
};
// 3: a floating-point number, sent by FloatParamText.
struct ArgFloat {
    static constexpr int Kind = 3;
    double Value = 0.0;
};
// 4: a short 8-bit string of the site's code page; a leading chr(1) makes it a reference.
struct ArgShortString {
    static constexpr int Kind = 4;
    QByteArray Value;
};
// 5: a pointer, which must be null: a null pointer empties the whole parameter list.
struct ArgPointer {
    static constexpr int Kind = 5;
    const void* Value = nullptr;
};
// 6: a NUL-terminated 8-bit string of the site's code page, sent as a literal (null: empty).
struct ArgCString {
    static constexpr int Kind = 6;
    const char* Value = nullptr;
};
// 7: an object. A string list becomes a list parameter (entries "1", "2" ... in list order);
// an object that offers ICallParamSource fills its parameter; any other object (or none) leaves
// a literal with an empty value. The list or object must outlive the call.
struct ArgObject {
    static constexpr int Kind = 7;
    const QStringList* Strings = nullptr;
    QObject* Object = nullptr;
    ICallParamSource* Source = nullptr;

    ArgObject() = default;
    explicit ArgObject(const QStringList& strings) : Strings(&strings) {}
    explicit ArgObject(QObject* object) : Object(object) {}
    explicit ArgObject(ICallParamSource& source) : Source(&source) {}
};
// 8: a class reference (rejected).
struct ArgClass {
    static constexpr int Kind = 8;
    const QMetaObject* Value = nullptr;
};
// 9: one UTF-16 character; NUL is an empty text.
struct ArgWideChar {
    static constexpr int Kind = 9;
    QChar Value;
};
// 10: a NUL-terminated wide string (rejected).
struct ArgWideCString {
    static constexpr int Kind = 10;
    const char16_t* Value = nullptr;
};
// 11: an 8-bit string of the site's code page, sent as a literal.
struct ArgAnsiString {
    static constexpr int Kind = 11;
    QByteArray Value;
};
// 12: a currency amount in ten-thousandths (rejected).
struct ArgCurrency {
    static constexpr int Kind = 12;
    qint64 Value = 0;
};
// 13: a variant (rejected).
struct ArgVariant {
    static constexpr int Kind = 13;
    QVariant Value;
};
// 14: an interface; one that offers ICallParamSource fills its parameter, any other (or none)
// leaves a literal with an empty value.
struct ArgInterface {
    static constexpr int Kind = 14;
    IInterface* Value = nullptr;
};
// 15: a wide string (rejected).
struct ArgWideString {
    static constexpr int Kind = 15;
    QString Value;
};
// 16: a 64-bit integer, sent as decimal text.
struct ArgInt64 {
    static constexpr int Kind = 16;
    qint64 Value = 0;
};
// 17: a Unicode string; a leading chr(1) makes it a reference (without that character).
struct ArgUnicodeString {
    static constexpr int Kind = 17;
    QString Value;
};

using TCallArgValue =
    std::variant<ArgInteger, ArgBoolean, ArgChar, ArgFloat, ArgShortString, ArgPointer, ArgCString, ArgObject,
                 ArgClass, ArgWideChar, ArgWideCString, ArgAnsiString, ArgCurrency, ArgVariant, ArgInterface,
                 ArgWideString, ArgInt64, ArgUnicodeString>;

// One argument value. Besides every kind above it takes the everyday C++ values by their
// natural kind: int 0, bool 1, char 2, double 3, nullptr 5, QStringList and parameter sources 7,
// QChar/char16_t 9, QByteArray 11, 64-bit integers 16, QString and u"" literals 17.
class TCallArg : public TCallArgValue {
public:
    TCallArg(ArgInteger v) : TCallArgValue(v) {}
    TCallArg(ArgBoolean v) : TCallArgValue(v) {}
    TCallArg(ArgChar v) : TCallArgValue(v) {}
    TCallArg(ArgFloat v) : TCallArgValue(v) {}
    TCallArg(ArgShortString v) : TCallArgValue(std::move(v)) {}
    TCallArg(ArgPointer v) : TCallArgValue(v) {}
    TCallArg(ArgCString v) : TCallArgValue(v) {}
    TCallArg(ArgObject v) : TCallArgValue(v) {}
    TCallArg(ArgClass v) : TCallArgValue(v) {}
    TCallArg(ArgWideChar v) : TCallArgValue(v) {}
    TCallArg(ArgWideCString v) : TCallArgValue(v) {}
    TCallArg(ArgAnsiString v) : TCallArgValue(std::move(v)) {}
    TCallArg(ArgCurrency v) : TCallArgValue(v) {}
    TCallArg(ArgVariant v) : TCallArgValue(std::move(v)) {}
    TCallArg(ArgInterface v) : TCallArgValue(v) {}
    TCallArg(ArgWideString v) : TCallArgValue(std::move(v)) {}
    TCallArg(ArgInt64 v) : TCallArgValue(v) {}
    TCallArg(ArgUnicodeString v) : TCallArgValue(std::move(v)) {}

    TCallArg(qint32 v) : TCallArgValue(ArgInteger{v}) {}
    TCallArg(bool v) : TCallArgValue(ArgBoolean{v}) {}
    TCallArg(char v) : TCallArgValue(ArgChar{v}) {}
    TCallArg(double v) : TCallArgValue(ArgFloat{v}) {}
    TCallArg(std::nullptr_t) : TCallArgValue(ArgPointer{nullptr}) {}
    TCallArg(const QStringList& v) : TCallArgValue(ArgObject(v)) {}
    TCallArg(ICallParamSource& v) : TCallArgValue(ArgObject(v)) {}
    TCallArg(QChar v) : TCallArgValue(ArgWideChar{v}) {}
    TCallArg(char16_t v) : TCallArgValue(ArgWideChar{QChar(v)}) {}
    TCallArg(const QByteArray& v) : TCallArgValue(ArgAnsiString{v}) {}
    TCallArg(long v) : TCallArgValue(ArgInt64{static_cast<qint64>(v)}) {}
    TCallArg(long long v) : TCallArgValue(ArgInt64{static_cast<qint64>(v)}) {}
    TCallArg(const QString& v) : TCallArgValue(ArgUnicodeString{v}) {}
    TCallArg(const char16_t* v) : TCallArgValue(ArgUnicodeString{QString::fromUtf16(v)}) {}
    // A concatenation ("a" + b) is the text (or the 8-bit string) it makes.
    template <typename A, typename B>
    TCallArg(const QStringBuilder<A, B>& v)
        : TCallArg(static_cast<typename QConcatenable<QStringBuilder<A, B>>::ConvertTo>(v)) {}
    // Objects by pointer are objects (kind 7); any other raw pointer must say what it is
    // (ArgPointer, ArgCString ...), so it never turns into a Boolean by accident.
    template <typename T>
    requires std::is_base_of_v<QObject, T> TCallArg(T* v)
        : TCallArgValue(ArgObject(static_cast<QObject*>(v))) {}
    template <typename T>
    requires(!std::is_base_of_v<QObject, T>) TCallArg(T*)
    = delete;

    // The kind number of the value held.
    int Kind() const;
    const TCallArgValue& Value() const noexcept { return *this; }
};

using TCallArgs = std::vector<TCallArg>;

// The control character whose leading presence makes a text argument a reference parameter.
inline constexpr QChar ReferenceMarker = QChar(1);

// The text a floating-point argument is sent as: "0" when its absolute value is below 1e-13;
// otherwise the shortest general form with up to 15 significant digits, "." as the decimal
// separator whatever the locale, no trailing zeros, no decimal point for a whole number, and
// scientific form ("1.5E-7", "1E16") only below 0.00001 or beyond 15 integer digits.
// Not-a-number and infinities read "NAN", "INF" and "-INF".
QString FloatParamText(double value);

} // namespace zevra
