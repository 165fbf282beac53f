#pragma once

#include "app/filters/iir_rules.h"
#include "base/language.h"
#include "dsp/design/auto_eq_settings.h"
#include "engine/auto_eq/runner.h"
#include "project/change.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>

/// What an Auto EQ may be set to, and what follows from an edit of a subject's IIR filters.
namespace korvel::app {

inline constexpr ValueRange auto_eq_gain_offset_range{-20, 20};
inline constexpr ValueRange auto_eq_gain_min_range{-20, 0};
inline constexpr ValueRange auto_eq_gain_max_range{0, 20};
inline constexpr ValueRange auto_eq_boost_cap_range{0, 20};
inline constexpr ValueRange auto_eq_frequency_range{10, 22000};

/// The Auto EQ's pairs of limits: its Q range may be a single Q, its bands of frequencies span 1 Hz at least.
inline constexpr OrderedEnds auto_eq_q_ends{iir_q_range};
inline constexpr OrderedEnds auto_eq_frequency_ends{auto_eq_frequency_range, 1};

/// The most filters that any Auto EQ may be asked for.
inline constexpr std::size_t max_auto_eq_filters = 30;

/// The most that this one may be asked for: its locked filters, and one for each biquad that they leave.
std::size_t max_filters_cap(std::span<const dsp::IIRFilter> filters, BiquadBudget limit);

/// Whether a run for the subject is waiting or under way.
bool auto_eq_busy(const engine::AutoEqQueue& queue, FilterSubject subject);

/// What an edit of a subject's IIR filters or Auto EQ comes to.
struct IirRequestOutcome {
    /// For the one who commits the edit to raise, with the runs that it asks for, which the commit hands to the engine.
    project::Change changed = project::Change::None;
    std::optional<Phrase> refusal; ///< Why a run asked for at once was not started, for the user.
};

/// Acts on an edit of the subject's IIR filters or Auto EQ. A run after settling needs `auto_generate`.
[[nodiscard]] IirRequestOutcome apply_iir_request(project::Project& project, FilterSubject subject,
                                                  engine::AutoEqRequest request);

/// What switching the room modes of an Auto EQ asks: the global chain's room-mode filters brought in step.
project::Change room_modes_switched();

} // namespace korvel::app
