#include "acoustics/splice/matching.h"
#include "agent/measurements/splice_tools.h"
#include "agent/tools/driver_lookup.h"
#include "app/splice/first_reflection_finding.h"
#include "app/splice/splice_application.h"
#include "app/splice/splice_settling.h"
#include "app/splice/splice_state.h"
#include "app/splice/splice_windows.h"
#include "base/overloaded.h"
#include "project/enclosures.h"

#include <algorithm>
#include <cmath>

namespace korvel::agent {
namespace {

using project::NearFieldElement;
using project::SpliceProject;

constexpr std::string_view kind_names[] = {"cone", "vent", "passive radiator"};
constexpr std::string_view face_names[] = {"front", "back", "left", "right", "top", "bottom"};

std::string capture_text(const NearFieldElement& element) {
    if (element.raw_ir.empty())
        return "not captured";
    return sformat("{} at {} Hz, window {:.2} to {:.2} ms", element.sweep_level_db ? "captured" : "imported",
                   element.sample_rate, element.window_start_ms, element.window_stop_ms);
}

std::string position_text(const std::optional<project::ElementPosition>& position) {
    if (!position)
        return "no position";
    return std::visit(Overloaded{
                          [](const project::OnSphere& sphere) {
                              return sformat("on the sphere, {:.0}° off axis, {:.0}° around it", sphere.theta_deg,
                                             sphere.phi_deg);
                          },
                          [](const project::OnFace& face) {
                              return sformat("{} face, u {:.0} mm, v {:.0} mm",
                                             face_names[static_cast<std::size_t>(face.face)], face.u_mm, face.v_mm);
                          },
                      },
                      *position);
}

std::string element_line(const NearFieldElement& element) {
    return sformat("- element {} \"{}\" ({}): {}; mic {:.0} mm{}; Sd {:.0} cm²; {}{}; gain {:+.1} dB, sync {:+.3} ms\n",
                   element.id, element.label, kind_names[static_cast<std::size_t>(element.kind)], capture_text(element),
                   element.mic_distance_mm,
                   element.apex_depth_mm > 0.0 ? sformat(", cap {:.0} mm deep", element.apex_depth_mm) : "",
                   element.sd_cm2, position_text(element.position),
                   element.radiator_id ? sformat(" (radiator {})", *element.radiator_id) : "", element.level_gain_db,
                   element.manual_sync_offset_ms);
}

std::string window_note(const SpliceProject& splice, dsp::SignalView far, std::size_t rate) {
    if (far.empty() || rate == 0)
        return "";
    std::size_t peak = 0;
    for (std::size_t i = 1; i < far.size(); ++i)
        if (std::abs(far[i]) > std::abs(far[peak]))
            peak = i;
    const double peak_ms = static_cast<double>(peak) * 1000.0 / static_cast<double>(rate);
    const double rest_ms = splice.far_field_window_stop_ms - std::max(splice.far_field_window_start_ms, peak_ms);
    if (rest_ms > 0.0 && rest_ms < 3.0)
        return sformat("; the window stops {:.1} ms after the direct sound, under 3 ms: good to about 2 dB", rest_ms);
    return "";
}

/// What the level and the offset follow, as settling the splice found them.
std::string matching_lines(const project::Driver& driver, const SpliceProject& splice,
                           const app::SpliceSettling& settling) {
    if (driver.measurements.empty())
        return {};
    const project::OffAxisMeasurement& far = driver.measurements.front();
    std::string out;
    const auto band = acoustics::low_frequency_level_band(splice, app::SettlingDriver::of(driver).sweep_start_hz);
    if (settling.low_level_db && band)
        sformat_to(out,
                   "Low-frequency level: {:+.1} dB (the prediction and the far-field measurement through the same "
                   "window, {:.0} to {:.0} Hz){}.\n",
                   *settling.low_level_db, band->first, band->second,
                   window_note(splice, far.raw_spk_ir.span(), driver.init_fs));
    if (settling.matched_offset_ms)
        sformat_to(out,
                   "Matched time offset: {:+.3} ms (the prediction placed where it best matches what the far-field "
                   "window keeps of the measurement, then turned so that their phases cross in the middle of the "
                   "transition band; the reference point's time of flight to the microphone, plus what lies between "
                   "the two sets of captures' time references).\n",
                   *settling.matched_offset_ms);
    return out;
}

std::string reflection_line(const project::Project& project, std::size_t index, const SpliceProject& splice) {
    const auto finding = app::find_first_reflection(project, index);
    if (!finding)
        return "";
    if (!finding->found)
        return "First reflection: none found in the far-field captures.\n";
    const double at_ms = finding->reflection_ms();
    const double margin_ms = app::reflection_kept_ms(*finding, splice.far_field_window_stop_ms);
    const std::string note =
        !finding->confident
            ? std::string(" - unsure, a hint only: a woofer's ringing above 1 kHz can hide an earlier one")
        : margin_ms > 0.05 ? sformat("; the window keeps {:.2} ms of it: Stop at {:.2} ms or less leaves it out",
                                     margin_ms, at_ms - 0.5)
                           : sformat("; the window leaves it out (Stop at {:.2} ms at most)", at_ms - 0.5);
    using Source = app::FirstReflectionFinding::Source;
    const std::string where =
        finding->source == Source::NearestSurface ? std::string("from the distance to the nearest reflecting surface")
        : finding->source == Source::OtherDriver
            ? sformat("found in the captures of {}, measured from the same place, carried to this driver",
                      finding->other_driver)
            : std::string("found in this driver's captures above 1 kHz");
    const std::string corroborated = !finding->corroboration ? std::string()
                                     : finding->corroboration->driver
                                         ? sformat(", and in the captures of {} too", *finding->corroboration->driver)
                                         : std::string(", and in this driver's captures too");
    const auto probability = finding->shown_probability();
    return sformat("First reflection: {:.2} ms after the direct sound{}, {}{}{}.\n", finding->delay_ms,
                   probability ? sformat(", {:.0} % sure", *probability * 100.0) : "", where, corroborated, note);
}

/// The state line: what the measurements hold of the splice, told by `line` with the verdict of the apply's rule, and
/// whether an application asked of the assistant now would be taken: never the advice to apply where the tool itself
/// refuses the call (`refused`) or the rule refuses the application, whose refusal it gives instead.
std::string state_lines(const app::SpliceStateLine& line, const std::optional<std::string>& refused,
                        const PhraseStatus& applicable) {
    std::string out;
    switch (line.as) {
    case app::SplicedAs::Kept: out = sformat("State: applied, kept as spliced. {}\n", line.text.en); break;
    case app::SplicedAs::Stale:
        out = sformat("State: applied, no longer matching. {}{}\n", line.text.en,
                      refused ? "" : " (With the assistant: action \"apply\".)");
        break;
    case app::SplicedAs::Applied:
        out = "State: applied to every measurement (new polar measurements are spliced automatically).\n";
        break;
    case app::SplicedAs::Raw:
        // Told by what the measurements hold: a recipe applied once that spliced nothing, or whose responses were
        // emptied since, is not applied.
        out = "State: not applied.\n";
        if (!applicable)
            sformat_to(out, "It cannot be applied as it stands. {}\n", applicable.error().en);
        else if (!refused)
            out += "It can be applied as it stands (action \"apply\").\n";
        break;
    }
    if (refused)
        sformat_to(out, "The assistant cannot change or apply it now: {}\n", *refused);
    return out;
}

} // namespace

std::string describe_nearfield_splice(const project::Project& project, const app::SpliceWindows& windows,
                                      std::size_t index) {
    const project::Driver& driver = project.speakers.at(index);
    const std::string label = driver_label(project, index);
    if (!driver.nearfield_splice)
        return sformat("{} has no near-field splice. Start one with set_nearfield_splice (add elements, import their "
                       "near-field captures from files), or in Korvel (IR Management window > Near-field splicing).",
                       label);
    // Described as the wizard shows it: on the enclosure as it is now, and settled.
    SpliceProject splice = project::resolved_splice(project, driver, *driver.nearfield_splice).splice;
    app::SpliceCache cache;
    const app::SpliceSettling settling = app::settle_splice(splice, driver, cache);
    std::string out = sformat("## {} — near-field splice\n\n", label);
    // Whether it can be applied is asked of what refuses an application: the tool, and the apply's own rule on the
    // copy that an application would take.
    const PhraseStatus applicable = app::splice_applicable_now(project, index, cache, app::SpliceEditor::Assistant);
    out += state_lines(app::splice_state_line(app::splice_applied_state(splice, driver), applicable),
                       splice_change_refused(project, windows, index), applicable);
    const auto spliced =
        std::ranges::count_if(driver.measurements, [](const auto& m) { return !m.spliced_ir.empty(); });
    const auto captured =
        std::ranges::count_if(driver.measurements, [](const auto& m) { return !m.raw_spk_ir.empty(); });
    sformat_to(out, "Measurements spliced: {} of {}.\n", spliced, captured);

    out += "\nElements:\n";
    if (splice.elements.empty())
        out += "- none\n";
    for (const NearFieldElement& element : splice.elements)
        out += element_line(element);

    sformat_to(out, "\nLevel matching band: {:.0} to {:.0} Hz.\n", splice.level_match_low_hz,
               splice.level_match_high_hz);
    sformat_to(out, "Far-field window: {:.2} to {:.2} ms{}.\n", splice.far_field_window_start_ms,
               splice.far_field_window_stop_ms,
               splice.far_field_boundary_mm
                   ? sformat(", nearest reflecting surface {:.0} mm from the microphone", *splice.far_field_boundary_mm)
                   : "");
    out += reflection_line(project, index, splice);
    sformat_to(out, "Predicted response: gain {:+.1} dB{}, time offset {:+.3} ms{}.\n", splice.predicted_level_gain_db,
               splice.level_chosen_by_hand ? "" : " (not set by hand: it follows the low-frequency level)",
               splice.nearfield_time_offset_ms,
               splice.offset_chosen_by_hand ? "" : " (not set by hand: it follows the matched offset)");
    out += matching_lines(driver, splice, settling);
    sformat_to(out, "Transition band: {:.0} to {:.0} Hz{}.\n", splice.transition_start_hz, splice.transition_stop_hz,
               splice.blend_range_unlocked ? " (outside the valid range allowed)" : "");
    if (driver.init_fs != 0) {
        const auto other = std::ranges::find_if(splice.elements, [&](const NearFieldElement& element) {
            return !element.raw_ir.empty() && element.sample_rate != 0 && element.sample_rate != driver.init_fs;
        });
        if (other != splice.elements.end())
            sformat_to(out,
                       "Problem: an element is at {} Hz, the far-field measurements at {} Hz: the splice cannot be "
                       "applied.\n",
                       other->sample_rate, driver.init_fs);
    }
    out += "\nPositions, Sd and openings are the driver's radiators: set_driver_geometry changes them.";
    return out;
}

} // namespace korvel::agent
