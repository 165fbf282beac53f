#include "agent/measurements/geometry_tools.h"
#include "agent/tools/change.h"
#include "agent/tools/driver_lookup.h"
#include "agent/tools/params.h"
#include "app/geometry/geometry_edits.h"
#include "app/geometry/geometry_limits.h"
#include "base/unicode.h"
#include "engine/engine.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace korvel::agent {
namespace {

namespace limits = app::geometry_limits;
using app::MeasurementAxis;
using project::Enclosure;

/// A word of a parameter, trimmed and in lower case; nothing when the key holds no text.
std::optional<std::string> read_word(ParamReader& read, std::string_view key) {
    const std::optional<std::string> text = read.text(key);
    return text ? std::optional(to_lower(*text)) : std::nullopt;
}

std::optional<std::uint32_t> enclosure_id_in_text(std::string_view text) {
    if (text.starts_with('+'))
        text.remove_prefix(1);
    std::uint32_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return id;
}

/// Whether two names are equal but for the case of ASCII letters.
bool same_letters(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::ranges::equal(a, b, {}, lower, lower);
}

bool given(const Json& params, std::string_view key) {
    return !params[key].is_null();
}

/// How the enclosure's shape changes: the kind may change, and only the keys of the resulting kind apply.
Result<project::EnclosureGeometry> read_shape_param(const Json& sub, const project::EnclosureGeometry& current) {
    ParamReader read(sub, wording::measurements);
    project::EnclosureGeometry shape = current;
    if (const std::optional<std::string> type = read_word(read, "type")) {
        if (*type == "sphere")
            shape = std::holds_alternative<project::Sphere>(current)
                        ? current
                        : project::Sphere{limits::default_sphere_radius_mm};
        else if (*type == "box" || *type == "parallelepiped")
            shape = std::holds_alternative<project::Parallelepiped>(current) ? current : project::Parallelepiped{};
        else
            return fail("shape.type \"{}\": \"box\" or \"sphere\".", *type);
    } else if (std::holds_alternative<project::HexahedronParams>(current)) {
        shape = project::Parallelepiped{};
    }
    if (auto* sphere = std::get_if<project::Sphere>(&shape)) {
        sphere->radius_mm = read.number("radius_mm", limits::sphere_radius_mm, " mm").value_or(sphere->radius_mm);
    } else if (auto* box = std::get_if<project::Parallelepiped>(&shape)) {
        box->width_mm = read.number("width_mm", limits::box_side_mm, " mm").value_or(box->width_mm);
        box->height_mm = read.number("height_mm", limits::box_side_mm, " mm").value_or(box->height_mm);
        box->depth_mm = read.number("depth_mm", limits::box_side_mm, " mm").value_or(box->depth_mm);
        for (auto [key, angle] : {std::pair{"rhomboid_angle_deg", &box->rhomboid_angle_deg},
                                  std::pair{"baffle_tilt_deg", &box->baffle_tilt_deg}}) {
            if (const std::optional<double> given = read.number(key, limits::box_angle_deg, "°"))
                *angle = *given == 0.0 ? std::nullopt : given;
        }
    }
    if (read.failed())
        return read.refusal();
    return shape;
}

Result<project::BaffleEdgeTreatment> read_edge_param(const Json& sub, const project::BaffleEdgeTreatment& current) {
    ParamReader read(sub, wording::measurements);
    const std::optional<std::string> type = sub["type"].string() ? read_word(read, "type") : std::nullopt;
    project::BaffleEdgeTreatment edge;
    if (type == "sharp") {
        edge = project::SharpEdge{};
    } else if (type == "round") {
        const auto* round = std::get_if<project::RoundEdge>(&current);
        const double radius = round ? round->radius_mm : limits::default_round_edge_radius_mm;
        edge = project::RoundEdge{read.number("radius_mm", limits::round_edge_radius_mm, " mm").value_or(radius)};
    } else if (type == "chamfer") {
        const auto* chamfer = std::get_if<project::ChamferEdge>(&current);
        project::ChamferEdge cut =
            chamfer ? *chamfer
                    : project::ChamferEdge{limits::default_chamfer_depth_mm, limits::default_chamfer_angle_deg};
        cut.depth_mm = read.number("depth_mm", limits::chamfer_depth_mm, " mm").value_or(cut.depth_mm);
        cut.angle_deg = read.number("angle_deg", limits::chamfer_angle_deg, "°").value_or(cut.angle_deg);
        edge = cut;
    } else {
        return fail("baffle_edge.type: \"sharp\", \"chamfer\" (depth_mm, angle_deg) or \"round\" (radius_mm).");
    }
    if (read.failed())
        return read.refusal();
    return edge;
}

Result<project::MeasurementPose> read_pose_param(const Json& sub, project::MeasurementPose pose,
                                                 MeasurementAxis plane) {
    const bool vertical = plane == MeasurementAxis::Vertical;
    const std::string_view name = vertical ? "vertical_pose" : "horizontal_pose";
    ParamReader read(sub, wording::measurements);
    if (const std::optional<std::string> source = read_word(read, "source")) {
        if (*source == "turntable")
            pose.source = project::PoseSource::Turntable;
        else if (vertical && *source == "copy_of_horizontal")
            pose.source = project::PoseSource::CopyOfHorizontal;
        else
            return fail("{}.source \"{}\": \"turntable\"{}.", name, *source,
                        vertical ? " or \"copy_of_horizontal\"" : "");
    }
    if (const std::optional<std::string> side = read_word(read, "lying_on")) {
        if (vertical && (*side == "left" || *side == "right"))
            pose.lying_on = *side == "left" ? project::LyingSide::Left : project::LyingSide::Right;
        else
            return fail("vertical_pose.lying_on: \"left\" or \"right\" (the flank on the turntable).");
    }
    pose.axis_depth_mm = read.number("axis_depth_mm", limits::axis_offset_mm, " mm").value_or(pose.axis_depth_mm);
    pose.axis_lateral_mm = read.number("axis_lateral_mm", limits::axis_offset_mm, " mm").value_or(pose.axis_lateral_mm);
    pose.mic_distance_mm =
        read.number("mic_distance_mm", limits::mic_distance_mm, " mm").value_or(pose.mic_distance_mm);
    pose.mic_on_floor = read.flag("mic_on_floor").value_or(pose.mic_on_floor);
    if (read.failed())
        return read.refusal();
    if (vertical) {
        if (const Status allowed = app::check_measurement_pose(plane, pose, std::nullopt); !allowed)
            return fail(allowed.error());
    }
    return pose;
}

/// The drivers of the call, in its order.
Result<std::vector<std::size_t>> read_drivers(const project::Project& project, const Json& given) {
    std::vector<std::size_t> drivers;
    const std::span<const Json> items = given.array() ? given.items() : std::span<const Json>(&given, 1);
    for (const Json& item : given.is_null() ? std::span<const Json>() : items) {
        const Result<std::size_t> driver = resolve_driver(project, item);
        if (!driver)
            return fail(driver.error());
        drivers.push_back(*driver);
    }
    return drivers;
}

/// What a call asks of one enclosure, read and checked before anything changes.
struct EnclosurePlan {
    std::optional<std::uint32_t> id; ///< None for a new enclosure.
    std::vector<std::size_t> drivers;
    Enclosure copy;
    std::optional<std::size_t> aim_driver;
    std::optional<bool> system_reference;
};

/// Applies the keys of the call to the working copy, in their order; the first refusal ends the reading.
Status read_enclosure_keys(const project::Project& project, const Json& params, EnclosurePlan& plan) {
    Enclosure& copy = plan.copy;
    ParamReader read(params, wording::measurements);
    if (const std::optional<std::string> name = read.name("name")) {
        if (name->empty())
            return fail("name: not empty.");
        copy.name = *name;
    }
    if (read.failed())
        return read.refusal();
    if (given(params, "shape")) {
        Result<project::EnclosureGeometry> shape = read_shape_param(params["shape"], copy.shape);
        if (!shape)
            return fail(shape.error());
        copy.shape = *shape;
    }
    if (given(params, "baffle_edge")) {
        Result<project::BaffleEdgeTreatment> edge = read_edge_param(params["baffle_edge"], copy.baffle_edge);
        if (!edge)
            return fail(edge.error());
        copy.baffle_edge = *edge;
    }
    if (given(params, "reference_point")) {
        ParamReader point(params["reference_point"], wording::measurements);
        copy.reference_u_mm = point.number("u_mm", limits::face_position_mm, " mm").value_or(copy.reference_u_mm);
        copy.reference_v_mm = point.number("v_mm", limits::face_position_mm, " mm").value_or(copy.reference_v_mm);
        if (point.failed())
            return point.refusal();
        copy.aim_driver.reset();
    }
    if (given(params, "aim_driver")) {
        const Result<std::size_t> driver = resolve_driver(project, params["aim_driver"]);
        if (!driver)
            return fail(driver.error());
        const bool mounted_with_call = std::ranges::find(plan.drivers, *driver) != plan.drivers.end();
        if (Status allowed = app::check_aim_driver(project, plan.id.value_or(0), *driver, mounted_with_call); !allowed)
            return allowed;
        plan.aim_driver = *driver;
    }
    for (const MeasurementAxis plane : {MeasurementAxis::Horizontal, MeasurementAxis::Vertical}) {
        const std::string_view key = plane == MeasurementAxis::Horizontal ? "horizontal_pose" : "vertical_pose";
        if (!given(params, key))
            continue;
        project::MeasurementPose& pose = plane == MeasurementAxis::Horizontal ? copy.horizontal : copy.vertical;
        Result<project::MeasurementPose> read_pose = read_pose_param(params[key], pose, plane);
        if (!read_pose)
            return fail(read_pose.error());
        pose = *read_pose;
    }
    if (given(params, "placement")) {
        ParamReader place(params["placement"], wording::measurements);
        project::Placement& placement = copy.placement;
        for (const auto& [index, key] : {std::pair{0, "right_mm"}, std::pair{1, "up_mm"}, std::pair{2, "front_mm"}})
            placement.offset_mm[index] =
                place.number(key, limits::placement_offset_mm, " mm").value_or(placement.offset_mm[index]);
        placement.yaw_deg = place.number("yaw_deg", limits::placement_yaw_deg, "°").value_or(placement.yaw_deg);
        if (place.failed())
            return place.refusal();
    }
    copy.correct_rotation = read.flag("correct_rotation").value_or(copy.correct_rotation);
    if (read.failed())
        return read.refusal();
    // Null is a key the server forwards for every argument that was not given: only "none" clears the floor.
    if (const std::string* word = params["floor_mm"].string(); word && to_lower(*word) == "none") {
        copy.floor_mm.reset();
        // A microphone that this very call lays on the floor is refused below rather than quietly lifted.
        if (params["horizontal_pose"]["mic_on_floor"].boolean() != true)
            copy.horizontal.mic_on_floor = false;
    } else if (const std::optional<double> floor = read.number("floor_mm", limits::floor_mm, " mm")) {
        copy.floor_mm = floor;
    }
    if (read.failed())
        return read.refusal();
    if (Status allowed = app::check_measurement_pose(MeasurementAxis::Horizontal, copy.horizontal, copy.floor_mm);
        !allowed)
        return allowed;
    plan.system_reference = read.flag("system_reference");
    if (read.failed())
        return read.refusal();
    return {};
}

/// What an edit changed; nothing for one that a rule refused, which the keys were checked against already.
project::Change taken(const PhraseResult<project::Change>& edited) {
    return edited.value_or(project::Change::None);
}

/// Brings the stored enclosure to the working copy, one edit for each part that differs, and returns what they changed.
project::Change update_enclosure(project::Project& project, std::uint32_t id, const Enclosure& copy) {
    const auto stored = [&]() -> const Enclosure& { return *project.speaker_geometry.find_enclosure(id); };
    project::Change changed = project::Change::None;
    if (copy.name != stored().name)
        changed |= taken(app::rename_enclosure(project, id, copy.name));
    if (copy.shape != stored().shape)
        changed |= app::set_enclosure_shape(project, id, copy.shape);
    if (copy.baffle_edge != stored().baffle_edge)
        changed |= app::set_baffle_edge(project, id, copy.baffle_edge);
    if (copy.reference_u_mm != stored().reference_u_mm || copy.reference_v_mm != stored().reference_v_mm ||
        (stored().aim_driver && !copy.aim_driver))
        changed |= app::set_reference_point(project, id, copy.reference_u_mm, copy.reference_v_mm);
    // The floor goes first, so that a pose whose microphone lies on it finds it there.
    if (copy.floor_mm != stored().floor_mm)
        changed |= app::set_floor(project, id, copy.floor_mm);
    for (const MeasurementAxis plane : {MeasurementAxis::Horizontal, MeasurementAxis::Vertical}) {
        const bool horizontal = plane == MeasurementAxis::Horizontal;
        const project::MeasurementPose& pose = horizontal ? copy.horizontal : copy.vertical;
        if (pose != (horizontal ? stored().horizontal : stored().vertical))
            changed |= taken(app::set_measurement_pose(project, id, plane, pose));
    }
    if (copy.placement != stored().placement)
        changed |= app::set_placement(project, id, copy.placement);
    if (copy.correct_rotation != stored().correct_rotation)
        changed |= app::set_correct_rotation(project, id, copy.correct_rotation);
    return changed;
}

std::string enclosure_list(const project::SpeakerGeometry& geometry) {
    std::vector<std::string> entries;
    for (const Enclosure& enclosure : geometry.enclosures)
        entries.push_back(sformat("{} \"{}\"", enclosure.id, enclosure.name));
    return join(entries, ", ");
}

ToolOutcome set_calculation_distance_only(const GeometryToolCall& call,
                                          std::optional<std::optional<double>> distance_mm) {
    if (!distance_mm)
        return fail("enclosure: its id or name (see get_geometry), or \"new\" with drivers to mount in it.");
    const project::Change changed = app::set_calculation_distance(call.slice.project, *distance_mm);
    return finish_assistant_change(
        call.slice, call.client,
        *distance_mm ? change_text("Calculation distance {:.0} mm", "Distance de calcul {:.0} mm", **distance_mm)
                     : change_text({"Calculation distance off", "Distance de calcul désactivée"}),
        changed, [&project = call.slice.project] { return describe_geometry(project); });
}

ToolOutcome remove_enclosure(const GeometryToolCall& call, std::uint32_t id) {
    project::Project& project = call.slice.project;
    const std::vector<std::size_t> blocking = app::drivers_in_enclosure(project, id);
    if (!blocking.empty()) {
        std::vector<std::string> labels;
        for (const std::size_t driver : blocking)
            labels.push_back(driver_label(project, driver));
        return fail("{} sit in it: mount them in another enclosure first (set_driver_geometry, or set_enclosure with "
                    "drivers); an enclosure no driver uses goes away by itself.",
                    join(labels, ", "));
    }
    const PhraseResult<project::Change> removed = app::remove_enclosure(call.slice.project, id);
    if (!removed)
        return fail(removed.error().en);
    return finish_assistant_change(call.slice, call.client, change_text({"Enclosure removed", "Enceinte supprimée"}),
                                   *removed, [&project = call.slice.project] { return describe_geometry(project); });
}

} // namespace

Result<std::uint32_t> resolve_enclosure_param(const project::Project& project, const Json& value) {
    const project::SpeakerGeometry& geometry = project.speaker_geometry;
    if (const std::string* text = value.string()) {
        const std::string_view trimmed = trim(*text);
        if (const std::optional<std::uint32_t> id = enclosure_id_in_text(trimmed); id && geometry.find_enclosure(*id))
            return *id;
        const auto named = std::ranges::find_if(
            geometry.enclosures, [&](const Enclosure& enclosure) { return same_letters(enclosure.name, trimmed); });
        if (named != geometry.enclosures.end())
            return named->id;
    } else if (const std::optional<std::int64_t> id = value.whole();
               id && std::in_range<std::uint32_t>(*id) && geometry.find_enclosure(static_cast<std::uint32_t>(*id))) {
        return static_cast<std::uint32_t>(*id);
    }
    return fail("No enclosure {}: the enclosures are {}.", value.text(), enclosure_list(geometry));
}

ToolOutcome set_enclosure(const GeometryToolCall& call) {
    project::Project& project = call.slice.project;
    if (const Status applies = ensure_loudspeaker_geometry(project); !applies)
        return fail(applies.error());
    const Json& params = call.params;
    ParamReader read(params, wording::measurements);
    std::optional<std::optional<double>> distance_mm;
    if (const std::optional<double> given = read.number("calculation_distance_mm")) {
        if (*given != 0.0 && !limits::calculation_distance_mm.contains(*given))
            return fail("calculation_distance_mm {}: 100 to 20000 mm, or 0 for off.", *given);
        distance_mm = *given == 0.0 ? std::nullopt : given;
    }
    if (read.failed())
        return read.refusal();
    const Json& enclosure = params["enclosure"];
    const std::string* word = enclosure.string();
    const bool is_new = word && to_lower(trim(*word)) == "new";
    EnclosurePlan plan;
    {
        Result<std::vector<std::size_t>> drivers = read_drivers(project, params["drivers"]);
        if (!drivers)
            return fail(drivers.error());
        plan.drivers = std::move(*drivers);
    }
    if (enclosure.is_null())
        return set_calculation_distance_only(call, distance_mm);

    const bool remove = read.flag("remove").value_or(false);
    if (read.failed())
        return read.refusal();
    if (is_new) {
        if (plan.drivers.empty())
            return fail("A new enclosure needs its drivers: drivers, e.g. [1, 2].");
        if (remove)
            return fail("remove: an existing enclosure.");
    } else {
        const Result<std::uint32_t> id = resolve_enclosure_param(project, enclosure);
        if (!id)
            return fail(id.error());
        if (remove)
            return remove_enclosure(call, *id);
        plan.id = *id;
        plan.copy = *project.speaker_geometry.find_enclosure(*id);
    }
    if (const Status keys = read_enclosure_keys(project, params, plan); !keys)
        return fail(keys.error());

    std::uint32_t id = 0;
    project::Change changed = project::Change::None;
    if (plan.id) {
        id = *plan.id;
        changed |= update_enclosure(project, id, plan.copy);
    } else {
        Enclosure fields = plan.copy;
        fields.aim_driver.reset();
        const app::GeometryAdded added = app::add_enclosure(project, std::move(fields));
        id = added.id;
        changed |= added.changed;
    }
    if (plan.system_reference)
        changed |= app::set_system_reference(project, id, *plan.system_reference);
    if (distance_mm)
        changed |= app::set_calculation_distance(project, *distance_mm);
    for (const std::size_t driver : plan.drivers)
        changed |= app::mount_driver_in_enclosure(project, driver, id);
    if (plan.aim_driver)
        changed |= taken(app::aim_reference_at_driver(project, id, *plan.aim_driver));

    const std::string& name = project.speaker_geometry.find_enclosure(id)->name;
    return finish_assistant_change(call.slice, call.client,
                                   plan.id ? change_text("Enclosure {}", "Enceinte {}", name)
                                           : change_text("New enclosure {}", "Nouvelle enceinte {}", name),
                                   changed, [&project = call.slice.project] { return describe_geometry(project); });
}

} // namespace korvel::agent
