#pragma once

#include "app/filters/value_range.h"

/// The ranges of the near-field splice's numbers, which the wizard, the assistant and the project's open hold them to.
namespace korvel::app {

inline constexpr ValueRange element_mic_distance_range_mm{0.0, 1000.0};
inline constexpr ValueRange element_apex_depth_range_mm{0.0, 500.0};
inline constexpr ValueRange element_level_gain_range_db{-40.0, 40.0};
/// Of an element's own sync offset, and of the offset between the near field and the far field.
inline constexpr ValueRange splice_time_offset_range_ms{-20.0, 20.0};
/// Of an element's window and of the far-field window.
inline constexpr ValueRange splice_window_range_ms{0.0, 10000.0};
inline constexpr ValueRange far_field_boundary_range_mm{10.0, 20000.0};
/// The band that the levels are matched over: its low end up to 200 Hz, its high end up to 300, a single
/// frequency at the least.
inline constexpr OrderedEnds level_match_ends{ValueRange{1, 200}, ValueRange{1, 300}, 0};
inline constexpr OrderedEnds transition_ends{{5.0, 1000.0}, 0.0};

} // namespace korvel::app
