#pragma once

#include "base/language.h"
#include "gui/widgets/form.h"
#include "project/change.h"
#include "project/project.h"

#include <cstddef>

/// The two rows of a form that set the length of a FIR and its export padding. Each returns what it changed.
namespace korvel::ui {

inline constexpr Text filter_length_label{"Filter length (taps):", "Longueur du filtre (taps)\u00a0:"};
inline constexpr Text global_taps_label{"FIR Taps:", "Taps FIR\u00a0:"};
inline constexpr Text export_padding_label{"Export padding:", "Remplissage export\u00a0:"};

/// Those of one driver, for a project whose drivers have their own lengths.
project::Change driver_tap_length_rows(gui::Form& form, project::Project& project, std::size_t index);

/// Those that all drivers share.
project::Change shared_tap_length_rows(gui::Form& form, project::Project& project);

/// Those of the global correction.
project::Change global_tap_length_rows(gui::Form& form, project::Project& project);

} // namespace korvel::ui
