#include "engine/driver/distortion.h"
#include "engine/driver/recompute.h"
#include "engine/driver/tests/support/distorting_driver.h"
#include "engine/jobs/driver_recompute.h"

#include <gtest/gtest.h>

namespace korvel::engine {
namespace {

using project::Driver;

constexpr std::size_t spectrum_points = project::fixtures::analysed_points;
constexpr std::size_t rate = fixtures::rate;
constexpr dsp::HarmonicWindow manual_window{.manual = true, .start_ms = -1.0, .stop_ms = 5.0};

/// What a measurement's harmonics were separated with.
struct Analysis {
    std::optional<dsp::HarmonicWindow> window;
    std::size_t points = spectrum_points;
    std::size_t fs = rate;
};

void analyse(Driver& driver, const Analysis& analysis) {
    driver.measurements[0] =
        compute_measurement_harmonics(std::move(driver.measurements[0]), analysis.fs, analysis.points, analysis.window);
}

/// The driver's window is made manual while a recompute runs, and the interface may analyse the measurement again
/// meanwhile. Its analysis stays where it is current (the driver's window and rate, the points that the job was
/// given) and the job's is not.
TEST(DriverRecomputeLanding, AnAnalysisMadeMeanwhileAsTheDriverAsksStays) {
    struct Case {
        const char* what;
        std::optional<Analysis> job;  ///< What the job analysed its copy with, if it did.
        std::optional<Analysis> live; ///< What the interface analysed with meanwhile, if it did.
        bool live_stays;
    };
    const Case cases[] = {
        {"the job began before the edit", std::nullopt, Analysis{manual_window}, true},
        {"both made as the driver asks", Analysis{manual_window}, Analysis{manual_window}, false},
        {"only the job made it", Analysis{manual_window}, std::nullopt, false},
        {"the job's copy holds other points", Analysis{manual_window, 32768}, Analysis{manual_window}, true},
        {"the job's copy holds another rate", Analysis{manual_window, spectrum_points, 44100}, Analysis{manual_window},
         true},
        {"the live one holds points that the job was not given", Analysis{manual_window},
         Analysis{manual_window, 32768}, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        Driver driver = fixtures::distorting_driver();
        analyse(driver, {});
        Driver copy = driver;
        if (each.job) {
            copy.harmonic_window = manual_window;
            analyse(copy, *each.job);
        }
        copy = recompute_filters(std::move(copy), fixtures::timing_settings());
        driver.harmonic_window = manual_window;
        if (each.live)
            analyse(driver, *each.live);
        const Samples live_spectrum = driver.measurements[0].harmonic_spectra.front();
        const Samples job_spectrum = copy.measurements[0].harmonic_spectra.front();
        const Samples job_response = copy.measurements[0].filtered_ir;

        ASSERT_TRUE(project::land_recomputed_driver(driver, std::move(copy)));
        const project::OffAxisMeasurement& landed = driver.measurements[0];
        EXPECT_TRUE(landed.harmonic_spectra.front().same_buffer(each.live_stays ? live_spectrum : job_spectrum));
        EXPECT_TRUE(landed.filtered_ir.same_buffer(job_response)) << "the curves land all the same";
    }
}

} // namespace
} // namespace korvel::engine
