#include "io/report/text_report.h"

#include "base/format.h"
#include "dsp/design/iir_set.h"
#include "io/report/content.h"

#include <algorithm>

namespace korvel::io {
namespace {

using dsp::FilterType;
using dsp::PassType;

constexpr std::size_t tab_width = 8;
constexpr std::size_t value_tab_stop = 5;
constexpr std::size_t title_rule_length = 37;

/// A list of the filters of one kind.
struct Block {
    std::string_view title;
    std::optional<FilterType> type; ///< None for the passes.
    PassType pass = PassType::Peak;

    bool lists(const dsp::IIRFilter& filter) const {
        if (!type)
            return is_reported_as(filter, pass);
        return filter.filter_type == type && (type != FilterType::Peq || filter.pass_type == pass);
    }

    /// A shelf that is listed among the passes does not call for its own block.
    bool is_opened_by(const dsp::IIRFilter& filter) const {
        return lists(filter) &&
               !(type && (is_reported_as(filter, PassType::LowPass) || is_reported_as(filter, PassType::HighPass)));
    }

    std::string describe(const dsp::IIRFilter& f) const {
        if (!type)
            return sformat("{} at {:.1} Hz, Order {}", dsp::filter_type_name(f.filter_type), f.freq, f.order);
        if (dsp::is_asym_shelf(*type))
            return sformat("F1 {:.1} Hz, Q1 {:.3}, F2 {:.1} Hz, Q2 {:.3}", f.freq, f.q, f.freq2, f.q2);
        if (type == FilterType::Allpass1)
            return sformat("{:.1} Hz", f.freq);
        if (type == FilterType::Allpass2)
            return sformat("{:.1} Hz, Q {:.3}", f.freq, f.q);
        return sformat("{:.1} Hz, Gain {:.2} dB, Q {:.{}}", f.freq, f.gain_db, f.q, type == FilterType::Peq ? 2 : 3);
    }
};

constexpr Block blocks[] = {
    {"High-Pass Filters", std::nullopt, PassType::HighPass}, {"Low-Pass Filters", std::nullopt, PassType::LowPass},
    {"Correction Filters (PEQ)", FilterType::Peq},           {"Low-Shelf Filters", FilterType::LowShelf},
    {"High-Shelf Filters", FilterType::HighShelf},           {"Allpass2 (2nd-order) Filters", FilterType::Allpass2},
    {"Allpass1 (1st-order) Filters", FilterType::Allpass1},  {"Asym Low Shelf Filters", FilterType::AsymLowShelf},
    {"Asym High Shelf Filters", FilterType::AsymHighShelf},
};

class TextWriter {
public:
    std::string write(const ReportContent& content) && {
        heading(0, report_title, '=', title_rule_length);
        line(0, report_subtitle);
        global_sections(content);
        for (const ReportDriver& driver : content.drivers)
            driver_section(driver);
        appendix(content);
        heading(0, "", '=', title_rule_length);
        for (const std::string& text : content.footer)
            line(0, text);
        return std::move(text_);
    }

private:
    void line(std::size_t indent = 0, std::string_view text = "") {
        text_.append(indent, '\t').append(text).append("\n");
    }

    void heading(std::size_t indent, std::string_view title, char rule, std::size_t rule_length) {
        line(indent, title);
        line(indent, std::string(rule_length, rule));
    }

    void section(std::size_t indent, std::string_view title, std::size_t rule_length = 0) {
        line();
        heading(indent, title, '-', std::max(rule_length, title.size()));
    }

    void fields(std::size_t indent, const ReportFields& list) {
        for (const auto& [label, value] : list) {
            const std::size_t stop = indent + (label.size() + 1) / tab_width;
            line(indent, sformat("{}:{}{}", label, std::string(stop < value_tab_stop ? value_tab_stop - stop : 2, '\t'),
                                 value));
        }
    }

    void chain(std::size_t indent, const ReportChain& iir) {
        fields(indent, {iir.status});
        for (const Block& block : blocks) {
            if (std::ranges::none_of(iir.filters,
                                     [&](const ReportFilter& filter) { return block.is_opened_by(filter); }))
                continue;
            line(indent, sformat("{}:", block.title));
            std::size_t number = 0;
            for (const ReportFilter& filter : iir.filters) {
                if (block.lists(filter))
                    line(indent + 1, sformat("{}: {} (biquad{} {})", ++number, block.describe(filter),
                                             filter.biquads.size() == 1 ? "" : "s", join(filter.biquads, ", ")));
            }
        }
    }

    void global_sections(const ReportContent& content) {
        section(0, "GLOBAL SYSTEM SETTINGS:", 24);
        fields(1, content.system);
        section(0, "GLOBAL IIR FILTERS:");
        chain(1, content.global_iir);
        section(0, "GLOBAL FIR CORRECTION:");
        line(0, "Magnitude Correction:");
        fields(1, content.magnitude_correction);
        line(0, "\nPhase Correction:");
        fields(1, content.phase_correction);
        line();
    }

    void driver_section(const ReportDriver& driver) {
        const std::string title = sformat("SPEAKER {} CONFIGURATION", driver.number);
        heading(0, title + (driver.name ? " - " + *driver.name : ":"), '=', title.size() + 2);
        section(1, "Basic Settings:");
        fields(2, driver.basic_settings);
        section(1, "FIR Filter Settings:");
        fields(2, driver.fir_settings);
        section(1, "Impulse Response File:");
        fields(2, driver.impulse_file);
        section(1, "IIR Filters (Digital):");
        chain(2, driver.iir);
        if (driver.iir.configured && driver.iir.filters.empty())
            line(2, "No filters configured");
        section(1, "FIR Filters:", 34);
        fields(2, driver.fir_filters);
        heading(0, "", '=', 50);
    }

    void coefficients(const ReportChain& iir) {
        if (!iir.sections.empty())
            line(0, iir.appendix_title);
        for (std::size_t i = 0; i < iir.sections.size(); ++i)
            sformat_to(text_, "  biquad{},\n  {}\n\n", i + 1, join(report_coefficients(iir.sections[i]), ",\n  "));
    }

    void appendix(const ReportContent& content) {
        section(0, "IIR BIQUAD COEFFICIENTS (APPENDIX)");
        if (content.global_iir.sections.empty())
            line(0, content.global_iir.appendix_title + " (none)\n");
        coefficients(content.global_iir);
        for (const ReportDriver& driver : content.drivers)
            coefficients(driver.iir);
    }

    std::string text_;
};

} // namespace

std::string build_text_report(const project::Project& project) {
    return TextWriter().write(report_content(project));
}

} // namespace korvel::io
