#pragma once

#include "app/dsp3/manager_tabs.h"
#include "ui/dsp3/device_view.h"

/// The Equalizer tab: the input equalizer of one preset, on a curve and in a grid of bands.
namespace korvel::ui::dsp3_view {

/// Draws the tab; a read or a write it asks for goes into the view's slot. Returns whether that job is a write of
/// the bands, so that the window knows the write as its own.
bool eq_tab_body(gui::Ui& ui, DeviceView& view, app::EqTabState& tab);

/// The curve of the bands with a point per band; returns whether a band changed, and the band under the pointer.
struct CurveEdit {
    bool changed = false;
    std::optional<std::size_t> hovered;
};
CurveEdit eq_curve_editor(gui::Ui& ui, app::CurveDrag& drag, dsp3::InputEq& bands, std::optional<std::size_t> highlight,
                          float height, bool preset_on);

/// The grid of the nine sections; returns whether one changed, and the row under the pointer.
struct GridEdit {
    bool changed = false;
    std::optional<std::size_t> hovered;
};
GridEdit eq_band_grid(gui::Ui& ui, dsp3::InputEq& bands, std::optional<std::size_t> highlight);

/// The menu of a band's point: its type, on/off, 0 dB and its defaults. Returns whether the section changed.
bool eq_band_menu(gui::Ui& ui, dsp3::EqSection& section, std::size_t index);

} // namespace korvel::ui::dsp3_view
