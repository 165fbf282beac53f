#pragma once

#include "agent/tools/change.h"
#include "agent/tools/params.h"
#include "app/filters/iir_rules.h"
#include "app/parts.h"
#include "engine/auto_eq/runner.h"
#include "project/settings/settings.h"

#include <initializer_list>

/// What several editing tools read and check alike.
namespace korvel::agent {

/// Overwrites a setting if the call gave a value for it.
template <class Setting, class Value>
void assign_given(Setting& setting, const std::optional<Value>& given) {
    if (given)
        setting = *given;
}

/// Passes an edit on to the Auto EQ, as the IIR windows do, and tells the user why a run asked for did not start.
/// Returns what the edit changed and the runs that it asks for, for the tool to report.
[[nodiscard]] project::Change request_auto_eq(project::Project& project, view::Toasts& toasts,
                                              app::FilterSubject subject, engine::AutoEqRequest request);

/// A number of a field table's row, within the assistant's range; a count must be whole.
std::optional<double> param_row_number(ParamReader& read, std::string_view key, app::ValueRange range,
                                       std::string_view unit, bool whole);

/// A number without a fraction: a fraction is refused, never rounded.
std::optional<double> param_whole_number(ParamReader& read, std::string_view key);

/// A whole number in the range.
std::optional<std::uint32_t> param_count(ParamReader& read, std::string_view key, app::ValueRange range,
                                         std::string_view unit = {});

/// A text, trimmed and in lower case.
std::optional<std::string> param_word(ParamReader& read, std::string_view key);

/// Whether a key that also takes values of another kind holds this word, in any case. Those values are no refusal.
bool param_is_word(const ParamReader& read, std::string_view key, std::string_view word);

/// Whether the word is one of these spellings.
bool is_one_of(std::string_view word, std::initializer_list<std::string_view> spellings);

/// The side that a word in lower case names.
std::optional<project::CrossoverSide> parse_side(std::string_view word);

/// The pass of an IIR filter that lets this side through.
constexpr dsp::PassType pass_of(project::CrossoverSide side) {
    return side == project::CrossoverSide::Lp ? dsp::PassType::LowPass : dsp::PassType::HighPass;
}

/// The own length of a crossover or of a correction stage, as it is stored. What becomes of it is appended to `note`.
std::optional<std::size_t> param_filter_taps(ParamReader& read, std::string_view key, std::size_t fir_taps,
                                             std::string& note);

/// The biquads that any list of filters may use: a channel's in a FusionAmp project, else any number.
app::BiquadBudget list_biquad_limit(const project::Project& project);

/// "Global", or the driver's label.
std::string subject_label(const project::Project& project, app::FilterSubject subject);

/// subject_label() for the assistant and for the user.
ChangeText subject_change_label(const project::Project& project, app::FilterSubject subject);

/// The key `driver`: "global", or a driver unless those are measurement positions, which have no such `filters`.
Result<app::FilterSubject> resolve_filter_owner(const project::Project& project, const Json& params,
                                                std::string_view filters);

/// The key `driver`, in a project whose drivers have FIR crossovers.
Result<std::size_t> resolve_crossover_driver(const project::Project& project, const Json& params);

/// Refuses while the user has the FIR offset delays hidden, which keeps them at 0.
Status check_fir_offset_delays_shown(const project::Settings& settings);

} // namespace korvel::agent
