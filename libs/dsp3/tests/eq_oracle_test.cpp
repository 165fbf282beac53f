#include "dsp3/tests/support/simulated_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace korvel::dsp3 {
namespace {

struct Level {
    double freq_hz;
    double level_db;
};

// The bands' levels by scipy's sosfreqz, written by oracle/eq_response.py.
constexpr Level scipy_levels[] = {
#include "dsp3/tests/oracle/eq_response.inc"
};

/// The level of the stored sections in cascade, from their 8.24 coefficients as the module holds them.
double stored_level_db(const InputEqRecord& record, double freq_hz) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * freq_hz / sample_rate_hz);
    std::complex<double> response = 1.0;
    for (const StoredEqSection& section : record.sections) {
        std::array<double, 5> c{};
        for (std::size_t i = 0; i < c.size(); ++i)
            c[i] = section.coefficients[i] / 16777216.0;
        response *= (c[0] + c[1] * z1 + c[2] * z1 * z1) / (1.0 - c[3] * z1 - c[4] * z1 * z1);
    }
    return 20.0 * std::log10(std::abs(response));
}

TEST(Dsp3Equalizer, TheModulesStoredChainIsScipysAt93750Hz) {
    SimulatedBus bus;
    const std::string path = bus.plug(simulated_module(Dsp3Model::Dsp3_213, "2130A0001", "/dev/hidraw1"));
    const Dsp3DeviceInfo info = bus.enumerate_devices().value().at(0);
    auto client = bus.attach(bus.open_device(info).value(), info.model, {}).value();
    ASSERT_TRUE(client->identify());
    InputEq eq;
    eq.sections[0] = EqBand{.freq_hz = 1000, .q = 0.7, .gain_db = 6, .kind = EqKind::BoostCut};
    eq.sections[1] = EqBand{.freq_hz = 100, .q = 0.7, .gain_db = -4, .kind = EqKind::ShelfLo};
    eq.sections[2] = EqBand{.freq_hz = 8000, .q = 1.0, .gain_db = 3, .kind = EqKind::ShelfHi};
    ASSERT_TRUE(client->write_input_eq(false, 2, eq, {}));
    const InputEqRecord stored = bus.with(path, [](SimulatedModule& m) { return m.presets[1].equalizer; });
    for (const Level& level : scipy_levels)
        // 8.24 moves a low shelf's poles, so close to 1 at this rate, by about a thousandth of a dB.
        EXPECT_NEAR(stored_level_db(stored, level.freq_hz), level.level_db, 0.01) << level.freq_hz << " Hz";
}

} // namespace
} // namespace korvel::dsp3
