#include "agent/descriptions/project_description.h"
#include "agent/editing/edit_params.h"
#include "agent/editing/editing_tools.h"
#include "agent/tools/change.h"
#include "app/project_files/saving.h"
#include "app/state/app_state.h"
#include "base/unicode.h"
#include "view/toasts.h"

#include <algorithm>

namespace korvel::agent {
namespace {

using project::ProjectMode;

Result<project::DeviceModel> read_model(ParamReader& read) {
    const auto& names = project::device_model_names;
    const std::optional<std::string> given = read.text("model");
    if (!given)
        return fail("A Hypex project needs its model: {}.", join(names, ", "));
    const auto found = std::ranges::find(names, replace_all(replace_all(to_upper(*given), " ", ""), "-", ""));
    if (found == names.end())
        return fail("Unknown Hypex model {}: {}.", *given, join(names, ", "));
    return static_cast<project::DeviceModel>(found - names.begin());
}

Result<ProjectMode> read_amplifier(ParamReader& read) {
    const Result<project::DeviceModel> model = read_model(read);
    if (!model)
        return fail(model.error());
    const std::string position = param_word(read, "fir_position").value_or("");
    if (is_one_of(position, {"in", "input"}))
        return project::HypexFusionAmp{*model, project::FirPosition::Input};
    if (is_one_of(position, {"out", "output", "outputs"}))
        return project::HypexFusionAmp{*model, project::FirPosition::Output};
    return fail("A Hypex project needs fir_position: \"in\" (one global FIR on the input, 4500 taps) or \"out\" (a FIR "
                "per output, 1500 taps).");
}

Result<ProjectMode> read_mode(ParamReader& read) {
    const std::string mode = normalized_word(read.text("mode").value_or("loudspeaker"));
    if (is_one_of(mode, {"hypex", "fusionamp", "hypex_fusionamp"}))
        return read_amplifier(read);
    const bool loudspeaker = is_one_of(mode, {"loudspeaker", "loudspeaker_design"});
    if (!loudspeaker && !is_one_of(mode, {"room", "room_calibration"}))
        return fail("mode {}: loudspeaker, room_calibration or hypex.", mode);
    read.refuse_unused({"model", "fir_position"}, "only the mode hypex takes it.");
    if (read.failed())
        return read.refusal();
    if (loudspeaker)
        return project::LoudspeakerDesign{};
    return project::RoomCalibration{};
}

Phrase mode_for_user(const ProjectMode& mode) {
    if (const auto* amplifier = std::get_if<project::HypexFusionAmp>(&mode))
        return Phrase::same(sformat("Hypex FusionAmp {} — FIR {}", project::device_model_name(amplifier->model),
                                    amplifier->fir_position == project::FirPosition::Input
                                        ? "IN (Global, 4500 taps)"
                                        : "OUT (Per output, 1500 taps)"));
    if (std::holds_alternative<project::RoomCalibration>(mode))
        return Phrase("Room Calibration", "Calibration de pièce");
    return Phrase("Loudspeaker Design", "Conception d'enceinte");
}

ToolOutcome replace_project(const EditingToolsSlice& slice, const std::string& client, const ProjectMode& mode) {
    slice.start_new_project(mode);
    slice.toasts.info(phrase("{}: new project", "{}\u00a0: nouveau projet", client));
    // Told as the first commit leaves it, as every change's answer is.
    return once_committed(slice.commits, [slice] {
        return ToolOutcome(sformat("New project.\n\n{}", describe_project(slice.described())));
    });
}

ToolOutcome new_project(const EditingToolCall& call) {
    ParamReader read(call.params, wording::editing);
    const Result<ProjectMode> mode = read_mode(read);
    if (!mode)
        return fail(mode.error());
    const EditingToolsSlice& slice = call.slice;
    slice.finish_queued_saves();
    if (!slice.commits.unsaved_changes())
        return replace_project(slice, call.client, *mode);
    if (!app::auto_saves(slice.settings, slice.session, slice.file))
        return Question{
            phrase("{} wants to start a new project: this one's changes are not saved and would be lost.",
                   "{} veut commencer un nouveau projet\u00a0: les changements de celui-ci ne sont pas enregistrés et "
                   "seraient perdus.",
                   call.client),
            mode_for_user(*mode),
            [slice, client = call.client, mode = *mode] { return replace_project(slice, client, mode); }};
    if (const PhraseStatus saved = slice.save(); !saved)
        return fail("The project's changes could not be saved (auto-save): {}. Nothing was done.", saved.error().en);
    return replace_project(slice, call.client, *mode);
}

ToolOutcome recent_projects(const EditingToolCall& call) {
    const auto& session = call.slice.session;
    if (session.recent_projects.empty())
        return "No project was opened lately.";
    std::string text = "# Recent projects (latest first; open one with open_project)\n";
    for (std::size_t number = 0; const std::filesystem::path& path : session.recent_projects) {
        std::error_code error;
        sformat_to(text, "{}. {}{}{}\n", ++number, to_valid_utf8(path.native()),
                   session.project_path == path ? " (open now)" : "",
                   std::filesystem::exists(path, error) ? "" : " (missing)");
    }
    return text;
}

} // namespace

EditingTool new_project_tool() {
    return {
        .name = "new_project",
        .title = "New project",
        .hints = Hints::Destructive,
        .gate = Gate::AllowChanges,
        .description =
            "Start a new project: Loudspeaker Design, Room Calibration, or Hypex FusionAmp (model and FIR position). With unsaved changes it waits for the user's yes in Korvel (or saves first when auto-save is on). Clears the undo history",
        .fields =
            {
                {"mode", kind::string,
                 "\"loudspeaker\" (Loudspeaker Design, the default), \"room_calibration\" (measurement positions, global filters only) or \"hypex\" (Hypex FusionAmp, needs model and fir_position)"},
                {"model", kind::string,
                 "Hypex: the amplifier, FA122, FA123, FA251, FA252, FA253, FA501, FA502 or FA503 (its outputs set the number of drivers)"},
                {"fir_position", kind::string,
                 "Hypex: \"in\" (one global FIR on the input, 4500 taps; no per-driver FIR) or \"out\" (a FIR per output, 1500 taps)"},
            },
        .handler = new_project};
}

EditingTool recent_projects_tool() {
    return {.name = "recent_projects",
            .title = "Recent projects",
            .hints = Hints::Read,
            .description = "The projects opened lately (paths, latest first), to open one with open_project",
            .handler = recent_projects};
}

} // namespace korvel::agent
