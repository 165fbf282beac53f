#include "dsp/signal/response_text.h"

#include "base/format.h"
#include "base/unicode.h"
#include "dsp/signal/text_fields.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace korvel::dsp {
namespace {

constexpr std::size_t response_columns = 3;
/// No measurement, absolute or relative, lies further from 0 dB.
constexpr double furthest_level_db = 200.0;
/// How much of a line that does not read its refusal quotes.
constexpr std::size_t quoted_characters = 60;

/// A line that holds data, numbered from 1 as an editor numbers it.
struct Line {
    std::size_t number = 0;
    std::string_view text;
};

/// What parts the fields of a line.
enum class Separator : std::uint8_t { WhiteSpace, Semicolon, Comma };

/// What a comma inside a number is.
enum class CommaStyle : std::uint8_t { None, Decimal, Thousands };

bool begins_like_number(std::string_view line) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (digit(line.front()))
        return true;
    const std::size_t after_sign = line.front() == '+' || line.front() == '-' ? 1 : 0;
    const std::string_view rest = line.substr(after_sign);
    return !rest.empty() && (digit(rest.front()) || (rest.size() > 1 && rest.front() == '.' && digit(rest[1])));
}

/// The lines from the first that begins like a number, without blank and comment lines.
std::vector<Line> data_lines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t number = 0;
    for (const std::string_view line : split(text, '\n')) {
        ++number;
        const std::string_view content = trim(line);
        if (content.empty() || is_comment_line(content) || (lines.empty() && !begins_like_number(content)))
            continue;
        lines.push_back({number, content});
    }
    return lines;
}

bool contains(std::string_view text, char c) {
    return text.find(c) != std::string_view::npos;
}

bool has_white_space(std::string_view text) {
    return split_words(text).size() > 1;
}

/// A file is comma-separated when each of its lines has commas between fields and none within them.
bool is_comma_separated(std::span<const Line> lines) {
    return std::ranges::all_of(lines, [](const Line& line) {
        const std::vector<std::string_view> pieces = split(line.text, ',');
        return pieces.size() > 1 && std::ranges::none_of(pieces, has_white_space);
    });
}

Separator separator_of(std::span<const Line> lines) {
    if (std::ranges::any_of(lines, [](const Line& line) { return contains(line.text, ';'); }))
        return Separator::Semicolon;
    return is_comma_separated(lines) ? Separator::Comma : Separator::WhiteSpace;
}

std::vector<std::string_view> fields_of(std::string_view line, Separator separator) {
    if (separator == Separator::WhiteSpace)
        return split_words(line);
    std::vector<std::string_view> fields;
    for (const std::string_view piece : split(line, separator == Separator::Comma ? ',' : ';'))
        fields.push_back(trim(piece));
    // A separator at the end of a line, as spreadsheets write, opens no field.
    if (fields.size() > 1 && fields.back().empty())
        fields.pop_back();
    return fields;
}

/// "1,000" or "-12,345,678.5": digits in groups of three after the first.
bool has_thousands_groups(std::string_view number) {
    if (!number.empty() && (number.front() == '+' || number.front() == '-'))
        number.remove_prefix(1);
    const std::string_view whole = number.substr(0, number.find_first_of(".eE"));
    const std::vector<std::string_view> groups = split(whole, ',');
    const auto digits = [](std::string_view group) {
        return std::ranges::all_of(group, [](char c) { return c >= '0' && c <= '9'; });
    };
    if (groups.size() < 2 || groups.front().empty() || groups.front().size() > 3)
        return false;
    return std::ranges::all_of(groups, digits) &&
           std::ranges::all_of(std::span(groups).subspan(1), [](std::string_view g) { return g.size() == 3; });
}

std::optional<double> read_number(std::string_view field, CommaStyle style) {
    if (!contains(field, ','))
        return parse_double(field);
    switch (style) {
    case CommaStyle::Decimal:
        if (contains(field, '.') || std::ranges::count(field, ',') != 1)
            return std::nullopt;
        return parse_double(replace_all(field, ",", "."));
    case CommaStyle::Thousands:
        return has_thousands_groups(field) ? parse_double(replace_all(field, ",", "")) : std::nullopt;
    case CommaStyle::None: break;
    }
    return std::nullopt;
}

/// The first line that reads a comma otherwise than the file's other lines, or that reads it both ways.
struct CommaReading {
    CommaStyle style = CommaStyle::None;
    std::optional<Line> ambiguous;
};

/// A point inside a number can only be a decimal point, and "1,5" only a decimal comma; "1,000" is either.
CommaReading comma_style(std::span<const Line> lines, Separator separator) {
    CommaReading reading;
    bool decimal_points = false;
    std::optional<CommaStyle> decided;
    for (const Line& line : lines) {
        for (const std::string_view field : fields_of(line.text, separator)) {
            if (!contains(field, ',')) {
                decimal_points |= contains(field, '.');
                continue;
            }
            const std::optional<double> as_decimal = read_number(field, CommaStyle::Decimal);
            const std::optional<double> as_thousands = read_number(field, CommaStyle::Thousands);
            if (as_decimal.has_value() != as_thousands.has_value())
                decided = decided.value_or(as_decimal ? CommaStyle::Decimal : CommaStyle::Thousands);
            else if (as_decimal && *as_decimal != *as_thousands && !reading.ambiguous)
                reading.ambiguous = line;
        }
    }
    if (decimal_points)
        decided = CommaStyle::Thousands;
    if (decided) {
        reading.style = *decided;
        reading.ambiguous.reset();
    }
    return reading;
}

Phrase columns_text(std::size_t count) {
    const Phrase found = count == 1 ? Phrase("1 column", "1 colonne") : phrase("{} columns", "{} colonnes", count);
    return phrase(
        "{}, where Korvel reads 3: frequency (Hz), level (dB) and phase (degrees) of one response; save "
        "each response to a file of its own",
        "{}, où Korvel en lit 3\u00a0: fréquence (Hz), niveau (dB) et phase (degrés) d'une seule réponse\u00a0; "
        "enregistrez chaque réponse dans un fichier à part",
        found);
}

std::unexpected<Phrase> refuse(const Line& line, const Phrase& reason) {
    const std::string_view quoted = first_code_points(line.text, quoted_characters);
    const std::string_view more = quoted.size() < line.text.size() ? "…" : "";
    return fail(
        phrase("line {} (\"{}{}\"): {}", "ligne {} («\u00a0{}{}\u00a0»)\u00a0: {}", line.number, quoted, more, reason));
}

/// The three numbers of a line.
PhraseResult<FrdPoint> read_point(const Line& line, Separator separator, CommaStyle style) {
    const std::vector<std::string_view> fields = fields_of(line.text, separator);
    if (fields.size() != response_columns)
        return refuse(line, columns_text(fields.size()));
    std::array<double, response_columns> values{};
    for (std::size_t i = 0; i < response_columns; ++i) {
        const std::optional<double> value = read_number(fields[i], style);
        if (!value)
            return refuse(line, fields[i].empty() ? phrase("value {} is missing", "la valeur {} manque", i + 1)
                                                  : phrase("\"{}\" is not a number",
                                                           "«\u00a0{}\u00a0» n'est pas un nombre", fields[i]));
        if (!std::isfinite(*value))
            return refuse(
                line, phrase("\"{}\" is not a finite number", "«\u00a0{}\u00a0» n'est pas un nombre fini", fields[i]));
        values[i] = *value;
    }
    const FrdPoint point{values[0], values[1], values[2]};
    if (point.freq_hz < 0.0)
        return refuse(line, Phrase("a negative frequency", "une fréquence négative"));
    if (std::abs(point.magnitude_db) > furthest_level_db)
        return refuse(line, phrase("a level of {} dB is not a measurement's",
                                   "un niveau de {} dB n'est pas celui "
                                   "d'une mesure",
                                   point.magnitude_db));
    return point;
}

/// Reads the first fields, taking a comma inside a number as either separator.
bool read_sniffed_numbers(std::span<const std::string_view> fields, std::span<double> numbers) {
    if (fields.size() < numbers.size())
        return false;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        std::optional<double> number = parse_double(fields[i]);
        for (const CommaStyle style : {CommaStyle::Decimal, CommaStyle::Thousands})
            number = number ? number : read_number(fields[i], style);
        if (!number)
            return false;
        numbers[i] = *number;
    }
    return true;
}

/// The first three numbers of a line, with its fields parted as the reader may part them: by white space or
/// semicolons, or by commas too.
bool read_sniffed_row(std::string_view line, std::span<double> row) {
    std::vector<std::string_view> fields;
    for (const std::string_view piece : split(line, ';'))
        std::ranges::copy(split_words(piece), std::back_inserter(fields));
    return read_sniffed_numbers(fields, row) || read_sniffed_numbers(whitespace_or_comma_fields(line), row);
}

/// Where the frequencies go, once two of them have said it.
enum class Order : std::uint8_t { Unknown, Rising, Falling };

} // namespace

bool looks_like_frequency_response_text(std::string_view text) {
    std::size_t numeric = 0;
    std::size_t plausible = 0;
    for (const std::string_view line : content_lines(text, sniffed_lines)) {
        const std::vector<std::string_view> fields = whitespace_or_comma_fields(line);
        if (std::array<double, 3> row{}; read_sniffed_row(line, row)) {
            ++numeric;
            plausible += row[0] > 10.0 && row[0] < 100000.0 && std::abs(row[1]) < 200.0;
        } else if (fields.size() == 1 && parse_double(fields[0])) {
            ++numeric;
        }
    }
    return plausible >= 3 && plausible >= numeric / 2;
}

PhraseResult<std::vector<FrdPoint>> read_frequency_response_text(std::string_view text) {
    const std::vector<Line> lines = data_lines(text);
    const Separator separator = separator_of(lines);
    const CommaReading commas = separator == Separator::Comma ? CommaReading{} : comma_style(lines, separator);
    if (commas.ambiguous)
        return refuse(*commas.ambiguous,
                      Phrase("a comma that may part thousands or decimals: write the numbers with a decimal point",
                             "une virgule qui peut séparer les milliers ou les décimales\u00a0: écrivez les nombres "
                             "avec un point décimal"));

    std::vector<FrdPoint> points;
    points.reserve(lines.size());
    Order order = Order::Unknown;
    for (const Line& line : lines) {
        const PhraseResult<FrdPoint> point = read_point(line, separator, commas.style);
        if (!point)
            return std::unexpected(point.error());
        if (point->freq_hz == 0.0)
            continue;
        if (points.empty()) {
            points.push_back(*point);
            continue;
        }
        const FrdPoint& last = points.back();
        if (point->freq_hz == last.freq_hz) {
            if (*point == last)
                continue;
            return refuse(line, phrase("{} Hz again, with another level or phase",
                                       "de nouveau {} Hz, avec un autre niveau ou une autre phase", point->freq_hz));
        }
        const Order step = point->freq_hz > last.freq_hz ? Order::Rising : Order::Falling;
        if (order == Order::Unknown)
            order = step;
        if (step != order)
            return refuse(line, order == Order::Rising
                                    ? phrase("{} Hz after {} Hz, where the frequencies rise",
                                             "{} Hz après {} Hz, alors que les fréquences montent", point->freq_hz,
                                             last.freq_hz)
                                    : phrase("{} Hz after {} Hz, where the frequencies fall",
                                             "{} Hz après {} Hz, alors que les fréquences descendent", point->freq_hz,
                                             last.freq_hz));
        points.push_back(*point);
    }
    if (order == Order::Falling)
        std::ranges::reverse(points);
    return points;
}

} // namespace korvel::dsp
