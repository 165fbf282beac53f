#include "agent/files/export_params.h"
#include "agent/files/file_tools.h"
#include "agent/tools/change.h"
#include "agent/tools/driver_lookup.h"
#include "agent/tools/filter_params.h"
#include "app/exports/export_dialogs.h"
#include "base/files.h"
#include "engine/engine.h"
#include "io/fir_export.h"
#include "io/hfd/constraints.h"
#include "io/hfd/export.h"
#include "project/project.h"
#include "project/settings/settings.h"

#include <algorithm>

namespace korvel::agent {
namespace {

using io::HfdExportState;
using project::DeviceModel;
using project::FirPosition;
using std::filesystem::path;

constexpr std::string_view config_file_name = "Config.xml";

/// The keys that choose the document which the export starts from.
struct DocumentChoice {
    std::optional<DeviceModel> model;
    std::optional<FirPosition> fir_position;
    std::optional<path> patch_file;
};

std::optional<DeviceModel> read_model(ParamReader& read) {
    const std::optional<std::string> word = read_given_text(read, "model");
    if (!word)
        return std::nullopt;
    for (std::size_t i = 0; i < project::device_model_names.size(); ++i) {
        if (normalize_token(project::device_model_names[i]) == normalize_token(*word))
            return static_cast<DeviceModel>(i);
    }
    return read.refuse(fail("model {}: one of {}.", *word, join(project::device_model_names, ", ")));
}

std::optional<FirPosition> read_fir_position(ParamReader& read) {
    const std::optional<std::string> word = read_given_text(read, "fir_position");
    if (!word)
        return std::nullopt;
    const std::string token = normalize_token(*word);
    if (token == "in" || token == "input")
        return FirPosition::Input;
    if (token == "out" || token == "output")
        return FirPosition::Output;
    return read.refuse(fail("fir_position {}: input or output.", *word));
}

Status check_project_amplifier(const DocumentChoice& choice, const project::HypexFusionAmp* amplifier) {
    if (amplifier && choice.model && choice.model != amplifier->model)
        return fail("The project is in Hypex FusionAmp mode for the {}: the HFD export is for that model.",
                    project::device_model_name(amplifier->model));
    if (amplifier && choice.fir_position && choice.fir_position != amplifier->fir_position)
        return fail("The project is in Hypex FusionAmp mode with the FIR on the {}: the HFD export keeps it.",
                    io::hfd_fir_position_text(amplifier->fir_position));
    return {};
}

/// A copy of the export window's settings, with the chosen document loaded.
Result<HfdExportState> load_document(const FileToolsSlice& slice, const DocumentChoice& choice) {
    if (const Status fits = check_project_amplifier(choice, slice.project.amplifier()); !fits)
        return fail(fits.error());
    if (choice.patch_file) {
        const Result<bool> found = regular_file_exists(*choice.patch_file);
        if (!found)
            return fail("{}: {}", *choice.patch_file, found.error());
        if (!*found)
            return fail("There is no file at {}.", *choice.patch_file);
    }

    HfdExportState state = slice.exports.hfd.state;
    state.hfd_version = slice.settings.hfd_version;
    state.model = choice.model.value_or(state.model);
    state.fir_position = choice.fir_position.value_or(state.fir_position);
    state.patch_mode = choice.patch_file.has_value();
    state.patch_path = choice.patch_file;
    io::follow_project_amplifier(state, slice.project);
    if (const Status loaded = io::load_hfd_template(state); !loaded)
        return fail("Korvel could not read the HFD configuration: {}", loaded.error());
    if (state.patch_mode && choice.fir_position && choice.fir_position != state.fir_position)
        return fail("The file to patch has the FIR on the {}: its FIR position cannot change.",
                    io::hfd_fir_position_text(state.fir_position));
    return state;
}

std::optional<project::HfdVersion> read_version(ParamReader& read) {
    const std::optional<std::string> word = read_given_text(read, "hfd_version");
    if (!word)
        return std::nullopt;
    const std::string token = normalize_token(*word);
    if (token == "52" || token == "hfd52" || token == "524")
        return project::HfdVersion::V52;
    if (token == "53" || token == "hfd53" || token == "531")
        return project::HfdVersion::V53;
    return read.refuse(fail("hfd_version {}: 5.2 or 5.3.", *word));
}

Status choose_presets(HfdExportState& state, const Json& presets) {
    if (presets.is_null())
        return {};
    if (!presets.array())
        return fail("presets {}: a list of 1, 2 and 3.", presets.text());
    state.presets = {};
    for (const Json& preset : presets.items()) {
        const std::int64_t number =
            (preset.string() ? parse_integer<std::int64_t>(*preset.string()) : preset.whole()).value_or(0);
        if (number < 1 || std::cmp_greater(number, io::hfd_preset_count))
            return fail("presets: 1, 2 or 3, not {}.", preset.text());
        state.presets[number - 1] = true;
    }
    return {};
}

/// What may stand before an output channel's number in a key of the mapping, spelled as `squeezed` spells it.
constexpr std::string_view channel_words[] = {"", "out", "output", "ch", "channel"};

Status map_channels(HfdExportState& state, const project::Project& project, const Json& mapping) {
    if (mapping.is_null())
        return {};
    if (!mapping.object())
        return fail(R"(mapping {}: an object from output channel to driver, as {{"1": 1, "2": "Tweeter"}}.)",
                    mapping.text());
    const std::vector<std::string> channels = io::hfd_channel_names(state);
    for (const auto& [key, name] : *mapping.object()) {
        // "1", "out1", "Output 1" and "ch_1" name one channel; a key that names something else is no channel.
        const std::size_t digits = std::min(key.find_first_of("0123456789"), key.size());
        const std::string channel = key.substr(digits);
        if (std::ranges::count(channel_words, squeezed(key.substr(0, digits))) == 0)
            return fail("mapping {}: a key is an output channel, as \"1\" or \"out1\"; the channels are {}.",
                        Json(key).text(), join(channels, ", "));
        if (std::ranges::count(channels, channel) == 0)
            return fail("There is no output channel {}: the channels are {}.", channel, join(channels, ", "));
        const Result<std::size_t> driver = resolve_driver(project, name);
        if (!driver)
            return fail(driver.error());
        state.mapping[channel] = *driver;
    }
    return {};
}

Status check_constraints(const project::Project& project, const engine::Engine& engine, const HfdExportState& state) {
    if (Status valid = io::validate_hfd_export(state, project, io::global_fir_in_use(project, engine.totals())); !valid)
        return valid;
    if (state.fir_position == FirPosition::Input && io::hfd_constraints(state, project).global_taps.exceeded)
        return fail("The global FIR has {} taps but the input position holds 4500 at most.", project.global_fir_n_taps);
    if (state.selected_presets().empty())
        return fail("No preset is selected.");
    return {};
}

std::optional<path> read_new_file(ParamReader& read, const app::SessionState& session) {
    const bool named = read.given("path");
    std::optional<path> file = named ? read.path("path", PathKind::FileOrFolder) : export_folder(read, session);
    if (!file)
        return std::nullopt;
    std::error_code ignored;
    if (is_directory(*file, ignored))
        *file /= config_file_name;
    if (!has_extension(*file, ".xml"))
        file->replace_extension(".xml");
    if (file->has_parent_path() && !is_directory(file->parent_path(), ignored))
        return read.refuse(fail("The folder of {} does not exist.", *file));
    return file;
}

/// The export's settings, whose outputs each follow their driver by its `uid`, wherever it is moved meanwhile: the
/// export waits for the curves, and may wait for the user.
class HfdChoice {
public:
    HfdChoice(const project::Project& project, HfdExportState state) : state_(std::move(state)) {
        for (const auto& [channel, index] : std::exchange(state_.mapping, {})) {
            if (index < project.drivers().size())
                driver_uids_[channel] = project.speakers[index].uid;
        }
    }

    /// The settings, with each output on its driver in the project as it is now.
    Result<HfdExportState> now(const project::Project& project) const {
        HfdExportState state = state_;
        for (const auto& [channel, uid] : driver_uids_) {
            const Result<std::size_t> index = find_driver_again(project, uid);
            if (!index)
                return fail(index.error());
            state.mapping[channel] = *index;
        }
        return state;
    }

private:
    HfdExportState state_;
    std::map<std::string, std::uint64_t> driver_uids_;
};

/// Writes the configuration once the edits made so far are computed, the user's yes given if it was asked for.
std::function<ToolOutcome()> hfd_job(const FileToolsSlice& slice, HfdChoice choice, path file) {
    return [slice, choice = std::move(choice), file = std::move(file)] {
        return once_committed(
            slice.commits, [&project = slice.project, &engine = slice.engine, choice, file]() -> ToolOutcome {
                const Result<HfdExportState> state = choice.now(project);
                if (!state)
                    return fail(state.error());
                const std::string summary = io::hfd_export_summary(project, *state);
                const Result<path> written =
                    io::write_hfd_config_xml(*state, project, io::global_fir_in_use(project, engine.totals()), file);
                if (!written)
                    return fail("The HFD export failed: {}\n\n{}", written.error(), summary);
                return sformat(
                    "Exported the HFD configuration: {}\n{}\nOpen it in Hypex Filter Design ({}) to upload it.",
                    *written, summary, io::hfd_version_label(state->hfd_version));
            });
    };
}

ToolOutcome write_configuration(const FileToolCall& call, ParamReader& read, const HfdExportState& state) {
    HfdChoice choice(call.slice.project, state);
    if (state.patch_path)
        return Question{phrase("{} wants to export to HFD by patching this Config.xml (it is written over):",
                               "{} veut exporter vers HFD en modifiant ce Config.xml (il est remplacé) :", call.client),
                        Phrase::same(escape_invisible(state.patch_path->string())),
                        hfd_job(call.slice, std::move(choice), *state.patch_path)};
    const std::optional<path> file = read_new_file(read, call.slice.session);
    if (read.failed())
        return read.refusal();
    return export_one_file(call, *file, hfd_job(call.slice, std::move(choice), *file));
}

} // namespace

ToolOutcome export_hfd(const FileToolCall& call) {
    const project::Project& project = call.slice.project;
    if (project.is_room_calibration())
        return fail("The HFD export is for loudspeakers: Korvel does not offer it in Room Calibration.");
    ParamReader read(call.params, wording::files);
    const DocumentChoice choice{read_model(read), read_fir_position(read), read.path("patch_file", PathKind::File)};
    // The file to write is checked before the project is, so that a path that names none is told first.
    if (read.given("path"))
        read.path("path", PathKind::FileOrFolder);
    if (read.given("folder"))
        read.path("folder", PathKind::Folder);
    if (read.failed())
        return read.refusal();
    Result<HfdExportState> state = load_document(call.slice, choice);
    if (!state)
        return fail(state.error());

    state->hfd_version = read_version(read).value_or(state->hfd_version);
    read.check(choose_presets(*state, read["presets"]));
    read.check(map_channels(*state, project, read["mapping"]));
    const bool check_only = read.flag("check_only").value_or(false);
    if (choice.patch_file)
        read.refuse_unused({"path", "folder"}, "the file of patch_file is written in its place.");
    else if (check_only)
        read.refuse_unused({"path", "folder"}, "check_only writes no file.");
    if (read.given("path"))
        read.refuse_unused({"folder"}, "path names the file with its folder.");
    if (read.failed())
        return read.refusal();
    io::fill_default_hfd_mapping(*state, project.drivers().size());

    const std::string summary = io::hfd_export_summary(project, *state);
    // The constraints hold the global FIR as it is computed.
    const Status met = check_constraints(project, call.slice.engine, *state);
    const std::string status = met ? "All the constraints are met." : sformat("Korvel cannot export: {}", met.error());
    if (check_only)
        return sformat("HFD export, checked (nothing written):\n{}\n{}", summary, status);
    if (!met)
        return fail("{}\n\n{}", status, summary);
    ParamReader target(call.params, wording::files);
    return write_configuration(call, target, *state);
}

} // namespace korvel::agent
