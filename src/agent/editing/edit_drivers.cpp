#include "agent/descriptions/project_description.h"
#include "agent/editing/edit_params.h"
#include "agent/editing/editing_tools.h"
#include "agent/tools/change.h"
#include "agent/tools/driver_lookup.h"
#include "app/drivers/driver_clipboard.h"
#include "app/drivers/driver_edits.h"
#include "app/drivers/driver_limits.h"
#include "engine/engine.h"

#include <algorithm>

namespace korvel::agent {
namespace {

using project::Project;

std::string_view drivers_noun(const Project& project) {
    return project.is_room_calibration() ? "measurement positions" : "drivers";
}

std::string drivers_list_text(const Project& project) {
    std::string text = sformat("## {} ({})\n", project.is_room_calibration() ? "Measurement positions" : "Drivers",
                               project.drivers().size());
    for (std::size_t i = 0; i < project.drivers().size(); ++i)
        sformat_to(text, "{}. {}{}\n", i + 1, driver_label(project, i), project.speakers[i].enabled ? "" : " (off)");
    return text;
}

/// Which drivers there are, in which order, and which are on: what the sums on and off axis are made of. An edit of
/// the list reports it besides what its edit returned.
constexpr project::Change drivers_changed = project::Change::Drivers;

ToolOutcome finish_with_list(const EditingToolCall& call, project::Change changed, const ChangeText& what,
                             std::string_view remark = {}) {
    return finish_assistant_change(call.slice.change(), call.client, what, changed | drivers_changed,
                                   [slice = call.slice, what, remark = std::string(remark)]() {
                                       return sformat("Done: {}{}.\n\n{}", what.english, remark,
                                                      drivers_list_text(slice.project));
                                   });
}

Failure amplifier_fixes_drivers(std::string_view done) {
    return fail("In Hypex FusionAmp mode the number of drivers is the amplifier's: none can be {}.", done);
}

ToolOutcome add_driver(const EditingToolCall& call, ParamReader& read) {
    Project& project = call.slice.project;
    if (project.amplifier())
        return amplifier_fixes_drivers("added");
    if (!app::can_add_driver(project))
        return fail("A project has {} {} at most.", project::max_drivers, drivers_noun(project));
    const std::optional<std::string> name = read.name("name");
    if (read.failed())
        return read.refusal();
    const app::AddedDriver added = app::add_new_driver(call.slice.project, call.slice.settings);
    const std::size_t index = added.index;
    project.speakers[index].file_name = name == "" ? std::nullopt : name;
    const ChangeText label = driver_change_label(project, index);
    const ChangeText what = change_text("{0} added", "{1} ajouté", label.english, label.users);
    return finish_assistant_change(call.slice.change(), call.client, what, added.changed | drivers_changed,
                                   driver_answer(project, index, [slice = call.slice, what](std::size_t now) {
                                       return sformat(
                                           "Done: {}, number {} (no measurement yet: import or measure one).\n\n{}",
                                           what.english, now + 1, describe_driver(slice.project, slice.engine, now));
                                   }));
}

ToolOutcome remove_driver(const EditingToolCall& call, ParamReader&, std::size_t index) {
    const Project& project = call.slice.project;
    if (!app::can_remove_driver(project))
        return fail("The project keeps at least one of its {}.", drivers_noun(project));
    const ChangeText label = driver_change_label(project, index);
    const ChangeText what = change_text("{0} removed", "{1} supprimé", label.english, label.users);
    const project::Change changed = call.slice.remove_driver(index);
    return finish_with_list(call, changed, what, " (undo brings it back with its measurements)");
}

ToolOutcome move_driver(const EditingToolCall& call, ParamReader& read, std::size_t index) {
    const Project& project = call.slice.project;
    const std::optional<std::uint32_t> position =
        param_count(read, "to_position", {1, static_cast<double>(project.drivers().size())});
    if (read.failed())
        return read.refusal();
    if (!position)
        return fail("Say where: to_position, from 1 (the first).");
    const std::string label = driver_label(project, index);
    if (*position == index + 1)
        return fail("{} is already number {}.", label, *position);
    const ChangeText moved = driver_change_label(project, index);
    const project::Change changed = call.slice.move_driver(index, *position - 1);
    return finish_with_list(
        call, changed,
        change_text("{0} moved to number {2}", "{1} déplacé au rang {2}", moved.english, moved.users, *position));
}

ToolOutcome solo_driver(const EditingToolCall& call, ParamReader&, std::size_t index) {
    const project::Change changed = app::solo_driver(call.slice.project, index);
    const ChangeText label = driver_change_label(call.slice.project, index);
    return finish_with_list(call, changed, change_text("{0} solo", "{1} en solo", label.english, label.users));
}

/// The drivers that `to` names, each once and without the source.
Result<std::vector<std::size_t>> read_copy_targets(const Project& project, ParamReader& read, std::size_t source) {
    if (!read.given("to"))
        return fail(R"(Say to which drivers (to: a list of numbers or names, or "all").)");
    std::vector<std::size_t> targets;
    if (param_is_word(read, "to", "all")) {
        for (std::size_t index = 0; index < project.drivers().size(); ++index)
            targets.push_back(index);
    } else {
        const Json& to = read["to"];
        for (const Json& name : to.array() ? to.items() : std::span(&to, 1)) {
            const Result<std::size_t> index = resolve_driver(project, name);
            if (!index)
                return fail(index.error());
            if (std::ranges::count(targets, *index) == 0)
                targets.push_back(*index);
        }
    }
    std::erase(targets, source);
    if (targets.empty())
        return fail("Name at least one other driver to copy to.");
    return targets;
}

ToolOutcome copy_parameters(const EditingToolCall& call, ParamReader& read, std::size_t source) {
    Project& project = call.slice.project;
    const Result<std::vector<std::size_t>> targets = read_copy_targets(project, read, source);
    if (!targets)
        return fail(targets.error());
    std::vector<ChangeText> labels;
    project::Change changed = project::Change::None;
    for (const std::size_t target : *targets) {
        changed |= app::paste_driver(project, target, project.speakers[source]);
        labels.push_back(driver_change_label(project, target));
    }
    const ChangeText from = driver_change_label(project, source);
    const ChangeText to = join_changes(labels);
    return finish_with_list(
        call, changed,
        change_text("{0}'s parameters copied to {2}", "Paramètres de {1} copiés vers {3}", from.english, from.users,
                    to.english, to.users),
        " (filters, gain, delay, polarity, FIR length, IR window, calibrations; not the measurements nor the name)");
}

/// The keys that one action alone takes.
constexpr std::pair<std::string_view, std::string_view> keys_of_one_action[] = {
    {"name", "add"}, {"to_position", "move"}, {"to", "copy_parameters"}};

/// Refuses what the action would not use, which an answer of its own would seem to have obeyed.
void refuse_keys_of_other_actions(ParamReader& read, std::string_view action) {
    for (const auto& [key, taker] : keys_of_one_action) {
        if (taker != action)
            read.refuse_unused({key}, sformat("only the action {} takes it.", taker));
    }
    if (action == "add" || action == "enable_all")
        read.refuse_unused({"driver"}, sformat("the action {} takes no driver.", action));
}

ToolOutcome edit_drivers(const EditingToolCall& call) {
    Project& project = call.slice.project;
    ParamReader read(call.params, wording::editing);
    const auto on_named_driver =
        [&](ToolOutcome (*act)(const EditingToolCall&, ParamReader&, std::size_t)) -> ToolOutcome {
        const Result<std::size_t> index = resolve_driver_param(project, call.params);
        return index ? act(call, read, *index) : fail(index.error());
    };
    std::string action = param_word(read, "action").value_or("");
    if (action == "copy")
        action = "copy_parameters";
    if (action == "all")
        action = "enable_all";
    refuse_keys_of_other_actions(read, action);
    if (read.failed())
        return read.refusal();
    if (action == "add")
        return add_driver(call, read);
    if (action == "remove")
        return project.amplifier() ? amplifier_fixes_drivers("removed") : on_named_driver(remove_driver);
    if (action == "move")
        return on_named_driver(move_driver);
    if (action == "solo")
        return on_named_driver(solo_driver);
    if (action == "copy_parameters")
        return on_named_driver(copy_parameters);
    if (action == "enable_all") {
        const project::Change changed = app::enable_all_drivers(project);
        return finish_with_list(call, changed,
                                project.is_room_calibration() ? change_text("all measurement positions on",
                                                                            "toutes les positions de mesure activées")
                                                              : change_text("all drivers on", "tous les HP activés"));
    }
    constexpr std::string_view actions = "add, remove, move, copy_parameters, solo or enable_all";
    return action.empty() ? fail("Say what to do: action {}.", actions) : fail("action {}: {}.", action, actions);
}

} // namespace

EditingTool edit_drivers_tool() {
    return {
        .name = "edit_drivers",
        .title = "Edit the drivers",
        .hints = Hints::Destructive,
        .gate = Gate::AllowChanges,
        .description =
            "Add, remove, move, copy the parameters of, solo, or enable all the drivers (measurement positions in Room Calibration). Hypex mode keeps the amplifier's driver count. Rename, notes, FIR offset delay and per-driver padding: set_driver. Undoable",
        .fields =
            {
                {"action", kind::string,
                 "add (a new driver at the end; not in Hypex mode), remove (undoable; not in Hypex mode, at least one stays), move (to to_position), copy_parameters (driver's filters and settings onto `to`), solo (only driver on) or enable_all",
                 Presence::Required},
                {"driver", kind::any,
                 "The driver (measurement position in Room Calibration): its number from 1, or its name. For copy_parameters: the source"},
                {"to_position", kind::whole, "move: the new position, from 1"},
                {"to", kind::any, "copy_parameters: the drivers to copy to, a list of numbers or names, or \"all\""},
                {"name", kind::string, "add: the new driver's name (optional)"},
            },
        .handler = edit_drivers};
}

} // namespace korvel::agent
