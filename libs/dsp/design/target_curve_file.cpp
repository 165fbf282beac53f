#include "dsp/design/target_curve_file.h"

#include "base/format.h"
#include "base/numeric.h"
#include "base/unicode.h"
#include "dsp/design/target_curve_config.h"

#include <array>
#include <cmath>

namespace korvel::dsp {

namespace {

constexpr std::string_view magnitude_header = "# Korvel target curve\n# Frequency (Hz)\tGain (dB)\n";
constexpr std::string_view phase_header = "# Korvel phase target\n# Frequency (Hz)\tPhase (deg)\n";
constexpr double max_order = 32.0;

struct KindName {
    FilterType type;
    std::string_view name;
};

constexpr std::array<KindName, 8> kind_names{{
    {FilterType::Butterworth, "butterworth"},
    {FilterType::LinkwitzRiley, "linkwitz-riley"},
    {FilterType::Bessel, "bessel"},
    {FilterType::Peq, "peak"},
    {FilterType::LowShelf, "low-shelf"},
    {FilterType::HighShelf, "high-shelf"},
    {FilterType::AsymLowShelf, "asym-low-shelf"},
    {FilterType::AsymHighShelf, "asym-high-shelf"},
}};

std::string format_body(std::string_view header, CurveView points, std::span<const IIRFilter> filters) {
    std::string text(header);
    for (const CurvePoint& point : points) {
        sformat_to(text, "{:.2}\t{:.2}\n", point.freq_hz, point.value);
    }
    std::string_view heading = "# Filters added to the curve of the points\n";
    for (const IIRFilter& filter : filters) {
        if (const std::optional<std::string> line = format_target_filter_line(filter)) {
            sformat_to(text, "{}{}\n", std::exchange(heading, {}), *line);
        }
    }
    return text;
}

/// Beyond these a point is no target: no audio reaches a megahertz, and a larger gain or phase in dB or degrees is a
/// slip of the pen.
constexpr double max_target_freq_hz = 1e6;
constexpr double max_target_value = 1e5;

/// A finite number, with a decimal point or comma.
std::optional<double> parse_number(std::string_view word) {
    const std::optional<double> number = parse_double(replace_all(word, ",", "."));
    return number && std::isfinite(*number) ? number : std::nullopt;
}

std::optional<CurvePoint> parse_point_line(std::string_view line) {
    // The first separator ends the frequency; a comma after that is a decimal one.
    std::string_view rest = trim(line);
    const char* const start = rest.data();
    std::string_view first_field;
    while (!rest.empty()) {
        const char32_t character = take_code_point(rest);
        if (character == ',' || is_white_space(character)) {
            break;
        }
        first_field = {start, rest.data()};
    }
    const std::vector<std::string_view> words = split_words(rest);
    const std::optional<double> freq_hz = parse_number(first_field);
    const std::optional<double> value = words.empty() ? std::nullopt : parse_number(words.front());
    const bool in_range =
        freq_hz > 0.0 && freq_hz <= max_target_freq_hz && value && std::abs(*value) <= max_target_value;
    return in_range ? std::optional(CurvePoint{*freq_hz, *value}) : std::nullopt;
}

bool is_one_of(std::string_view word, std::initializer_list<std::string_view> choices) {
    return std::ranges::find(choices, word) != choices.end();
}

/// A filter while the words of its line are read.
struct FilterWords {
    std::optional<FilterType> type;
    IIRFilter filter{.freq = 0.0, .freq2 = 1000.0};

    void apply(std::string_view key, std::string_view value) {
        const std::optional<double> number = parse_number(value);
        if (key == "type") {
            const auto kind = std::ranges::find(kind_names, value, &KindName::name);
            type = kind == kind_names.end() ? std::nullopt : std::optional(kind->type);
        } else if (key == "pass") {
            const bool high = is_one_of(value, {"hp", "high", "highpass", "high-pass"});
            filter.pass_type = high ? PassType::HighPass : PassType::LowPass;
        } else if (key == "enabled") {
            filter.enabled = !is_one_of(value, {"0", "no", "off", "false"});
        } else if (key == "freq") {
            filter.freq = number.value_or(0.0);
        } else if (key == "gain" && number) {
            filter.gain_db = *number;
        } else if (key == "q" && number > 0.0) {
            filter.q = *number;
        } else if (key == "q2" && number) {
            filter.q2 = *number;
        } else if (key == "freq2" && number) {
            filter.freq2 = *number;
        } else if (key == "order" && number >= 1.0) {
            filter.order = round_to<std::uint32_t>(std::min(*number, max_order));
        }
    }

    std::optional<IIRFilter> finish() {
        if (!type || filter.freq <= 0.0) {
            return std::nullopt;
        }
        filter.filter_type = *type;
        if (!is_pass(*type)) {
            filter.pass_type = is_asym_shelf(*type) ? PassType::LowPass : PassType::Peak;
        }
        if (*type == FilterType::LinkwitzRiley) {
            filter.order += filter.order % 2;
        }
        return filter;
    }
};

} // namespace

std::string format_target_curve_body(CurveView points, std::span<const IIRFilter> filters) {
    return format_body(magnitude_header, points, filters);
}

std::string format_phase_target_body(CurveView points, std::span<const IIRFilter> filters) {
    return format_body(phase_header, points, filters);
}

std::optional<std::string> format_target_filter_line(const IIRFilter& filter) {
    const auto kind = std::ranges::find(kind_names, filter.filter_type, &KindName::type);
    if (kind == kind_names.end()) {
        return std::nullopt;
    }
    std::string line = sformat("#filter type={}", kind->name);
    if (is_pass(filter.filter_type)) {
        sformat_to(line, " pass={} freq={} order={}", filter.pass_type == PassType::HighPass ? "high" : "low",
                   filter.freq, filter.order);
    } else if (is_asym_shelf(filter.filter_type)) {
        sformat_to(line, " freq={} q={} freq2={} q2={}", filter.freq, filter.q, filter.freq2, filter.q2);
    } else {
        sformat_to(line, " freq={} gain={} q={}", filter.freq, filter.gain_db, filter.q);
    }
    return filter.enabled ? line : line + " enabled=no";
}

std::expected<TargetCurveFile, TooFewTargetPoints> parse_target_curve_file(std::string_view text) {
    TargetCurveFile file;
    for (const std::string_view line : split_lines(text)) {
        if (const std::optional<IIRFilter> filter = parse_target_filter_line(line)) {
            file.filters.push_back(*filter);
        }
    }
    auto points = parse_target_points(text);
    if (!points && (points.error().count > 0 || file.filters.empty())) {
        return std::unexpected(points.error());
    }
    file.points = points ? std::move(*points) : TargetCurveConfig{}.points;
    return file;
}

std::expected<Curve, TooFewTargetPoints> parse_target_points(std::string_view text) {
    Curve points;
    for (const std::string_view line : split_lines(text)) {
        if (const std::optional<CurvePoint> point = parse_point_line(line)) {
            points.push_back(*point);
        }
    }
    if (points.size() < 2) {
        return std::unexpected(TooFewTargetPoints{points.size()});
    }
    total_sort(points, &CurvePoint::freq_hz);
    return points;
}

std::optional<IIRFilter> parse_target_filter_line(std::string_view line) {
    line = trim(line);
    if (!line.starts_with('#')) {
        return std::nullopt;
    }
    const std::string lowered = to_lower(line.substr(1));
    const std::vector<std::string_view> words = split_words(lowered);
    if (words.empty() || words.front() != "filter") {
        return std::nullopt;
    }
    FilterWords read;
    for (const std::string_view word : words) {
        if (const std::size_t equals = word.find('='); equals != std::string_view::npos) {
            read.apply(word.substr(0, equals), word.substr(equals + 1));
        }
    }
    return read.finish();
}

} // namespace korvel::dsp
