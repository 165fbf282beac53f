#include "dsp/design/tests/support/design_fixtures.h"

#include "dsp/design/iir_set.h"
#include "dsp/signal/sosfilt.h"
#include "dsp/signal/units.h"

namespace korvel::dsp::design_fixtures {

IIRFilter peak(double freq_hz, double gain_db, double q) {
    return {.freq = freq_hz, .gain_db = gain_db, .q = q};
}

IIRFilter low_pass(FilterType type, double freq_hz, std::uint32_t order) {
    return {.filter_type = type, .freq = freq_hz, .order = order, .pass_type = PassType::LowPass};
}

IIRFilter high_pass(FilterType type, double freq_hz, std::uint32_t order) {
    return {.filter_type = type, .freq = freq_hz, .order = order, .pass_type = PassType::HighPass};
}

IIRFilter all_pass(double freq_hz) {
    return {.filter_type = FilterType::Allpass2, .freq = freq_hz};
}

Signal impulse_through(const std::vector<IIRFilter>& filters, std::size_t delay, double gain, std::size_t length) {
    Signal pulse(length, 0.0);
    pulse[delay] = gain;
    return sosfilt(pulse, iir_set_sections(filters, fs));
}

std::vector<double> semitones(double from_hz, double to_hz) {
    std::vector<double> freqs_hz;
    for (double freq_hz = from_hz; freq_hz <= to_hz; freq_hz *= std::exp2(1.0 / 12.0)) {
        freqs_hz.push_back(freq_hz);
    }
    return freqs_hz;
}

Complex response_at(SignalView taps, double freq_hz, std::size_t origin) {
    const double omega = two_pi * freq_hz / fs;
    const Complex delay = std::polar(1.0, -omega);
    Complex sum = 0.0;
    for (std::size_t i = taps.size(); i-- > 0;) {
        sum = sum * delay + taps[i];
    }
    return sum * std::polar(1.0, omega * static_cast<double>(origin));
}

double level_db_at(SignalView taps, double freq_hz) {
    return amplitude_to_db(std::abs(response_at(taps, freq_hz)));
}

Signal ragged_impulse() {
    std::vector<IIRFilter> resonances;
    for (int i = 0; i < 16; ++i) {
        resonances.push_back(peak(45.0 * std::pow(1.46, i), (i % 2 == 0 ? 3.0 : -2.0) + std::sin(i), 2.0 + i % 3));
    }
    return impulse_through(resonances, 100, 1.0, 65536);
}

} // namespace korvel::dsp::design_fixtures
