#pragma once

#include "base/result.h"
#include "project/project.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// What a recipe needs before it is applied to a driver's measurements. The wizard lets its steps be taken in any
/// order, so nothing but this rule stands between a recipe left half made and the measurements: the wizard's Apply and
/// the assistant's application read it alike, on the copy that they apply.
namespace korvel::app {

/// Who is told what to do about a recipe that cannot be applied: the wizard's user, by its steps and cards, or the
/// assistant, by the keys of its tools.
enum class SpliceEditor : std::uint8_t { Wizard, Assistant };

/// What an element lacks to be read as its flow, its microphone distance, its area (Sd) or both, as "{label} has no
/// ... yet: give ... on its card" in the current language (for the assistant, with the tool and key that set it);
/// nothing when it has both.
std::optional<std::string> missing_sizes_text(const project::NearFieldElement& element, std::string_view label,
                                              SpliceEditor editor = SpliceEditor::Wizard);

/// The error of the blend-range readout when the near-field and far-field ranges do not overlap.
std::string no_valid_blend_range_text(bool limited_by_reflection);

/// The error of the blend-range readout when the far-field window lets nothing of the on-axis response through.
std::string far_field_window_over_noise_text();

/// Whether `splice`, the driver's splice as it is to be applied (resolved on its enclosure and settled), can be applied
/// to the driver's measurements, or why not, naming the element and the step that lacks it, in the order of the steps:
/// the enclosure's geometry (step 2); the elements' sample rate, which must be the far-field measurements'; each
/// element's capture, which must hold a signal, its window, which must let some of it through above its noise, and the
/// microphone distance and area (Sd) through which it is read as its element's flow (step 1); each element's place on
/// the enclosure, where no other element lies, and each radiator of the driver on its enclosure (step 3); the
/// far-field window, which must let some of the on-axis response through above its noise (step 5); and a valid blend
/// range, unless the range is unlocked (steps 5 and 6). A splice without elements predicts nothing: it passes where a
/// measurement holds a spliced response, which applying it takes back, and is refused where it would do nothing. What
/// the splice and the driver may refuse an application for is told here, so that whatever says whether one would be
/// taken asks this. The refusal tells `editor` what to do.
Status check_splice_applicable(const project::Project& project, std::size_t driver,
                               const project::SpliceProject& splice, SpliceEditor editor = SpliceEditor::Wizard);

} // namespace korvel::app
