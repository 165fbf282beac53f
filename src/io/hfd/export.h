#pragma once

#include "io/hfd/constraints.h"
#include "io/hfd/document.h"

#include <filesystem>

/// The export to a FusionAmp's "Config.xml": a new one from a built-in template, or the user's own, patched in place.
namespace korvel::io {

/// The settings of an export, with the document that it starts from.
struct HfdExportState : HfdSettings {
    project::DeviceModel model = project::DeviceModel::FA122; ///< With `fir_position`, it picks the template.
    bool patch_mode = false;
    std::optional<std::filesystem::path> patch_path;

    std::optional<HfdDocumentSummary> document; ///< None until it is loaded, and when it could not be.
    bool reload_needed = true;                  ///< Raise it after a change of mode, file, model or FIR position.
};

/// Starts an export: a FusionAmp project sets the model and the FIR position, and the document is to be loaded again.
void follow_project_amplifier(HfdExportState& state, const project::Project& project);

/// Loads the document if `reload_needed`, and forgets the drivers of outputs that it lacks. A file to patch also sets
/// the FIR position and the version.
Status load_hfd_template(HfdExportState& state);

/// The outputs of the loaded document.
std::vector<std::string> hfd_channel_names(const HfdExportState& state);

/// Gives each output without a driver that of its rank, or else the last one.
void fill_default_hfd_mapping(HfdExportState& state, std::size_t driver_count);

/// Validates and writes the configuration to `new_path`, or over the file to patch. Returns where it went.
Result<std::filesystem::path> write_hfd_config_xml(const HfdExportState& state, const project::Project& project,
                                                   dsp::SignalView global_fir, const std::filesystem::path& new_path);

/// How the assistant describes a FIR position, in English.
std::string_view hfd_fir_position_text(project::FirPosition position);

/// The settings, the mapping and the constraints, in English, for the assistant.
std::string hfd_export_summary(const project::Project& project, const HfdExportState& state);

} // namespace korvel::io
