#pragma once

#include "app/filters/value_range.h"

/// The values that the geometry's numbers may take, the same in the polar view's editor and for the assistant.
namespace korvel::app::geometry_limits {

inline constexpr ValueRange box_side_mm{20.0, 5000.0};
inline constexpr ValueRange box_angle_deg{-45.0, 45.0}; ///< Rhomboid angle and baffle tilt; 0 is square, upright.
inline constexpr ValueRange sphere_radius_mm{10.0, 2500.0};
inline constexpr double default_sphere_radius_mm = 150.0;

inline constexpr ValueRange round_edge_radius_mm{1.0, 200.0};
inline constexpr ValueRange chamfer_depth_mm{1.0, 200.0};
inline constexpr ValueRange chamfer_angle_deg{5.0, 85.0};
inline constexpr double default_round_edge_radius_mm = 20.0;
inline constexpr double default_chamfer_depth_mm = 20.0;
inline constexpr double default_chamfer_angle_deg = 45.0;

inline constexpr ValueRange face_position_mm{-5000.0, 5000.0}; ///< Reference point and radiators on a face.
inline constexpr ValueRange sphere_theta_deg{0.0, 180.0};
inline constexpr ValueRange sphere_phi_deg{-180.0, 180.0};

inline constexpr ValueRange axis_offset_mm{-2000.0, 2000.0}; ///< Depth and lateral position of the turntable axis.
inline constexpr ValueRange mic_distance_mm{50.0, 20000.0};
inline constexpr ValueRange floor_mm{0.0, 5000.0};

inline constexpr ValueRange placement_offset_mm{-20000.0, 20000.0};
inline constexpr ValueRange placement_yaw_deg{-180.0, 180.0};

inline constexpr ValueRange calculation_distance_mm{100.0, 20000.0}; ///< Or none, off.

inline constexpr ValueRange radiator_sd_cm2{0.0, 20000.0}; ///< 0: unknown.
inline constexpr ValueRange slot_side_mm{1.0, 3000.0};
inline constexpr double smallest_square_slot_mm = 10.0;

} // namespace korvel::app::geometry_limits
