#pragma once

#include "project/view_settings.h"
#include "records/describe.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

/// The Graphs tab of the settings window, one struct for each section that has a Reset button.
namespace korvel::project {

/// A graph of the main window's stack.
enum class GraphType : std::uint8_t { Frequency, THD, GroupDelay, Phase, Impulse, Step, Etc };

/// Every graph, top first, as a fresh installation stacks them.
inline constexpr std::array default_graph_order{GraphType::Frequency, GraphType::Phase,   GraphType::GroupDelay,
                                                GraphType::THD,       GraphType::Impulse, GraphType::Step,
                                                GraphType::Etc};

/// The FFT lengths that `spectrum_points_idx` selects.
inline constexpr std::array<std::size_t, 3> spectrum_fft_lengths{16384, 32768, 65536};

/// How finely responses are computed.
struct SpectrumResolution {
    std::size_t spectrum_points_idx = 2;

    std::size_t fft_len() const {
        return spectrum_fft_lengths[std::min(spectrum_points_idx, spectrum_fft_lengths.size() - 1)];
    }

    bool operator==(const SpectrumResolution&) const = default;
};

/// Group delay, phase and distortion are drawn only where the magnitude is within these levels of its maximum.
struct CurveTruncation {
    bool enable_gd_phase_truncation = true;
    double threshold_gd_speakers_db = -20.0;
    double threshold_ph_speakers_db = -20.0;
    double threshold_thd_speakers_db = -20.0;
    double threshold_gd_iir_db = -20.0;
    double threshold_ph_iir_db = -20.0;
    double threshold_gd_fir_db = -20.0;
    double threshold_ph_fir_db = -20.0;
    double threshold_gd_firiir_db = -20.0;
    double threshold_ph_firiir_db = -20.0;

    bool operator==(const CurveTruncation&) const = default;
};

/// The ends of every frequency axis.
struct FrequencyAxis {
    double freq_axis_min_hz = 10.0;
    double freq_axis_max_hz = 24000.0;

    bool operator==(const FrequencyAxis&) const = default;
};

/// The level axis of the magnitude plots.
struct MagnitudeBounds {
    double speakers_mag_range_db = 60.0;
    double filters_mag_lower_bound_db = -100.0;

    bool operator==(const MagnitudeBounds&) const = default;
};

/// What the directivity sonogram opens with.
struct SonogramDefaults {
    double sonogram_lower_bound_db = -30.0;
    bool sonogram_highlight_clipping = true; ///< Levels above the colour scale get a colour of their own.
    SonogramNormalization sonogram_default_normalization = SonogramNormalization::GlobalMax;

    bool operator==(const SonogramDefaults&) const = default;
};

/// What the spectrogram opens with.
struct SpectrogramDefaults {
    bool spectrogram_default_swap_axes = false; ///< Frequency, not time, runs horizontally.
    std::size_t spectrogram_resolution = 4096;  ///< The size of the computed grid: 2048, 4096 or 8192.
    double spectrogram_default_min_db = -30.0;

    bool operator==(const SpectrogramDefaults&) const = default;
};

/// Impulse and step responses may be shown over their active part only, with these margins.
struct ImpulseDisplay {
    bool enable_adaptive_ir_display = true;
    double ir_margin_before_ms = 5.0;
    double ir_margin_after_ms = 10.0;

    bool operator==(const ImpulseDisplay&) const = default;
};

/// Curves added while a filter is being edited.
struct ResponseOverlays {
    bool show_raw_filter_preview = true; ///< The unfiltered response behind the filter window in front.

    bool operator==(const ResponseOverlays&) const = default;
};

/// How the graphs are stacked, top first.
struct GraphOrder {
    std::vector<GraphType> graph_order{default_graph_order.begin(), default_graph_order.end()};

    bool operator==(const GraphOrder&) const = default;
};

/// The sections above, together.
struct GraphSettings : SpectrumResolution,
                       CurveTruncation,
                       FrequencyAxis,
                       MagnitudeBounds,
                       SonogramDefaults,
                       SpectrogramDefaults,
                       ImpulseDisplay,
                       ResponseOverlays,
                       GraphOrder {
    bool operator==(const GraphSettings&) const = default;
};

/// The off-axis direction whose responses the graphs show, in degrees.
struct DisplayAngle {
    std::int32_t display_horizontal_angle = 0;
    std::int32_t display_vertical_angle = 0;
    bool display_angle_axis_is_horizontal = true; ///< The axis that the angle selector works on.

    bool operator==(const DisplayAngle&) const = default;
};

records::Codec<GraphType> describe(records::Of<GraphType>);

} // namespace korvel::project
