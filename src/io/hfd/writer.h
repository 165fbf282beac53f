#pragma once

#include "base/result.h"
#include "io/hfd/settings.h"
#include "project/project.h"

#include <filesystem>

namespace korvel::io {

/// A configuration text with the project's filters, delays, gains and polarities in the selected presets. All else
/// passes through. It fails when the text has no room for a selected preset, a non-zero tap or a section.
Result<std::string> build_hfd_document(std::string_view template_text, const HfdSettings& settings,
                                       const project::Project& project, dsp::SignalView global_fir);

/// Writes that text, which may replace the file that it came from; a failure leaves the file as it was.
Status save_hfd_config(std::string_view template_text, const HfdSettings& settings, const project::Project& project,
                       dsp::SignalView global_fir, const std::filesystem::path& path);

} // namespace korvel::io
