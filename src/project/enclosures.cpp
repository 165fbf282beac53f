#include "project/enclosures.h"

#include "base/language.h"

#include <algorithm>
#include <limits>

namespace korvel::project {
namespace {

std::uint32_t enclosure_for_newcomers(SpeakerGeometry& geometry) {
    if (geometry.system_reference && geometry.find_enclosure(*geometry.system_reference)) {
        return *geometry.system_reference;
    }
    if (!geometry.enclosures.empty())
        return geometry.enclosures.front().id;
    // A name of the user's project, in the user's language even while the assistant's English is in force.
    const EnglishScope users_language(false);
    return geometry.add_enclosure(std::string(tr("Speaker", "Enceinte")));
}

bool assign_missing_uids(Project& project) {
    if (std::ranges::count(project.drivers(), std::uint64_t{0}, &Driver::uid) == 0)
        return false;
    ensure_unique_driver_uids(project);
    return true;
}

bool place_drivers(std::span<Driver> drivers, SpeakerGeometry& geometry) {
    // Listed first: a new enclosure might take the very id that a later driver still names.
    std::vector<Driver*> unplaced;
    for (Driver& driver : drivers) {
        if (!driver.enclosure_id || !geometry.find_enclosure(*driver.enclosure_id))
            unplaced.push_back(&driver);
    }
    for (Driver* driver : unplaced) {
        driver->enclosure_id = enclosure_for_newcomers(geometry);
        if (driver->radiators.empty())
            driver->radiators.push_back({.id = geometry.take_id()});
    }
    return !unplaced.empty();
}

bool refer_to_only_enclosure(SpeakerGeometry& geometry) {
    if (geometry.enclosures.size() != 1 || geometry.system_reference == geometry.enclosures.front().id)
        return false;
    geometry.system_reference = geometry.enclosures.front().id;
    return true;
}

bool follow_aim_driver(Enclosure& enclosure, std::span<const Driver> drivers) {
    if (!enclosure.aim_driver)
        return false;
    const auto aimed = std::ranges::find_if(drivers, [&](const Driver& driver) {
        return driver.uid == enclosure.aim_driver && driver.enclosure_id == enclosure.id;
    });
    const auto point = aimed == drivers.end() ? std::nullopt : points_centroid(aimed->radiators);
    if (!point) {
        enclosure.aim_driver.reset();
        return true;
    }
    if (*point == BafflePoint{enclosure.reference_u_mm, enclosure.reference_v_mm})
        return false;
    enclosure.reference_u_mm = point->u_mm;
    enclosure.reference_v_mm = point->v_mm;
    return true;
}

/// A running mean of points.
struct WeightedPoints {
    BafflePoint sum;
    double weight = 0.0;

    void add(const OnFace& point, double point_weight) {
        sum.u_mm += point.u_mm * point_weight;
        sum.v_mm += point.v_mm * point_weight;
        weight += point_weight;
    }

    BafflePoint mean() const { return {sum.u_mm / weight, sum.v_mm / weight}; }
};

void follow_enclosure(SpliceProject& splice, const Enclosure& enclosure) {
    splice.geometry = enclosure.shape;
    splice.baffle_edge = enclosure.baffle_edge;
    // A new reference faces the front; one that exists keeps its face.
    FarFieldReference& far_field = splice.far_field_ref ? *splice.far_field_ref : splice.far_field_ref.emplace();
    far_field.mic_distance_mm = std::max(enclosure.horizontal.mic_distance_mm, 1.0);
    far_field.on_axis_offset_u_mm = enclosure.reference_u_mm;
    far_field.on_axis_offset_v_mm = enclosure.reference_v_mm;
}

/// The radiator that each element stands for, in the order of the elements; a new one is appended when none is free.
std::vector<std::size_t> link_elements(std::span<NearFieldElement> elements, SpeakerGeometry& geometry,
                                       std::vector<Radiator>& radiators) {
    constexpr std::size_t unlinked = std::numeric_limits<std::size_t>::max();
    const auto radiator_with_id = [&](std::optional<std::uint32_t> id) {
        const auto found = std::ranges::find(
            radiators, id, [](const Radiator& radiator) { return std::optional<std::uint32_t>(radiator.id); });
        return id && found != radiators.end() ? static_cast<std::size_t>(found - radiators.begin()) : unlinked;
    };
    std::vector<std::size_t> links(elements.size(), unlinked);
    for (std::size_t index = 0; index < elements.size(); ++index)
        links[index] = radiator_with_id(elements[index].radiator_id);
    for (std::size_t index = 0; index < elements.size(); ++index) {
        if (links[index] != unlinked)
            continue;
        NearFieldElement& element = elements[index];
        for (std::size_t candidate = 0; candidate < radiators.size() && links[index] == unlinked; ++candidate) {
            if (radiators[candidate].kind == element.kind && std::ranges::find(links, candidate) == links.end())
                links[index] = candidate;
        }
        if (links[index] == unlinked) {
            radiators.push_back({.id = geometry.take_id(),
                                 .kind = element.kind,
                                 .label = element.label,
                                 .position = element.position.value_or(OnFace{}),
                                 .sd_cm2 = element.sd_cm2,
                                 .opening = element.opening});
            links[index] = radiators.size() - 1;
        }
        element.radiator_id = radiators[links[index]].id;
    }
    return links;
}

} // namespace

void resolve_enclosure_geometry(SpliceProject& splice, SpeakerGeometry& geometry,
                                std::optional<std::uint32_t> enclosure_id, std::vector<Radiator>& radiators) {
    const Enclosure* enclosure = enclosure_id ? geometry.find_enclosure(*enclosure_id) : nullptr;
    if (!enclosure) {
        splice.geometry_snapshot.reset();
        return;
    }
    follow_enclosure(splice, *enclosure);
    const std::vector<std::size_t> links = link_elements(splice.elements, geometry, radiators);
    for (std::size_t index = 0; index < splice.elements.size(); ++index) {
        NearFieldElement& element = splice.elements[index];
        Radiator& radiator = radiators[links[index]];
        if (!(radiator.sd_cm2 > 0.0) && element.sd_cm2 > 0.0)
            radiator.sd_cm2 = element.sd_cm2;
        element.position = radiator.position;
        element.sd_cm2 = radiator.sd_cm2;
        element.opening = radiator.opening;
    }
    splice.geometry_snapshot = GeometrySnapshot{geometry, *enclosure_id};
}

void resolve_splice_geometries(Project& project) {
    for (Driver& driver : project.drivers()) {
        if (driver.nearfield_splice)
            resolve_enclosure_geometry(*driver.nearfield_splice, project.speaker_geometry, driver.enclosure_id,
                                       driver.radiators);
    }
}

void resolve_uncopied_splices(Project& project) {
    for (Driver& driver : project.drivers()) {
        if (driver.nearfield_splice && !driver.nearfield_splice->geometry)
            resolve_enclosure_geometry(*driver.nearfield_splice, project.speaker_geometry, driver.enclosure_id,
                                       driver.radiators);
    }
}

ResolvedSplice resolved_splice(const Project& project, const Driver& driver, SpliceProject splice) {
    ResolvedSplice resolved{std::move(splice), driver.radiators};
    SpeakerGeometry geometry = project.speaker_geometry;
    resolve_enclosure_geometry(resolved.splice, geometry, driver.enclosure_id, resolved.radiators);
    return resolved;
}

std::optional<BafflePoint> points_centroid(std::span<const Radiator> radiators) {
    WeightedPoints by_area;
    WeightedPoints alike;
    for (const Radiator& radiator : radiators) {
        const auto* point = std::get_if<OnFace>(&radiator.position);
        if (radiator.kind != NearFieldElementKind::Driver || !point || point->face != EnclosureFace::Front)
            continue;
        alike.add(*point, 1.0);
        if (radiator.sd_cm2 > 0.0)
            by_area.add(*point, radiator.sd_cm2);
    }
    if (alike.weight == 0.0)
        return std::nullopt;
    return by_area.weight > 0.0 ? by_area.mean() : alike.mean();
}

bool restore_lost_enclosure_id(Project& project) {
    SpeakerGeometry& geometry = project.speaker_geometry;
    if (std::ranges::count(geometry.enclosures, std::uint32_t{0}, &Enclosure::id) != 1)
        return false;
    std::vector<std::uint32_t> named;
    for (const Driver& driver : project.drivers())
        if (driver.enclosure_id)
            named.push_back(*driver.enclosure_id);
    if (geometry.system_reference)
        named.push_back(*geometry.system_reference);
    std::erase_if(named, [&](std::uint32_t id) { return id == 0 || geometry.find_enclosure(id); });
    std::ranges::sort(named);
    if (named.empty() || named.front() != named.back())
        return false;
    std::ranges::find(geometry.enclosures, std::uint32_t{0}, &Enclosure::id)->id = named.front();
    return true;
}

bool assign_drivers_to_enclosures(Project& project) {
    if (project.is_room_calibration())
        return false;
    SpeakerGeometry& geometry = project.speaker_geometry;
    bool changed = restore_lost_enclosure_id(project);
    changed |= assign_missing_uids(project);
    changed |= place_drivers(project.drivers(), geometry);
    changed |= refer_to_only_enclosure(geometry);
    for (Enclosure& enclosure : geometry.enclosures)
        changed |= follow_aim_driver(enclosure, project.drivers());
    return changed;
}

} // namespace korvel::project
