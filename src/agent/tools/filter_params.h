#pragma once

#include "agent/tools/params.h"
#include "app/filters/correction_rules.h"
#include "dsp/design/iir_filter.h"
#include "project/project_mode.h"

/// The words for filters that the editing tools share.
namespace korvel::agent {

/// The key `reference`.
std::optional<app::ReferenceResponse> param_reference_curve(ParamReader& read);

/// A resolution such as "1/12 octave" or 12, as its index: 0 for 1/48 to 4 for 1/3.
std::optional<std::size_t> param_smoothing(ParamReader& read, std::string_view key);

/// A name in lower case, without "-", "_" and spaces.
std::string squeezed(std::string_view name);

/// The type with this name or nickname, however it is spelled.
Result<dsp::FilterType> parse_iir_type(std::string_view name);

/// Refuses each value of a filter (a key of `iir_numbers`, or "pass") that a filter of this type does not take, which
/// would be dropped behind an answer that seems to obey it. `which` begins the reason: "filter 2: ", or nothing.
void refuse_what_the_type_leaves_out(ParamReader& read, dsp::FilterType type, std::string_view which = {});

/// Refuses where the drivers have no FIR of their own.
Status check_driver_fir_allowed(const project::ProjectMode& mode);

} // namespace korvel::agent
