#include "acoustics/splice/splice_keys.h"

#include "acoustics/geometry/measurement_frame.h"
#include "acoustics/solve/solve_store.h"
#include "acoustics/splice/application.h"
#include "base/format.h"
#include "base/hash.h"
#include "base/overloaded.h"
#include "project/tables.h"
#include "records/json.h"

namespace korvel::acoustics {
namespace {

/// A hasher that folds -0 into +0.
struct KeyHasher {
    SipHasher hasher;

    KeyHasher& number(double value) {
        hasher.write_f64(value == 0.0 ? 0.0 : value);
        return *this;
    }
    KeyHasher& word(std::uint64_t value) {
        hasher.write_u64(value);
        return *this;
    }
    KeyHasher& optional(const std::optional<double>& value) {
        word(value.has_value());
        return value ? number(*value) : *this;
    }
    std::uint64_t finish() const { return hasher.finish(); }
};

void feed_position(KeyHasher& key, const std::optional<project::ElementPosition>& position) {
    if (!position) {
        key.word(0);
        return;
    }
    std::visit(
        Overloaded{
            [&](const project::OnFace& face) {
                key.word(1).word(static_cast<std::uint64_t>(face.face)).number(face.u_mm).number(face.v_mm);
            },
            [&](const project::OnSphere& sphere) { key.word(2).number(sphere.theta_deg).number(sphere.phi_deg); },
        },
        *position);
}

void feed_elements(KeyHasher& key, const project::SpliceProject& splice) {
    key.word(splice.elements.size());
    for (const project::NearFieldElement& element : splice.elements) {
        key.word(element.id).word(static_cast<std::uint64_t>(element.kind)).word(element.sample_rate);
        key.number(element.mic_distance_mm).number(element.apex_depth_mm).number(element.sd_cm2);
        if (const auto* slot = std::get_if<project::RectangleOpening>(&element.opening))
            key.number(slot->width_mm).number(slot->height_mm);
        key.number(element.manual_sync_offset_ms).optional(element.sweep_level_db);
        key.number(element.window_start_ms).number(element.window_stop_ms);
        feed_position(key, element.position);
        key.word(element.raw_ir.size()).word(element.raw_ir.serial());
    }
}

void feed_geometry(KeyHasher& key, const project::SpliceProject& splice) {
    if (!splice.geometry) {
        key.word(0);
        return;
    }
    std::visit(Overloaded{
                   [&](const project::Sphere& sphere) { key.word(1).number(sphere.radius_mm); },
                   [&](const project::Parallelepiped& box) {
                       key.word(2).number(box.width_mm).number(box.height_mm).number(box.depth_mm);
                       key.optional(box.rhomboid_angle_deg).optional(box.baffle_tilt_deg);
                   },
                   [&](const project::HexahedronParams&) { key.word(0); },
               },
               *splice.geometry);
}

void feed_placement(KeyHasher& key, const project::SpliceProject& splice) {
    const auto& snapshot = splice.geometry_snapshot;
    const project::Enclosure* enclosure =
        snapshot ? snapshot->geometry.find_enclosure(snapshot->enclosure_id) : nullptr;
    if (enclosure && enclosure->floor_mm)
        key.word(1).number(std::max(*enclosure->floor_mm, 0.0));
    else
        key.word(0);
    if (!snapshot)
        return;
    if (const auto microphone = driver_mic_position(snapshot->geometry, snapshot->enclosure_id, 0.0, 0.0))
        key.number(microphone->x).number(microphone->y).number(microphone->z);
}

/// The fingerprint of a record as the project file writes it: every field its table lists counts.
template <class T>
std::uint64_t written_key(const T& value) {
    const Result<std::string> text = records::to_json(value);
    return text ? fnv1a(*text) : 0;
}

void feed_level_gains(KeyHasher& key, const project::SpliceProject& splice) {
    for (const project::NearFieldElement& element : splice.elements)
        key.number(element.level_gain_db);
}

} // namespace

std::uint64_t splice_elements_key(const project::SpliceProject& splice) {
    KeyHasher key;
    feed_elements(key, splice);
    return key.finish();
}

std::uint64_t splice_geometry_key(const project::SpliceProject& splice) {
    KeyHasher key;
    feed_geometry(key, splice);
    return key.finish();
}

std::uint64_t splice_placement_key(const project::SpliceProject& splice) {
    KeyHasher key;
    feed_placement(key, splice);
    return key.finish();
}

std::uint64_t splice_separation_key(const project::SpliceProject& splice) {
    return KeyHasher{}
        .word(splice_elements_key(splice))
        .word(splice_geometry_key(splice))
        .word(splice_placement_key(splice))
        .word(enclosure_solve_generation)
        .word(boundary_elements_enabled)
        .finish();
}

std::uint64_t splice_levels_key(const project::SpliceProject& splice) {
    // The separation's key, not only the elements': the element curves show separated captures, which change when a
    // solve lands or the boundary elements are switched.
    KeyHasher key;
    key.word(splice_separation_key(splice));
    feed_level_gains(key, splice);
    return key.finish();
}

std::uint64_t splice_model_key(const project::SpliceProject& splice) {
    KeyHasher key;
    key.word(splice_geometry_key(splice)).word(splice_placement_key(splice));
    const project::BaffleEdgeTreatment edge = splice.baffle_edge.value_or(project::SharpEdge{});
    std::visit(Overloaded{
                   [&](const project::SharpEdge&) { key.word(splice.baffle_edge ? 1 : 0); },
                   [&](const project::ChamferEdge& chamfer) {
                       key.word(2).number(chamfer.depth_mm).number(chamfer.angle_deg);
                   },
                   [&](const project::RoundEdge& round) { key.word(3).number(round.radius_mm); },
               },
               edge);
    if (const auto& reference = splice.far_field_ref) {
        key.word(1).word(static_cast<std::uint64_t>(reference->face)).number(reference->mic_distance_mm);
        key.number(reference->on_axis_offset_u_mm).number(reference->on_axis_offset_v_mm);
    } else {
        key.word(0);
    }
    key.word(splice_elements_key(splice));
    feed_level_gains(key, splice);
    key.word(enclosure_solve_generation);
    return key.finish();
}

std::uint64_t splice_far_field_key(std::uint64_t capture_serial, double fs, double start_ms, double stop_ms,
                                   std::optional<std::uint64_t> model_key) {
    KeyHasher key;
    key.word(capture_serial).number(fs).number(start_ms).number(stop_ms);
    key.word(model_key.has_value());
    if (model_key)
        key.word(*model_key);
    return key.finish();
}

std::vector<project::SpliceInputPart> splice_input_parts(const project::SpliceProject& splice,
                                                         const project::Driver& driver) {
    std::vector<project::SpliceInputPart> parts;
    const auto add = [&](std::string part, const KeyHasher& key) {
        parts.push_back({.part = std::move(part), .fingerprint = key.finish()});
    };
    add("far_field_window",
        KeyHasher{}.number(splice.far_field_window_start_ms).number(splice.far_field_window_stop_ms));
    add("reflecting_surface", KeyHasher{}.optional(splice.far_field_boundary_mm));
    add("predicted_level", KeyHasher{}.number(splice.predicted_level_gain_db));
    add("time_offset", KeyHasher{}.number(splice.nearfield_time_offset_ms));
    add("transition_band", KeyHasher{}
                               .number(splice.transition_start_hz)
                               .number(splice.transition_stop_hz)
                               .word(splice.blend_range_unlocked));
    for (const project::NearFieldElement& element : splice.elements) {
        const std::string of = sformat("element {} ", element.id);
        // What the application reads of the capture is what the window lets through.
        add(of + "capture", KeyHasher{}
                                .word(element.working_capture.size())
                                .word(element.working_capture.hash())
                                .word(element.sample_rate));
        add(of + "microphone", KeyHasher{}.number(element.mic_distance_mm).number(element.apex_depth_mm));
        KeyHasher size;
        size.number(element.sd_cm2);
        if (const auto* slot = std::get_if<project::RectangleOpening>(&element.opening))
            size.word(1).number(slot->width_mm).number(slot->height_mm);
        add(of + "size", size);
        KeyHasher place;
        feed_position(place, element.position);
        add(of + "place", place);
        add(of + "gain", KeyHasher{}.number(element.level_gain_db).number(element.manual_sync_offset_ms));
    }

    add("measurement_rate", KeyHasher{}.word(driver.init_fs));
    for (const project::OffAxisMeasurement& measurement : driver.measurements) {
        const auto [horizontal, vertical] = measurement_direction(measurement);
        add(sformat("measurement {} {}", horizontal, vertical), KeyHasher{}.word(measurement.raw_spk_ir.hash()));
    }

    const auto written_alone = [](auto&& set) {
        project::SpliceProject alone;
        set(alone);
        return KeyHasher{}.word(written_key(alone));
    };
    add("enclosure_shape", written_alone([&](project::SpliceProject& alone) { alone.geometry = splice.geometry; }));
    add("baffle_edge", written_alone([&](project::SpliceProject& alone) { alone.baffle_edge = splice.baffle_edge; }));
    add("far_field_microphone",
        written_alone([&](project::SpliceProject& alone) { alone.far_field_ref = splice.far_field_ref; }));
    KeyHasher floor;
    KeyHasher stand;
    if (const auto& snapshot = splice.geometry_snapshot) {
        if (const project::Enclosure* found = snapshot->geometry.find_enclosure(snapshot->enclosure_id)) {
            floor.optional(found->floor_mm ? std::optional(std::max(*found->floor_mm, 0.0)) : std::nullopt);
            // The rest of the enclosure as the project places it; its name is read by nothing.
            project::Enclosure rest = *found;
            rest.name.clear();
            rest.shape = {};
            rest.baffle_edge = {};
            rest.floor_mm.reset();
            stand.word(written_key(rest));
        }
        // Where the microphone stands in the system's frame, which the whole geometry places: on axis and turned a
        // quarter each way, which with the enclosure's poses gives its place at any measurement's direction.
        for (const auto& [horizontal, vertical] : {std::pair{0.0, 0.0}, std::pair{90.0, 0.0}, std::pair{0.0, 90.0}}) {
            const auto at = driver_mic_position(snapshot->geometry, snapshot->enclosure_id, horizontal, vertical);
            stand.word(at.has_value());
            if (at)
                stand.number(at->x).number(at->y).number(at->z);
        }
    }
    add("floor", floor);
    add("enclosure_stand", stand);
    return parts;
}

project::SpliceInputsRead splice_inputs_read(const project::SpliceProject& splice, const project::Driver& driver) {
    project::SpliceInputsRead read;
    // The elements as written, with what the application reads of their captures, the samples their windows let
    // through, in place of the captures and the windows; their labels left out.
    project::SpliceProject elements;
    elements.elements = splice.elements;
    elements.spl_calibration = splice.spl_calibration;
    KeyHasher captures;
    for (project::NearFieldElement& element : elements.elements) {
        captures.word(element.working_capture.size()).word(element.working_capture.hash());
        element.raw_ir = {};
        element.working_capture = {};
        element.window_start_ms = 0.0;
        element.window_stop_ms = 0.0;
        element.label.clear();
    }
    read.elements = captures.word(written_key(elements)).finish();

    KeyHasher measurements;
    measurements.word(driver.init_fs).word(driver.measurements.size());
    for (const project::OffAxisMeasurement& measurement : driver.measurements) {
        const auto [horizontal, vertical] = measurement_direction(measurement);
        measurements.word(measurement.raw_spk_ir.hash()).number(horizontal).number(vertical);
    }
    read.measurements = measurements.finish();

    project::SpliceProject enclosure;
    enclosure.elements = {};
    enclosure.geometry = splice.geometry;
    enclosure.baffle_edge = splice.baffle_edge;
    enclosure.far_field_ref = splice.far_field_ref;
    KeyHasher placed;
    placed.word(written_key(enclosure)).word(splice_placement_key(splice));
    // The enclosure as the project places it, and the microphone at each measurement's direction.
    if (const auto& snapshot = splice.geometry_snapshot) {
        if (const project::Enclosure* found = snapshot->geometry.find_enclosure(snapshot->enclosure_id))
            placed.word(written_key(*found));
        for (const project::OffAxisMeasurement& measurement : driver.measurements) {
            const auto [horizontal, vertical] = measurement_direction(measurement);
            const auto microphone =
                driver_mic_position(snapshot->geometry, snapshot->enclosure_id, horizontal, vertical);
            placed.word(microphone.has_value());
            if (microphone)
                placed.number(microphone->x).number(microphone->y).number(microphone->z);
        }
    }
    read.enclosure = placed.finish();

    KeyHasher settings;
    settings.number(splice.far_field_window_start_ms).number(splice.far_field_window_stop_ms);
    settings.optional(splice.far_field_boundary_mm);
    settings.number(splice.predicted_level_gain_db).number(splice.nearfield_time_offset_ms);
    settings.number(splice.transition_start_hz).number(splice.transition_stop_hz).word(splice.blend_range_unlocked);
    read.settings = settings.finish();
    read.parts = splice_input_parts(splice, driver);
    return read;
}

} // namespace korvel::acoustics
