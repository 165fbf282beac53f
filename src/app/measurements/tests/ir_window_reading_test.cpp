#include "app/measurements/ir_window_reading.h"

#include "base/language.h"
#include "base/scope_exit.h"
#include "project/tests/support/sample_projects.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

// The driver's time window is judged by the rule that judges the splice's windows: by what it lets through of the
// on-axis response against that response's own noise.

namespace korvel::app {
namespace {

/// A driver whose on-axis response is a pulse at 3 to 3.5 ms in 500 ms, over noise of this deviation.
project::Driver driver_over_noise(double noise) {
    project::Driver driver = project::project_of(1).speakers[0];
    driver.init_fs = 48'000;
    std::vector<double> samples = project::hann_pulse(144, 0.5).to_vector();
    if (noise > 0.0) {
        std::mt19937 engine(11);
        std::normal_distribution<double> gaussian(0.0, noise);
        for (double& sample : samples)
            sample += gaussian(engine);
    }
    driver.measurements[0].raw_spk_ir = Samples(std::move(samples));
    return driver;
}

/// A window over the pulse reads it, with or without noise, as the Adaptive Window does; one that closes, fades
/// included, before it or opens after it lets only noise or silence through; a window that is off reads all.
TEST(IrWindowReading, AWindowIsJudgedByWhatItLetsThroughOfTheResponse) {
    struct Case {
        const char* what;
        double noise, start_ms, stop_ms;
        bool smart, enabled, reads;
    };
    const Case cases[] = {
        {"over the pulse", 0.0, 0.0, 10.0, false, true, true},
        {"over the pulse in noise 40 dB under it", 0.005, 2.0, 20.0, false, true, true},
        {"adaptive, over the pulse", 0.005, 2.0, 20.0, true, true, true},
        {"closed before the pulse", 0.0, 0.0, 2.5, false, true, false},
        {"opened after the pulse", 0.0, 100.0, 400.0, false, true, false},
        {"opened after the pulse, in noise", 0.005, 100.0, 400.0, false, true, false},
        {"opened after the pulse, but off", 0.005, 100.0, 400.0, false, false, true},
    };
    for (const Case& c : cases) {
        project::Driver driver = driver_over_noise(c.noise);
        driver.window_start_ms = c.start_ms;
        driver.window_stop_ms = c.stop_ms;
        driver.smart_window = c.smart;
        driver.ir_window_enabled = c.enabled;
        EXPECT_EQ(ir_window_reads_response(driver), c.reads) << c.what;
    }
    EXPECT_EQ(ir_window_over_noise_text(), "The window lets nothing of the on-axis response through, only noise or "
                                           "silence: move it over the direct sound.");
    set_language(Language::French);
    const ScopeExit english([] { set_language(Language::English); });
    EXPECT_EQ(ir_window_over_noise_text(), "La fenêtre ne laisse rien passer de la réponse dans l'axe, seulement du "
                                           "bruit ou du silence\u00a0: placez-la sur le son direct.");
}

} // namespace
} // namespace korvel::app
