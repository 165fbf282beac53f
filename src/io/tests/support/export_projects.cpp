#include "io/tests/support/export_projects.h"

#include <regex>
#include <string>

#include "dsp/design/iir_set.h"

namespace korvel::io::fixtures {

project::Project amplifier_project(std::initializer_list<double> delays_ms) {
    project::Project project;
    project.fs_idx = project::fusionamp_fs_idx;
    project.speakers.clear();
    for (const double delay_ms : delays_ms)
        project.speakers.emplace_back().time_delay_ms = delay_ms;
    project.n_speakers = static_cast<std::uint32_t>(delays_ms.size());
    return project;
}

void give_fir(project::Driver& driver, Samples taps) {
    driver.has_lp_filter = true;
    driver.fir_lp_ir = driver.tot_fir_ir = std::move(taps);
}

void give_iir(project::Driver& driver, std::vector<dsp::IIRFilter> filters, double fs) {
    driver.iir_filters_sos = dsp::iir_set_sections(filters, fs);
    driver.iir_filters = {std::move(filters), true};
}

std::vector<dsp::IIRFilter> every_filter_type() {
    using enum dsp::FilterType;
    using enum dsp::PassType;
    return {{.filter_type = Butterworth, .freq = 80, .order = 3, .pass_type = HighPass},
            {.filter_type = LinkwitzRiley, .freq = 9000, .order = 2, .pass_type = LowPass},
            {.filter_type = Bessel, .freq = 12000, .order = 4, .pass_type = LowPass},
            {.filter_type = Peq, .freq = 1000, .gain_db = 6, .q = 2},
            {.filter_type = LowShelf, .freq = 150, .gain_db = -3.5},
            {.filter_type = HighShelf, .freq = 5000, .gain_db = 2},
            {.filter_type = Allpass2, .freq = 300},
            {.filter_type = Allpass1, .freq = 400},
            {.filter_type = AsymLowShelf, .freq = 100, .pass_type = LowPass, .q = 0.7, .freq2 = 40, .q2 = 0.5},
            {.filter_type = AsymHighShelf, .freq = 8000, .pass_type = LowPass, .gain_db = -4, .freq2 = 12000}};
}

SettingsRead read_settings_line(std::string_view line) {
    const std::string text(line);
    SettingsRead read;
    std::smatch found;
    if (std::regex_search(text, found, std::regex("gain ([-+0-9.]+) dB")))
        read.gain_db = std::stod(found[1]);
    if (std::regex_search(text, found, std::regex(R"(\((\d+) samples\))")))
        read.delay_samples = std::stoul(found[1]);
    if (text.contains("polarity inverted"))
        read.sign = -1.0;
    return read;
}

} // namespace korvel::io::fixtures
