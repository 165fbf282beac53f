#include "io/klippel.h"

#include "base/language.h"
#include "base/numeric.h"
#include "base/unicode.h"

namespace korvel::io {
namespace {

constexpr std::size_t detection_lines = 200;
constexpr double step_tolerance = 0.01;
constexpr std::uint64_t max_leading_zeros = 1 << 24;
constexpr std::string_view digits = "0123456789";

std::string_view take_line(std::string_view& text) {
    const std::string_view line = text.substr(0, text.find('\n'));
    text.remove_prefix(std::min(text.size(), line.size() + 1));
    return trim(line);
}

std::string remove_whitespace(std::string_view text) {
    return join(split_words(text), "");
}

bool opens_curve(std::string_view line) {
    return remove_whitespace(line).starts_with("Curve=[");
}

/// The "key = value" lines before the curve, and the text after the line that opens it.
struct KlippelHeader {
    std::vector<std::pair<std::string, std::string_view>> pairs; ///< Keys are in lower case.
    std::string_view curve;

    std::optional<std::string_view> find(std::string_view key) const {
        const auto pair = std::ranges::find_if(pairs, [&](const auto& candidate) { return candidate.first == key; });
        return pair == pairs.end() ? std::nullopt : std::optional(pair->second);
    }

    std::optional<double> number(std::string_view key) const { return parse_double(find(key).value_or("")); }
};

KlippelHeader read_klippel_header(std::string_view text) {
    KlippelHeader header;
    while (!text.empty()) {
        const std::string_view line = take_line(text);
        if (opens_curve(line))
            break;
        if (const std::size_t equals = line.find('='); equals != std::string_view::npos)
            header.pairs.emplace_back(to_lower(trim(line.substr(0, equals))), trim(line.substr(equals + 1)));
    }
    header.curve = text;
    return header;
}

struct Points {
    std::vector<double> times_s;
    std::vector<double> values;
};

Points read_points(std::string_view curve) {
    Points points;
    while (!curve.empty()) {
        const std::string_view line = take_line(curve);
        if (line.starts_with(']'))
            break;
        const std::vector<std::string_view> fields = split_words(line);
        if (fields.size() < 2)
            continue;
        const std::optional<double> time_s = parse_double(fields[0]);
        const std::optional<double> value = parse_double(fields[1]);
        if (time_s && value) {
            points.times_s.push_back(*time_s);
            points.values.push_back(*value);
        }
    }
    return points;
}

PhraseResult<double> even_step_s(const std::vector<double>& times_s, std::string_view name) {
    if (times_s.size() < 2)
        return fail(phrase("{}: no curve in this Klippel export", "{} : pas de courbe dans cet export Klippel", name));
    const double step_s = (times_s.back() - times_s.front()) / static_cast<double>(times_s.size() - 1);
    if (!(step_s > 0.0 && std::isfinite(step_s)))
        return fail(phrase("{}: the curve's time steps are not increasing",
                           "{} : les pas de temps de la courbe ne croissent pas", name));
    const auto uneven = [&](double a, double b) { return !(std::abs(b - a - step_s) <= step_tolerance * step_s); };
    if (std::ranges::adjacent_find(times_s, uneven) != times_s.end())
        return fail(phrase("{}: the curve's time steps are not even",
                           "{} : les pas de temps de la courbe ne sont pas réguliers", name));
    return step_s;
}

std::vector<double> numbers_in(std::string_view text) {
    std::vector<double> numbers;
    while (!text.empty()) {
        const std::string_view piece = text.substr(0, text.find_first_not_of("0123456789+-.eE"));
        if (const std::optional<double> number = parse_double(piece))
            numbers.push_back(*number);
        text.remove_prefix(std::min(text.size(), piece.size() + 1));
    }
    return numbers;
}

std::optional<KlippelAngles> angles_in_header(const KlippelHeader& header) {
    const std::optional<double> x2 = header.number("param_coord_x2");
    const std::optional<double> x3 = header.number("param_coord_x3");
    const std::vector<double> top = numbers_in(header.find("param_coord_top").value_or(""));
    if (to_lower(header.find("param_coord_type").value_or("spherical")) != "spherical" || !x2 || !x3 || top.size() != 2)
        return std::nullopt;
    const auto top_is = [&](double a, double b) { return std::abs(top[0] - a) < 1e-6 && std::abs(top[1] - b) < 1e-6; };
    if (top_is(90.0, 0.0))
        return KlippelAngles{.theta = *x2, .phi = *x3};
    if (top_is(0.0, 90.0))
        return KlippelAngles{.theta = *x3, .phi = *x2};
    return std::nullopt;
}

std::size_t end_of_digits(std::string_view text, std::size_t from) {
    return std::min(text.find_first_not_of(digits, from), text.size());
}

/// Takes a label and the number after it, such as "theta -10.5", off the start of a text.
std::optional<double> take_labelled_number(std::string_view& text, std::string_view label) {
    if (!text.starts_with(label))
        return std::nullopt;
    text = trim_start(text.substr(label.size()));
    const std::size_t start = text.starts_with('-') ? 1 : 0;
    std::size_t end = end_of_digits(text, start);
    if (end == start)
        return std::nullopt;
    if (text.substr(end).starts_with('.') && end_of_digits(text, end + 1) > end + 1)
        end = end_of_digits(text, end + 1);
    const std::optional<double> number = parse_double(text.substr(0, end));
    text = trim_start(text.substr(end));
    return number;
}

/// Finds "phi90_theta30".
std::optional<KlippelAngles> labelled_angles(std::string_view name) {
    for (std::size_t at = name.find("phi"); at != std::string_view::npos; at = name.find("phi", at + 1)) {
        std::string_view rest = name.substr(at);
        const std::optional<double> phi = take_labelled_number(rest, "phi");
        if (rest.starts_with('_') || rest.starts_with('-'))
            rest = trim_start(rest.substr(1));
        const std::optional<double> theta = take_labelled_number(rest, "theta");
        if (phi && theta)
            return KlippelAngles{.theta = *theta, .phi = *phi};
    }
    return std::nullopt;
}

/// Finds the word "ir090030".
std::optional<KlippelAngles> numbered_angles(std::string_view name) {
    std::string words;
    while (!name.empty()) {
        const char32_t character = take_code_point(name);
        append_code_point(words, is_alphanumeric(character) || character == U'_' ? character : U' ');
    }
    for (const std::string_view word : split_words(words)) {
        if (word.size() == 8 && word.starts_with("ir") && end_of_digits(word, 2) == word.size())
            return KlippelAngles{.theta = *parse_double(word.substr(5)), .phi = *parse_double(word.substr(2, 3))};
    }
    return std::nullopt;
}

} // namespace

bool is_klippel_export(std::string_view text) {
    bool marked = false;
    for (std::size_t count = 0; count < detection_lines && !text.empty(); ++count) {
        const std::string line = remove_whitespace(take_line(text));
        if (opens_curve(line))
            return marked;
        marked |= line.starts_with("Data_Domain=") || line.starts_with("Param_Coord_");
    }
    return false;
}

PhraseResult<KlippelCurve> import_klippel_vacs(std::string_view text, std::string_view name) {
    const KlippelHeader header = read_klippel_header(text);
    if (const std::string_view domain = header.find("data_domain").value_or("time"); to_lower(domain) != "time")
        return fail(
            phrase("{}: a Klippel export in the {} domain; export the impulse responses (VACS, impulse response)",
                   "{} : un export Klippel dans le domaine {} ; exportez les réponses impulsionnelles (VACS, "
                   "réponse impulsionnelle)",
                   name, domain));

    const Points points = read_points(header.curve);
    const PhraseResult<double> step_s = even_step_s(points.times_s, name);
    if (!step_s)
        return fail(step_s.error());
    const auto sample_rate = round_to<std::uint64_t>(1.0 / *step_s);
    if (sample_rate == 0)
        return fail(phrase("{}: the curve's time steps are too long for an impulse response",
                           "{} : les pas de temps de la courbe sont trop longs pour une réponse impulsionnelle", name));
    const auto leading_zeros = round_to<std::uint64_t>(points.times_s.front() / *step_s);
    if (leading_zeros > max_leading_zeros)
        return fail(phrase("{}: the curve starts too long after time 0",
                           "{} : la courbe commence trop longtemps après l'instant 0", name));

    KlippelCurve curve{dsp::Signal(leading_zeros + points.values.size()), sample_rate};
    for (std::size_t i = 0; i < points.values.size(); ++i)
        curve.samples[leading_zeros + i] = points.values[i] * *step_s;
    return curve;
}

std::optional<KlippelAngles> klippel_angles(std::string_view text, std::string_view name) {
    if (const std::optional<KlippelAngles> angles = angles_in_header(read_klippel_header(text)))
        return angles;
    const std::string lowered = to_lower(name);
    const std::optional<KlippelAngles> labelled = labelled_angles(lowered);
    return labelled ? labelled : numbered_angles(lowered);
}

} // namespace korvel::io
