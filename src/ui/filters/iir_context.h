#pragma once

#include "app/filters/iir_rules.h"
#include "engine/modal_filters.h"
#include "ui/filters/fields.h"

namespace korvel::ui {

/// What the parts of an IIR window need to know besides the filters.
struct IirPanelContext {
    Help help;
    app::BiquadBudget biquad_limit;
    dsp::QConvention q_convention = dsp::QConvention::Cookbook;
    bool auto_eq_busy = false;
    std::optional<engine::AutoEqRoomModeStatus> room_modes; ///< For the global Auto EQ of a room calibration.
};

} // namespace korvel::ui
