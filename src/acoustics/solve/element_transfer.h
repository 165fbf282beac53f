#pragma once

#include "acoustics/solve/solve_records.h"

#include <optional>
#include <span>

// What an element of a solved enclosure produces at a point, relative to a free-field monopole of the same volume flow
// at the element's centre: the enclosure's diffraction and directivity, without the distance's delay and 1/r. Points
// are in millimetres in the enclosure frame; each point's transfers are evaluated once and kept with the solve.

namespace korvel::acoustics {

using TransferList = std::shared_ptr<const std::vector<Complex>>;

/// The element's transfer at each solve frequency; nothing for an element the solve does not hold, a point within
/// 1 mm of the element's centre, inside the enclosure or under its floor.
std::optional<TransferList> element_transfer_at_point(const EnclosureTransfer& transfer, std::uint64_t element_index,
                                                      const Vec3& point_mm);

/// Evaluates the transfers of every element at many points at once, so that later questions about them are free.
void prepare_transfers_at_points(const EnclosureTransfer& transfer, std::span<const Vec3> points_mm);

/// The transfer at any frequencies, linear in log frequency between the solve frequencies; it tends to 1 at 0 Hz and
/// stays at its last value above the last.
std::optional<std::vector<Complex>> element_transfer_at_frequencies(const EnclosureTransfer& transfer,
                                                                    std::uint64_t element_index, const Vec3& point_mm,
                                                                    std::span<const double> freqs_hz);

/// The element's field at a point for a unit volume flow, over jωρ: the transfer, read smoothly (cubic in log
/// frequency, its imaginary part falling to 0 at 0 Hz), times e^(-jkr)/(4πr) with r the distance from the element's
/// centre. Nothing where `element_transfer_at_point` gives nothing.
std::optional<std::vector<Complex>> element_field_at_point(const EnclosureTransfer& transfer,
                                                           std::uint64_t element_index, const Vec3& point_mm,
                                                           std::span<const double> freqs_hz);

/// How far the solves are trusted: up to 1000 Hz alone, blended with the free-field model up to 1250 Hz.
inline constexpr double solve_valid_below_hz = 1250.0;

/// The weight of the solved transfer at a frequency, against the free-field model's.
double solved_weight(double freq_hz);

} // namespace korvel::acoustics
