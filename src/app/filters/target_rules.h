#pragma once

#include "app/filters/subject.h"
#include "app/filters/value_range.h"
#include "app/graph_view.h"
#include "dsp/design/target_curve_config.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

/// The seven kinds of target curve: where each is kept, when it exists, and what it may hold.
namespace korvel::app {

/// What aims at a target.
enum class TargetRole : std::uint8_t { FirCorrection, AutoEq, SystemPhase, CorrectionPhase };

/// Whether the values are degrees and not decibels.
constexpr bool is_phase(TargetRole role) {
    return role >= TargetRole::SystemPhase;
}

TargetRole target_role(TargetCurveKind kind);

/// Whose target it is; the system's phase target counts as a global one.
FilterSubject target_subject(TargetCurveWindowKind target);

/// The target of a subject's Auto EQ.
TargetCurveWindowKind auto_eq_target(FilterSubject subject);

/// The target of a subject's magnitude correction.
TargetCurveWindowKind magnitude_target(FilterSubject subject);

/// The phase target that belongs to a subject's correction, whether it follows it or not.
TargetCurveWindowKind own_phase_target(FilterSubject subject);

/// The target that a subject's phase correction follows: its own, or the system's.
TargetCurveWindowKind phase_target(FilterSubject subject, const dsp::COR& cor);

/// Whether what aims at the target exists and is switched on.
bool target_is_in_use(project::Project& project, TargetCurveWindowKind target);

/// The record of a target; its driver, if it has one, must exist.
dsp::TargetCurveConfig& target_config_mut(project::Project& project, TargetCurveWindowKind target);

/// The corrections that are shown against a phase target; none for a magnitude target.
std::vector<FilterSubject> phase_target_followers(const project::Project& project, TargetCurveWindowKind target);

inline constexpr ValueRange target_frequency_range{1, 21000};
inline constexpr std::size_t min_target_points = 2;

constexpr ValueRange target_value_range(TargetRole role) {
    return is_phase(role) ? ValueRange{-720, 720} : ValueRange{-20, 20};
}

/// The nearest point in whole hertz and tenths that a target may hold.
dsp::CurvePoint snapped_target_point(dsp::CurvePoint point, TargetRole role);

/// Removes a point, unless it does not exist or too few would be left.
bool remove_target_point(dsp::TargetCurveConfig& config, std::size_t index);

/// The types of filter that shape a target of this role, in the order in which they are offered.
std::span<const dsp::FilterType> target_filter_types(TargetRole role);

/// The filter that most likely comes next: a high-pass, a low-pass, then peaks; for a phase, always a crossover.
dsp::IIRFilter next_target_filter(std::span<const dsp::IIRFilter> filters, TargetRole role, double nyquist_hz);

} // namespace korvel::app
