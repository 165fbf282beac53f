#include "dsp/signal/time_amplitude_text.h"

#include "base/log.h"
#include "base/unicode.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/response_text.h"
#include "dsp/signal/text_fields.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace korvel::dsp {
namespace {

constexpr log::Target log_target{"qel_dsp::signal::files"};
constexpr std::size_t fewest_samples = 10;
constexpr std::array<double, 13> standard_sample_rates{8000,  11025, 16000, 22050,  32000,  44100, 48000,
                                                       88200, 93750, 96000, 176400, 192000, 384000};

bool is_plausible_time(double time_s) {
    return time_s >= 0.0 && time_s < 100.0;
}

bool is_clio_header(std::string_view line) {
    return to_lower(first_code_points(line, 4)) == "time";
}

/// The mean of the steps by which the time advances; NaN when it never does.
double mean_step_s(std::span<const double> times_s) {
    std::vector<double> steps;
    for (std::size_t i = 1; i < times_s.size(); ++i)
        if (times_s[i] > times_s[i - 1])
            steps.push_back(times_s[i] - times_s[i - 1]);
    std::ranges::sort(steps);
    return std::accumulate(steps.begin(), steps.end(), 0.0) / static_cast<double>(steps.size());
}

double snap_to_standard_rate(double fs) {
    const auto near =
        std::ranges::find_if(standard_sample_rates, [&](double rate) { return std::abs(fs - rate) / rate <= 0.01; });
    return near == standard_sample_rates.end() ? fs : *near;
}

std::optional<ImpulseResponse> read_sample_lines(std::span<const std::string_view> lines, std::string_view format) {
    std::vector<double> times_s;
    Signal samples;
    for (const std::string_view line : lines) {
        if (std::array<double, 2> row{}; read_leading_numbers(split_words(line), row) && all_finite(row)) {
            times_s.push_back(row[0]);
            samples.push_back(row[1]);
        }
    }
    const double step_s = mean_step_s(times_s);
    const double raw_fs = 1.0 / step_s;
    // The range is checked after snapping, or rounded times would refuse files at the lowest and highest rates.
    const double fs = snap_to_standard_rate(raw_fs);
    if (samples.size() < fewest_samples || !(fs >= standard_sample_rates.front() && fs <= standard_sample_rates.back()))
        return std::nullopt;
    if (std::abs(fs - raw_fs) > 0.5)
        log::info(log_target, "[{}] Snapped fs from {:.2} Hz to standard {:.0} Hz", format, raw_fs, fs);
    log::info(log_target, "[{}] Parsed {} samples, fs = {:.0} Hz (raw dt = {:.9} s)", format, samples.size(), fs,
              step_s);
    return ImpulseResponse{std::move(samples), fs};
}

} // namespace

bool looks_like_tmd_text(std::string_view text) {
    bool has_asterisk = false;
    std::size_t numeric = 0;
    std::size_t plausible = 0;
    for (const std::string_view line : content_lines(text, sniffed_lines)) {
        has_asterisk |= line.starts_with('*');
        if (std::array<double, 2> row{}; read_leading_numbers(split_words(line), row)) {
            ++numeric;
            plausible += is_plausible_time(row[0]) && std::isfinite(row[1]);
        }
    }
    // A dense response file starts with a hundred frequencies that would pass for times.
    return has_asterisk && plausible >= fewest_samples && 10 * plausible >= 8 * numeric &&
           !looks_like_frequency_response_text(text);
}

bool looks_like_clio_text(std::string_view text) {
    auto lines = content_lines(text, sniffed_lines);
    std::erase_if(lines, is_comment_line);
    const auto is_sample_line = [](std::string_view line) {
        std::array<double, 3> row{};
        return read_leading_numbers(split_words(line), row) && is_plausible_time(row[0]);
    };
    return !lines.empty() && is_clio_header(lines.front()) &&
           static_cast<std::size_t>(std::ranges::count_if(lines, is_sample_line)) >= fewest_samples;
}

std::optional<ImpulseResponse> read_tmd_text(std::string_view text) {
    return read_sample_lines(content_lines(text), "TMD");
}

std::optional<ImpulseResponse> read_clio_text(std::string_view text) {
    const auto lines = content_lines(text);
    return read_sample_lines({std::ranges::find_if(lines, is_clio_header), lines.end()}, "CLIO");
}

} // namespace korvel::dsp
