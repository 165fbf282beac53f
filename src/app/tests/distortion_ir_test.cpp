#include "app/distortion_ir.h"
#include "engine/driver/tests/support/distorting_driver.h"

#include <gtest/gtest.h>

namespace korvel::app {
namespace {

using project::Driver;
using project::fixtures::AnalysisInput;
using project::fixtures::Outdates;

/// The distortion window asks for its measurement to be analysed again, and analyses it, where and only where the
/// spectra that it draws are outdated: what only the ratios depend on is the recompute's.
TEST(DistortionIr, TheWindowAnalysesAgainWhatItsSpectraDependOn) {
    for (const AnalysisInput& input : project::fixtures::analysis_inputs()) {
        SCOPED_TRACE(input.name);
        Driver driver = engine::fixtures::analysed_distorting_driver();
        std::size_t points = project::fixtures::analysed_points;
        input.change(driver, points);
        const bool outdated = input.outdates == Outdates::Spectra;
        EXPECT_EQ(harmonics_match(driver, driver.measurements[0], points, false), !outdated);
        const std::optional<project::OffAxisMeasurement> analysed = reanalysed_harmonics(driver, 0, 0, points);
        ASSERT_EQ(analysed.has_value(), outdated);
        if (analysed) {
            EXPECT_TRUE(project::harmonics_current(driver, *analysed, points));
        }
    }
}

/// The ungated responses that a manual window's envelope is drawn over are not stored: a project opened again has
/// none until the window is shown.
TEST(DistortionIr, AManualWindowAlsoNeedsItsUngatedResponses) {
    Driver driver = engine::fixtures::distorting_driver();
    driver.harmonic_window.manual = true;
    const std::size_t points = project::fixtures::analysed_points;
    driver.measurements[0] = *reanalysed_harmonics(driver, 0, 0, points);
    EXPECT_FALSE(reanalysed_harmonics(driver, 0, 0, points));
    driver.measurements[0].harmonic_view_data.clear();
    EXPECT_TRUE(harmonics_match(driver, driver.measurements[0], points, false));
    EXPECT_FALSE(harmonics_match(driver, driver.measurements[0], points, true));
    EXPECT_TRUE(reanalysed_harmonics(driver, 0, 0, points));
}

/// Once an edit of the window settles, a driver is marked where its analysed measurements are outdated, so that the
/// recompute analyses them again, and left alone where they are current.
TEST(DistortionIr, AnEditThatSettledMarksADriverWhoseHarmonicsAreOutdated) {
    for (const AnalysisInput& input : project::fixtures::analysis_inputs()) {
        SCOPED_TRACE(input.name);
        project::Project project;
        project.speakers = {engine::fixtures::analysed_distorting_driver()};
        const Driver& driver = project.speakers[0];
        std::size_t points = project::fixtures::analysed_points;
        input.change(project.speakers[0], points);
        // A measurement whose spectra are gone is not analysed: the recompute analyses it once it is shown.
        const bool marked = input.outdates == Outdates::Spectra && !driver.measurements[0].harmonic_spectra.empty();
        EXPECT_EQ(mark_stale_harmonics(project, points),
                  marked ? project::Change::Filters | project::stale_results(driver) : project::Change::Filters);
    }
}

} // namespace
} // namespace korvel::app
