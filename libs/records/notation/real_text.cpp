#include "records/notation/real_text.h"

#include <array>
#include <charconv>
#include <cmath>

namespace korvel::records {
namespace {

constexpr int highest_plain_exponent = 15;

/// A positive number as d.ddd times ten to the `exponent`.
struct Decimal {
    std::string digits;
    int exponent = 0;
};

template <class Real>
Decimal shortest_decimal(Real magnitude) {
    std::array<char, 32> buffer{};
    const char* end = std::to_chars(buffer.begin(), buffer.end(), magnitude, std::chars_format::scientific).ptr;

    Decimal decimal;
    const char* at = buffer.data();
    for (; *at != 'e'; ++at)
        if (*at != '.')
            decimal.digits += *at;
    std::from_chars(at + (at[1] == '+' ? 2 : 1), end, decimal.exponent);
    return decimal;
}

std::string lay_out(bool is_negative, Decimal decimal, const RealStyle& style) {
    auto& [digits, exponent] = decimal;
    std::string text = is_negative ? "-" : "";
    if (exponent < style.lowest_plain_exponent || exponent > highest_plain_exponent) {
        text += digits.front();
        if (digits.size() > 1)
            text.append(".").append(digits, 1);
        return text.append(exponent < 0 ? "e" : style.positive_exponent).append(std::to_string(exponent));
    }
    if (exponent < 0)
        return text.append("0.").append(static_cast<std::size_t>(-exponent - 1), '0').append(digits);

    const std::size_t n_whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= n_whole)
        digits.resize(n_whole + 1, '0');
    return text.append(digits, 0, n_whole).append(".").append(digits, n_whole);
}

} // namespace

std::string real_text(double value, const RealStyle& style) {
    return lay_out(std::signbit(value), shortest_decimal(std::abs(value)), style);
}

std::string real_text(float value, const RealStyle& style) {
    return lay_out(std::signbit(value), shortest_decimal(std::abs(value)), style);
}

} // namespace korvel::records
