#pragma once

#include "dsp3/eq.h"
#include "dsp3/records.h"
#include "dsp3/settings.h"

#include <array>
#include <cstdint>
#include <optional>

/// What the tabs of the Hypex DSP Manager edit between frames, for the chosen module.
namespace korvel::app {

/// A drag of a point of the equalizer's curve.
struct CurveDrag {
    std::size_t band = 0;
    float anchor_dx = 0; ///< Pointer offset from the press at the last anchoring.
    float anchor_dy = 0;
    double range_db = 15.0; ///< The gain range when the drag began, kept for the whole drag.
    dsp3::EqBand anchor;    ///< The band at the last anchoring.
    bool q_mode = false;    ///< The drag changes Q, not frequency and gain.
    bool fine = false;      ///< Shift at the last anchoring.
    bool active = false;

    bool operator==(const CurveDrag&) const = default;
};

/// The Equalizer tab: the preset shown, and its sections as read or edited.
struct EqTabState {
    std::optional<std::size_t> curve_hover;
    std::optional<std::size_t> grid_hover;
    std::optional<dsp3::InputEq> bands;
    std::optional<std::array<dsp3::EqSection, dsp3::eq_section_count>> clipboard;
    CurveDrag drag;
    bool read_requested = false;
    bool read_failed = false;
    bool dirty = false; ///< `bands` holds edits that were not written.
    std::uint8_t preset = 1;

    /// Drops the bands so that they are read again.
    void forget_bands();
};

/// The Device settings tab.
struct SettingsTabState {
    std::optional<dsp3::DeviceSettings> baseline;
    std::optional<dsp3::DeviceSettings> edited;
    std::optional<dsp3::SettingsPatch> last_written; ///< The patch of the last Save.
    bool changed = false;
    bool defaults_confirm = false;
};

/// The Limiter tab.
struct LimiterTabState {
    std::optional<dsp3::LimiterSettings> settings;
    bool edited = false;
};

/// The Routing tab of a DSP3-224.
struct RoutingTabState {
    std::optional<dsp3::RoutingBlock> routing; ///< None when the module's routing could not be read.
    bool changed = false;
};

} // namespace korvel::app
