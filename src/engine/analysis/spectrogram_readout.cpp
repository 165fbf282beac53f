#include "engine/analysis/spectrogram_readout.h"

#include <algorithm>
#include <cmath>

namespace korvel::engine {
namespace {

struct Between {
    std::size_t lower = 0;
    std::size_t upper = 0;
    double weight = 0.0; ///< Of the upper one.
};

Between between(double position, std::size_t count) {
    const std::size_t lower = std::min(static_cast<std::size_t>(std::max(std::floor(position), 0.0)), count - 1);
    return {lower, std::min(lower + 1, count - 1), std::clamp(position - static_cast<double>(lower), 0.0, 1.0)};
}

} // namespace

std::optional<double> spectrogram_level_at(const SpectrogramData& data, bool per_band, double freq_hz, double time,
                                           double floor_db) {
    const std::size_t rows = data.rows();
    const std::size_t columns = data.columns();
    const double log_low = data.log_freq_min;
    const double log_high = data.log_freq_max;
    if (!(freq_hz > 0.0) || log_low >= log_high || rows <= 1 || columns == 0 || data.time_end - data.time_start <= 0.0)
        return std::nullopt;
    const double log_freq = std::log10(freq_hz);
    if (log_freq < log_low || log_freq > log_high || time < data.time_start || time > data.time_end)
        return std::nullopt;
    const Between row = between(static_cast<double>(rows - 1) * (log_freq - log_low) / (log_high - log_low), rows);
    const Between column = between(
        static_cast<double>(columns - 1) * (time - data.time_start) / (data.time_end - data.time_start), columns);
    const auto cell = [&](std::size_t i, std::size_t j) { return static_cast<double>(data.map.row(i)[j]); };
    const double wf = row.weight;
    const double wt = column.weight;
    const double value = wt * (wf * cell(row.upper, column.upper) + (1.0 - wf) * cell(row.lower, column.upper)) +
                         (1.0 - wt) * (wf * cell(row.upper, column.lower) + (1.0 - wf) * cell(row.lower, column.lower));
    const double reference = per_band ? wf * static_cast<double>(data.row_peaks[row.upper]) +
                                            (1.0 - wf) * static_cast<double>(data.row_peaks[row.lower])
                                      : static_cast<double>(data.peak);
    const double level = value > 0.0 && reference > 0.0 ? 20.0 * std::log10(value / reference) : floor_db - 1.0;
    return std::max(level, floor_db);
}

std::vector<std::span<const dsp::CurvePoint>> group_delay_pieces(const SpectrogramData& data,
                                                                 std::optional<double> floor_db) {
    const std::span<const dsp::CurvePoint> line = data.group_delay;
    // The line lies on the rows' frequencies, one point a row.
    if (!floor_db || line.size() != data.row_peaks.size())
        return line.empty() ? std::vector<std::span<const dsp::CurvePoint>>{} : std::vector{line};
    const float level = data.peak * static_cast<float>(std::pow(10.0, *floor_db / 20.0));
    std::vector<std::span<const dsp::CurvePoint>> pieces;
    std::size_t row = 0;
    while (row < line.size()) {
        while (row < line.size() && !(data.row_peaks[row] >= level))
            ++row;
        const std::size_t begin = row;
        while (row < line.size() && data.row_peaks[row] >= level)
            ++row;
        if (row > begin)
            pieces.push_back(line.subspan(begin, row - begin));
    }
    return pieces;
}

double group_delay_at(std::span<const dsp::CurvePoint> line, double freq_hz) {
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const dsp::CurvePoint& a = line[i];
        const dsp::CurvePoint& b = line[i + 1];
        if (a.freq_hz < b.freq_hz && a.freq_hz <= freq_hz && freq_hz <= b.freq_hz)
            return a.value + (b.value - a.value) * (freq_hz - a.freq_hz) / (b.freq_hz - a.freq_hz);
    }
    return freq_hz <= line.front().freq_hz ? line.front().value : line.back().value;
}

} // namespace korvel::engine
