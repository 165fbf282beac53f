#include "acoustics/room/room_sources.h"

#include "acoustics/directivity/monopole.h"
#include "acoustics/geometry/enclosure_frame.h"
#include "acoustics/geometry/measurement_frame.h"
#include "acoustics/geometry/point_sources.h"
#include "acoustics/splice/application.h"
#include "acoustics/splice/coupling_matrices.h"
#include "acoustics/splice/near_field_coupling.h"
#include "acoustics/splice/splice_solves.h"
#include "base/numeric.h"
#include "base/overloaded.h"
#include "base/parallel.h"
#include "project/enclosures.h"
#include "project/limits.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvel::acoustics {
namespace {

using Complex = std::complex<double>;
using project::SourcePair;
using project::SourcePoint;

constexpr std::size_t grid_size = 416;
constexpr double grid_low_hz = 5.0;
constexpr double grid_span = 400.0; ///< The highest frequency over the lowest.
/// A calibrated flow of 1 is 20 µPa.
constexpr double pascals_per_unit = 2e-5;

SourcePair pair_of(Complex value) {
    if (!std::isfinite(value.real()) || !std::isfinite(value.imag()))
        return {0.0, 0.0};
    return {value.real(), value.imag()};
}

std::vector<SourcePair> pairs_of(std::span<const Complex> values, double scale = 1.0) {
    std::vector<SourcePair> pairs;
    pairs.reserve(values.size());
    for (const Complex value : values)
        pairs.push_back(pair_of(value * scale));
    return pairs;
}

SourcePoint point_of(const Vec3& p) {
    return {p.x, p.y, p.z};
}

/// e^(-jωt) for a delay in samples.
Complex delay_at(double freq_hz, double samples, double fs) {
    return std::polar(1.0, -2.0 * std::numbers::pi * freq_hz * samples / fs);
}

std::string kind_text(project::NearFieldElementKind kind) {
    switch (kind) {
    case project::NearFieldElementKind::Vent: return "vent";
    case project::NearFieldElementKind::PassiveRadiator: return "passive_radiator";
    case project::NearFieldElementKind::Driver: break;
    }
    return "driver";
}

std::string face_text(project::EnclosureFace face) {
    switch (face) {
    case project::EnclosureFace::Back: return "back";
    case project::EnclosureFace::Left: return "left";
    case project::EnclosureFace::Right: return "right";
    case project::EnclosureFace::Top: return "top";
    case project::EnclosureFace::Bottom: return "bottom";
    case project::EnclosureFace::Front: break;
    }
    return "front";
}

/// The radiator that gives an element its place, area and outline; one made from the element when it names none.
std::optional<project::Radiator> radiator_of(const project::NearFieldElement& element,
                                             std::span<const project::Radiator> radiators) {
    if (element.radiator_id) {
        const auto found = std::ranges::find(radiators, *element.radiator_id, &project::Radiator::id);
        if (found != radiators.end())
            return *found;
    }
    if (!element.position)
        return std::nullopt;
    return project::Radiator{.kind = element.kind,
                             .label = element.label,
                             .position = *element.position,
                             .sd_cm2 = element.sd_cm2,
                             .opening = element.opening};
}

/// Where an element radiates from in the system's frame, with the direction it faces and its outline.
std::optional<project::SourceElement> placed_element(const project::SpeakerGeometry& geometry,
                                                     const project::Enclosure& enclosure,
                                                     const project::Radiator& radiator) {
    const std::optional<SourceGeometry> source = radiator_source_geometry(enclosure.shape, radiator);
    if (!source)
        return std::nullopt;
    const Vec3 position_mm = enclosure_to_system_point(geometry, enclosure, source->point_mm);
    const Vec3 ahead_mm = enclosure_to_system_point(geometry, enclosure, source->point_mm + source->normal);
    project::SourceElement element{.kind = kind_text(radiator.kind),
                                   .label = radiator.label,
                                   .position = point_of(position_mm * 1e-3),
                                   .normal = point_of(ahead_mm - position_mm),
                                   .area = std::max(radiator.sd_cm2, 0.0) * 1e-4};
    if (const auto* on_face = std::get_if<project::OnFace>(&radiator.position)) {
        element.face = face_text(on_face->face);
        element.u = on_face->u_mm * 1e-3;
        element.v = on_face->v_mm * 1e-3;
    }
    if (source->half_sides_m)
        element.rectangle = SourcePair{2.0 * source->half_sides_m->first, 2.0 * source->half_sides_m->second};
    return element;
}

/// The capture an element radiates: separated from the other elements where that could be done.
const Samples& capture_of(const project::NearFieldElement& element, const std::optional<Samples>& separated) {
    if (separated && !separated->empty())
        return *separated;
    return element.working_capture.empty() ? element.raw_ir : element.working_capture;
}

std::vector<Complex> driver_chain(const project::Driver& driver, double alignment_samples, double fs,
                                  std::span<const double> grid_hz) {
    // As the sum on screen plays it: a driver without a FIR of its own plays its IIR filters alone, not the centred
    // impulse that stands in for its FIR.
    const std::vector<Complex> fir = driver.plays_fir() ? fir_frequency_response(driver.tot_fir_ir.span(), grid_hz, fs)
                                                        : std::vector<Complex>(grid_hz.size(), Complex(1.0));
    std::vector<Complex> chain = filter_chain_response(driver.active_iir_sections(), grid_hz, fs, fir);
    // As the engine delays the driver's responses: only a positive delay acts, up to the longest one allowed.
    const double delay_ms = driver.time_delay_ms > 0.0 ? std::min(driver.time_delay_ms, project::max_delay_ms) : 0.0;
    const double own_delay_samples = std::round(fs * delay_ms / 1000.0);
    const double gain = std::pow(10.0, driver.gain / 20.0) * (driver.has_inverted_polarity ? -1.0 : 1.0);
    for (std::size_t k = 0; k < chain.size(); ++k)
        chain[k] *= gain * delay_at(grid_hz[k], own_delay_samples + alignment_samples, fs);
    return chain;
}

/// The samples that line each driver up with the latest one, from their delay compensations.
std::vector<std::int64_t> alignment_delays(std::span<const project::Driver> drivers, double fs) {
    double reference_ms = 0.0;
    bool any = false;
    for (const project::Driver& driver : drivers) {
        if (driver.enabled && !driver.measurements.empty() && !std::isnan(driver.delay_compensation_ms)) {
            reference_ms = any ? std::max(reference_ms, driver.delay_compensation_ms) : driver.delay_compensation_ms;
            any = true;
        }
    }
    std::vector<std::int64_t> delays;
    for (const project::Driver& driver : drivers) {
        const double samples = (reference_ms - driver.delay_compensation_ms) / 1000.0 * fs;
        delays.push_back(std::isnan(samples) ? 0 : saturate_cast<std::int64_t>(std::round(samples)));
    }
    return delays;
}

using project::ResolvedSplice;

/// A driver's splice as its enclosure has it now: the cabinet's shape, and its elements where the driver's radiators
/// are; nothing when the driver's enclosure is not in the geometry.
std::optional<ResolvedSplice> resolved_splice(const project::Project& project, const project::Driver& driver) {
    if (!driver.nearfield_splice)
        return std::nullopt;
    ResolvedSplice resolved = project::resolved_splice(project, driver, *driver.nearfield_splice);
    if (!resolved.splice.geometry_snapshot)
        return std::nullopt;
    return resolved;
}

/// Solves the enclosures of the splices that were applied with boundary elements, so that their ways find them done.
void wait_for_splice_solves(const project::Project& project) {
    for (const project::Driver& driver : project.drivers()) {
        const auto& applied = driver.nearfield_splice;
        if (!applied || applied->applied_with_boundary_elements != true)
            continue;
        const std::optional<ResolvedSplice> resolved = resolved_splice(project, driver);
        if (!resolved || !resolved->splice.geometry)
            continue;
        const project::SpliceProject& splice = resolved->splice;
        std::ignore = wait_for_splice_solve(splice, *splice.geometry, splice_floor_mm(splice).has_value());
    }
}

/// The elements of an applied splice placed on the driver's enclosure, each with the flow that its capture reads.
std::vector<project::SourceElement> splice_elements(const project::SpeakerGeometry& geometry,
                                                    const project::Enclosure& enclosure, const ResolvedSplice& resolved,
                                                    std::span<const double> grid_hz) {
    const project::SpliceProject& splice = resolved.splice;
    const std::optional<SeparatedCaptures> separated = near_field_coupling(splice, splice.geometry);
    std::vector<project::SourceElement> elements;
    for (std::size_t e = 0; e < splice.elements.size(); ++e) {
        const project::NearFieldElement& element = splice.elements[e];
        const std::optional<Samples> none;
        const std::optional<Samples>& own = separated && e < separated->size() ? (*separated)[e] : none;
        const Samples& capture = capture_of(element, own);
        const std::optional<project::Radiator> radiator = radiator_of(element, resolved.radiators);
        if (capture.empty() || element.sample_rate == 0 || !radiator)
            continue;
        std::optional<project::SourceElement> placed = placed_element(geometry, enclosure, *radiator);
        if (!placed)
            continue;
        const double element_fs = static_cast<double>(element.sample_rate);
        std::vector<Complex> flow = fir_frequency_response(capture.span(), grid_hz, element_fs);
        const double scale = element_flow_scale(element);
        const double offset_samples = element.manual_sync_offset_ms / 1000.0 * element_fs;
        for (std::size_t k = 0; k < flow.size(); ++k)
            flow[k] *= scale * delay_at(grid_hz[k], offset_samples, element_fs);
        placed->flow = pairs_of(flow);
        placed->separated = own.has_value() && !own->empty();
        elements.push_back(std::move(*placed));
    }
    return elements;
}

/// The measurement where both orbits cross, with the response that the driver's filters act on.
const project::OffAxisMeasurement* on_axis_measurement(const project::Driver& driver) {
    const auto found = std::ranges::find_if(driver.measurements, [](const project::OffAxisMeasurement& measurement) {
        return project::in_horizontal_orbit(measurement) && project::in_vertical_orbit(measurement) &&
               !measurement.rebuilt_ir.empty();
    });
    return found == driver.measurements.end() ? nullptr : &*found;
}

/// A driver without near-field captures as one point source at its cones, whose strength gives its rebuilt on-axis
/// response (at the project's rate) at the point of its enclosure's listening circle on axis, where that response
/// stands, at the level and time that the rebuild keeps: those of the reference point at the measured distance.
/// Nothing without such a response or a radiator placed on the enclosure.
std::optional<project::SourceElement> monopole_element(const project::Project& project, const project::Driver& driver,
                                                       const project::Enclosure& enclosure, double fs,
                                                       std::span<const double> grid_hz) {
    const project::SpeakerGeometry& geometry = project.speaker_geometry;
    const project::OffAxisMeasurement* on_axis = on_axis_measurement(driver);
    const std::optional<Vec3> source_m = element_point_sources(geometry, driver.enclosure_id, driver.radiators);
    if (!on_axis || !source_m)
        return std::nullopt;
    const ReferenceFrame frame = enclosure_reference_frame(geometry, enclosure, Plane::Horizontal);
    const Vec3 listening_mm = frame.point_at(0.0) * 1e3;
    const Vec3 listening_m = enclosure_to_system_point(geometry, enclosure, listening_mm) * 1e-3;
    const Vec3 ahead_mm = enclosure_to_system_point(geometry, enclosure, listening_mm + frame.second_axis);
    const double distance_m = std::max(length(listening_m - *source_m), 1e-3);

    const std::vector<Complex> response = fir_frequency_response(on_axis->rebuilt_ir.span(), grid_hz, fs);
    std::vector<Complex> flow = monopole_strength_for_unit_pressure(grid_hz, {}, distance_m);
    // Heard on the circle, the rebuilt response is as loud and as early as at the measured distance.
    const double kept_level = frame.radius_m / frame.mic_distance_m;
    const double kept_advance_s = (frame.radius_m - frame.mic_distance_m) / sound_speed_m_s;
    for (std::size_t k = 0; k < flow.size(); ++k)
        flow[k] *= response[k] * std::polar(1.0 / kept_level, -2.0 * std::numbers::pi * grid_hz[k] * kept_advance_s);
    std::string label;
    double cones_cm2 = 0.0;
    for (const project::Radiator& radiator : driver.radiators) {
        if (radiator.kind != project::NearFieldElementKind::Driver)
            continue;
        cones_cm2 += std::max(radiator.sd_cm2, 0.0);
        if (label.empty())
            label = radiator.label;
    }
    return project::SourceElement{.kind = kind_text(project::NearFieldElementKind::Driver),
                                  .label = std::move(label),
                                  .position = point_of(*source_m),
                                  .normal = point_of(ahead_mm - listening_m * 1e3),
                                  .area = cones_cm2 * 1e-4,
                                  .flow = pairs_of(flow)};
}

std::vector<Complex> global_chain(const project::Project& project, const Samples& global_fir,
                                  std::span<const double> grid_hz, double fs) {
    std::span<const dsp::SecondOrderSection> sections;
    const bool auto_eq_tab = project.iir_filter_tab == project::auto_eq_tab;
    if (project.global_iir.enabled && (!auto_eq_tab || project.auto_eq.enabled))
        sections = auto_eq_tab ? std::span(project.auto_eq_sos) : std::span(project.global_iir_sos);
    std::vector<Complex> fir;
    if (project.has_global_corr_filter && !global_fir.empty())
        fir = fir_frequency_response(global_fir.span(), grid_hz, fs);
    return filter_chain_response(sections, grid_hz, fs, fir);
}

} // namespace

std::vector<double> room_source_grid() {
    std::vector<double> grid(grid_size);
    for (std::size_t i = 0; i < grid_size; ++i)
        grid[i] = grid_low_hz * std::pow(grid_span, static_cast<double>(i) / static_cast<double>(grid_size - 1));
    grid.back() = grid_low_hz * grid_span;
    return grid;
}

std::vector<Complex> fir_frequency_response(std::span<const double> ir, std::span<const double> freqs_hz, double fs) {
    std::vector<Complex> response(freqs_hz.size());
    const auto first = std::ranges::find_if(ir, [](double x) { return x != 0.0; });
    if (first == ir.end())
        return response;
    const auto last = std::find_if(ir.rbegin(), ir.rend(), [](double x) { return x != 0.0; }).base();
    const auto start = static_cast<std::size_t>(first - ir.begin());
    const auto end = static_cast<std::size_t>(last - ir.begin());
    for (std::size_t k = 0; k < freqs_hz.size(); ++k) {
        // A rotating phasor, renewed every so often so that its rounding does not build up over long filters.
        const Complex step = std::polar(1.0, -2.0 * std::numbers::pi * freqs_hz[k] / fs);
        Complex sum;
        Complex phasor;
        for (std::size_t n = start; n < end; ++n) {
            if ((n - start) % 1024 == 0)
                phasor = delay_at(freqs_hz[k], static_cast<double>(n), fs);
            sum += ir[n] * phasor;
            phasor *= step;
        }
        response[k] = sum;
    }
    return response;
}

std::vector<Complex> filter_chain_response(dsp::CascadeView sections, std::span<const double> freqs_hz, double fs,
                                           std::span<const Complex> fir_response) {
    std::vector<Complex> response;
    response.reserve(freqs_hz.size());
    for (std::size_t k = 0; k < freqs_hz.size(); ++k) {
        const Complex iir = dsp::cascade_response_at(sections, freqs_hz[k], fs);
        response.push_back(fir_response.empty() ? iir : iir * fir_response[k]);
    }
    return response;
}

project::SourceEnclosure source_enclosure(const project::SpeakerGeometry& geometry,
                                          const project::Enclosure& enclosure) {
    project::SourceEnclosure source{.id = enclosure.id, .name = enclosure.name};
    std::visit(Overloaded{
                   [&](const project::Sphere& sphere) {
                       const double diameter_m = 2e-3 * sphere.radius_mm;
                       source.size = {diameter_m, diameter_m, diameter_m};
                       source.sphere = true;
                   },
                   [&](const project::Parallelepiped& box) {
                       source.size = {box.width_mm * 1e-3, box.height_mm * 1e-3, box.depth_mm * 1e-3};
                   },
                   [&](const project::HexahedronParams& hexahedron) {
                       for (std::size_t axis = 0; axis < 3; ++axis) {
                           const auto [low, high] = std::ranges::minmax(
                               hexahedron.vertices_mm, {}, [&](const project::Triple& p) { return p[axis]; });
                           source.size[axis] = (high[axis] - low[axis]) * 1e-3;
                       }
                   },
               },
               enclosure.shape);
    const project::Enclosure* reference =
        geometry.system_reference ? geometry.find_enclosure(*geometry.system_reference) : nullptr;
    if (reference) {
        source.centre = point_of(enclosure_to_system_point(geometry, enclosure, {}) * 1e-3);
        if (reference->id != enclosure.id)
            source.yaw_deg = enclosure.placement.yaw_deg;
    }
    return source;
}

std::optional<project::SourceWay> build_room_source_way(const project::Project& project, std::size_t index,
                                                        std::span<const std::int64_t> alignment_samples, double fs,
                                                        std::span<const double> grid_hz) {
    if (index >= project.speakers.size())
        return std::nullopt;
    const project::Driver& driver = project.speakers[index];
    const project::Enclosure* enclosure =
        driver.enclosure_id ? project.speaker_geometry.find_enclosure(*driver.enclosure_id) : nullptr;
    if (!enclosure)
        return std::nullopt;
    project::SourceWay way{.uid = driver.uid,
                           .name = project::driver_display_name(project, index),
                           .enabled = driver.enabled,
                           .enclosure = enclosure->id};
    if (splice_is_active(driver)) {
        const std::optional<ResolvedSplice> resolved = resolved_splice(project, driver);
        if (!resolved)
            return std::nullopt;
        way.elements = splice_elements(project.speaker_geometry, *enclosure, *resolved, grid_hz);
        way.calibrated = resolved->splice.spl_calibration.has_value();
    } else if (std::optional<project::SourceElement> monopole =
                   monopole_element(project, driver, *enclosure, fs, grid_hz)) {
        way.elements.push_back(std::move(*monopole));
        way.calibrated = driver.spl_calibration && driver.spl_calibration->enabled;
    }
    if (way.elements.empty())
        return std::nullopt;
    const double alignment = index < alignment_samples.size() ? static_cast<double>(alignment_samples[index]) : 0.0;
    way.chain = pairs_of(driver_chain(driver, alignment, fs, grid_hz));
    return way;
}

std::optional<project::RoomSources> build_room_sources(const project::Project& project, const Samples& global_fir) {
    if (project.is_room_calibration() || project.fs_idx > project::max_fs_idx)
        return std::nullopt;
    const double fs = project.sample_rate();
    const std::vector<double> grid = room_source_grid();
    const std::span<const project::Driver> drivers = project.drivers();
    const std::vector<std::int64_t> delays = alignment_delays(drivers, fs);
    wait_for_splice_solves(project);

    std::vector<std::optional<project::SourceWay>> built(drivers.size());
    parallel_for(drivers.size(),
                 [&](std::size_t i) { built[i] = build_room_source_way(project, i, delays, fs, grid); });
    project::RoomSources sources{.frequencies = grid};
    for (std::optional<project::SourceWay>& way : built)
        if (way)
            sources.ways.push_back(std::move(*way));
    if (sources.ways.empty())
        return std::nullopt;

    sources.calibrated = std::ranges::all_of(sources.ways, &project::SourceWay::calibrated);
    if (sources.calibrated) {
        for (project::SourceWay& way : sources.ways)
            for (project::SourceElement& element : way.elements)
                for (SourcePair& value : element.flow)
                    value = {value[0] * pascals_per_unit, value[1] * pascals_per_unit};
    }
    sources.global = pairs_of(global_chain(project, global_fir, grid, fs));
    for (const project::Enclosure& enclosure : project.speaker_geometry.enclosures)
        sources.enclosures.push_back(source_enclosure(project.speaker_geometry, enclosure));
    return sources;
}

} // namespace korvel::acoustics
