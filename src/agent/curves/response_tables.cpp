#include "agent/curves/response_tables.h"

#include "agent/tools/curve_table.h"
#include "base/format.h"
#include "base/numeric.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/phase.h"
#include "dsp/signal/smoothing.h"
#include "dsp/signal/spectrum.h"
#include "dsp/signal/units.h"

#include <numeric>

namespace korvel::agent {
namespace {

/// The tables of one response, each under its explanation.
struct ResponseTables {
    const Response& response;
    const CurveRequest& request;
    double fs;
    std::size_t fft_len;
    std::size_t peak = dsp::last_peak_index(response.impulse);

    std::string magnitude() const;
    std::string phase() const;
    std::string group_delay() const;
    Reply over_time() const;

    double to_ms(double samples) const { return samples / fs * 1000.0; }
    double peak_ms() const { return to_ms(static_cast<double>(peak)); }
    double time_zero_s() const { return request.time_reference_peak ? static_cast<double>(peak) / fs : 0.0; }
    std::string time_zero_text() const;
    project::SharedCurve magnitude_curve() const;
    std::string beside_magnitude(const std::string& title, dsp::CurveView curve, bool interpolated) const;
    std::string time_rows(dsp::SignalView series, double start_ms, double end_ms) const;
};

/// The value of the first point at or above a frequency.
std::optional<double> next_value(dsp::CurveView curve, double freq_hz) {
    const auto next = std::ranges::lower_bound(curve, freq_hz, {}, &dsp::CurvePoint::freq_hz);
    return next == curve.end() ? std::nullopt : std::optional(next->value);
}

std::string ResponseTables::time_zero_text() const {
    return request.time_reference_peak
               ? sformat("time zero at the impulse's peak ({:.3} ms after the IR's start)", peak_ms())
               : "time zero at the IR's start";
}

project::SharedCurve ResponseTables::magnitude_curve() const {
    if (!response.magnitude.empty())
        return response.magnitude;
    return dsp::smooth_fractional_octave(dsp::magnitude_spectrum(response.impulse, fs, fft_len),
                                         response.smoothing_oct);
}

std::string ResponseTables::beside_magnitude(const std::string& title, dsp::CurveView curve, bool interpolated) const {
    const project::SharedCurve magnitudes = magnitude_curve();
    std::string table = table_header({"Hz", "dB", title});
    const std::vector<double> grid_hz = request.band.grid();
    const RowLabels labels(grid_hz);
    const LevelReader level = [&magnitudes](double freq_hz) { return curve_level_db_at(magnitudes, freq_hz); };
    for (const double freq_hz : grid_hz) {
        const std::optional<double> level_db = level(freq_hz);
        const std::optional<double> value = interpolated ? curve_value_at(curve, freq_hz) : next_value(curve, freq_hz);
        if (level_db && value)
            table += table_row({labels(freq_hz, {level}), format_decimals(1, *level_db), format_decimals(1, *value)});
    }
    return table;
}

std::string ResponseTables::magnitude() const {
    return sformat("Magnitude in {}; smoothing {}; {:.0} points per octave.\n\n{}", response.level,
                   smoothing_label(response.smoothing_oct), request.band.points_per_octave,
                   magnitude_table(magnitude_curve(), request.band.grid()));
}

std::string ResponseTables::phase() const {
    dsp::Curve phase_rad = dsp::ir_phase_curve(response.impulse, fs, fft_len);
    for (dsp::CurvePoint& point : phase_rad)
        point.value += dsp::two_pi * point.freq_hz * time_zero_s();
    if (response.smoothing_oct > 0.0)
        phase_rad = dsp::smooth_phase_detrended(std::move(phase_rad), response.smoothing_oct);

    // Between two points on either side of a jump, a wrapped phase cannot be interpolated.
    const bool unwrapped = request.unwrap_phase;
    const dsp::Curve phase_deg =
        unwrapped ? dsp::phase_to_degrees(phase_rad) : dsp::phase_to_wrapped_degrees(phase_rad);
    return sformat("Phase in degrees ({}), {}; smoothing {}; magnitude in dB alongside (the phase means little where "
                   "the level is far down).\n\n{}",
                   unwrapped ? "unwrapped" : "wrapped to ±180°", time_zero_text(),
                   smoothing_label(response.smoothing_oct), beside_magnitude("phase °", phase_deg, unwrapped));
}

std::string ResponseTables::group_delay() const {
    dsp::Curve delay = dsp::ir_group_delay_curve(response.impulse, fs, fft_len);
    for (dsp::CurvePoint& point : delay)
        point.value = (point.value - time_zero_s()) * 1000.0;
    return sformat("Group delay in ms, {}; smoothing {}; magnitude in dB alongside (the group delay means little where "
                   "the level is far down).\n\n{}",
                   time_zero_text(), smoothing_label(response.smoothing_oct), beside_magnitude("ms", delay, true));
}

/// Each row shows the largest sample of its stretch, so that no peak falls between two rows.
std::string ResponseTables::time_rows(dsp::SignalView series, double start_ms, double end_ms) const {
    const auto origin = static_cast<double>(peak);
    const auto sample_at = [&](double time_ms) {
        return std::min(round_to<std::size_t>(origin + time_ms * fs / 1000.0), series.size() - 1);
    };
    const std::size_t start = sample_at(start_ms);
    const std::size_t count = sample_at(end_ms) - start + 1;
    const std::size_t rows = std::min(request.max_points, count);
    const double largest = dsp::peak_level(series);

    std::string table = table_header({"ms", "value"});
    for (std::size_t row = 0; row < rows; ++row) {
        const std::size_t first = start + row * count / rows;
        const std::size_t end = start + (row + 1) * count / rows;
        const std::size_t shown = first + dsp::last_peak_index(series.subspan(first, end - first));
        table += table_row({format_decimals(3, to_ms(static_cast<double>(shown) - origin)),
                            format_decimals(4, series[shown] / largest)});
    }
    return table;
}

Reply ResponseTables::over_time() const {
    const bool step = request.quantity == Quantity::Step;
    dsp::Signal series = response.impulse.to_vector();
    if (step)
        std::partial_sum(series.begin(), series.end(), series.begin());
    const double start_ms = request.t_start_ms.value_or(-1.0);
    const double end_ms = request.t_end_ms.value_or(step ? 20.0 : 10.0);
    if (start_ms >= end_ms)
        return fail("t_start_ms ({} ms) must be below t_end_ms ({} ms).", start_ms, end_ms);

    return sformat("{} response; the IR is {:.1} ms long at {:.0} Hz, its peak at {:.3} ms after its start ({} "
                   "polarity). Times in ms from the peak; values normalized to the largest |value| ({}); each row is "
                   "the largest |value| of its stretch ({} rows at most).\n\n{}",
                   step ? "Step" : "Impulse", to_ms(static_cast<double>(series.size())), fs, peak_ms(),
                   response.impulse[peak] < 0.0 ? "negative" : "positive", step ? "of the step" : "the peak",
                   request.max_points, time_rows(series, start_ms, end_ms));
}

Reply table_of(const ResponseTables& tables, Quantity quantity) {
    switch (quantity) {
    case Quantity::Magnitude: return tables.magnitude();
    case Quantity::Phase: return tables.phase();
    case Quantity::GroupDelay: return tables.group_delay();
    case Quantity::Impulse:
    case Quantity::Step: break;
    }
    return tables.over_time();
}

} // namespace

Reply render_response(const Response& response, const CurveRequest& request, double fs, std::size_t fft_len) {
    if (response.impulse.empty() && response.magnitude.empty())
        return fail("{}: not computed yet (is there a measurement, is the filter on?).", response.label);
    if (response.impulse.empty() && request.quantity != Quantity::Magnitude)
        return fail("{}: no impulse response computed.", response.label);
    if (response.impulse.empty() ? holds_nothing(response.magnitude) : dsp::peak_level(response.impulse) <= 0.0)
        return fail(silent_response(response.label));
    const Reply table = table_of({response, request, fs, fft_len}, request.quantity);
    return table ? sformat("# {}\n{}", response.label, *table) : table;
}

} // namespace korvel::agent
