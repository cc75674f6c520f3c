/*
 * Gives a call argument its kind number and turns floating-point values into locale-independent
 * text. FloatParamText handles special values first, then splits one rounded scientific form into
 * digits and exponent and lays these out as plain or scientific text.
 */
#include "net/CallArgs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

namespace zevra {

int TCallArg::Kind() const {
    return std::visit([](const auto& v) { return std::decay_t<decltype(v)>::Kind; },
                      static_cast<const TCallArgValue&>(*this));
}

QString FloatParamText(double value) {
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // Catches negative zero too, so "-0" is not sent.
    if (std::fabs(value) < 1e-13)
        return QStringLiteral("0");

    // Fifteen significant digits, rounded once, from a formatter that never reads the locale
    // (printf would write a comma under a German LC_NUMERIC).
    char buffer[64];
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    const std::string_view text(buffer, static_cast<std::size_t>(r.ptr - buffer));

    // "[-]d.dddddddddddddde[+-]xx"
    const bool negative = text.front() == '-';
    const std::size_t e = text.find('e');
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < e; ++i)
        if (text[i] != '.')
            digits += text[i];
    int exponent = 0;
    // from_chars accepts no leading plus, so it is skipped; a minus is left for it to read.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    const int count = static_cast<int>(digits.size());
    std::string out;
    if (negative)
        out += '-';
    // The exponent is taken after rounding: 999999999999999.9 rounds up to exponent 15 and reads
    // "1E15".
    if (exponent >= -5 && exponent < 15) {
        if (exponent >= 0) {
            // 12345.678 has digits 12345678 and exponent 4, so five go before the point. 1500 has
            // digits 15 and exponent 3 and is filled up with two zeros.
            const int whole = exponent + 1;
            out.append(digits, 0, static_cast<std::size_t>(std::min(count, whole)));
            if (count < whole)
                out.append(static_cast<std::size_t>(whole - count), '0');
            if (count > whole) {
                out += '.';
                out.append(digits, static_cast<std::size_t>(whole), std::string::npos);
            }
        } else {
            out += "0.";
            // 0.00025 has digits 25 and exponent -4, which puts three zeros after the point.
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        }
    } else {
        out += digits.front();
        if (count > 1) {
            out += '.';
            out.append(digits, 1, std::string::npos);
        }
        out += 'E';
        if (exponent < 0)
            out += '-';
        out += std::to_string(std::abs(exponent));
    }
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

} // namespace zevra
