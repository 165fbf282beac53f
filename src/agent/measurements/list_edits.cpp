#include "agent/measurements/measurement_tools.h"
#include "agent/measurements/measurement_words.h"
#include "agent/tools/change.h"
#include "agent/tools/driver_lookup.h"
#include "project/project.h"

namespace korvel::agent {
namespace {

using engine::AnglePair;

/// The directions to delete, and what the user is told.
struct Deletion {
    std::vector<AnglePair> targets;
    ChangeText what;
};

/// angle_label() for a French user.
std::string angle_label_fr(AnglePair angles) {
    if (angles.vertical != 0)
        return sformat("{}° vertical", angles.vertical);
    return angles.horizontal != 0 ? sformat("{}° horizontal", angles.horizontal) : "dans l'axe";
}

Result<Deletion> off_axis_deletion(const project::Driver& driver, const ChangeText& label) {
    Deletion deletion{{},
                      change_text("Deletion of {0}'s off-axis measurements", "Suppression des mesures hors axe de {1}",
                                  label.english, label.users)};
    for (const project::MeasuredInput& measurement : driver.measurements) {
        if (!measurement.raw_spk_ir.empty() && !measurement.is_on_axis())
            deletion.targets.push_back(engine::angles_of(measurement));
    }
    if (deletion.targets.empty())
        return fail("{} has no off-axis measurement.", label.english);
    return deletion;
}

Result<Deletion> single_deletion(ParamReader& read, const project::Driver& driver, const ChangeText& label) {
    const app::MeasurementAxis plane = read_plane(read, "plane").value_or(app::MeasurementAxis::Horizontal);
    const std::optional<std::int32_t> angle = read.degrees("angle");
    if (read.failed())
        return read.refusal();
    if (!angle)
        return fail("angle: the measurement's angle, degrees (0: on axis).");
    const AnglePair target = app::angles_on(plane, *angle);
    const project::MeasuredInput* measurement = driver.find_measurement(target.horizontal, target.vertical);
    if (!measurement || measurement->raw_spk_ir.empty())
        return fail("{} has no measurement {}: it has {}.", label.english, angle_label(target),
                    measurement_summary(driver));
    if (!app::can_delete_measurement(driver, target))
        return fail("The on-axis measurement stays while off-axis ones exist (the window's rule): delete them first "
                    "(all_off_axis: true).");
    return Deletion{{target},
                    change_text("Deletion of {0}'s measurement {2}", "Suppression de la mesure {3} de {1}",
                                label.english, label.users, angle_label(target), angle_label_fr(target))};
}

/// Ends an edit of the list with `done`, and what the driver holds now.
ToolOutcome finish_list_edit(const MeasurementToolCall& call, std::size_t index, const ChangeText& what,
                             std::string_view done, project::Change edited = project::Change::None) {
    const MeasurementToolsSlice& slice = call.slice;
    const project::Project& project = slice.project;
    const project::Change changed = edited | app::mark_measurements_changed({slice.project, slice.settings});
    return follow_assistant_change(slice.change(), call.client, what, changed,
                                   driver_answer(project, index, [&project, done = std::string(done)](std::size_t now) {
                                       return sformat("{} {} now has {}.", done, driver_label(project, now),
                                                      measurement_summary(project.speakers[now]));
                                   }));
}

} // namespace

ToolOutcome delete_measurement(const MeasurementToolCall& call) {
    project::Project& project = call.slice.project;
    ParamReader read(call.params, wording::measurements);
    const std::optional<std::size_t> index = read.take(resolve_driver_param(project, call.params));
    const bool all_off_axis = read.flag("all_off_axis").value_or(false);
    if (read.failed())
        return read.refusal();

    project::Driver& driver = project.speakers[*index];
    const ChangeText label = driver_change_label(project, *index);
    const Result<Deletion> deletion =
        all_off_axis ? off_axis_deletion(driver, label) : single_deletion(read, driver, label);
    if (!deletion)
        return fail(deletion.error());
    project::Change deleted = project::Change::None;
    for (const AnglePair target : deletion->targets)
        deleted |= app::delete_measurement(driver, target);
    return finish_list_edit(call, *index, deletion->what,
                            sformat("Deleted {} measurement(s).", deletion->targets.size()), deleted);
}

ToolOutcome complete_by_symmetry(const MeasurementToolCall& call) {
    project::Project& project = call.slice.project;
    if (project.is_room_calibration())
        return fail("In Room Calibration mode, each measurement is a listening position: symmetry does not apply.");
    ParamReader read(call.params, wording::measurements);
    const std::optional<std::size_t> index = read.take(resolve_driver_param(project, call.params));
    const std::optional<app::MeasurementAxis> plane = read_plane(read, "plane");
    if (read.failed())
        return read.refusal();
    if (!plane)
        return not_a_plane("plane");

    project::Driver& driver = project.speakers[*index];
    const ChangeText label = driver_change_label(project, *index);
    const std::size_t copies = app::mirror_measurements_by_symmetry(driver, *plane);
    if (copies == 0)
        return sformat("Nothing to complete: every {} angle of {} already has its opposite. It has {}.",
                       plane_word(*plane), label.english, measurement_summary(driver));
    return finish_list_edit(call, *index,
                            change_text("Symmetry of {0}'s {2} measurements", "Symétrie des mesures {2}es de {1}",
                                        label.english, label.users, plane_word(*plane)),
                            sformat("Added {} measurement(s), copies of the opposite angles.", copies));
}

} // namespace korvel::agent
