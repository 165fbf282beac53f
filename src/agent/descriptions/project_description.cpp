#include "agent/descriptions/project_description.h"

#include "agent/descriptions/filter_words.h"
#include "agent/tools/driver_lookup.h"
#include "engine/engine.h"
#include "project/iir_q_platform.h"
#include "project/project.h"

#include <algorithm>
#include <set>

namespace korvel::agent {
namespace {

using project::CrossoverSide;
using project::Driver;
using project::Project;

// Pieces that both descriptions use

std::string own_taps_note(std::size_t own_taps, std::size_t fir_taps, std::string_view setter) {
    if (own_taps == 0)
        return {};
    if (own_taps < fir_taps)
        return sformat(", {} taps of the FIR's {} ({})", own_taps, fir_taps, setter);
    return sformat(", its own {} taps capped at the FIR's {} ({})", own_taps, fir_taps, setter);
}

std::string magnitude_taps_note(const dsp::COR& cor, std::size_t fir_taps) {
    return own_taps_note(cor.mag_n_taps, fir_taps, "set_correction magnitude_taps");
}

std::string phase_taps_note(const dsp::COR& cor, std::size_t fir_taps) {
    return own_taps_note(cor.phase_n_taps, fir_taps, "set_correction phase_taps");
}

std::string crossover_text(const dsp::CrossoverSettings& crossover, std::size_t fir_taps) {
    return describe_crossover(crossover) + own_taps_note(crossover.n_taps, fir_taps, "set_crossover taps");
}

std::string_view polarity_word(const Driver& driver) {
    return driver.has_inverted_polarity ? "inverted" : "normal";
}

double length_ms(const Project& project, std::size_t taps) {
    return static_cast<double>(taps) / project.sample_rate() * 1000.0;
}

std::size_t enabled_count(std::span<const dsp::IIRFilter> filters) {
    return static_cast<std::size_t>(std::ranges::count(filters, true, &dsp::IIRFilter::enabled));
}

// The project

bool fir_is_on_input(const Project& project) {
    return project.amplifier() && project.amplifier()->fir_position == project::FirPosition::Input;
}

std::string mode_lines(const Project& project) {
    if (const project::HypexFusionAmp* amplifier = project.amplifier())
        return sformat("- Mode: Hypex FusionAmp ({}, FIR {})\n", project::device_model_name(amplifier->model),
                       fir_is_on_input(project) ? "on the input" : "on the outputs");
    if (!project.is_room_calibration())
        return "- Mode: Loudspeaker Design\n";
    const std::string text =
        sformat("- Mode: Room Calibration\n- Positions averaged: {}\n", room_average_words(project.room_average));
    if (project.room_average == project::RoomAverage::Aligned)
        return text;
    return text + sformat("- Phase the positions share: {}\n",
                          project.room_shared_phase
                              ? "kept where they agree (usually the bass), minimum phase elsewhere"
                              : "not kept (minimum phase)");
}

std::string peq_q_line(const Project& project) {
    constexpr std::string_view stays = "the Q listed here and set with set_iir stays the Audio EQ Cookbook's";
    if (project.amplifier())
        return sformat(
            "- PEQ Q: Hypex Filter Design, locked in Hypex FusionAmp mode - the IIR windows show the PEQs' Q "
            "as HFD reads it; {}\n",
            stays);
    if (project.iir_q_platform == project::IirQPlatform::Cookbook)
        return "- PEQ Q: the Audio EQ Cookbook's (Korvel's)\n";
    return sformat("- PEQ Q: {} - the IIR windows and the FQG export show the PEQs' Q as it reads it; {}\n",
                   project::iir_q_platform_label(project.iir_q_platform).en, stays);
}

std::string fir_length_line(const Project& project) {
    if (project.use_indiv_taps)
        return "- FIR length: set per driver (get_driver; set_project fir_taps with the driver)\n";
    return sformat("- FIR length: {} taps ({:.1} ms), export padding {} taps (set_project fir_taps, export_padding)\n",
                   project.n_taps, length_ms(project, project.n_taps), project.pad_taps);
}

std::string iir_summary_line(const Driver& driver) {
    const std::size_t count = enabled_count(driver.selected_iir_filters());
    if (count == 0 || !driver.iir_filters.enabled || (driver.uses_auto_eq() && !driver.auto_eq.enabled))
        return {};
    return driver.uses_auto_eq() ? sformat("   - IIR filters: Auto EQ, {} filter(s)\n", count)
                                 : sformat("   - IIR filters: {} manual filter(s)\n", count);
}

std::string driver_summary(const Project& project, std::size_t index) {
    const Driver& driver = project.drivers()[index];
    const std::size_t taps = app::fir_taps(project, {index});
    std::string text =
        sformat("{}. **{}**{}\n", index + 1, driver_label(project, index), driver.enabled ? "" : " (off)");
    for (const CrossoverSide side : {CrossoverSide::Hp, CrossoverSide::Lp}) {
        if (driver.has_crossover(side))
            sformat_to(text, "   - FIR {}: {}\n", side_name(side), crossover_text(driver.crossover(side), taps));
    }
    if (driver.has_corr_filter)
        sformat_to(text, "   - FIR correction: magnitude {}{}, phase {}{}\n", on_off(driver.cor.mag_enabled),
                   magnitude_taps_note(driver.cor, taps), on_off(driver.cor.phase_enabled),
                   phase_taps_note(driver.cor, taps));
    text += iir_summary_line(driver);
    return text + sformat("   - Gain {:+.1} dB, delay {:.3} ms, polarity {}, {} measurement(s)\n", driver.gain,
                          driver.time_delay_ms, polarity_word(driver), measurement_count(driver));
}

std::string global_correction_text(const Project& project) {
    if (!project.has_global_corr_filter)
        return "off";
    const std::size_t taps = project.global_fir_n_taps;
    std::string text =
        sformat("on, {} taps (set_project {})", taps, fir_is_on_input(project) ? "fir_taps" : "global_fir_taps");
    if (const std::string note = magnitude_taps_note(project.global_cor, taps); !note.empty())
        text += "; magnitude" + note;
    if (const std::string note = phase_taps_note(project.global_cor, taps); !note.empty())
        text += "; phase" + note;
    return text;
}

std::string filter_count_text(bool on, std::size_t count) {
    return on && count > 0 ? sformat("{} filter(s)", count) : "off";
}

// One driver

std::string magnitude_line(const dsp::COR& cor, std::size_t taps) {
    if (!cor.mag_enabled)
        return "- Magnitude: off\n";
    return sformat("- Magnitude: on, {:.0}–{:.0} Hz, strength {:.0}%, gain {:+.1} dB, max attenuation {:.0} dB, "
                   "Kaiser β {:.1}, {}{}\n",
                   cor.f_min, cor.f_max, cor.strength * 100.0, cor.gain, cor.db_range, cor.kaiser_beta,
                   causality_label(cor.causality), magnitude_taps_note(cor, taps));
}

std::string phase_line(const dsp::COR& cor, std::size_t taps) {
    if (!cor.phase_enabled)
        return "- Phase: off\n";
    return sformat("- Phase: on, {:.0}–{:.0} Hz, amount {:.0}%, offset {:.1}°, Kaiser β {:.1}, guard tolerance {:.1} "
                   "dB{}\n",
                   cor.phase_f_min, cor.phase_f_max, cor.phase_amount * 100.0, cor.phase_offset_deg,
                   cor.phase_kaiser_beta, cor.phase_mag_threshold_db, phase_taps_note(cor, taps));
}

std::string phase_guard_line(const dsp::CorrectionStages* design) {
    if (!design || !design->phase.status)
        return {};
    if (const auto* failure = std::get_if<dsp::PhaseCorrectionSuppressed>(&*design->phase.status))
        return sformat("- Phase guard: not applied: {}\n", describe_phase_failure(*failure));
    const auto& applied = std::get<dsp::PhaseCorrectionApplied>(*design->phase.status);
    return sformat("- Phase guard: applied, {:.0}–{:.0} Hz{}\n", applied.f_low, applied.f_high,
                   applied.raised_low_edge
                       ? " (the guard raised the start frequency to keep the magnitude change within tolerance)"
                       : "");
}

std::string calculation_order_line(const dsp::COR& cor) {
    std::vector<std::string_view> names;
    for (const dsp::Stage stage : cor.effective_calculation_order())
        names.push_back(stage == dsp::Stage::Iir ? "IIR" : stage == dsp::Stage::Magnitude ? "Magnitude" : "Phase");
    return sformat("- Calculation order (each from the response through those before it): {}\n", join(names, " › "));
}

std::string correction_section(const Project& project, const engine::Engine& engine, std::size_t index,
                               std::size_t taps) {
    const Driver& driver = project.drivers()[index];
    const std::string heading = "\n## FIR correction\n";
    if (!driver.has_corr_filter)
        return heading + "- Off\n";
    return heading + magnitude_line(driver.cor, taps) + phase_line(driver.cor, taps) +
           phase_guard_line(app::phase_correction_design(project, engine, {index}).get()) +
           calculation_order_line(driver.cor);
}

std::string numbered_filters(std::span<const dsp::IIRFilter> filters) {
    std::string text;
    for (std::size_t i = 0; i < filters.size(); ++i)
        sformat_to(text, "{}. {}\n", i + 1, describe_iir_filter(filters[i]));
    return text;
}

std::string manual_filters_section(const Driver& driver) {
    const dsp::IIRFilters& manual = driver.iir_filters;
    const std::string_view state = driver.uses_auto_eq() ? "not applied: the Auto EQ is"
                                   : manual.enabled      ? "applied"
                                                         : "not applied";
    return sformat("\n## Manual IIR filters ({}, {})\n{}", on_off(manual.enabled), state,
                   manual.filters.empty() ? "- None\n" : numbered_filters(manual.filters));
}

std::string auto_eq_section(const Driver& driver) {
    if (driver.auto_eq.filters.empty() && !driver.uses_auto_eq())
        return {};
    const std::string_view state = !driver.uses_auto_eq()       ? "not applied: the manual IIR filters are"
                                   : driver.iir_filters.enabled ? "applied"
                                                                : "not applied: the driver's IIR switch is off";
    return sformat("\n## Auto EQ ({}, {})\n{}", on_off(driver.auto_eq.enabled), state,
                   numbered_filters(driver.auto_eq.filters));
}

std::string measurements_section(const Driver& driver) {
    std::string text = sformat("\n## Measurements\n- {}\n", describe_measurements(driver));
    if (const project::OffAxisMeasurement* selected = driver.selected())
        sformat_to(text, "- Shown and used for the filters: {}° horizontal, {}° vertical\n", selected->horizontal_angle,
                   selected->vertical_angle);
    return text + sformat("- IR window: {}, {:.2}–{:.2} ms\n", on_off(driver.ir_window_enabled), driver.window_start_ms,
                          driver.window_stop_ms);
}

std::string describe_plane_angles(const std::set<std::int32_t>& angles) {
    if (angles.empty())
        return "none";
    if (angles.size() == 1)
        return sformat("{}° only", *angles.begin());
    return sformat("{} angles from {}° to {}°", angles.size(), *angles.begin(), *angles.rbegin());
}

} // namespace

std::size_t measurement_count(const Driver& driver) {
    return static_cast<std::size_t>(std::ranges::count_if(
        driver.measurements, [](const project::OffAxisMeasurement& each) { return !each.raw_spk_ir.empty(); }));
}

std::string describe_measurements(const Driver& driver) {
    std::set<std::int32_t> horizontal;
    std::set<std::int32_t> vertical;
    for (const project::OffAxisMeasurement& measurement : driver.measurements) {
        if (measurement.raw_spk_ir.empty())
            continue;
        if (measurement.vertical_angle == 0)
            horizontal.insert(measurement.horizontal_angle);
        if (measurement.horizontal_angle == 0)
            vertical.insert(measurement.vertical_angle);
    }
    return sformat("{} measurement(s), on axis: {}; horizontal plane: {}; vertical plane: {}",
                   measurement_count(driver), yes_no(horizontal.contains(0)), describe_plane_angles(horizontal),
                   describe_plane_angles(vertical));
}

std::string describe_project_file(const std::optional<std::filesystem::path>& file) {
    return file.value_or("not saved yet");
}

std::string describe_project(const DescribedProject& described) {
    const Project& project = described.project;
    std::string text = sformat("# Project\n- File: {}\n- Unsaved changes: {}\n", describe_project_file(described.file),
                               yes_no(described.unsaved_changes()));
    text += mode_lines(project);
    sformat_to(text, "- Sample rate: {} Hz\n", project.sample_rate());
    text += peq_q_line(project) + fir_length_line(project);
    sformat_to(text, "\n## Drivers ({})\n", project.n_speakers);
    for (std::size_t i = 0; i < project.drivers().size(); ++i)
        text += driver_summary(project, i);
    return text + sformat("\n## Global filters\n- IIR: {}\n- FIR correction: {}\n- Auto EQ: {}\n",
                          filter_count_text(project.global_iir.enabled, enabled_count(project.global_iir.filters)),
                          global_correction_text(project),
                          filter_count_text(project.auto_eq.enabled, project.auto_eq.filters.size()));
}

std::string describe_driver(const Project& project, const engine::Engine& engine, std::size_t index) {
    const Driver& driver = project.speakers.at(index);
    const std::size_t taps = app::fir_taps(project, {index});
    std::string text = sformat("# Driver {}: {}\n- Enabled: {}\n- Gain {:+.2} dB, delay {:.3} ms, polarity {}\n",
                               index + 1, driver_label(project, index), yes_no(driver.enabled), driver.gain,
                               driver.time_delay_ms, polarity_word(driver));
    sformat_to(text,
               "- FIR length: {} taps ({:.1} ms; {}), final window β {:.1}; each filter the FIR's length unless it has "
               "its own, shorter (set_crossover taps, set_correction magnitude_taps / phase_taps)\n",
               taps, length_ms(project, taps),
               project.use_indiv_taps ? "set_project fir_taps with the driver" : "set_project fir_taps, every driver's",
               driver.final_window_beta);
    sformat_to(text, "\n## FIR crossover\n- High-pass: {}\n- Low-pass: {}\n",
               driver.has_hp_filter ? crossover_text(driver.hp, taps) : "off",
               driver.has_lp_filter ? crossover_text(driver.lp, taps) : "off");
    return text + correction_section(project, engine, index, taps) + manual_filters_section(driver) +
           auto_eq_section(driver) + measurements_section(driver);
}

std::string describe_subject(const DescribedProject& described, app::FilterSubject subject) {
    return subject.driver ? describe_driver(described.project, described.engine, *subject.driver)
                          : describe_project(described);
}

} // namespace korvel::agent
