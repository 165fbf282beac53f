#include "io/ir_text.h"

#include "base/format.h"
#include "base/unicode.h"

#include <cctype>

namespace korvel::io {
namespace {

constexpr std::size_t bytes_per_sample_line = 27;

void read_header(std::string_view header, IrText& read) {
    const std::size_t equals = header.find('=');
    if (equals == std::string_view::npos)
        return;
    const std::string_view key = header.substr(0, equals);
    const std::string_view value = trim(header.substr(equals + 1));
    const std::optional<double> number = parse_double(value);
    if (!number)
        return;

    if (key == "fs" && *number >= 1.0 && *number <= max_text_sample_rate)
        read.sample_rate = static_cast<std::size_t>(*number);
    else if (header == "dist=1")
        read.sweep.dist = true;
    else if (key == "ess_start_hz")
        read.sweep.ess_start_hz = *number;
    else if (key == "ess_end_hz")
        read.sweep.ess_end_hz = *number;
    else if (key == "ess_duration_s")
        read.sweep.ess_duration_s = *number;
    else if (const auto offset = parse_integer<std::size_t>(value); offset && key == "trunc_offset")
        read.sweep.trunc_offset = offset;
}

} // namespace

std::string format_ir_text(dsp::SignalView samples, std::size_t sample_rate, const WavSweepMetadata& sweep) {
    std::string text = sformat("# fs={}\n", sample_rate);
    if (sweep.dist)
        sformat_to(text, "# dist=1\n# ess_start_hz={}\n# ess_end_hz={}\n# ess_duration_s={}\n# trunc_offset={}\n",
                   sweep.ess_start_hz, sweep.ess_end_hz, sweep.ess_duration_s, sweep.trunc_offset.value_or(0));
    text += "# IR data:\n";
    text.reserve(text.size() + samples.size() * bytes_per_sample_line);
    for (const double sample : samples)
        sformat_to(text, "{:.18e}\n", sample);
    return text;
}

bool holds_one_number_a_line(std::string_view text) {
    for (const std::string_view untrimmed : split_lines(text)) {
        const std::string_view line = trim(untrimmed);
        const bool begins_like_number =
            !line.empty() && (std::isdigit(static_cast<unsigned char>(line.front())) || line.front() == '-' ||
                              line.front() == '+' || line.front() == '.');
        if (begins_like_number)
            return parse_double(line).has_value();
    }
    return true;
}

IrText parse_ir_text(std::string_view text) {
    IrText read;
    for (const std::string_view untrimmed : split_lines(text)) {
        const std::string_view line = trim(untrimmed);
        if (line.starts_with('#'))
            read_header(trim(line.substr(1)), read);
        else if (const std::optional<double> sample = parse_double(line))
            read.samples.push_back(*sample);
    }
    return read;
}

} // namespace korvel::io
