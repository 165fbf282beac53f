#include "io/report/content.h"

#include "base/clock.h"
#include "base/format.h"
#include "base/unicode.h"
#include "dsp/design/crossover_fir.h"
#include "engine/global_filters.h"
#include "io/filter_sections.h"
#include "platform/maker.h"

namespace korvel::io {
namespace {

constexpr double metres_per_ms = 0.34;

std::string frequency_text(std::uint32_t hz, double exact_hz) {
    return sformat("{} Hz ({:.2} kHz)", hz, exact_hz / 1000.0);
}

ReportFields system_fields(const project::Project& project) {
    const std::uint32_t fs = project.sample_rate();
    return {{"Number of Drivers", sformat("{}", project.n_speakers)},
            {"Sampling Frequency", frequency_text(fs, fs)},
            {"Nyquist Frequency", frequency_text(fs / 2, fs / 2.0)},
            {"FIR Filter Taps (Global)", sformat("{}", project.n_taps)},
            {"Use Individual Taps", project.use_indiv_taps ? "Yes" : "No"}};
}

ReportChain chain_of(std::span<const dsp::IIRFilter> filters, double fs, std::string_view owner) {
    ReportChain chain{.configured = !filters.empty(),
                      .status = {"Status", "Disabled or no filters configured"},
                      .appendix_title = sformat("{} Active IIR Chain:", owner)};
    for (const dsp::IIRFilter& filter : filters) {
        if (!filter.enabled)
            continue;
        ReportFilter& row = chain.filters.emplace_back(filter);
        for (const dsp::SecondOrderSection& section : filter_sections(filter, fs)) {
            chain.sections.push_back(section);
            row.biquads.push_back(sformat("{}", chain.sections.size()));
        }
    }
    if (chain.configured)
        chain.status = {"Total Filters", sformat("{}", chain.filters.size())};
    return chain;
}

ReportField range_field(double low_hz, double high_hz) {
    return {"Freq Range (Hz)", sformat("{:.1} - {:.1}", low_hz, high_hz)};
}

ReportFields magnitude_fields(const project::Project& project) {
    const dsp::COR& cor = project.global_cor;
    if (!project.has_global_corr_filter || !cor.mag_enabled)
        return {{"Status", "Disabled"}};
    return {{"Status", "Enabled"},
            {"Taps", sformat("{}", project.global_fir_n_taps)},
            {"Causality factor", sformat("{:.2}", cor.causality)},
            project.legacy_fir_correction_tuning ? ReportField{"Max. Attenuation (dB)", sformat("{:.1}", cor.db_range)}
                                                 : ReportField{"Strength (%)", sformat("{:.0}", 100.0 * cor.strength)},
            {"Correction Gain (dB)", sformat("{:.1}", cor.gain)},
            range_field(cor.f_min, cor.f_max)};
}

ReportFields phase_fields(const project::Project& project) {
    const dsp::COR& cor = project.global_cor;
    if (!project.has_global_corr_filter || !cor.phase_enabled)
        return {{"Status", "Disabled"}};
    return {{"Status", "Enabled"},
            {"Taps", sformat("{}", project.global_fir_n_taps)},
            {"Phase Amount", sformat("{:.2}", cor.phase_amount)},
            range_field(cor.phase_f_min, cor.phase_f_max)};
}

std::string crossover_text(bool enabled, const dsp::CrossoverSettings& crossover) {
    if (!enabled)
        return "Disabled";
    const bool has_order = crossover.type_index != dsp::CrossoverType::Brickwall;
    return sformat("{} @ {:.1} Hz ({}Kaiser β: {:.2})", dsp::crossover_type_name(crossover.type_index), crossover.freq,
                   has_order ? sformat("Order: {}, ", crossover.order) : "", crossover.kaiser_beta);
}

ReportField magnitude_fir_field(const project::Driver& driver, bool legacy_tuning) {
    constexpr std::array targets{"Flat", "Harman", "Custom"};
    const dsp::COR& cor = driver.cor;
    if (!driver.has_corr_filter || !cor.mag_enabled)
        return {"Correction FIR", "Disabled"};
    return {"Magnitude Correction FIR", sformat("{} (Gain: {:.1} dB, {}, Kaiser β: {:.2})",
                                                targets[std::min(cor.target_type_idx, targets.size() - 1)], cor.gain,
                                                legacy_tuning ? sformat("Range: {:.1} dB", cor.db_range)
                                                              : sformat("Strength: {:.0}%", 100.0 * cor.strength),
                                                cor.kaiser_beta)};
}

std::string phase_fir_text(const project::Driver& driver) {
    const dsp::COR& cor = driver.cor;
    if (!driver.has_corr_filter || !cor.phase_enabled)
        return "Disabled";
    return sformat("Enabled (Freq Range: {:.1}-{:.1} Hz, Amount: {:.2}, Phase Offset: {:.1}°, Kaiser β: {:.2})",
                   cor.phase_f_min, cor.phase_f_max, cor.phase_amount, cor.phase_offset_deg, cor.phase_kaiser_beta);
}

/// The files that the driver's measurements came from, the on-axis one first; its own name for a driver of an older
/// file, which kept no file names.
ReportFields impulse_file_fields(const project::Driver& driver, const std::optional<std::string>& name) {
    const ReportField rate{"Original Sample Rate", sformat("{} Hz", driver.init_fs)};
    std::vector<std::string> files;
    for (const project::OffAxisMeasurement& measurement : driver.measurements)
        if (measurement.source_file_name)
            files.push_back(replace_controls(*measurement.source_file_name, ' '));
    if (files.size() == 1)
        return {{"File Name", files.front()}, rate};
    if (files.size() > 1)
        return {{"File Name", sformat("{} and {} more files", files.front(), files.size() - 1)}, rate};
    if (name)
        return {{"File Name", *name}, rate};
    if (!driver.measurements.empty())
        return {{"File Name", "None (measured in Korvel)"}, rate};
    return {{"File Name", "No file loaded"}, {"Status", "Using default flat response"}};
}

ReportDriver driver_section(const project::Project& project, const project::Driver& driver, std::size_t number) {
    ReportDriver section{.number = number,
                         .basic_settings = {{"Driver ID", sformat("{}", driver.id)},
                                            {"Gain", sformat("{:.2} dB", driver.gain)},
                                            {"Time Delay", sformat("{:.3} ms ({:.3} m @ 340 m/s)", driver.time_delay_ms,
                                                                   driver.time_delay_ms * metres_per_ms)},
                                            {"Polarity", driver.has_inverted_polarity ? "Inverted (-)" : "Normal (+)"}},
                         .fir_settings = {{"Taps", sformat("{} (Global setting)", project.n_taps)}},
                         .fir_filters = {{"High-Pass FIR", crossover_text(driver.has_hp_filter, driver.hp)},
                                         {"Low-Pass FIR", crossover_text(driver.has_lp_filter, driver.lp)},
                                         magnitude_fir_field(driver, project.legacy_fir_correction_tuning),
                                         {"Phase Correction FIR", phase_fir_text(driver)}}};
    if (project.use_indiv_taps)
        section.fir_settings = {{"Taps (Individual)", sformat("{}", driver.n_taps)},
                                {"Causality (Individual)", sformat("{:.3}", driver.causality)}};
    if (driver.file_name)
        section.name = replace_controls(*driver.file_name, ' ');
    section.impulse_file = impulse_file_fields(driver, section.name);
    section.iir =
        chain_of(project::active_iir_filters(driver), project.sample_rate(),
                 section.name ? sformat("Driver {} ({})", number, *section.name) : sformat("Driver {}", number));
    return section;
}

std::vector<std::string> footer_lines() {
    const bool clock_is_set = std::chrono::system_clock::now().time_since_epoch().count() >= 0;
    std::vector<std::string> lines{"Generated: " +
                                       (clock_is_set ? utc_time_text("%Y-%m-%d %H:%M:%S UTC") : "time unavailable"),
                                   "Korvel - Korvel Workbench"};
    if (const std::string_view site = platform::maker_addresses().site; !site.empty())
        lines.push_back(sformat("Visit: {}", site));
    return lines;
}

} // namespace

ReportContent report_content(const project::Project& project) {
    ReportContent content{.system = system_fields(project),
                          .global_iir =
                              chain_of(engine::active_global_filters(project), project.sample_rate(), "Global"),
                          .magnitude_correction = magnitude_fields(project),
                          .phase_correction = phase_fields(project),
                          .footer = footer_lines()};
    for (const project::Driver& driver : project.drivers())
        content.drivers.push_back(driver_section(project, driver, content.drivers.size() + 1));
    return content;
}

std::vector<std::string> report_coefficients(const dsp::SecondOrderSection& section) {
    return {sformat("b0={:.16}", section.b0), sformat("b1={:.16}", section.b1), sformat("b2={:.16}", section.b2),
            sformat("a1={:.16}", section.a1), sformat("a2={:.16}", section.a2)};
}

bool is_reported_as(const dsp::IIRFilter& filter, dsp::PassType pass) {
    return filter.pass_type == pass && filter.filter_type <= dsp::FilterType::HighShelf;
}

} // namespace korvel::io
