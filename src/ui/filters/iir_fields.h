#pragma once

#include "app/filters/iir_filter_fields.h"
#include "app/filters/iir_rules.h"
#include "gui/ui.h"

#include <span>

namespace korvel::ui {

/// The controls of one IIR filter, which a chain's list and a target's list arrange each in its own way.
/// A parameter is two items, its label and its field. All edit `filter` in place.
struct IirFields {
    gui::Ui& ui;
    dsp::IIRFilter& filter;
    app::ValueRange frequency_range = app::iir_frequency_range;
    app::BiquadBudget limit;     ///< Of the whole list.
    app::BiquadBudget remaining; ///< For this filter.
    dsp::QConvention q_convention = dsp::QConvention::Cookbook;

    app::IirWindowLimits window_limits() const { return {frequency_range, remaining, q_convention}; }

    void enable_switch() const;

    void type_combo(std::span<const dsp::FilterType> offered) const;

    /// Low-pass or high-pass, for the types that are one of the two.
    void pass_combo() const;

    /// The frequency; F1 of an asymmetric shelf.
    void frequency() const;

    /// The order, the Q or the bandwidth; false for a type that has none.
    bool steepness() const;

    void gain() const;

    /// F2 of an asymmetric shelf.
    void pole_frequency() const;

    /// Q2 of an asymmetric shelf.
    void pole_q() const;

    /// The opacity of everything but the switch: a filter that is off is faded, and can still be edited.
    float opacity() const { return filter.enabled ? 1.0f : 0.55f; }

    /// True when the user asks for the filter to be removed.
    bool remove() const;
};

} // namespace korvel::ui
