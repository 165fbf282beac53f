#include "agent/measurements/geometry_tools.h"
#include "agent/tools/change.h"
#include "agent/tools/driver_lookup.h"
#include "agent/tools/params.h"
#include "app/geometry/geometry_edits.h"
#include "app/geometry/geometry_limits.h"
#include "base/unicode.h"
#include "engine/engine.h"

#include <algorithm>
#include <cmath>

namespace korvel::agent {
namespace {

namespace limits = app::geometry_limits;
using project::NearFieldElementKind;
using project::Radiator;

std::optional<project::EnclosureFace> face_of_word(std::string_view word) {
    constexpr std::string_view words[] = {"front", "back", "left", "right", "top", "bottom"};
    const auto found = std::ranges::find(words, word);
    if (found == std::end(words))
        return std::nullopt;
    return static_cast<project::EnclosureFace>(found - std::begin(words));
}

Status place_on_sphere(ParamReader& read, const Json& item, Radiator& radiator) {
    if (!item["face"].is_null() || !item["u_mm"].is_null() || !item["v_mm"].is_null())
        return fail(
            "On a sphere, a radiator's position is theta_deg (off axis, 0 to 180) and phi_deg (around the axis, "
            "-180 to 180).");
    project::OnSphere point = std::get_if<project::OnSphere>(&radiator.position)
                                  ? std::get<project::OnSphere>(radiator.position)
                                  : project::OnSphere{};
    point.theta_deg = read.number("theta_deg", limits::sphere_theta_deg, "°").value_or(point.theta_deg);
    point.phi_deg = read.number("phi_deg", limits::sphere_phi_deg, "°").value_or(point.phi_deg);
    radiator.position = point;
    return {};
}

Status place_on_face(ParamReader& read, const Json& item, Radiator& radiator) {
    if (!item["theta_deg"].is_null() || !item["phi_deg"].is_null())
        return fail("On a box, a radiator's position is face, u_mm and v_mm.");
    project::OnFace point = std::get_if<project::OnFace>(&radiator.position)
                                ? std::get<project::OnFace>(radiator.position)
                                : project::OnFace{};
    if (const std::string* text = item["face"].string()) {
        const std::string word = to_lower(trim(*text));
        const std::optional<project::EnclosureFace> face = face_of_word(word);
        if (!face)
            return fail("face \"{}\": front, back, left, right, top or bottom.", word);
        point.face = *face;
    }
    point.u_mm = read.number("u_mm", limits::face_position_mm, " mm").value_or(point.u_mm);
    point.v_mm = read.number("v_mm", limits::face_position_mm, " mm").value_or(point.v_mm);
    radiator.position = point;
    return {};
}

/// A slot's sides: those given, else the current slot's, else those of a square of the vent's area.
Status shape_opening(ParamReader& read, Radiator& radiator) {
    const std::optional<double> width = read.number("slot_width_mm", limits::slot_side_mm, " mm");
    const std::optional<double> height = read.number("slot_height_mm", limits::slot_side_mm, " mm");
    if (read.failed())
        return read.refusal();
    if (width || height) {
        if (radiator.kind != NearFieldElementKind::Vent)
            return fail("Only a vent can be a slot (slot_width_mm, slot_height_mm).");
        const auto* slot = std::get_if<project::RectangleOpening>(&radiator.opening);
        const double square_mm = std::max(limits::smallest_square_slot_mm, std::sqrt(radiator.sd_cm2 * 100.0));
        radiator.opening = project::RectangleOpening{width.value_or(slot ? slot->width_mm : square_mm),
                                                     height.value_or(slot ? slot->height_mm : square_mm)};
    }
    if (read.flag("round").value_or(false))
        radiator.opening = project::RoundOpening{};
    if (read.failed())
        return read.refusal();
    if (radiator.kind != NearFieldElementKind::Vent)
        radiator.opening = project::RoundOpening{};
    else if (const auto* slot = std::get_if<project::RectangleOpening>(&radiator.opening))
        radiator.sd_cm2 = slot->width_mm * slot->height_mm / 100.0;
    return {};
}

Status apply_radiator_params(const Json& item, Radiator& radiator, bool on_sphere) {
    ParamReader read(item, wording::measurements);
    if (const std::optional<std::string> label = read.name("label"))
        radiator.label = *label;
    if (read.failed())
        return read.refusal();
    if (Status placed = on_sphere ? place_on_sphere(read, item, radiator) : place_on_face(read, item, radiator);
        !placed)
        return placed;
    radiator.sd_cm2 = read.number("sd_cm2", limits::radiator_sd_cm2, " cm²").value_or(radiator.sd_cm2);
    if (read.failed())
        return read.refusal();
    return shape_opening(read, radiator);
}

/// A radiator as the tool starts one: at the centre of the front, or at the pole of a sphere.
Radiator new_radiator(NearFieldElementKind kind, bool on_sphere) {
    Radiator radiator{.kind = kind};
    if (on_sphere)
        radiator.position = project::OnSphere{};
    return radiator;
}

std::string radiator_ids(std::span<const Radiator> radiators) {
    std::vector<std::string> ids;
    for (const Radiator& radiator : radiators)
        ids.push_back(sformat("{}", radiator.id));
    return join(ids, ", ");
}

/// The edits of the items applied to a copy of the driver's radiators; the count of added ones.
struct RadiatorEdits {
    std::vector<Radiator> radiators;
    std::size_t added = 0;
};

Status edit_radiator_item(const project::Project& project, std::size_t driver, const Json& item, bool on_sphere,
                          RadiatorEdits& edits) {
    ParamReader read(item, wording::measurements);
    const std::optional<double> id = read.number("id");
    if (read.failed())
        return read.refusal();
    const Result<std::optional<NearFieldElementKind>> kind = read_radiator_kind(item);
    if (id) {
        const auto found = std::ranges::find_if(edits.radiators, [&](const Radiator& r) { return r.id == *id; });
        if (found == edits.radiators.end())
            return fail("{} has no radiator {}: its radiators are {}.", driver_label(project, driver), *id,
                        radiator_ids(project.speakers[driver].radiators));
        const std::optional<bool> remove = read.flag("remove");
        if (read.failed())
            return read.refusal();
        if (remove.value_or(false)) {
            edits.radiators.erase(found);
            return {};
        }
        if (!kind)
            return fail(kind.error());
        if (*kind && **kind != found->kind)
            return fail("A radiator keeps its kind: remove it and add another.");
        return apply_radiator_params(item, *found, on_sphere);
    }
    if (!kind)
        return fail(kind.error());
    if (!*kind)
        return fail("A new radiator needs its kind: \"cone\", \"vent\" or \"passive_radiator\".");
    Radiator radiator = new_radiator(**kind, on_sphere);
    if (Status applied = apply_radiator_params(item, radiator, on_sphere); !applied)
        return applied;
    edits.radiators.push_back(std::move(radiator));
    ++edits.added;
    return {};
}

bool is_sphere(const project::Project& project, std::optional<std::uint32_t> enclosure_id) {
    const project::Enclosure* enclosure =
        enclosure_id ? project.speaker_geometry.find_enclosure(*enclosure_id) : nullptr;
    return enclosure && std::holds_alternative<project::Sphere>(enclosure->shape);
}

} // namespace

Result<std::optional<NearFieldElementKind>> read_radiator_kind(const Json& item) {
    const std::string* text = item["kind"].string();
    if (!text)
        return std::nullopt;
    const std::string word = to_lower(trim(*text));
    if (word == "cone" || word == "driver")
        return NearFieldElementKind::Driver;
    if (word == "vent" || word == "port")
        return NearFieldElementKind::Vent;
    if (word == "passive_radiator" || word == "passive radiator")
        return NearFieldElementKind::PassiveRadiator;
    return fail("kind \"{}\": \"cone\", \"vent\" or \"passive_radiator\".", word);
}

ToolOutcome set_driver_geometry(const GeometryToolCall& call) {
    project::Project& project = call.slice.project;
    if (const Status applies = ensure_loudspeaker_geometry(project); !applies)
        return fail(applies.error());
    const Json& params = call.params;
    const Result<std::size_t> driver = resolve_driver_param(project, params);
    if (!driver)
        return fail(driver.error());
    std::optional<std::uint32_t> enclosure;
    if (!params["enclosure"].is_null()) {
        const Result<std::uint32_t> id = resolve_enclosure_param(project, params["enclosure"]);
        if (!id)
            return fail(id.error());
        enclosure = *id;
    }
    ParamReader read(params, wording::measurements);
    const std::optional<bool> timing_rebuilt = read.flag("timing_rebuilt");
    if (read.failed())
        return read.refusal();
    const Json& items = params["radiators"];
    if (!items.is_null() && !items.array())
        return fail("radiators: a list of radiators to add (kind) or change (id), e.g. [{\"id\": 3, \"v_mm\": -120}, "
                    "{\"kind\": \"vent\", \"face\": \"back\", \"sd_cm2\": 30}].");

    const bool on_sphere = is_sphere(project, enclosure ? enclosure : project.speakers[*driver].enclosure_id);
    RadiatorEdits edits{project.speakers[*driver].radiators};
    for (const Json& item : items.items()) {
        if (Status edited = edit_radiator_item(project, *driver, item, on_sphere, edits); !edited)
            return fail(edited.error());
    }
    if (!enclosure && !timing_rebuilt && items.is_null())
        return describe_geometry(project);

    // New radiators take their ids before a mounting can give the driver a cone of its own.
    for (Radiator& radiator : edits.radiators) {
        if (radiator.id == 0)
            radiator.id = project.speaker_geometry.take_id();
    }
    const std::optional<std::uint32_t> holder = enclosure ? enclosure : project.speakers[*driver].enclosure_id;
    // What the call places must lie on the enclosure; radiators it leaves as they were are checked before an apply.
    const std::vector<Radiator>& before = project.speakers[*driver].radiators;
    const bool remounted = enclosure && enclosure != project.speakers[*driver].enclosure_id;
    for (const Radiator& radiator : edits.radiators) {
        if (!remounted && std::ranges::find(before, radiator) != before.end())
            continue;
        if (Status fits = app::check_radiators_on_their_faces(project, *driver, std::span(&radiator, 1), holder); !fits)
            return fail("Radiator {}: {}", radiator.id, fits.error());
    }
    project::Change changed = project::Change::None;
    if (enclosure)
        changed |= app::mount_driver_in_enclosure(project, *driver, *enclosure);
    if (!items.is_null())
        changed |= app::set_radiators(project, *driver, std::move(edits.radiators));
    if (timing_rebuilt)
        changed |= app::set_timing_rebuilt(project, *driver, *timing_rebuilt);

    const ChangeText label = driver_change_label(project, *driver);
    return finish_assistant_change(call.slice, call.client,
                                   edits.added > 0
                                       ? change_text("{0}'s geometry ({2} radiator(s) added)",
                                                     "Géométrie de {1} ({2} radiateur(s) ajouté(s))", label.english,
                                                     label.users, edits.added)
                                       : change_text("{0}'s geometry", "Géométrie de {1}", label.english, label.users),
                                   changed, [&project = call.slice.project] { return describe_geometry(project); });
}

} // namespace korvel::agent
