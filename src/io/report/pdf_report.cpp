#include "io/report/pdf_report.h"

#include "base/files.h"
#include "base/system_words.h"
#include "base/unicode.h"
#include "dsp/design/iir_set.h"
#include "io/report/content.h"
#include "io/report/pdf_document.h"

namespace korvel::io {
namespace {

using dsp::FilterType;
using dsp::PassType;

constexpr double left_mm = 20.0;
constexpr double right_mm = 200.0;
constexpr double top_mm = 270.0;
constexpr double line_pitch_mm = 4.5;

// A part starts on a new page when the cursor is below its height.
constexpr double section_floor_mm = 80.0;
constexpr double row_floor_mm = 50.0;
constexpr double block_floor_mm = 40.0;
constexpr double biquad_floor_mm = 30.0;
constexpr double line_floor_mm = 10.0;

constexpr PdfFont title_font{"Helvetica-Bold", 18};
constexpr PdfFont subtitle_font{"Helvetica", 12};
constexpr PdfFont section_font{"Helvetica-Bold", 14};
constexpr PdfFont block_font{"Helvetica-Bold", 11};
constexpr PdfFont head_font{"Helvetica-Bold", 9};
constexpr PdfFont body_font{"Helvetica", 10};
constexpr PdfFont value_font{"Courier", 9};
constexpr PdfFont small_font{"Courier", 8};

using Row = std::array<std::string, 7>;

/// Where the columns of an IIR table start, and where the last one ends.
constexpr std::array column_edges_mm{21.0, 33.0, 61.0, 83.0, 101.0, 119.0, 147.0, right_mm};
constexpr std::size_t notes_column = 5;

std::string_view type_cell(const dsp::IIRFilter& filter) {
    if (is_reported_as(filter, PassType::LowPass) || is_reported_as(filter, PassType::HighPass))
        return dsp::filter_type_name(filter.filter_type);
    if (filter.filter_type == FilterType::LowShelf)
        return "Low Shelf";
    if (filter.filter_type == FilterType::HighShelf)
        return "High Shelf";
    const bool known = filter.filter_type == FilterType::Peq
                           ? filter.pass_type == PassType::Peak
                           : dsp::is_allpass(filter.filter_type) || dsp::is_asym_shelf(filter.filter_type);
    return known ? dsp::filter_type_name(filter.filter_type) : "Unknown";
}

std::string shape_cell(const dsp::IIRFilter& filter) {
    if (dsp::is_asym_shelf(filter.filter_type))
        return sformat("{:.2}/{:.2}", filter.q, filter.q2);
    if (filter.filter_type == FilterType::Allpass1)
        return "N/A";
    const bool has_q = filter.filter_type >= FilterType::Peq && filter.filter_type <= FilterType::Allpass2;
    return has_q ? sformat("Q {:.2}", filter.q) : sformat("Ord {}", filter.order);
}

const char* notes_cell(const dsp::IIRFilter& filter) {
    if (dsp::is_asym_shelf(filter.filter_type))
        return "";
    if (filter.pass_type == PassType::LowPass || filter.pass_type == PassType::HighPass)
        return filter.pass_type == PassType::LowPass ? "Low-Pass" : "High-Pass";
    return filter.pass_type == PassType::Peak && filter.filter_type == FilterType::Peq ? "Parametric EQ" : "";
}

Row row_of(const ReportFilter& filter, std::size_t number) {
    const bool has_gain = filter.filter_type >= FilterType::Peq && filter.filter_type <= FilterType::HighShelf;
    return {sformat("{}", number),
            std::string(type_cell(filter)),
            dsp::is_asym_shelf(filter.filter_type) ? sformat("{:.0}/{:.0} Hz", filter.freq, filter.freq2)
                                                   : sformat("{:.1} Hz", filter.freq),
            shape_cell(filter),
            has_gain ? sformat("{:.1}", filter.gain_db) : "N/A",
            notes_cell(filter),
            join(filter.biquads, ",")};
}

std::vector<std::string> wrapped(const std::string& text, const PdfFont& font) {
    const auto limit = static_cast<std::size_t>(120 - 5 * font.size);
    if (text.size() <= limit)
        return {text};
    std::vector<std::string> lines;
    for (const std::string_view word : split_words(text)) {
        if (!lines.empty() && lines.back().size() + 1 + word.size() <= limit)
            lines.back().append(" ").append(word);
        else
            lines.emplace_back(word);
    }
    return lines;
}

class PageLayout {
public:
    std::vector<PdfPage> lay_out(const ReportContent& content) && {
        global_sections(content);
        new_page();
        for (const ReportDriver& driver : content.drivers) {
            if (driver.number > 1)
                new_page();
            driver_section(driver);
        }
        y_mm_ -= 6.0;
        for (const std::string& text : content.footer)
            line(text, body_font);
        appendix(content);
        return std::move(pages_);
    }

private:
    void new_page() {
        pages_.emplace_back();
        y_mm_ = top_mm;
    }

    /// Whether a page had to be started.
    bool ensure_space(double floor_mm) {
        const bool full = y_mm_ < floor_mm;
        if (full)
            new_page();
        return full;
    }

    void line(std::string_view text, const PdfFont& font, double advance_mm = line_pitch_mm) {
        ensure_space(line_floor_mm);
        pages_.back().push_back({std::string(text), font, left_mm, y_mm_, right_mm});
        y_mm_ -= advance_mm;
    }

    void section(std::string_view title) {
        y_mm_ -= 6.0;
        line(title, section_font, line_pitch_mm + 2.0);
    }

    void fields(const ReportFields& list, const PdfFont& font = body_font, std::string_view indent = "") {
        for (const auto& [label, value] : list) {
            for (const std::string& text :
                 wrapped(replace_all(sformat("{}{}: {}", indent, label, value), "β", "beta"), font))
                line(text, font);
        }
    }

    void driver_block(std::string_view title, const ReportFields& list, double gap_mm = 2.0) {
        ensure_space(block_floor_mm);
        y_mm_ -= gap_mm;
        line(title, block_font);
        fields(list, value_font, "  ");
    }

    void row(const Row& cells, const PdfFont& font, const PdfFont& notes_font, double advance_mm) {
        constexpr double gutter_mm = 1.5;
        for (std::size_t i = 0; i < cells.size(); ++i)
            pages_.back().push_back({cells[i], i < notes_column ? font : notes_font, column_edges_mm[i], y_mm_,
                                     column_edges_mm[i + 1] - gutter_mm});
        y_mm_ -= advance_mm;
    }

    void table_head(std::string_view title) {
        line(title, block_font, 8.0);
        row({"#", "Type", "Frequency", "Order/Q", "Gain (dB)", "Notes", "Biquads"}, head_font, head_font, 5.0);
    }

    void iir_table(const std::string& title, const std::vector<ReportFilter>& filters) {
        if (filters.empty())
            return;
        ensure_space(section_floor_mm);
        y_mm_ -= 3.0;
        table_head(title);
        for (std::size_t i = 0; i < filters.size(); ++i) {
            if (ensure_space(row_floor_mm))
                table_head(title + " (continued)");
            row(row_of(filters[i], i + 1), value_font, small_font, 6.0);
        }
        y_mm_ -= 3.0;
    }

    void global_sections(const ReportContent& content) {
        new_page();
        line(report_title, title_font, 6.0);
        line(report_subtitle, subtitle_font);
        section("GLOBAL SYSTEM SETTINGS");
        fields(content.system);
        section("GLOBAL IIR FILTERS");
        fields({content.global_iir.status});
        if (!content.global_iir.filters.empty())
            new_page();
        iir_table("Global IIR Filters", content.global_iir.filters);
        ensure_space(section_floor_mm);
        section("GLOBAL FIR CORRECTION");
        line("Magnitude Correction:", block_font);
        fields(content.magnitude_correction);
        y_mm_ -= 3.0;
        line("Phase Correction:", block_font);
        fields(content.phase_correction);
    }

    void driver_section(const ReportDriver& driver) {
        section(sformat("SPEAKER {} CONFIGURATION{}", driver.number, driver.name ? " - " + *driver.name : ""));
        driver_block("Basic Settings:", driver.basic_settings, 0.0);
        driver_block("FIR Filter Settings:", driver.fir_settings);
        driver_block("Impulse Response File:", driver.impulse_file);
        driver_block("FIR Filters:", driver.fir_filters);
        driver_block("IIR Filters (Digital):", {driver.iir.status});
        iir_table(sformat("Driver {} IIR Filters", driver.number), driver.iir.filters);
    }

    void continue_appendix_below(double floor_mm) {
        if (ensure_space(floor_mm))
            line("Appendix: IIR Biquad Coefficients (cont.)", section_font, 10.0);
    }

    void coefficients(const ReportChain& iir, double pitch_mm) {
        if (iir.sections.empty())
            return;
        continue_appendix_below(block_floor_mm);
        line(iir.appendix_title, block_font, 5.0);
        for (std::size_t i = 0; i < iir.sections.size(); ++i) {
            continue_appendix_below(biquad_floor_mm);
            line(sformat("biquad{}", i + 1), value_font, 4.0);
            for (const std::string& coefficient : report_coefficients(iir.sections[i]))
                line("  " + coefficient, small_font, pitch_mm);
            y_mm_ -= 5.0 - pitch_mm;
        }
    }

    void appendix(const ReportContent& content) {
        new_page();
        line("Appendix: IIR Biquad Coefficients", section_font, 8.0);
        if (content.global_iir.sections.empty())
            line(content.global_iir.appendix_title + " (none)", {"Courier", 10}, 8.0);
        coefficients(content.global_iir, 3.5);
        for (const ReportDriver& driver : content.drivers)
            coefficients(driver.iir, 3.2);
    }

    std::vector<PdfPage> pages_;
    double y_mm_ = top_mm;
};

} // namespace

PhraseStatus generate_pdf_report(const project::Project& project, const std::filesystem::path& path) {
    const PhraseResult<std::string> bytes = encode_pdf(report_title, PageLayout().lay_out(report_content(project)));
    if (!bytes)
        return fail(bytes.error());
    return in_systems_words(write_file_atomically(path, *bytes));
}

} // namespace korvel::io
