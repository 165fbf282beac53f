#include "dsp/signal/mic_calibration_text.h"

#include "base/language.h"
#include "base/unicode.h"
#include "dsp/signal/text_fields.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace korvel::dsp {
namespace {

constexpr std::size_t header_lines = 20;

/// Words of headers and column titles, whose lines may start with numbers too.
constexpr std::array title_words{"sens factor", " hz", "data", "transfer", "function", "mag", "volts"};

std::string_view before(std::string_view text, std::string_view mark) {
    return text.substr(0, text.find(mark));
}

/// The text from the first `mark` to the next one or the end.
std::optional<std::string_view> after(std::string_view text, std::string_view mark) {
    const std::size_t found = text.find(mark);
    if (found == std::string_view::npos)
        return std::nullopt;
    return before(text.substr(found + mark.size()), mark);
}

/// The first word, from its first letter or digit to its last.
std::optional<std::string> serial_number_in(std::string_view text) {
    const auto words = split_words(text);
    const char* begin = nullptr;
    const char* end = nullptr;
    for (std::string_view rest = words.empty() ? "" : words.front(); !rest.empty();) {
        const char* const character = rest.data();
        if (is_alphanumeric(take_code_point(rest))) {
            begin = begin ? begin : character;
            end = rest.data();
        }
    }
    return begin ? std::optional(std::string(begin, end)) : std::nullopt;
}

Status read_header_line(std::string_view line, ParsedMicCalibration& calibration) {
    if (const auto value = after(line, "="))
        if (const auto factor = parse_double(trim(before(*value, "dB"))); factor && std::isfinite(*factor)) {
            if (std::abs(*factor) > max_sens_factor_db)
                return fail(trf("Sens Factor {:?} dB: a sensitivity factor lies between -{} and {} dB",
                                "Sens Factor {:?} dB\u00a0: un facteur de sensibilité est compris entre -{} et {} dB",
                                *factor, max_sens_factor_db, max_sens_factor_db));
            calibration.sens_factor_db = *factor;
        }
    if (const auto serial = after(line, "SERNO:"))
        calibration.serial_number = serial_number_in(*serial);
    return {};
}

/// A finite number with a decimal point or a decimal comma.
std::optional<double> read_number(std::string_view field) {
    const auto number = parse_double(replace_all(trim(field), ",", "."));
    return number && std::isfinite(*number) ? number : std::nullopt;
}

/// Beyond these no microphone is calibrated, and 10^(dB/20) of a larger deviation is no longer a number.
constexpr double max_calibration_freq_hz = 1e6;
constexpr double max_deviation_db = 200.0;

std::optional<CurvePoint> read_pair(const std::vector<std::string_view>& fields) {
    if (fields.size() < 2)
        return std::nullopt;
    const auto freq_hz = read_number(fields[0]);
    const auto deviation_db = read_number(fields[1]);
    if (!freq_hz || *freq_hz <= 0.0 || *freq_hz > max_calibration_freq_hz || !deviation_db ||
        std::abs(*deviation_db) > max_deviation_db)
        return std::nullopt;
    return CurvePoint{*freq_hz, *deviation_db};
}

std::optional<CurvePoint> read_data_line(std::string_view quoted_line) {
    const std::string line = to_lower(replace_all(quoted_line, "\"", ""));
    if (is_comment_line(line) ||
        std::ranges::any_of(title_words, [&](const char* word) { return line.contains(word); }))
        return std::nullopt;
    // Commas come first: where they are decimal marks, the second piece they give is not a number.
    for (const auto& fields : {split(line, ','), split_words(line), split(line, ';')})
        if (const auto pair = read_pair(fields))
            return pair;
    return std::nullopt;
}

} // namespace

Result<ParsedMicCalibration> parse_mic_calibration_text(std::string_view text) {
    ParsedMicCalibration calibration;
    for (const std::string_view line : content_lines(text, header_lines))
        if (line.contains("Sens Factor"))
            if (const Status header = read_header_line(line, calibration); !header)
                return fail(header.error());
    for (const std::string_view line : content_lines(text))
        if (const auto pair = read_data_line(line))
            calibration.frequency_error_pairs.push_back(*pair);
    if (calibration.frequency_error_pairs.empty())
        return fail(
            tr("No valid calibration data found in file", "Aucune donnée de calibration valide dans le fichier"));
    return calibration;
}

} // namespace korvel::dsp
