#include "dsp/signal/peak_timing.h"

#include "base/numeric.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/resampling.h"
#include "dsp/signal/units.h"

#include <array>

namespace korvel::dsp {
namespace {

/// The kernel of 1.5 ms on each side, cut off at 16.5 kHz; each thread keeps the one of the rate it used last.
const SincTable& peak_interpolator(double fs) {
    thread_local double table_fs = 0.0;
    thread_local SincTable table;
    if (table_fs != fs) {
        table =
            windowed_sinc_table(std::min(0.4 * fs, 16500.0) / fs, saturate_cast<std::size_t>(std::ceil(0.0015 * fs)));
        table_fs = fs;
    }
    return table;
}

double interpolated_level(SignalView ir, const SincTable& kernel, double position) {
    const auto reach = static_cast<double>(kernel.half_width);
    const std::size_t end = std::min(saturate_cast<std::size_t>(position + reach + 1.0), ir.size());
    double sum = 0.0;
    for (auto i = saturate_cast<std::size_t>(std::ceil(position - reach)); i < end; ++i)
        sum += ir[i] * kernel.at(std::abs(position - static_cast<double>(i)));
    return std::abs(sum);
}

/// Offset of the top of the parabola through three levels `step` apart; 0 when it has no top.
double vertex_offset(double before, double middle, double after, double step) {
    const double curvature = before - 2.0 * middle + after;
    return curvature < 0.0 ? clamp_to(0.5 * step * (before - after) / curvature, -0.5, 0.5) : 0.0;
}

} // namespace

double ir_peak_position(SignalView ir, double fs) {
    const std::size_t peak = last_peak_index(ir);
    return ir.empty() || ir[peak] == 0.0 ? static_cast<double>(peak) : refine_peak_position(ir, fs, peak);
}

double ir_peak_phase_slope(SignalView ir, double fs, double reference_samples) {
    if (ir.empty() || !(fs > 0.0))
        return 0.0;
    return (ir_peak_position(ir, fs) - reference_samples) / fs * -two_pi;
}

double refine_peak_position(SignalView ir, double fs, std::size_t peak_index) {
    constexpr double coarse_step = 0.5;
    constexpr double fine_step = 1.0 / 16.0;
    if (!(fs > 0.0) || std::isinf(fs))
        return static_cast<double>(peak_index);
    const SincTable& kernel = peak_interpolator(fs);
    const auto level = [&](double position) { return interpolated_level(ir, kernel, position); };

    const double start = static_cast<double>(peak_index) - 1.0;
    std::array<double, 5> coarse{};
    for (std::size_t i = 0; i < coarse.size(); ++i)
        coarse[i] = level(start + coarse_step * static_cast<double>(i));
    const std::size_t best = last_peak_index(coarse);
    double position = start + coarse_step * static_cast<double>(best);
    if (best > 0 && best + 1 < coarse.size())
        position += vertex_offset(coarse[best - 1], coarse[best], coarse[best + 1], coarse_step);

    for (int pass = 0; pass < 3; ++pass)
        position += vertex_offset(level(position - fine_step), level(position), level(position + fine_step), fine_step);
    return position;
}

} // namespace korvel::dsp
