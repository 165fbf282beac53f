#include "devices/dsp3/upload_plan.h"

#include "base/format.h"
#include "base/language.h"
#include "base/unicode.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvel::devices::dsp3 {

namespace {

constexpr std::uint32_t common_delay_limit = 14000;
constexpr std::uint32_t output_delay_limit = 1000;
constexpr double no_common_delay_limit_ms = 19.2;

double samples_ms(std::uint32_t samples) {
    return samples * 1000.0 / sample_rate_hz;
}

std::vector<std::array<double, 6>> six(std::span<const dsp::SecondOrderSection> sections) {
    std::vector<std::array<double, 6>> out;
    out.reserve(sections.size());
    for (const auto& s : sections)
        out.push_back({s.b0, s.b1, s.b2, s.a0, s.a1, s.a2});
    return out;
}

std::span<const dsp::SecondOrderSection> driver_biquads(const project::Driver& driver) {
    if (!driver.iir_filters.enabled)
        return {};
    if (driver.uses_auto_eq())
        return driver.auto_eq.enabled ? std::span(driver.auto_eq_sos) : std::span<const dsp::SecondOrderSection>{};
    return driver.iir_filters_sos;
}

struct Planning {
    const project::Project& project;
    const Dsp3Device& device;
    const UploadTarget& target;
    const UploadOptions& options;
    std::span<const double> global_fir_taps;
};

const project::Driver* mapped(const Planning& p, std::size_t output) {
    const auto& entry = p.target.outputs[output];
    const auto drivers = p.project.drivers();
    return entry && *entry < drivers.size() ? &drivers[*entry] : nullptr;
}

using Reason = std::optional<std::string>;

Reason plan_outputs(const Planning& p, UploadPlan& plan) {
    const bool common = has_common_delay(p.device.identity);
    std::uint32_t common_samples = 0;
    if (common) {
        std::optional<std::uint32_t> least;
        for (std::size_t k = 0; k < p.target.outputs.size(); ++k)
            if (const project::Driver* driver = mapped(p, k))
                least = std::min(least.value_or(std::numeric_limits<std::uint32_t>::max()),
                                 delay_samples(driver->time_delay_ms));
        common_samples = least.value_or(0);
        if (common_samples > common_delay_limit)
            return trf("The outputs share a delay of {:.3} ms, the DSP3 takes {:.2} ms of global delay.",
                       "Les sorties ont un délai commun de {:.3} ms, le DSP3 accepte {:.2} ms de délai global.",
                       samples_ms(common_samples), samples_ms(common_delay_limit));
    }
    std::vector<OutputChain> chains;
    for (std::size_t k = 0; k < p.target.outputs.size(); ++k) {
        const std::size_t number = k + 1;
        const project::Driver* driver = mapped(p, k);
        if (driver == nullptr) {
            chains.push_back(silent_output_chain());
            continue;
        }
        const auto sections = driver_biquads(*driver);
        if (sections.size() > biquads_per_output)
            return trf("Output {}: {} biquads, the DSP3 has {} per output.",
                       "Sortie {}\u00a0: {} biquads, le DSP3 en a {} par sortie.", number, sections.size(),
                       biquads_per_output);
        const std::uint32_t samples = delay_samples(driver->time_delay_ms);
        std::uint32_t output_delay = samples;
        if (common) {
            output_delay = samples > common_samples ? samples - common_samples : 0;
            if (output_delay > output_delay_limit)
                return trf(
                    "Output {}: {:.3} ms more delay than the least delayed output, the DSP3 takes {:.2} ms per "
                    "output on top of the global delay.",
                    "Sortie {}\u00a0: {:.3} ms de délai de plus que la sortie la moins retardée, le DSP3 accepte "
                    "{:.2} ms par sortie en plus du délai global.",
                    number, samples_ms(output_delay), samples_ms(output_delay_limit));
        } else if (driver->time_delay_ms > no_common_delay_limit_ms) {
            return trf("Output {}: a delay of {:.3} ms, the DSP3 takes {} ms per output.",
                       "Sortie {}\u00a0: un délai de {:.3} ms, le DSP3 accepte {} ms par sortie.", number,
                       driver->time_delay_ms, no_common_delay_limit_ms);
        }
        const auto converted = six(sections);
        auto chain = output_chain_from_sections(converted);
        Dsp3Status checked = chain ? set_chain_delay_us(*chain, driver->time_delay_ms * 1000.0) : fail(chain.error());
        if (!checked)
            return trf("Output {}: {}", "Sortie {}\u00a0: {}", number, checked.error().fmt());
        chain->delay_samples = output_delay;
        chain->gain_db = driver->gain;
        chain->inverted = driver->has_inverted_polarity;
        chains.push_back(std::move(*chain));
    }
    plan.outputs = output_set(std::move(chains));
    plan.outputs.common_delay_samples = common_samples;
    return std::nullopt;
}

Reason global_fir(const Planning& p, std::optional<FirConfig>& fir) {
    const std::size_t limit = global_fir_limit(p.device.model());
    if (p.global_fir_taps.size() > limit)
        return trf("The global FIR has {} taps, the DSP3 takes {}.", "Le FIR global a {} taps, le DSP3 en accepte {}.",
                   p.global_fir_taps.size(), limit);
    fir = FirGlobal{{{p.global_fir_taps.begin(), p.global_fir_taps.end()}}};
    return std::nullopt;
}

Reason output_firs(const Planning& p, std::optional<FirConfig>& fir) {
    const std::size_t limit = output_fir_limit(p.device.model());
    FirChannels channels;
    for (std::size_t k = 0; k < p.target.outputs.size(); ++k) {
        const project::Driver* driver = mapped(p, k);
        if (driver == nullptr || !driver->plays_fir()) {
            channels.channels.emplace_back();
            continue;
        }
        if (driver->tot_fir_ir.size() > limit)
            return trf("Output {}: the FIR has {} taps, the DSP3 takes {} per output.",
                       "Sortie {}\u00a0: le FIR a {} taps, le DSP3 en accepte {} par sortie.", k + 1,
                       driver->tot_fir_ir.size(), limit);
        channels.channels.push_back(FirTaps{{driver->tot_fir_ir.begin(), driver->tot_fir_ir.end()}});
    }
    if (std::ranges::none_of(channels.channels, [](const auto& c) { return c.has_value(); }))
        fir = FirOff{};
    else
        fir = std::move(channels);
    return std::nullopt;
}

Reason plan_fir(const Planning& p, UploadPlan& plan) {
    if (!p.options.send_fir)
        return std::nullopt;
    const bool has_global = p.project.has_global_corr_filter && !p.global_fir_taps.empty();
    std::optional<std::size_t> first_fir_output;
    for (std::size_t k = 0; k < p.target.outputs.size() && !first_fir_output; ++k)
        if (const project::Driver* driver = mapped(p, k); driver != nullptr && driver->plays_fir())
            first_fir_output = k;
    if (const project::HypexFusionAmp* amp = p.project.amplifier()) {
        if (amp->fir_position == project::FirPosition::Output) {
            if (has_global)
                return std::string(tr("The global FIR correction is not sent with the Output FIR position. Disable "
                                      "it, or choose the Input position.",
                                      "La correction FIR globale n'est pas envoyée avec la position FIR en sortie. "
                                      "Désactivez-la ou choisissez la position en entrée."));
            return output_firs(p, plan.fir);
        }
        if (first_fir_output)
            return trf("Output {}: the driver uses FIR filters, but with the Input FIR position only the global FIR "
                       "is sent.",
                       "Sortie {}\u00a0: le haut-parleur utilise des filtres FIR, mais avec la position FIR en entrée "
                       "seul le FIR global est envoyé.",
                       *first_fir_output + 1);
        if (has_global)
            return global_fir(p, plan.fir);
        plan.fir = FirOff{};
        return std::nullopt;
    }
    if (has_global && first_fir_output)
        return std::string(
            tr("The project has a global FIR and driver FIRs: a DSP3 preset runs one or the other. "
               "Disable one of them.",
               "Le projet a un FIR global et des FIR par haut-parleur\u00a0: un preset DSP3 utilise l'un ou "
               "l'autre. Désactivez l'un des deux."));
    if (has_global)
        return global_fir(p, plan.fir);
    if (first_fir_output)
        return output_firs(p, plan.fir);
    plan.fir = FirOff{};
    return std::nullopt;
}

Reason plan_equalizer(const Planning& p, UploadPlan& plan) {
    const project::Project& project = p.project;
    const bool auto_eq = project.iir_filter_tab == project::auto_eq_tab;
    if (!p.options.global_iir_as_eq || !project.global_iir.enabled || (auto_eq && !project.auto_eq.enabled))
        return std::nullopt;
    const auto& sections = auto_eq ? project.auto_eq_sos : project.global_iir_sos;
    if (sections.empty())
        return std::nullopt;
    if (sections.size() >= 10)
        return trf("The global IIR filters use {} biquads, the equalizer has {}.",
                   "Les filtres IIR globaux utilisent {} biquads, l'égaliseur en a {}.", sections.size(),
                   eq_section_count);
    std::vector<EqBiquad> biquads;
    for (const auto& s : sections) {
        auto biquad = eq_biquad_from_section(s.b0, s.b1, s.b2, s.a0, s.a1, s.a2);
        if (!biquad)
            return biquad.error().fmt();
        biquads.push_back(*biquad);
    }
    auto eq = input_eq_from_biquads(biquads);
    if (!eq)
        return eq.error().fmt();
    eq->on_off = EqSwitch::On;
    plan.input_eq = std::move(*eq);
    return std::nullopt;
}

Reason check_module(const Dsp3Device& device) {
    const Version firmware = device.identity.firmware;
    if (classify_firmware(device.model(), firmware) == FirmwareClass::TooOld)
        return trf("Firmware {} is older than {}, the oldest Korvel writes to: update it with Hypex Filter Design.",
                   "Le firmware {} est antérieur au {}, le plus ancien que Korvel modifie\u00a0: mettez-le à jour avec "
                   "Hypex Filter Design.",
                   version_text(firmware), version_text(oldest_writable_firmware(device.model())));
    const StatusReport& status = device.status;
    if (status.is_protected && !status.unlocked &&
        (status.allowed & protection_bit(ProtectionItem::UploadFilters)) == 0)
        return std::string(
            tr("password-protected, unlock it first", "protégé par mot de passe, déverrouillez-le d'abord"));
    return std::nullopt;
}

} // namespace

std::uint32_t delay_samples(double delay_ms) {
    if (std::isnan(delay_ms))
        return 0;
    const double samples = std::floor(std::max(delay_ms, 0.0) * 1000.0 * 0.09375 + 0.5);
    if (!(samples < 4294967295.0))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(samples);
}

UploadTarget default_upload_target(const Dsp3Device& device, std::span<const project::Driver> drivers, bool first) {
    UploadTarget target{.checked = first,
                        .outputs = std::vector<std::optional<std::size_t>>(model_output_count(device.model()))};
    if (!first)
        return target;
    const std::size_t outputs = device.outputs();
    std::size_t next = 0;
    for (std::size_t i = 0; i < drivers.size() && next < outputs; ++i)
        if (drivers[i].enabled)
            target.outputs[next++] = i;
    return target;
}

UploadTarget upload_target(const UploadOptions& options, const Dsp3Device& device,
                           std::span<const project::Driver> drivers, std::size_t position) {
    const auto entry = options.targets.find(device.info.path);
    UploadTarget target =
        entry != options.targets.end() ? entry->second : default_upload_target(device, drivers, position == 0);
    // A module whose path another model held before keeps no output that it does not have.
    target.outputs.resize(model_output_count(device.model()));
    for (std::size_t k = device.outputs(); k < target.outputs.size(); ++k)
        target.outputs[k].reset();
    return target;
}

UploadPlanResult build_upload_plan(const UploadOptions& options, std::span<const Dsp3Device> devices,
                                   const project::Project& project, std::span<const double> global_fir_taps) {
    UploadPlanResult result;
    for (std::size_t position = 0; position < devices.size(); ++position) {
        const Dsp3Device& device = devices[position];
        const UploadTarget target = upload_target(options, device, project.drivers(), position);
        if (!target.checked)
            continue;
        const Planning planning{project, device, target, options, global_fir_taps};
        UploadPlan plan;
        Reason reason = check_module(device);
        if (!reason)
            reason = plan_outputs(planning, plan);
        if (!reason)
            reason = plan_fir(planning, plan);
        if (!reason)
            reason = plan_equalizer(planning, plan);
        if (reason) {
            result.refusals.push_back(trf("{}: {}", "{}: {}", device.label(), *reason));
            continue;
        }
        result.plans.push_back({device.info.path, device.label(), device.status.preset, std::move(plan)});
    }
    return result;
}

std::vector<std::string> dsp3_output_labels(std::span<const std::optional<std::size_t>> assignments, std::size_t count,
                                            const project::Project& project) {
    std::vector<std::string> labels;
    for (std::size_t k = 0; k < std::min(count, assignments.size()); ++k) {
        const std::optional<std::size_t>& entry = assignments[k];
        const std::string driver = entry && *entry < project.drivers().size()
                                       ? project::driver_display_name(project, *entry)
                                       : std::string(tr("None (silent)", "Aucun (silence)"));
        labels.push_back(trf("Output {}: {}", "Sortie {}\u00a0: {}", k + 1, driver));
    }
    return labels;
}

std::optional<std::string> upload_device_summary(const Dsp3Device& device, std::size_t position,
                                                 const UploadOptions& options, const project::Project& project) {
    const UploadTarget target = upload_target(options, device, project.drivers(), position);
    if (!target.checked)
        return std::nullopt;
    // The module's name and the drivers' are outside text: each shows on its own line, as written.
    std::string summary = escape_invisible(device.label()) + ":";
    for (const std::string& line : dsp3_output_labels(target.outputs, device.outputs(), project))
        summary += "\n  " + escape_invisible(line);
    return summary;
}

} // namespace korvel::devices::dsp3
