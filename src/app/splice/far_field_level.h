#pragma once

#include "acoustics/splice/matching.h"
#include "app/filters/value_range.h"
#include "base/samples.h"
#include "dsp/signal/types.h"
#include "project/driver.h"
#include "project/splice.h"

#include <cstdint>
#include <optional>
#include <utility>

/// The rules of the splice's far-field step: the far-field window kept valid, the band the level is matched over,
/// and the predicted level following the low frequencies until the user sets it.
namespace korvel::app {

/// The gains the predicted response may be given: wide enough for any gain chain that matching the level can find
/// (a capture at 1 cm under a far field at 1 m lies some 63 dB apart, a preamplifier adds its own).
inline constexpr ValueRange predicted_level_gain_db_range{-150.0, 150.0};

/// The longest far-field window that a new or invalid one becomes.
inline constexpr double default_far_field_window_ms = 20.0;

/// Resets a window that is empty or runs past the capture to 0 ms up to the shorter of the capture and 20 ms; tells
/// whether it did.
bool keep_far_field_window_valid(project::SpliceProject& splice, double capture_length_ms);

/// The band "Match level to far-field" compares over: the valid blend range when it is wider than 1 Hz, else the
/// transition band clamped into the range the transition may lie in.
std::pair<double, double> level_match_band(const project::SpliceProject& splice,
                                           const acoustics::BlendRangeLimits& limits);

/// The valid blend range when it is wider than 1 Hz.
std::optional<std::pair<double, double>> wide_valid_blend_range(const acoustics::BlendRangeLimits& limits);

/// Moves the level onto the low-frequency level while it is not chosen by hand; tells whether it moved.
bool follow_low_frequency_level(project::SpliceProject& splice, std::optional<double> level_db);

/// How long the window runs past the capture's peak (or its start, when later); the window is short under 3 ms.
double far_field_window_tail_ms(const project::SpliceProject& splice, double peak_ms);

/// The status of the expected level against the predicted one: success within 2 dB, warning within 6, error beyond.
enum class LevelAgreement : std::uint8_t { Close, Off, FarOff };
LevelAgreement expected_level_agreement(double difference_db);

} // namespace korvel::app

namespace korvel::app {

/// The driver's on-axis far-field capture that the splice windows: its first measurement's raw response.
struct OnAxisCapture {
    dsp::SignalView samples;
    std::uint64_t serial = 0; ///< Of the capture's buffer, by which the curves made of it are kept.
    double fs = 0.0;
    double length_ms = 0.0;
    double peak_ms = 0.0; ///< Of the largest |sample|, the last of equals.
};

/// Nothing when the driver has no measurement, its first is empty or its rate is unknown. `peak_ms` is the capture's
/// peak when the caller knows it already.
std::optional<OnAxisCapture> on_axis_capture(const project::Driver& driver, std::optional<double> peak_ms = {});

/// The same of a capture at `fs_hz`: nothing when it is empty or its rate is unknown.
std::optional<OnAxisCapture> on_axis_capture(const Samples& capture, std::size_t fs_hz,
                                             std::optional<double> peak_ms = {});

/// The rate of the first captured element whose rate differs from `fs`; nothing when all agree.
std::optional<std::size_t> mismatched_element_rate(const project::SpliceProject& splice, double fs);

} // namespace korvel::app
