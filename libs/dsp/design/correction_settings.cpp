#include "dsp/design/correction_settings.h"

#include "dsp/signal/smoothing.h"

#include <algorithm>

namespace korvel::dsp {

CalculationOrder COR::effective_calculation_order() const {
    return calculation_order ? normalize_calculation_order(*calculation_order) : legacy_calculation_order().order;
}

DerivedOrder COR::legacy_calculation_order() const {
    return default_calculation_order({
        .mag_after_iir = calc_mode_mg == 1,
        .phase_after_iir = calc_mode_ph == 1,
        .phase_first = phase_first,
        .mag_enabled = mag_enabled,
        .phase_enabled = phase_enabled,
    });
}

double correction_smoothing_octaves(std::size_t index) {
    const auto widths = std::span(smoothing_half_widths_oct).subspan(1); // A correction is always smoothed.
    return widths[std::min(index, widths.size() - 1)];
}

} // namespace korvel::dsp
