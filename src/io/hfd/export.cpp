#include "io/hfd/export.h"

#include "base/files.h"
#include "base/language.h"
#include "base/unicode.h"
#include "io/hfd/templates.h"
#include "io/hfd/writer.h"

#include <algorithm>

namespace korvel::io {
namespace {

using project::FirPosition;
using project::HfdVersion;

constexpr std::uint32_t first_v53_file_version = 530;
/// Far more than a configuration holds: its FIR blocks, the largest part, take well under a megabyte.
constexpr std::uint64_t max_configuration_bytes = std::uint64_t{16} << 20;

Status load_built_in(HfdExportState& state) {
    Result<HfdDocumentSummary> document = parse_hfd_config(hfd_template(state.model, state.fir_position));
    if (!document)
        return fail(trf("Error parsing template: {}", "Erreur d'analyse du modèle : {}", document.error()));
    state.document = std::move(*document);
    return {};
}

/// The text of a file to patch; a file of another kind gets a reason that the user can act on, in their language.
Result<std::string> read_file_to_patch(const std::filesystem::path& path) {
    Result<std::string> bytes = read_file(path, max_configuration_bytes);
    if (bytes && !is_valid_utf8(*bytes))
        return fail(tr("it is not a text file; choose the Config.xml that HFD saved",
                       "ce n'est pas un fichier texte\u00a0; choisissez le Config.xml enregistré par HFD"));
    return bytes;
}

Status load_file_to_patch(HfdExportState& state) {
    if (!state.patch_path)
        return {};
    const Result<std::string> text = read_file_to_patch(*state.patch_path);
    if (!text)
        return fail(trf("Error reading patch file: {}", "Erreur de lecture du fichier à modifier : {}", text.error()));
    Result<HfdDocumentSummary> document = parse_hfd_config(*text);
    if (!document)
        return fail(
            trf("Error parsing patch file: {}", "Erreur d'analyse du fichier à modifier : {}", document.error()));
    state.fir_position = document->fir_position;
    if (document->project_version)
        state.hfd_version = *document->project_version >= first_v53_file_version ? HfdVersion::V53 : HfdVersion::V52;
    state.document = std::move(*document);
    return {};
}

void prune_hfd_mapping(HfdExportState& state) {
    const std::vector<std::string> channels = hfd_channel_names(state);
    std::erase_if(state.mapping, [&](const auto& entry) { return !std::ranges::binary_search(channels, entry.first); });
}

Result<std::string> text_to_patch(const HfdExportState& state) {
    if (!state.patch_mode)
        return hfd_template(state.model, state.fir_position);
    if (!state.patch_path)
        return fail(tr("No patch file selected.", "Aucun fichier à modifier sélectionné."));
    const Result<std::string> text = read_file_to_patch(*state.patch_path);
    if (!text)
        return fail(
            trf("Failed to read patch file: {}", "Impossible de lire le fichier à modifier : {}", text.error()));
    return text;
}

std::string settings_summary(const HfdExportState& state) {
    const std::vector<std::string> presets = state.selected_presets();
    return sformat("- {}, FIR position {}{}, {}, preset{} {}\n",
                   state.patch_mode
                       ? "patching the file"
                       : sformat("a new file from the {} template", project::device_model_name(state.model)),
                   hfd_fir_position_text(state.fir_position), state.patch_mode ? " (from the file)" : "",
                   hfd_version_label(state.hfd_version), presets.size() == 1 ? "" : "s",
                   presets.empty() ? "none" : join(presets, ", "));
}

std::string mapping_summary(const project::Project& project, const HfdExportState& state) {
    std::string text = "\nChannel mapping (FusionAmp output → Korvel driver):\n";
    for (const std::string& channel : hfd_channel_names(state)) {
        if (const std::optional<std::size_t> index = state.driver_of(channel, project.drivers().size()))
            sformat_to(text, "- Channel {} → {} ({})\n", channel, *index + 1,
                       project::driver_display_name(project, *index));
        else
            sformat_to(text, "- Channel {}: unassigned\n", channel);
    }
    return text;
}

std::string constraints_summary(const HfdSettings& settings, const HfdConstraints& constraints) {
    const auto mark = [](const HfdFigure& figure) { return figure.exceeded ? " ✗ not met" : ""; };
    std::string text = sformat("\nExport constraints:\n- Sample rate: {} Hz (required: 93750 Hz){}\n",
                               constraints.sample_rate.value, mark(constraints.sample_rate));
    if (settings.hfd_version == HfdVersion::V53)
        sformat_to(text,
                   "- Global delay (the delay all the exported drivers share): {:.3} ms (max {:.2} ms){}\n"
                   "- Output delays, on top of it (max {:.2} ms):\n",
                   constraints.global_delay_ms.value, constraints.max_global_delay_ms,
                   mark(constraints.global_delay_ms), constraints.max_output_delay_ms);
    else
        text += "- Driver delays (max 19.2 ms, each on its output):\n";
    for (const HfdFigure& delay : constraints.output_delays_ms)
        sformat_to(text, "  - {}: {:.3} ms{}\n", delay.driver, delay.value, mark(delay));

    if (settings.fir_position == FirPosition::Input)
        return text + sformat("- Global FIR: {} taps (max 4500){}\n", constraints.global_taps.value,
                              mark(constraints.global_taps));
    text += "- Driver FIRs (max 1500 taps):\n";
    for (const HfdFigure& taps : constraints.driver_taps)
        sformat_to(text, "  - {}: {} taps{}\n", taps.driver, taps.value, mark(taps));
    return text;
}

} // namespace

void follow_project_amplifier(HfdExportState& state, const project::Project& project) {
    if (const project::HypexFusionAmp* amplifier = project.amplifier()) {
        state.model = amplifier->model;
        state.fir_position = amplifier->fir_position;
    }
    state.reload_needed = true;
}

Status load_hfd_template(HfdExportState& state) {
    if (!std::exchange(state.reload_needed, false))
        return {};
    state.document.reset();
    const Status loaded = state.patch_mode ? load_file_to_patch(state) : load_built_in(state);
    if (state.document)
        prune_hfd_mapping(state);
    return loaded;
}

std::vector<std::string> hfd_channel_names(const HfdExportState& state) {
    std::vector<std::string> names;
    if (state.document && !state.document->presets.empty()) {
        for (const auto& [name, channel] : state.document->presets.front().channels)
            names.push_back(name);
    }
    return names;
}

void fill_default_hfd_mapping(HfdExportState& state, std::size_t driver_count) {
    const std::vector<std::string> channels = hfd_channel_names(state);
    for (std::size_t rank = 0; rank < channels.size() && driver_count > 0; ++rank)
        state.mapping.try_emplace(channels[rank], std::min(rank, driver_count - 1));
}

Result<std::filesystem::path> write_hfd_config_xml(const HfdExportState& state, const project::Project& project,
                                                   dsp::SignalView global_fir, const std::filesystem::path& new_path) {
    if (const Status valid = validate_hfd_export(state, project, global_fir); !valid)
        return fail(valid.error());
    if (state.fir_position == FirPosition::Input && hfd_constraints(state, project).global_taps.exceeded)
        return fail(trf("Global FIR has {} taps but Input position supports max 4500 taps",
                        "Le FIR global a {} taps mais la position d'entrée accepte au plus 4500 taps",
                        project.global_fir_n_taps));
    const Result<std::string> text = text_to_patch(state);
    if (!text)
        return fail(text.error());
    if (project.drivers().empty())
        return fail(tr("No drivers in project.", "Aucun haut-parleur dans le projet."));
    if (!state.document)
        return fail(tr("Template not parsed.", "Modèle non analysé."));
    if (state.selected_presets().empty())
        return fail(tr("No preset selected.", "Aucun préréglage sélectionné."));

    const std::filesystem::path& path = state.patch_mode ? *state.patch_path : new_path;
    if (const Status saved = save_hfd_config(*text, state, project, global_fir, path); !saved)
        return fail(trf("Failed to export: {}", "Échec de l'export : {}", saved.error()));
    return path;
}

std::string_view hfd_fir_position_text(FirPosition position) {
    return position == FirPosition::Input ? "input (the global FIR, max 4500 taps)"
                                          : "output (one FIR per output, max 1500 taps)";
}

std::string hfd_export_summary(const project::Project& project, const HfdExportState& state) {
    const EnglishScope english;
    return settings_summary(state) + mapping_summary(project, state) +
           constraints_summary(state, hfd_constraints(state, project));
}

} // namespace korvel::io
