#include "base/language.h"
#include "project/enclosures.h"

#include <algorithm>
#include <cmath>

namespace korvel::project {
namespace {

/// Turntable offsets below this are the rounding of a field that was left at zero.
constexpr double least_offset_mm = 0.05;

// What a guessed box leaves around its cones, and behind the turntable's axis.
constexpr double width_margin_mm = 150.0;
constexpr double height_margin_mm = 200.0;
constexpr double depth_margin_mm = 100.0;

bool has_splice_geometry(const Driver& driver) {
    return driver.nearfield_splice && driver.nearfield_splice->geometry;
}

bool has_legacy_offsets(const PolarOffsetCorrection& offsets) {
    const auto is_set = [](const RotationPlaneOffsets& plane) {
        return std::abs(plane.depth_mm) >= least_offset_mm || std::abs(plane.lateral_mm) >= least_offset_mm ||
               plane.driver_offset_mm != 0.0;
    };
    return offsets.enabled || is_set(offsets.horizontal) || is_set(offsets.vertical);
}

/// The enclosure that a driver's older data describes, without id or name.
Enclosure enclosure_from_legacy_geometry(const Driver& driver) {
    const auto& [enabled, horizontal, vertical] = driver.polar_offset;
    const bool has_offsets = has_legacy_offsets(driver.polar_offset);
    Enclosure enclosure{.correct_rotation = enabled || !has_offsets};
    enclosure.horizontal.mic_distance_mm = horizontal.mic_distance_mm;
    enclosure.vertical.mic_distance_mm = vertical.mic_distance_mm;

    if (has_splice_geometry(driver)) {
        const SpliceProject& splice = *driver.nearfield_splice;
        enclosure.shape = *splice.geometry;
        enclosure.baffle_edge = splice.baffle_edge.value_or(SharpEdge{});
        if (const auto& far_field = splice.far_field_ref) {
            enclosure.reference_u_mm = far_field->on_axis_offset_u_mm;
            enclosure.reference_v_mm = far_field->on_axis_offset_v_mm;
            if (!has_offsets) {
                enclosure.horizontal.mic_distance_mm = enclosure.vertical.mic_distance_mm = far_field->mic_distance_mm;
            }
        }
    }

    enclosure.horizontal.axis_depth_mm = horizontal.depth_mm;
    enclosure.horizontal.axis_lateral_mm = horizontal.lateral_mm + enclosure.reference_u_mm;
    enclosure.vertical.axis_depth_mm = vertical.depth_mm;
    enclosure.vertical.axis_lateral_mm = enclosure.reference_v_mm - vertical.lateral_mm;
    return enclosure;
}

/// One radiator for each placed element of the splice, or else one cone where the offsets put it.
void make_legacy_radiators(Driver& driver, SpeakerGeometry& geometry) {
    driver.radiators.clear();
    if (!has_splice_geometry(driver)) {
        const OnFace cone{.u_mm = -driver.polar_offset.horizontal.driver_offset_mm,
                          .v_mm = driver.polar_offset.vertical.driver_offset_mm};
        driver.radiators.push_back({.id = geometry.take_id(), .position = cone});
        return;
    }
    for (NearFieldElement& element : driver.nearfield_splice->elements) {
        if (!element.position)
            continue;
        element.radiator_id = geometry.take_id();
        driver.radiators.push_back(
            {*element.radiator_id, element.kind, element.label, *element.position, element.sd_cm2, RoundOpening{}});
    }
}

/// The id of the candidate's twin among the enclosures from `first_new` on; the candidate is added when it has none.
std::uint32_t find_or_add(SpeakerGeometry& geometry, std::size_t first_new, Enclosure candidate, std::string name) {
    for (const Enclosure& earlier : std::span(geometry.enclosures).subspan(first_new)) {
        candidate.id = earlier.id;
        candidate.name = earlier.name;
        if (candidate == earlier)
            return earlier.id;
    }
    candidate.id = geometry.take_id();
    candidate.name = std::move(name);
    return geometry.enclosures.emplace_back(std::move(candidate)).id;
}

/// Offsets alone say nothing of a box's size, so it grows until it holds its cones and the turntable's axis.
void grow_guessed_box(Enclosure& enclosure, std::span<const Driver> drivers) {
    auto* box = std::get_if<Parallelepiped>(&enclosure.shape);
    const auto is_guessed = [&](const Driver& driver) {
        return driver.enclosure_id == enclosure.id && !has_splice_geometry(driver);
    };
    if (!box || std::ranges::none_of(drivers, is_guessed))
        return;

    for (const Driver& driver : drivers) {
        if (driver.enclosure_id != enclosure.id)
            continue;
        for (const Radiator& radiator : driver.radiators) {
            const auto* point = std::get_if<OnFace>(&radiator.position);
            if (!point)
                continue;
            box->width_mm = std::max(box->width_mm, 2.0 * std::abs(point->u_mm) + width_margin_mm);
            box->height_mm = std::max(box->height_mm, 2.0 * std::abs(point->v_mm) + height_margin_mm);
        }
    }
    const double axis_depth_mm = std::max(enclosure.horizontal.axis_depth_mm, enclosure.vertical.axis_depth_mm);
    box->depth_mm = std::max(box->depth_mm, axis_depth_mm + depth_margin_mm);
}

std::string numbered_name(std::size_t number) {
    return trf("Speaker {}", "Enceinte {}", number);
}

} // namespace

void migrate_legacy_enclosures(Project& project) {
    // Names of the user's project, in the user's language even while the assistant's English is in force.
    const EnglishScope users_language(false);
    SpeakerGeometry& geometry = project.speaker_geometry;
    const std::size_t first_new = geometry.enclosures.size();
    for (std::size_t i = 0; i < project.speakers.size(); ++i) {
        Driver& driver = project.speakers[i];
        // Older files kept a driver's cabinet in its splice or its offsets, and gave it no radiators. A driver with
        // radiators comes of a file with enclosures, whose word on the driver's own was lost: it is placed with its
        // radiators, not given a cabinet made from its splice's in their place.
        if (driver.enclosure_id || !driver.radiators.empty() ||
            !(has_splice_geometry(driver) || has_legacy_offsets(driver.polar_offset)))
            continue;
        make_legacy_radiators(driver, geometry);
        driver.enclosure_id =
            find_or_add(geometry, first_new, enclosure_from_legacy_geometry(driver), driver_display_name(project, i));
        driver.polar_offset = {};
    }

    const std::size_t created = geometry.enclosures.size() - first_new;
    if (created == 0)
        return;
    for (std::size_t i = 0; i < created; ++i) {
        Enclosure& enclosure = geometry.enclosures[first_new + i];
        grow_guessed_box(enclosure, project.speakers);
        if (std::ranges::count(project.speakers, enclosure.id, &Driver::enclosure_id) > 1) {
            enclosure.name = numbered_name(i + 1);
        }
    }

    std::optional<std::uint32_t> leftovers;
    for (Driver& driver : project.speakers) {
        if (driver.enclosure_id)
            continue;
        if (!leftovers)
            leftovers = geometry.add_enclosure(numbered_name(created + 1));
        driver.enclosure_id = leftovers;
    }
}

} // namespace korvel::project
