#include "acoustics/splice/splice_solves.h"
#include "app/splice/splice_application.h"
#include "app/splice/splice_settling.h"
#include "app/tests/support/splice_at_once.h"
#include "base/format.h"
#include "project/enclosures.h"

#include <gtest/gtest.h>

#include <tuple>

namespace korvel::app {
namespace {

using project::SpliceProject;

/// A driver measured on axis in its enclosure, with a splice of one captured cone.
project::Project cone_project() {
    project::Project project = project::project_of(1);
    project::Driver& driver = project.speakers[0];
    driver.init_fs = 48'000;
    driver.measurements[0].raw_spk_ir = project::hann_pulse(144, 0.5);
    splice_one_captured_cone(driver);
    project::assign_drivers_to_enclosures(project);
    return project;
}

/// Waits for the enclosure's solve that the driver's splice reads, as the assistant's application does before it takes
/// its work: every settling then reads the same prediction, whenever it comes, and no solve runs on after the test.
void wait_for_its_solve(const project::Project& project) {
    const project::Driver& driver = project.speakers[0];
    const project::SpliceProject resolved = project::resolved_splice(project, driver, *driver.nearfield_splice).splice;
    (void)acoustics::wait_for_splice_solve(resolved, *resolved.geometry,
                                           acoustics::splice_floor_mm(resolved).has_value());
}

struct Case {
    double window_start_ms, window_stop_ms;
    double transition_start_hz, transition_stop_hz;
    bool unlocked, by_hand;

    std::string name() const {
        return sformat("window {}-{} ms, band {}-{} Hz{}{}", window_start_ms, window_stop_ms, transition_start_hz,
                       transition_stop_hz, unlocked ? ", unlocked" : "", by_hand ? ", by hand" : "");
    }
};

/// Every kind of far-field window (empty, crossing, within the capture, past it) and of transition band (below,
/// within, across and above the valid range, crossing), locked or not, with the level and offset free or set by hand.
std::vector<Case> cases() {
    std::vector<Case> all;
    for (const auto& [start_ms, stop_ms] : {std::pair{0.0, 0.0}, {5.0, 3.0}, {0.0, 2.5}, {0.0, 10.0}, {0.0, 1e4}})
        for (const auto& [low_hz, high_hz] :
             {std::pair{2.0, 3.0}, {60.0, 150.0}, {40.0, 900.0}, {900.0, 2000.0}, {300.0, 200.0}})
            for (const bool unlocked : {false, true})
                for (const bool by_hand : {false, true})
                    all.push_back({start_ms, stop_ms, low_hz, high_hz, unlocked, by_hand});
    return all;
}

SpliceProject with_case(SpliceProject splice, const Case& c) {
    splice.far_field_window_start_ms = c.window_start_ms;
    splice.far_field_window_stop_ms = c.window_stop_ms;
    splice.transition_start_hz = c.transition_start_hz;
    splice.transition_stop_hz = c.transition_stop_hz;
    splice.blend_range_unlocked = c.unlocked;
    splice.level_chosen_by_hand = c.by_hand;
    splice.offset_chosen_by_hand = c.by_hand;
    splice.predicted_level_gain_db = 7.0;
    splice.nearfield_time_offset_ms = 9.0;
    return splice;
}

auto settled_numbers(const SpliceProject& splice) {
    return std::tuple{splice.far_field_window_start_ms, splice.far_field_window_stop_ms,
                      splice.transition_start_hz,       splice.transition_stop_hz,
                      splice.predicted_level_gain_db,   splice.nearfield_time_offset_ms};
}

/// Over every case, settling leaves a window within the capture, a band within its bounds and what was set by hand as
/// it was, and a settled splice settles to itself. The application takes the splice exactly as the wizard shows it.
TEST(SpliceSettling, SettlesEveryRecipeOnceAndAsTheApplicationApplies) {
    project::Project project = cone_project();
    const project::Driver& driver = project.speakers[0];
    const double capture_ms = static_cast<double>(driver.measurements[0].raw_spk_ir.size()) * 1000.0 / 48'000.0;
    for (const Case& c : cases()) {
        project.speakers[0].nearfield_splice = with_case(*driver.nearfield_splice, c);
        wait_for_its_solve(project);
        SpliceProject shown = project::resolved_splice(project, driver, *driver.nearfield_splice).splice;
        SpliceCache cache;
        const SpliceSettling settling = settle_splice(shown, driver, cache);

        EXPECT_LT(shown.far_field_window_start_ms, shown.far_field_window_stop_ms) << c.name();
        EXPECT_LE(shown.far_field_window_stop_ms, capture_ms) << c.name();
        const OrderedEnds& ends = settling.band_ends;
        EXPECT_TRUE(ends.low_bounds.contains(shown.transition_start_hz)) << c.name();
        EXPECT_TRUE(ends.high_bounds.contains(shown.transition_stop_hz)) << c.name();
        EXPECT_GE(shown.transition_stop_hz, shown.transition_start_hz) << c.name();
        if (c.by_hand) {
            EXPECT_EQ(shown.predicted_level_gain_db, 7.0) << c.name();
            EXPECT_EQ(shown.nearfield_time_offset_ms, 9.0) << c.name();
        } else {
            EXPECT_EQ(settling.level_followed, settling.low_level_db.has_value()) << c.name();
            EXPECT_EQ(settling.offset_followed, settling.matched_offset_ms.has_value()) << c.name();
        }

        SpliceProject again = shown;
        EXPECT_FALSE(settle_splice(again, driver, cache).moved()) << c.name();
        EXPECT_TRUE(again == shown) << c.name();

        const auto work = take_splice_application(project, 0);
        // A far-field window that closes before the far field's pulse (3 ms) lets nothing of it through, locked or
        // not; a locked range over one that closes before its peak (3.25 ms) holds no band.
        if (shown.far_field_window_stop_ms < 3.0 || (!c.unlocked && shown.far_field_window_stop_ms <= 3.25)) {
            EXPECT_FALSE(work) << c.name();
            continue;
        }
        ASSERT_TRUE(work) << c.name();
        EXPECT_EQ(settled_numbers(*work->driver.nearfield_splice), settled_numbers(shown)) << c.name();
        EXPECT_EQ(settling.moved(), work->settling.moved()) << c.name();
    }
}

/// What an application settled lands with it: the project holds the recipe as it was applied.
TEST(SpliceSettling, AnApplicationLandsTheRecipeAsItSettledIt) {
    project::Project project = cone_project();
    project.speakers[0].nearfield_splice =
        with_case(*project.speakers[0].nearfield_splice, {0.0, 0.0, 2.0, 3.0, false, false});
    wait_for_its_solve(project);
    auto work = take_splice_application(project, 0);
    ASSERT_TRUE(work && work->settling.window_reset && work->settling.band_held && work->settling.level_followed);
    const auto applied = settled_numbers(*work->driver.nearfield_splice);
    run_splice_application(*work);
    const auto landed = land_splice_application(project, std::move(*work));
    ASSERT_TRUE(landed);
    EXPECT_TRUE(landed->changed.has_any(project::Change::Filters));
    EXPECT_EQ(settled_numbers(*project.speakers[0].nearfield_splice), applied);
}

} // namespace
} // namespace korvel::app
