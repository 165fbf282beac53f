#include "io/iir_file.h"

#include "base/files.h"
#include "base/log.h"
#include "base/unicode.h"
#include "dsp/design/iir_set.h"
#include "io/filter_sections.h"
#include "project/iir_q_platform.h"

#include <algorithm>

namespace korvel::io {
namespace {

using dsp::FilterType;
using dsp::SecondOrderSection;

struct DesignedFilter : dsp::IIRFilter {
    dsp::Cascade sections;

    bool is_low_pass() const { return pass_type == dsp::PassType::LowPass; }
};

using Filters = std::span<const DesignedFilter>;

std::string header(std::string_view label, std::string_view format_name, std::uint32_t sample_rate) {
    // A line break in a driver's name would add lines to the file; YAML knows two beyond the control characters.
    const std::string line = replace_all(replace_all(replace_controls(label, ' '), "\u2028", " "), "\u2029", " ");
    return sformat("# {} IIR Filters ({} Format)\n# Sample Rate: {} Hz\n", line, format_name, sample_rate);
}

std::string_view q_description(dsp::QConvention convention) {
    switch (convention) {
    case dsp::QConvention::Peak:
        return "the Q of the peak (of the notch, for a cut): the Audio EQ Cookbook's Q x 10^(|Gain|/40)";
    case dsp::QConvention::Classic:
        return "the classical Q: the Audio EQ Cookbook's Q x 10^(Gain/40), with the gain's sign";
    case dsp::QConvention::Octaves: return "the PEQ's width in octaves at half its gain in dB, in place of its Q";
    case dsp::QConvention::Cookbook: break;
    }
    return "the Audio EQ Cookbook's: a PEQ is Frequency / Q wide at half its gain in dB";
}

std::string fqg_line(const DesignedFilter& filter, dsp::QConvention convention) {
    const auto with_gain = [&](std::string_view type, double q) {
        return sformat("{} {:.1} {:.3} {:.2}\n", type, filter.freq, q, filter.gain_db);
    };
    const SecondOrderSection& s = filter.sections.front();
    switch (filter.filter_type) {
    case FilterType::Peq: return with_gain("PEQ", dsp::convert_peq_q(convention, filter.q, filter.gain_db));
    case FilterType::LowShelf: return with_gain("LowShelf", filter.q);
    case FilterType::HighShelf: return with_gain("HighShelf", filter.q);
    case FilterType::Allpass2: return sformat("Allpass2 {:.1} {:.3}\n", filter.freq, filter.q);
    case FilterType::Allpass1: return sformat("Allpass1 {:.1}\n", filter.freq);
    case FilterType::AsymLowShelf:
    case FilterType::AsymHighShelf:
        return sformat("Biquad {:.16} {:.16} {:.16} {:.16} {:.16}\n", s.b0, s.b1, s.b2, s.a1, s.a2);
    default:
        return sformat("{} {} {:.1} {}\n", dsp::filter_type_name(filter.filter_type),
                       filter.is_low_pass() ? "LP" : "HP", filter.freq, filter.order);
    }
}

std::string fqg_text(Filters filters, project::IirQPlatform platform) {
    const dsp::QConvention convention = project::q_convention_of(platform);
    std::string text = sformat("# Format: Type [Pass] Frequency [Order] [Q] [Gain]\n# PEQ Q: {} - {}\n\n",
                               project::iir_q_platform_label(platform).en, q_description(convention));
    for (const DesignedFilter& filter : filters)
        text += fqg_line(filter, convention);
    return text;
}

std::string camilla_entry(std::string_view name, std::string_view kind, std::string_view type,
                          std::string_view parameters) {
    return sformat("  {}:\n    type: {}\n    parameters:\n      type: {}\n{}\n", name, kind, type, parameters);
}

std::string camilla_section(std::string_view name, const SecondOrderSection& s) {
    return camilla_entry(
        name, "Biquad", "Free",
        sformat("      b0: {:.16}\n      b1: {:.16}\n      b2: {:.16}\n      a1: {:.16}\n      a2: {:.16}\n", s.b0,
                s.b1, s.b2, s.a1, s.a2));
}

std::string camilla_entries(const std::string& name, const DesignedFilter& filter) {
    const std::string freq = sformat("      freq: {:.1}\n", filter.freq);
    const std::string gain = sformat("      gain: {:.2}\n", filter.gain_db);
    const std::string q = sformat("      q: {:.3}\n", filter.q);
    const auto combo = [&](std::string_view family) {
        return camilla_entry(name, "BiquadCombo",
                             sformat("{}{}", family, filter.is_low_pass() ? "Lowpass" : "Highpass"),
                             sformat("{}      order: {}\n", freq, filter.order));
    };
    switch (filter.filter_type) {
    case FilterType::Peq: return camilla_entry(name, "Biquad", "Peaking", freq + gain + q);
    case FilterType::LowShelf: return camilla_entry(name, "Biquad", "Lowshelf", freq + gain + q);
    case FilterType::HighShelf: return camilla_entry(name, "Biquad", "Highshelf", freq + gain + q);
    case FilterType::Allpass2: return camilla_entry(name, "Biquad", "Allpass", freq + q);
    case FilterType::Allpass1: return camilla_entry(name, "Biquad", "AllpassFO", freq);
    case FilterType::AsymLowShelf:
    case FilterType::AsymHighShelf: return camilla_section(name, filter.sections.front());
    case FilterType::LinkwitzRiley: return combo("LinkwitzRiley");
    case FilterType::Bessel: break;
    default: return combo("Butterworth");
    }
    std::string entries;
    for (std::size_t i = 0; i < filter.sections.size(); ++i)
        entries += camilla_section(sformat("{}_{}_bessel", name, i + 1), filter.sections[i]);
    return entries;
}

/// The list's name as the first word of its filters' names, so that the lists of several drivers merge into one
/// configuration without two filters of one name; ASCII letters, digits and '_' keep it a plain YAML key.
std::string camilla_name_prefix(std::string_view label) {
    std::string prefix;
    for (const char c : ascii_identifier(label)) {
        if (c != '_' || (!prefix.empty() && prefix.back() != '_'))
            prefix += c;
    }
    while (prefix.ends_with('_'))
        prefix.pop_back();
    return prefix.empty() ? "" : prefix + '_';
}

std::string camilla_text(Filters filters, std::string_view label) {
    const std::string prefix = camilla_name_prefix(label);
    std::string text = "filters:\n\n";
    for (std::size_t i = 0; i < filters.size(); ++i)
        text += camilla_entries(sformat("{}filter_{}", prefix, i + 1), filters[i]);
    return text;
}

std::string qsys_text(Filters filters) {
    std::string text;
    for (const DesignedFilter& filter : filters) {
        for (const SecondOrderSection& s : filter.sections)
            sformat_to(text, "{:.16}, {:.16}, {:.16}, {:.16}, {:.16}, {:.16},\n", s.b0, s.b1, s.b2, s.a0, s.a1, s.a2);
    }
    return text;
}

/// MiniDSP adds its feedback terms where the Cookbook subtracts them, and has no a0.
std::string minidsp_text(Filters filters) {
    std::string text;
    std::size_t number = 0;
    for (const DesignedFilter& filter : filters) {
        for (const dsp::BiquadCoeffs& s : filter.sections) {
            const double d = s.a0 != 0.0 ? s.a0 : 1.0;
            sformat_to(text, "biquad{},\nb0={:.16},\nb1={:.16},\nb2={:.16},\na1={:.16},\na2={:.16}\n", ++number,
                       s.b0 / d, s.b1 / d, s.b2 / d, -s.a1 / d, -s.a2 / d);
        }
    }
    return text;
}

} // namespace

std::span<const IirFormatInfo> iir_export_formats() {
    using enum IirExportFormat;
    static const IirFormatInfo formats[] = {
        {FqgText,
         {"FQG (Frequency, Q, Gain)", "FQG (fréquence, Q, gain)"},
         "FQG (TXT)",
         "txt",
         "FQG",
         "FQG (frequency, Q, gain)",
         {"fqg", "txt"}},
        {CamillaDspYaml,
         {"CamillaDSP", "CamillaDSP"},
         "CamillaDSP (YAML)",
         "yml",
         "CamillaDSP",
         "CamillaDSP (YAML)",
         {"camilladsp", "camilla", "yml", "yaml"}},
        {QSysCsv,
         {"Q-SYS (CSV Coefficients)", "Q-SYS (coefficients CSV)"},
         "QSC Q-SYS (CSV)",
         "csv",
         "Q-SYS CSV",
         "Q-SYS (CSV coefficients)",
         {"qsys", "csv"}},
        {MiniDspText,
         {"MiniDSP (Biquad Coefficients)", "MiniDSP (coefficients biquad)"},
         "MiniDSP (TXT)",
         "txt",
         "MiniDSP",
         "MiniDSP (biquad coefficients)",
         {"minidsp", "biquad", "biquads"}},
    };
    return formats;
}

const IirFormatInfo& iir_format_info(IirExportFormat format) {
    return iir_export_formats()[std::to_underlying(format)];
}

std::string iir_filter_list_text(const project::Project& project, std::span<const dsp::IIRFilter> filters,
                                 std::string_view label, IirExportFormat format) {
    std::vector<DesignedFilter> designed;
    for (const dsp::IIRFilter& filter : filters) {
        if (dsp::Cascade sections = filter_sections(filter, project.sample_rate()); !sections.empty())
            designed.push_back({filter, std::move(sections)});
    }
    const std::string heading = header(label, iir_format_info(format).short_name, project.sample_rate());
    switch (format) {
    case IirExportFormat::FqgText: return heading + fqg_text(designed, project::iir_q_platform_in_force(project));
    case IirExportFormat::CamillaDspYaml: return heading + camilla_text(designed, label);
    case IirExportFormat::QSysCsv: return qsys_text(designed);
    case IirExportFormat::MiniDspText: break;
    }
    return minidsp_text(designed);
}

Status export_iir_filter_list(const project::Project& project, std::span<const dsp::IIRFilter> filters,
                              const std::filesystem::path& path, std::string_view label, IirExportFormat format) {
    if (std::ranges::none_of(filters, &dsp::IIRFilter::enabled))
        return {};
    const Status written = write_file_atomically(path, iir_filter_list_text(project, filters, label, format));
    if (!written)
        log::error("[export_iir_filter_list] Failed to write {} file {}: {}", iir_format_info(format).short_name, path,
                   written.error());
    return written;
}

} // namespace korvel::io
