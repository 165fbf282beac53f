#include "io/hfd/constraints.h"

#include "base/language.h"
#include "base/numeric.h"
#include "engine/global_filters.h"
#include "io/filter_sections.h"

namespace korvel::io {
namespace {

using project::driver_display_name;
using project::FirPosition;
using project::HfdVersion;

/// The drivers that an output takes, in order; all of them while no output has one.
std::vector<std::size_t> exported_drivers(const HfdSettings& settings, const project::Project& project) {
    std::vector<std::size_t> exported;
    for (std::size_t index = 0; index < project.drivers().size(); ++index) {
        if (settings.mapping.empty() ||
            std::ranges::any_of(settings.mapping, [&](const auto& entry) { return entry.second == index; }))
            exported.push_back(index);
    }
    return exported;
}

const HfdFigure* first_exceeded(const std::vector<HfdFigure>& figures) {
    const auto figure = std::ranges::find_if(figures, &HfdFigure::exceeded);
    return figure == figures.end() ? nullptr : &*figure;
}

Status check_filter_placement(const HfdSettings& settings, const project::Project& project,
                              dsp::SignalView global_fir) {
    if (!engine::active_global_sections(project).empty())
        return fail(tr(
            "The global IIR / Auto-EQ filters are not exported to HFD. Disable them, or move these filters to the drivers' IIR filters.",
            "Les filtres IIR globaux / Auto-EQ ne sont pas exportés vers HFD. Désactivez-les, ou déplacez ces filtres dans les filtres IIR des HP."));
    if (settings.fir_position == FirPosition::Output && !global_fir.empty())
        return fail(tr(
            "The global FIR correction is not exported with the Output FIR position. Disable it, or choose the Input position.",
            "La correction FIR globale n'est pas exportée avec la position FIR de sortie. Désactivez-la, ou choisissez la position d'entrée."));
    for (const std::size_t index : exported_drivers(settings, project)) {
        if (settings.fir_position == FirPosition::Input && uses_fir_stages(project.speakers[index]))
            return fail(trf(
                "{} uses FIR filters, but with the Input FIR position only the global FIR is exported. Choose the Output position.",
                "{} utilise des filtres FIR, mais avec la position FIR d'entrée seul le FIR global est exporté. Choisissez la position de sortie.",
                driver_display_name(project, index)));
    }
    return {};
}

Status check_biquad_counts(const project::Project& project) {
    for (std::size_t index = 0; index < project.drivers().size(); ++index) {
        if (const std::size_t count = hfd_sections(project.speakers[index], project.sample_rate()).size();
            count > hfd_max_biquads)
            return fail(trf("{} has {} biquads but HFD supports max 15 biquads per channel",
                            "{} a {} biquads mais HFD accepte au plus 15 biquads par voie",
                            driver_display_name(project, index), count));
    }
    return {};
}

Status check_bessel_orders(const project::Project& project) {
    const auto unsupported = [](const dsp::IIRFilter& filter) {
        return filter.enabled && filter.filter_type == dsp::FilterType::Bessel && filter.order == 1;
    };
    for (std::size_t index = 0; index < project.drivers().size(); ++index) {
        if (std::ranges::any_of(project::active_iir_filters(project.speakers[index]), unsupported))
            return fail(trf("{} has a Bessel filter of order 1, which is not supported by HFD (minimum order: 2)",
                            "{} a un filtre de Bessel d'ordre 1, non pris en charge par HFD (ordre minimal : 2)",
                            driver_display_name(project, index)));
    }
    return {};
}

} // namespace

std::vector<HfdSection> hfd_sections(const project::Driver& driver, double fs) {
    std::vector<HfdSection> sections;
    for (const dsp::IIRFilter& filter : project::active_iir_filters(driver)) {
        for (const dsp::SecondOrderSection& section : filter_sections(filter, fs))
            sections.push_back({filter, section});
    }
    return sections;
}

bool uses_fir_stages(const project::Driver& driver) {
    // A correction whose two stages are both off leaves the signal as it is.
    const bool corrects = driver.has_corr_filter && (driver.cor.mag_enabled || driver.cor.phase_enabled);
    return driver.has_lp_filter || driver.has_hp_filter || corrects;
}

HfdDelays split_hfd_delays(const HfdSettings& settings, const project::Project& project) {
    HfdDelays delays;
    for (const project::Driver& driver : project.drivers())
        delays.drivers.push_back(round_to<std::int32_t>(driver.time_delay_ms * project.sample_rate() / 1000.0));
    const std::vector<std::size_t> exported = exported_drivers(settings, project);
    if (settings.hfd_version == HfdVersion::V53 && !exported.empty()) {
        const std::size_t least =
            std::ranges::min(exported, {}, [&](std::size_t index) { return delays.drivers[index]; });
        delays.global = std::max<std::int64_t>(delays.drivers[least], 0);
    }
    return delays;
}

HfdConstraints hfd_constraints(const HfdSettings& settings, const project::Project& project) {
    const double fs = project.sample_rate();
    const auto in_ms = [&](std::int64_t samples) { return static_cast<double>(samples) * 1000.0 / fs; };
    const HfdDelays delays = split_hfd_delays(settings, project);
    HfdConstraints constraints{.sample_rate = {fs, project.fs_idx != project::fusionamp_fs_idx},
                               .global_delay_ms = {in_ms(delays.global), delays.global > hfd53_max_global_delay},
                               .max_global_delay_ms = in_ms(hfd53_max_global_delay),
                               .max_output_delay_ms = in_ms(hfd53_max_output_delay),
                               .global_taps = {static_cast<double>(project.global_fir_n_taps),
                                               project.global_fir_n_taps > project::fusionamp_input_taps}};

    const std::vector<std::size_t> exported = exported_drivers(settings, project);
    for (std::size_t index = 0; index < project.drivers().size(); ++index) {
        const project::Driver& driver = project.speakers[index];
        const std::string name = driver_display_name(project, index);
        const std::size_t taps = project.use_indiv_taps ? driver.n_taps : project.n_taps;
        constraints.driver_taps.push_back({static_cast<double>(taps), taps > project::fusionamp_output_taps, name});

        const std::int64_t own_delay = delays.drivers[index] - delays.global;
        if (settings.hfd_version == HfdVersion::V52)
            constraints.output_delays_ms.push_back(
                {driver.time_delay_ms, driver.time_delay_ms > hfd52_max_delay_ms, name});
        else if (std::ranges::binary_search(exported, index))
            constraints.output_delays_ms.push_back({in_ms(own_delay), own_delay > hfd53_max_output_delay, name});
    }
    return constraints;
}

Status check_hfd_delays(const HfdSettings& settings, const project::Project& project) {
    const HfdConstraints constraints = hfd_constraints(settings, project);
    if (constraints.global_delay_ms.exceeded)
        return fail(
            trf("The delay all the drivers share is {:.3} ms but HFD 5.3 supports max {:.2} ms of global delay",
                "Le retard commun à tous les HP est de {:.3} ms mais HFD 5.3 accepte au plus {:.2} ms de retard global",
                constraints.global_delay_ms.value, constraints.max_global_delay_ms));
    const HfdFigure* delay = first_exceeded(constraints.output_delays_ms);
    if (!delay)
        return {};
    if (settings.hfd_version == HfdVersion::V52)
        return fail(trf("{} has a delay of {:.3} ms but HFD supports max 19.2 ms per channel",
                        "{} a un retard de {:.3} ms mais HFD accepte au plus 19,2 ms par voie", delay->driver,
                        delay->value));
    return fail(trf(
        "{} has {:.3} ms more delay than the least delayed driver but HFD 5.3 supports max {:.2} ms per channel on top of the global delay",
        "{} a {:.3} ms de retard de plus que le HP le moins retardé mais HFD 5.3 accepte au plus {:.2} ms par voie en plus du retard global",
        delay->driver, delay->value, constraints.max_output_delay_ms));
}

Status validate_hfd_export(const HfdSettings& settings, const project::Project& project, dsp::SignalView global_fir) {
    const HfdConstraints constraints = hfd_constraints(settings, project);
    if (constraints.sample_rate.exceeded)
        return fail(trf("HFD export requires 93.75 kHz sampling rate. Current: {} Hz",
                        "L'export HFD nécessite une fréquence d'échantillonnage de 93,75 kHz. Actuelle : {} Hz",
                        constraints.sample_rate.value));
    if (const HfdFigure* taps = first_exceeded(constraints.driver_taps);
        taps && settings.fir_position == FirPosition::Output)
        return fail(trf("{} has {} taps but Output position supports max 1500 taps per channel",
                        "{} a {} taps mais la position de sortie accepte au plus 1500 taps par voie", taps->driver,
                        taps->value));
    for (const Status& check : {check_filter_placement(settings, project, global_fir), check_biquad_counts(project),
                                check_hfd_delays(settings, project), check_bessel_orders(project)}) {
        if (!check)
            return check;
    }
    return {};
}

} // namespace korvel::io
