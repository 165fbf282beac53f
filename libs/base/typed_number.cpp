#include "base/typed_number.h"

#include "base/unicode.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace korvel::inline base {
namespace {

constexpr char32_t minus_sign = U'\u2212';

enum class Separator : std::uint8_t { Point, Comma, Space };

bool is_digit(char32_t character) {
    return character >= '0' && character <= '9';
}

/// The space and the no-break spaces, which only ever group thousands.
bool is_group_space(char32_t character) {
    return character == ' ' || character == U'\u00a0' || character == U'\u202f' || character == U'\u2009';
}

std::optional<Separator> separator_of(char32_t character) {
    if (character == '.')
        return Separator::Point;
    if (character == ',')
        return Separator::Comma;
    if (is_group_space(character))
        return Separator::Space;
    return std::nullopt;
}

std::unexpected<TypedNumberRefusal> refuse(TypedNumberFault fault) {
    return std::unexpected(TypedNumberRefusal{.fault = fault});
}

/// A text cut into its sign, the runs of digits between its separators, and its exponent.
struct Pieces {
    bool negative = false;
    std::vector<std::string> runs{1};
    std::vector<Separator> separators; ///< The one between each two runs.
    std::string exponent;              ///< Empty without one; else its sign and digits, as the standard reader wants.
};

std::optional<Pieces> cut(std::string_view text) {
    Pieces pieces;
    std::string_view after_sign = text;
    const char32_t first = take_code_point(after_sign);
    if (first == '-' || first == minus_sign || first == '+') {
        pieces.negative = first != '+';
        text = after_sign;
    }
    bool in_exponent = false;
    while (!text.empty()) {
        const char32_t character = take_code_point(text);
        if (in_exponent) {
            const bool sign_first = pieces.exponent == "e";
            if (is_digit(character))
                pieces.exponent += char(character);
            else if (sign_first && (character == '-' || character == minus_sign || character == '+'))
                pieces.exponent += character == '+' ? '+' : '-';
            else
                return std::nullopt;
        } else if (is_digit(character)) {
            pieces.runs.back() += char(character);
        } else if (character == 'e' || character == 'E') {
            in_exponent = true;
            pieces.exponent = "e";
        } else if (const std::optional<Separator> separator = separator_of(character)) {
            pieces.separators.push_back(*separator);
            pieces.runs.emplace_back();
        } else {
            return std::nullopt;
        }
    }
    if (in_exponent && !is_digit(pieces.exponent.back()))
        return std::nullopt;
    return pieces;
}

/// The value of a sign, whole digits, decimals and exponent that the standard reader takes.
std::optional<double> value_of(const Pieces& pieces, std::string_view whole, std::string_view decimals) {
    if (whole.empty() && decimals.empty())
        return std::nullopt;
    return parse_double(sformat("{}{}.{}{}", pieces.negative ? "-" : "", whole.empty() ? "0" : whole,
                                decimals.empty() ? "0" : decimals, pieces.exponent));
}

/// Whether the runs from the first to `end` are thousands grouped by one kind of separator: one to three digits,
/// then groups of three.
bool grouped(const Pieces& pieces, std::size_t end) {
    for (std::size_t run = 1; run < end; ++run)
        if (pieces.runs[run].size() != 3 || pieces.separators[run - 1] != pieces.separators[0])
            return false;
    return end == 1 || (!pieces.runs[0].empty() && pieces.runs[0].size() <= 3);
}

/// Where the decimals begin: the index of the separator before them, none for a whole number, or a refusal.
std::expected<std::optional<std::size_t>, TypedNumberFault> decimal_separator(const Pieces& pieces, Separator own) {
    const auto count = [&](Separator kind) { return std::ranges::count(pieces.separators, kind); };
    const std::ptrdiff_t points = count(Separator::Point);
    const std::ptrdiff_t commas = count(Separator::Comma);
    const std::ptrdiff_t spaces = count(Separator::Space);
    if (points + commas == 0)
        return std::nullopt;
    const std::size_t last = pieces.separators.size() - 1;
    const Separator last_kind = pieces.separators[last];
    if (points > 0 && commas > 0) {
        // The other mark groups the thousands before the one that comes last.
        if (spaces > 0 || last_kind == Separator::Space || count(last_kind) != 1)
            return std::unexpected(TypedNumberFault::NotNumber);
        return last;
    }
    if (points + commas > 1)
        return std::nullopt; // Grouped thousands only: "1,000,000".
    if (last_kind == Separator::Space)
        return std::unexpected(TypedNumberFault::NotNumber);
    const bool could_group = last_kind != own && spaces == 0 && pieces.runs[1].size() == 3 && !pieces.runs[0].empty() &&
                             pieces.runs[0].size() <= 3 && pieces.runs[0][0] != '0';
    if (could_group)
        return std::unexpected(TypedNumberFault::Ambiguous);
    return last;
}

} // namespace

TypedNumber read_typed_number(std::string_view text, DecimalMark own) {
    text = trim(text);
    if (text.empty())
        return refuse(TypedNumberFault::Empty);
    const std::optional<Pieces> pieces = cut(text);
    if (!pieces)
        return refuse(TypedNumberFault::NotNumber);
    const Separator own_separator = own == DecimalMark::Comma ? Separator::Comma : Separator::Point;
    const auto decimal = decimal_separator(*pieces, own_separator);
    if (!decimal && decimal.error() == TypedNumberFault::Ambiguous) {
        const std::optional<double> as_decimals = value_of(*pieces, pieces->runs[0], pieces->runs[1]);
        const std::optional<double> as_grouped = value_of(*pieces, pieces->runs[0] + pieces->runs[1], "");
        return std::unexpected(TypedNumberRefusal{TypedNumberFault::Ambiguous, *as_decimals, *as_grouped});
    }
    if (!decimal)
        return refuse(decimal.error());
    const std::size_t whole_runs = decimal->has_value() ? **decimal + 1 : pieces->runs.size();
    if (!grouped(*pieces, whole_runs))
        return refuse(TypedNumberFault::NotNumber);
    std::string whole;
    for (std::size_t run = 0; run < whole_runs; ++run)
        whole += pieces->runs[run];
    const std::string_view decimals = decimal->has_value() ? std::string_view(pieces->runs.back()) : "";
    const std::optional<double> value = value_of(*pieces, whole, decimals);
    if (!value)
        return refuse(TypedNumberFault::NotNumber);
    if (!std::isfinite(*value))
        return refuse(TypedNumberFault::TooLarge);
    if (whole_runs > 1)
        return std::unexpected(TypedNumberRefusal{.fault = TypedNumberFault::Grouped, .as_grouped = *value});
    return *value;
}

} // namespace korvel::inline base
