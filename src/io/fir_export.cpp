#include "io/fir_export.h"

#include "base/log.h"
#include "base/numeric.h"
#include "io/export_name.h"
#include "project/sample_rate_labels.h"

namespace korvel::io {
namespace {

/// Completes the name with what every filter of the project has in common.
FirExportItem make_item(const project::Project& project, const FirExportFormat& format, ExportNameParts name,
                        const Samples& taps, std::size_t padding, double delay_ms) {
    name.taps = taps.size() + padding;
    name.rate_label = project::sample_rate_labels()[std::min(project.fs_idx, project::max_fs_idx)];
    name.range_mode = project.legacy_fir_correction_tuning;
    FirExportItem item{.file_name = sformat("{}.{}", fir_export_file_stem(name), format.extension),
                       .coefficients = taps.to_vector(),
                       .info = {project.sample_rate(), taps.size(), padding, delay_ms}};
    item.coefficients.resize(name.taps);
    return item;
}

FirExportItem driver_item(const project::Project& project, std::size_t index, const FirExportFormat& format) {
    const project::Driver& driver = project.speakers[index];
    ExportNameParts name{.name = export_driver_name(driver, index)};
    if (driver.has_lp_filter)
        name.low_pass = driver.lp;
    if (driver.has_hp_filter)
        name.high_pass = driver.hp;
    if (driver.has_corr_filter)
        name.correction = driver.cor;
    FirExportItem item =
        make_item(project, format, name, driver.tot_fir_ir, export_padding(project, driver), driver.delay_ms);
    item.driver_index = index;
    item.label = sformat("driver {}", index + 1);
    return item;
}

} // namespace

std::vector<FirExportItem> export_driver_fir_filters(const project::Project& project, const FirExportFormat& format) {
    std::vector<FirExportItem> items;
    if (project.is_room_calibration())
        return items;
    for (std::size_t index = 0; index < project.drivers().size(); ++index) {
        if (!project.speakers[index].enabled)
            log::info("[export_driver_fir_filters] Skipping driver {} (driver not enabled)", index + 1);
        else if (!project.speakers[index].plays_fir())
            log::info("[export_driver_fir_filters] Skipping driver {} (no active FIR filters)", index + 1);
        else
            items.push_back(driver_item(project, index, format));
    }
    return items;
}

std::optional<FirExportItem> global_fir_export_item(const project::Project& project,
                                                    const engine::GlobalCorrection& correction,
                                                    const FirExportFormat& format) {
    const Samples taps = global_fir_in_use(project, correction);
    if (taps.empty())
        return std::nullopt;
    const dsp::COR& cor = project.global_cor;
    const ExportBand band{saturate_cast<std::uint32_t>(cor.f_min), saturate_cast<std::uint32_t>(cor.f_max),
                          project.sample_rate() / 2};
    FirExportItem item = make_item(project, format, {.name = "GlobalFIR", .correction = cor, .band = band}, taps,
                                   cor.pad_taps, correction.global_fir_delay_ms);
    item.label = "global correction";
    return item;
}

Samples global_fir_in_use(const project::Project& project, const engine::GlobalCorrection& correction) {
    return project.has_global_corr_filter ? correction.global_fir_taps : Samples();
}

std::size_t export_padding(const project::Project& project, const project::Driver& driver) {
    return project.use_indiv_taps ? driver.pad_taps : project.pad_taps;
}

std::size_t delay_in_samples(const project::Project& project, const project::Driver& driver) {
    return round_to<std::size_t>(driver.time_delay_ms * project.sample_rate() / 1000.0);
}

std::vector<SettingsLeftToSet> settings_left_to_set(const project::Project& project) {
    std::vector<SettingsLeftToSet> lines;
    if (project.is_room_calibration())
        return lines;
    for (std::size_t index = 0; index < project.drivers().size(); ++index) {
        const project::Driver& driver = project.speakers[index];
        if (!driver.enabled)
            continue;
        std::vector<Phrase> settings;
        if (driver.gain != 0.0)
            settings.push_back(phrase("gain {:+.1} dB", "gain {:+.1} dB", driver.gain));
        if (driver.time_delay_ms != 0.0)
            settings.push_back(phrase("delay {:.3} ms ({} samples)", "retard {:.3} ms ({} échantillons)",
                                      driver.time_delay_ms, delay_in_samples(project, driver)));
        if (driver.has_inverted_polarity)
            settings.emplace_back("polarity inverted", "polarité inversée");
        if (settings.empty())
            continue;
        const Phrase name = in_both_languages([&] { return project::driver_display_name(project, index); });
        Phrase line =
            driver.plays_fir()
                ? phrase("{}: ", "{}\u00a0: ", name)
                : phrase("{} (no FIR, its IIR filters alone): ", "{} (sans FIR, ses filtres IIR seuls)\u00a0: ", name);
        for (std::size_t k = 0; k < settings.size(); ++k)
            line += (k == 0 ? Phrase() : Phrase(", ", ", ")) + settings[k];
        lines.push_back({index, driver.plays_fir(), std::move(line)});
    }
    return lines;
}

std::string export_driver_name(const project::Driver& driver, std::size_t index) {
    return driver_export_name(driver.file_name, sformat("Driver_{}", index + 1));
}

} // namespace korvel::io
