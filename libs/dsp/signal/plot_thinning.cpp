#include "dsp/signal/plot_thinning.h"

#include "base/log.h"
#include "base/numeric.h"

namespace korvel::dsp {
namespace {

constexpr log::Target log_target{"qel_dsp::helpers"};

/// One point in 2^(4 (log10 f - 2.7)) is kept, between one in 2 and one in 32.
/// The logarithm is only taken when a frequency leaves the range over which the last factor is sure to hold.
class DecimationFactor {
public:
    unsigned at(double freq_hz) {
        if (freq_hz > holds_from_hz_ && freq_hz < holds_to_hz_)
            return factor_;
        constexpr double least = 2.0;
        constexpr double most = 32.0;
        const double factor = std::floor(clamp_to(std::exp2(4.0 * (std::log10(freq_hz) - 2.7)), least, most));
        holds_from_hz_ = factor == least ? 0.0 : reached_at_hz(factor) * (1.0 + 1e-9);
        holds_to_hz_ = factor == most ? HUGE_VAL : reached_at_hz(factor + 1.0) * (1.0 - 1e-9);
        factor_ = static_cast<unsigned>(factor);
        return factor_;
    }

private:
    static double reached_at_hz(double factor) { return std::pow(10.0, std::log2(factor) / 4.0 + 2.7); }

    unsigned factor_ = 0;
    double holds_from_hz_ = 0.0;
    double holds_to_hz_ = 0.0;
};

Curve thin(CurveView curve) {
    DecimationFactor decimation;
    constexpr double whole_up_to_hz = 500.0;
    Curve kept;
    unsigned run_factor = 0;
    unsigned to_skip = 0;
    for (const CurvePoint& point : curve) {
        if (point.freq_hz <= whole_up_to_hz) {
            kept.push_back(point);
        } else if (!std::isnan(point.freq_hz)) {
            const unsigned factor = decimation.at(point.freq_hz);
            if (std::exchange(run_factor, factor) != factor || to_skip == 0) {
                kept.push_back(point);
                to_skip = factor;
            }
            --to_skip;
        }
    }
    return kept;
}

} // namespace

Curve resample_plot_data(CurveView curve) {
    if (curve.empty())
        return {};
    log::debug(log_target, "[helpers::resample_plot_data] Input points: {}", curve.size());
    Curve kept = thin(curve);
    log::debug(log_target, "[helpers::resample_plot_data] Output points: {} (reduction: {:.1}%)", kept.size(),
               (1.0 - static_cast<double>(kept.size()) / static_cast<double>(curve.size())) * 100.0);
    return kept;
}

} // namespace korvel::dsp
