#include "dsp/design/iir_set.h"

#include "dsp/design/pass_filter.h"
#include "dsp/signal/sosfilt.h"
#include "dsp/signal/units.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <iterator>

namespace korvel::dsp {

namespace {

constexpr double magnitude_floor_db = -120.0;

double designable_q(double q) {
    return q > 0.0 ? q : 1e-6;
}

Cascade pass_sections(const IIRFilter& filter, double fs) {
    const bool high_pass = filter.pass_type == PassType::HighPass;
    if (!high_pass && filter.pass_type != PassType::LowPass) {
        return {};
    }
    return zpk_to_sos(
        design_pass_zpk(filter.filter_type, filter.order, high_pass, designable_freq(filter.freq, fs), fs));
}

} // namespace

std::string_view filter_type_name(FilterType type) {
    static constexpr std::string_view names[] = {"Butterworth",    "Linkwitz-Riley", "Bessel",   "PEQ",
                                                 "Low-shelf",      "High-shelf",     "Allpass2", "Allpass1",
                                                 "Asym Low Shelf", "Asym High Shelf"};
    return names[type <= FilterType::AsymHighShelf ? static_cast<std::size_t>(type) : 0];
}

Cascade evaluate_iir_filters(const IIRFilter& filter, double fs) {
    if (!filter.enabled) {
        return {};
    }
    const double freq_hz = designable_freq(filter.freq, fs);
    const double q = designable_q(filter.q);
    switch (filter.filter_type) {
    case FilterType::Peq:
        if (filter.pass_type != PassType::Peak) {
            return {};
        }
        return {peaking_biquad(freq_hz, filter.gain_db, q, fs)};
    case FilterType::LowShelf: return {low_shelf_biquad(freq_hz, filter.gain_db, q, fs)};
    case FilterType::HighShelf: return {high_shelf_biquad(freq_hz, filter.gain_db, q, fs)};
    case FilterType::Allpass2: return {allpass2_biquad(filter.freq, filter.q, fs)};
    case FilterType::Allpass1: return {allpass1_biquad(filter.freq, fs)};
    case FilterType::AsymLowShelf: return {asym_low_shelf_biquad(filter.freq, filter.q, filter.freq2, filter.q2, fs)};
    case FilterType::AsymHighShelf: return {asym_high_shelf_biquad(filter.freq, filter.q, filter.freq2, filter.q2, fs)};
    default: // A stored type without a name is a Butterworth.
        return pass_sections(filter, fs);
    }
}

Cascade iir_set_sections(std::span<const IIRFilter> filters, double fs) {
    Cascade sections;
    for (const IIRFilter& filter : filters) {
        std::ranges::copy(evaluate_iir_filters(filter, fs), std::back_inserter(sections));
    }
    return sections;
}

std::vector<double> sections_magnitude_db(CascadeView sections, std::span<const double> freqs_hz, double fs) {
    std::vector<double> levels_db(freqs_hz.size(), 0.0);
    if (sections.empty()) {
        return levels_db;
    }
    for (std::size_t i = 0; i < freqs_hz.size(); ++i) {
        if (!std::isfinite(freqs_hz[i])) {
            continue;
        }
        const auto z1 = std::polar(1.0, -two_pi * std::clamp(freqs_hz[i] / fs, 0.0, 0.5));
        const auto z2 = z1 * z1;
        double power = 1.0;
        for (const SecondOrderSection& s : sections) {
            power *= std::norm(s.b0 + s.b1 * z1 + s.b2 * z2) / std::norm(s.a0 + s.a1 * z1 + s.a2 * z2);
        }
        levels_db[i] = std::fmax(power_to_db(power), magnitude_floor_db);
    }
    return levels_db;
}

std::vector<double> iir_set_magnitude_db(std::span<const IIRFilter> filters, std::span<const double> freqs_hz,
                                         double fs) {
    if (!(fs > 0.0 && std::isfinite(fs))) {
        return std::vector<double>(freqs_hz.size(), 0.0);
    }
    return sections_magnitude_db(iir_set_sections(filters, fs), freqs_hz, fs);
}

std::vector<IIRFilter> replace_modal_filters(std::span<const IIRFilter> current, std::span<const IIRFilter> modal) {
    std::vector<IIRFilter> filters;
    std::ranges::remove_copy(current, std::back_inserter(filters), true, &IIRFilter::modal);
    filters.insert(filters.end(), modal.begin(), modal.end());
    return filters;
}

} // namespace korvel::dsp
