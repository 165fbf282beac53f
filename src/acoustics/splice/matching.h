#pragma once

#include "dsp/signal/types.h"
#include "project/splice.h"

#include <optional>
#include <utility>

// Lining a splice's prediction up with the far field: the level offset over a band, the band where both are
// trustworthy, and the captures' timing against each other.

namespace korvel::acoustics {

/// The median of 20 log10(|second| / |first|) over the points of the band where both are above 1e-12; nothing with
/// fewer than four.
std::optional<double> median_level_offset(dsp::ResponseView first, dsp::ResponseView second, double low_hz,
                                          double high_hz);

/// The lowest top frequency of the elements that have a working capture, a position and an area; nothing without
/// one.
std::optional<double> lowest_element_top_hz(const project::SpliceProject& splice);

/// Where the transition may lie, within 5 to 1000 Hz: above what the far-field window and the room's first reflection
/// leave reliable, below where the smallest element's near-field capture stops being one.
std::pair<double, double> valid_blend_range(const project::SpliceProject& splice, dsp::SignalView far_field, double fs);

/// Lines up the elements' captures on the first one's, by their arrival times below `lowpass_hz`. Each offset written
/// carries the reference's own offset, so that all stay aligned with it.
void auto_sync_elements(project::SpliceProject& splice, double lowpass_hz);

} // namespace korvel::acoustics
