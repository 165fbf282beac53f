#include "agent/curves/directivity.h"

#include "acoustics/geometry/point_sources.h"

#include "agent/curves/curve_words.h"
#include "agent/curves/measured_angles.h"
#include "agent/tools/driver_lookup.h"
#include "dsp/signal/curve.h"
#include "engine/directivity/revised_power.h"
#include "engine/engine.h"
#include "engine/global_filters.h"
#include "engine/response/curve_chain.h"
#include "project/settings/settings.h"

#include <algorithm>
#include <utility>

namespace korvel::agent {
namespace {

using enum DirectivityCurve;

/// A curve's name and what it needs, where {0}, {1} and {2} are the needs of LW, ER and SP.
struct CurveWords {
    std::string_view name;
    std::string_view needs;
};

/// In the order of `DirectivityCurve`.
constexpr CurveWords curve_words[] = {
    {"Early Reflections, floor bounce", "measurements at −20°, −30°, −40° vertical"},
    {"Early Reflections, ceiling bounce", "measurements at 40°, 50°, 60° vertical"},
    {"Early Reflections, front wall", "measurements at 0°, ±10°, ±20°, ±30° horizontal"},
    {"Early Reflections, side walls", "measurements at ±40° to ±80° horizontal"},
    {"Early Reflections, rear wall", "measurements at ±90°, 180° horizontal"},
    {"Listening Window", "measurements within ±30° horizontal and ±10° vertical"},
    {"Early Reflections",
     "at least 3 of the 5 first-reflection bounces: floor (−20°, −30°, −40° vertical), ceiling (40°, 50°, 60° vertical), front wall (0° to ±30° horizontal), side walls (±40° to ±80° horizontal), rear wall (±90°, 180° horizontal)"},
    {"Sound Power", "measurements on the horizontal and/or vertical orbit"},
    {"Predicted In-Room Response", "{0}; {1}; and {2}"},
    {"Directivity Index (LW − SP)", "{0}, and {2}"},
    {"Early Reflections DI (LW − ER)", "{0}, and {1}"},
    {"Predicted In-Room Response, revised (PIR-R: 0.1 LW + 0.9 SP, the CTA-2034 room study's steady state)",
     "{0}, and {2}"},
    {"Early In-Room Response, revised (PIR-R early: 0.4 LW + 0.4 ER + 0.2 SP, the CTA-2034 room study's early sound)",
     "{0}; {1}; and {2}"},
    {"Sound Power, revised (SP-R: rebuilt way by way over the sphere, the CTA-2034 room study)",
     "{2}, and every way's geometry (its enclosure and where its drivers sit, in IR Management)"},
};

const CurveWords& words_of(DirectivityCurve curve) {
    return curve_words[std::to_underlying(curve)];
}

std::string requirement(DirectivityCurve curve) {
    return fill_pattern(words_of(curve).needs, {words_of(ListeningWindow).needs, words_of(EarlyReflections).needs,
                                                words_of(SoundPower).needs});
}

bool is_index(DirectivityCurve curve) {
    return curve == DirectivityIndex || curve == EarlyReflectionsDi;
}

/// Linear magnitudes, but dB for an index. The revised curves take the revised sound power when there is one.
std::optional<dsp::Curve> cta_curve(const DirectivitySubject& subject, DirectivityCurve curve) {
    const engine::SourceCurves source = subject.curves;
    const std::optional<dsp::CurveView> revised =
        subject.revised_power.empty() ? std::nullopt : std::optional<dsp::CurveView>(subject.revised_power);
    switch (curve) {
    case ListeningWindow: return engine::listening_window(source);
    case EarlyReflections: return engine::early_reflections(source);
    case SoundPower: return engine::sound_power(source);
    case DirectivityIndex: return engine::directivity_index(source);
    case EarlyReflectionsDi: return engine::early_reflections_di(source);
    case PredictedInRoom: return engine::weighted_in_room_response(source, engine::pir_weights);
    // Without the revised sound power, that of the orbits stands in.
    case PredictedInRoomRevised: return engine::weighted_in_room_response(source, engine::pir_revised_weights, revised);
    case EarlyInRoomRevised:
        return engine::weighted_in_room_response(source, engine::early_pir_revised_weights, revised);
    case SoundPowerRevised: return revised ? std::optional<dsp::Curve>(subject.revised_power) : std::nullopt;
    default: return engine::early_reflection_bounces(source).at(std::to_underlying(curve));
    }
}

/// A driver's own revised sound power: one way, so its place does not matter once it has one.
dsp::Curve driver_revised_power(const project::Project& project, const DirectivitySubject& subject, std::size_t index) {
    const project::Driver& driver = project.speakers.at(index);
    if (subject.curves.empty() ||
        !acoustics::element_point_sources(project.speaker_geometry, driver.enclosure_id, driver.radiators))
        return {};
    const std::optional<dsp::Curve> power = engine::driver_sound_power_revised(subject.curves);
    return power ? engine::smooth_response_curve(*power, {}, subject.curves.front().magnitude_curve) : dsp::Curve();
}

Result<DirectivitySubject> driver_subject(const project::Project& project, std::size_t index) {
    const project::Driver& driver = project.speakers.at(index);
    DirectivitySubject subject{driver_label(project, index) + ", with its filters", measured_directions(driver), {}};
    if (subject.directions.empty())
        return fail("{} has no measurement.", driver_label(project, index));
    // Curves are averaged point by point, but responses of different lengths are drawn at different frequencies.
    dsp::CurveView grid;
    for (const project::OffAxisMeasurement& measurement : driver.measurements) {
        const dsp::CurveView magnitude = measurement.filtered_magnitude;
        if (magnitude.empty())
            continue;
        if (grid.empty())
            grid = magnitude;
        subject.curves.push_back(
            {engine::angles_of(measurement),
             dsp::make_curve(dsp::curve_frequencies(grid), engine::magnitudes_on_grid(magnitude, grid))});
    }
    return subject;
}

Result<DirectivitySubject> loudspeaker_subject(const CurveToolsSlice& slice) {
    const project::Project& project = slice.project;
    std::optional<engine::VirtualDriver> curves = engine::build_virtual_driver(
        project.drivers(), engine::copy_global_filters_for_worker(project, slice.engine.totals()),
        {static_cast<double>(project.sample_rate()), slice.settings.fft_len(),
         engine::smoothing_octaves(project.smooth_idx)});
    if (!curves)
        return fail("No enabled driver has a measurement.");
    DirectivitySubject subject{"Loudspeaker (all drivers summed, with all the filters)", {}, std::move(*curves)};
    for (const engine::AngleCurve& curve : subject.curves)
        subject.directions.push_back(curve.angles);
    return subject;
}

std::string notes_on(const DirectivitySubject& subject, DirectivityCurve curve) {
    std::string notes;
    if (curve != EarlyReflections && curve != SoundPower &&
        std::ranges::count_if(subject.curves, engine::in_listening_window, &engine::AngleCurve::angles) < 2)
        notes += "\nNote: only one measurement lies in the listening window: it stands for the whole window.\n";
    if (!subject.has_vertical())
        notes += "\nNote: no vertical measurement: the vertical orbit is taken as the horizontal one.\n";
    return notes;
}

} // namespace

bool DirectivitySubject::has_vertical() const {
    return std::ranges::any_of(directions,
                               [](engine::AnglePair angles) { return angles.horizontal == 0 && angles.vertical != 0; });
}

Result<DirectivitySubject> directivity_subject(const CurveToolsSlice& slice, std::optional<std::size_t> driver,
                                               bool with_revised_power) {
    Result<DirectivitySubject> subject = driver ? driver_subject(slice.project, *driver) : loudspeaker_subject(slice);
    if (!subject || !with_revised_power || subject->curves.empty())
        return subject;
    if (driver)
        subject->revised_power = driver_revised_power(slice.project, *subject, *driver);
    else
        subject->revised_power = engine::filtered_sound_power_revised(
            slice.project, engine::copy_global_filters_for_worker(slice.project, slice.engine.totals()),
            subject->curves.front().magnitude_curve);
    return subject;
}

dsp::Curve compute_directivity_curve(const DirectivitySubject& subject, DirectivityCurve curve) {
    dsp::Curve points = cta_curve(subject, curve).value_or(dsp::Curve());
    return is_index(curve) ? points : levels_db(points);
}

Reply directivity_answer(const CurveToolsSlice& slice, const CurveRequest& request, DirectivityCurve curve) {
    const bool revised = curve == PredictedInRoomRevised || curve == EarlyInRoomRevised || curve == SoundPowerRevised;
    const Result<DirectivitySubject> subject = directivity_subject(slice, request.driver, revised);
    if (!subject)
        return fail(subject.error());
    const dsp::Curve curve_db = compute_directivity_curve(*subject, curve);
    if (curve_db.empty())
        return fail("The {} cannot be computed: it needs {}. Measured: {}.", words_of(curve).name, requirement(curve),
                    describe_measured_angles(subject->directions));
    const std::string description =
        is_index(curve) ? "In dB (CTA-2034-A, clamped to 0–25 dB)"
                        : sformat("Magnitude in {}, power average (CTA-2034-A)", total_level_note(slice.project));
    return render_db_table(sformat("{}: {}", subject->label, words_of(curve).name), description, curve_db,
                           request.band) +
           notes_on(*subject, curve);
}

} // namespace korvel::agent
