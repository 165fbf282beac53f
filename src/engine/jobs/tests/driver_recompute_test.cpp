#include "engine/driver/distortion.h"
#include "engine/driver/recompute.h"
#include "engine/driver/tests/support/distorting_driver.h"
#include "engine/jobs/driver_recompute.h"

#include <gtest/gtest.h>

namespace korvel::engine {
namespace {

using project::Driver;

constexpr std::size_t spectrum_points = 16384;
constexpr dsp::HarmonicWindow manual_window{.manual = true, .start_ms = -1.0, .stop_ms = 5.0};

void analyse(Driver& driver, const std::optional<dsp::HarmonicWindow>& window) {
    driver.measurements[0] =
        compute_measurement_harmonics(std::move(driver.measurements[0]), driver.init_fs, spectrum_points, window);
}

TEST(DriverRecomputeLanding, AnAnalysisMadeMeanwhileWithTheDriversWindowStays) {
    struct Case {
        const char* what;
        std::optional<dsp::HarmonicWindow> job_window;  ///< What the job analysed its copy with, if it did.
        std::optional<dsp::HarmonicWindow> live_window; ///< What the interface analysed with meanwhile, if it did.
        bool live_stays;
    };
    const Case cases[] = {
        {"the job began before the edit", std::nullopt, manual_window, true},
        {"both made with the driver's window", manual_window, manual_window, false},
        {"only the job made it", manual_window, std::nullopt, false},
    };
    for (const Case& each : cases) {
        Driver driver = fixtures::distorting_driver();
        analyse(driver, std::nullopt);
        Driver copy = driver;
        if (each.job_window) {
            copy.harmonic_window = *each.job_window;
            analyse(copy, each.job_window);
        }
        copy = recompute_filters(std::move(copy), fixtures::timing_settings());
        driver.harmonic_window = manual_window;
        if (each.live_window)
            analyse(driver, each.live_window);
        const Samples live_spectrum = driver.measurements[0].harmonic_spectra.front();
        const Samples job_spectrum = copy.measurements[0].harmonic_spectra.front();
        const Samples job_response = copy.measurements[0].filtered_ir;

        ASSERT_TRUE(project::land_recomputed_driver(driver, std::move(copy))) << each.what;
        const project::OffAxisMeasurement& landed = driver.measurements[0];
        EXPECT_TRUE(landed.harmonic_spectra.front().same_buffer(each.live_stays ? live_spectrum : job_spectrum))
            << each.what;
        EXPECT_TRUE(landed.filtered_ir.same_buffer(job_response)) << each.what << ": the curves land all the same";
    }
}

} // namespace
} // namespace korvel::engine
