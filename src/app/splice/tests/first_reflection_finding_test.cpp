#include "app/splice/first_reflection_finding.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvel::app {
namespace {

constexpr std::size_t rate = 48'000;

/// An impulse 10 ms in, and when `echo_ms` is given a copy 12 dB lower that much later.
Samples capture(std::optional<double> echo_ms = std::nullopt, std::size_t length = 9600) {
    std::vector<double> ir(length);
    ir[480] = 1.0;
    if (echo_ms)
        ir[480 + static_cast<std::size_t>(std::round(*echo_ms * rate / 1000.0))] = std::pow(10.0, -12.0 / 20.0);
    return Samples(std::move(ir));
}

/// A woofer without a reflection of its own, and a tweeter beside it in the box whose capture has one 3 ms late.
project::Project woofer_and_tweeter() {
    project::Project project;
    const std::uint32_t box = project.speaker_geometry.add_enclosure("Box");
    project.speakers = std::vector<project::Driver>(2);
    project.n_speakers = 2;
    const std::pair<const char*, Samples> drivers[] = {{"Woofer", capture()}, {"Tweeter", capture(3.0)}};
    for (std::size_t i = 0; i < 2; ++i) {
        project::Driver& driver = project.speakers[i];
        driver.file_name = drivers[i].first;
        driver.init_fs = rate;
        driver.enclosure_id = box;
        driver.measurements = std::vector<project::OffAxisMeasurement>(1);
        driver.measurements[0].raw_spk_ir = drivers[i].second;
    }
    return project;
}

TEST(FirstReflectionFinding, FromAnotherDriversCaptures) {
    project::Project project = woofer_and_tweeter();
    const auto finding = find_first_reflection(project, 0);
    ASSERT_TRUE(finding && finding->found);
    EXPECT_EQ(finding->source, FirstReflectionFinding::Source::OtherDriver);
    EXPECT_EQ(finding->other_driver, "Tweeter");
    EXPECT_TRUE(finding->confident);
    EXPECT_NEAR(finding->delay_ms, 3.0, 0.05);
    EXPECT_NEAR(finding->reflection_ms(), 13.0, 0.1);
    EXPECT_GT(finding->shown_probability().value(), 0.5);

    // Given a nearest surface whose reflection comes 0.1 ms before the tweeter's, the distance stands first, and the
    // tweeter's agrees with it.
    project::SpliceProject splice;
    splice.far_field_ref = project::FarFieldReference{.mic_distance_mm = 1000.0};
    splice.far_field_boundary_mm = std::sqrt(std::pow(1000.0 + 2.9 * 343.0, 2.0) - 1000.0 * 1000.0) / 2.0;
    project.speakers[0].nearfield_splice = splice;
    const auto corroborated = find_first_reflection(project, 0);
    ASSERT_TRUE(corroborated && corroborated->found);
    EXPECT_EQ(corroborated->source, FirstReflectionFinding::Source::NearestSurface);
    EXPECT_NEAR(corroborated->delay_ms, 2.9, 1e-9);
    EXPECT_FALSE(corroborated->probability);
    ASSERT_TRUE(corroborated->corroboration);
    EXPECT_EQ(corroborated->corroboration->driver, "Tweeter");
    EXPECT_EQ(corroborated->shown_probability(), corroborated->corroboration->probability);
}

/// The wizard searches again only when what the search reads has changed.
TEST(FirstReflectionFinding, SearchedAgainOnlyWhenItsInputsChange) {
    project::Project project = woofer_and_tweeter();
    FirstReflectionSearch search;
    EXPECT_FALSE(search.searched());
    refresh_first_reflection(search, project, 0);
    ASSERT_TRUE(search.searched() && search.finding);
    const auto key = search.key;
    refresh_first_reflection(search, project, 0);
    EXPECT_EQ(search.key, key);

    // A new capture: about 256 of its samples are hashed, here its length tells it.
    project.speakers[1].measurements[0].raw_spk_ir = capture(std::nullopt, 9700);
    refresh_first_reflection(search, project, 0);
    EXPECT_NE(search.key, key);
    ASSERT_TRUE(search.finding);
    EXPECT_FALSE(search.finding->found) << "neither driver shows a reflection now";

    project.speakers[0].measurements[0].raw_spk_ir = {};
    refresh_first_reflection(search, project, 0);
    EXPECT_TRUE(search.searched());
    EXPECT_FALSE(search.finding) << "without a capture there is nothing to search";
}

} // namespace
} // namespace korvel::app
