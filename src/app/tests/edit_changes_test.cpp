#include "app/driver_list.h"
#include "app/drivers/delay_sync.h"
#include "app/drivers/driver_clipboard.h"
#include "app/drivers/driver_edits.h"
#include "app/drivers/driver_fields.h"
#include "app/filters/target_dsp.h"
#include "app/tests/support/measured_project.h"
#include "app/tests/support/test_app.h"
#include "engine/engine.h"
#include "engine/jobs/driver_recompute.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

/// What each edit says it changed, against what the engine finds stale: an edit that forgets to report its change
/// leaves a stale curve, and one that reports a change that is not there recomputes for nothing.
namespace korvel::app {
namespace {

using project::Change;

/// Which measured drivers there are, in what order, and which of them play: what the off-axis sums are made of.
std::vector<std::tuple<std::uint64_t, bool>> measured_lineup(const project::Project& project) {
    std::vector<std::tuple<std::uint64_t, bool>> lineup;
    for (const project::Driver& driver : project.drivers())
        if (!driver.measurements.empty() && !driver.measurements[0].raw_spk_ir.empty())
            lineup.emplace_back(driver.uid, driver.enabled);
    return lineup;
}

std::vector<std::uint64_t> uids(const project::Project& project) {
    std::vector<std::uint64_t> all;
    for (const project::Driver& driver : project.drivers())
        all.push_back(driver.uid);
    return all;
}

struct Edit {
    std::string name;
    std::function<Change(KorvelApp&)> apply;
    std::function<void(KorvelApp&)> before = [](KorvelApp&) {};
};

std::vector<Edit> edits() {
    std::vector<Edit> all = {
        {"add a driver", [](KorvelApp& app) { return add_new_driver(app.project, app.settings).changed; }},
        {"solo a driver", [](KorvelApp& app) { return solo_driver(app.project, 1); }},
        {"solo the only driver that plays", [](KorvelApp& app) { return solo_driver(app.project, 1); },
         [](KorvelApp& app) { app.editing.changed |= solo_driver(app.project, 1); }},
        {"enable all of them", [](KorvelApp& app) { return enable_all_drivers(app.project); },
         [](KorvelApp& app) {
             app.project.speakers[2].enabled = false;
             app.editing.changed |= Change::Drivers;
         }},
        {"enable all when all play", [](KorvelApp& app) { return enable_all_drivers(app.project); }},
        {"one FIR length for each driver", [](KorvelApp& app) { return set_per_driver_taps(app.project, true); }},
        {"sync a delay compensation", [](KorvelApp& app) { return sync_delay_compensation_to_all(app.project, 3.5); }},
        {"detect the delay compensation", [](KorvelApp& app) { return apply_minimum_delay_to_all(app.project); }},
        {"paste a driver",
         [](KorvelApp& app) { return paste_driver(app.project, app.engine, 1, app.project.speakers[0]); },
         [](KorvelApp& app) { app.editing.changed |= set_driver_gain(app.project, 0, -4.0); }},
        {"remove a driver", [](KorvelApp& app) { return remove_driver(app.driver_list(), 1); }},
        {"remove one past the list", [](KorvelApp& app) { return remove_driver(app.driver_list(), 7); }},
        {"move a driver", [](KorvelApp& app) { return move_driver_to(app.driver_list(), 0, 2); }},
        {"move a driver where it is", [](KorvelApp& app) { return move_driver_to(app.driver_list(), 1, 1); }},
        {"swap a driver with itself", [](KorvelApp& app) { return swap_drivers(app.driver_list(), 2, 2); }},
        {"another sample rate", [](KorvelApp& app) { return set_sample_rate(app.project, 2).value(); }},
    };
    for (const DriverNumber& row : driver_numbers())
        all.push_back({std::string(row.key), [&row](KorvelApp& app) {
                           const double now = row.value(app.project.speakers[0]);
                           const ValueRange range = row.window_range(app.project);
                           return row.apply(app.project, 0, now + 1.0 <= range.max ? now + 1.0 : now - 1.0);
                       }});
    return all;
}

TEST(EditChanges, EachEditReportsExactlyTheCurvesThatItMadeStale) {
    for (const Edit& edit : edits()) {
        SCOPED_TRACE(edit.name);
        TestApp app;
        app.open(measured_project(3));
        edit.before(app);
        app.run_until_at_rest();
        ASSERT_TRUE(
            engine::drivers_needing_recompute(app.project, engine::recompute_settings(app.project, app.settings))
                .empty());
        const std::vector<std::uint64_t> drivers_before = uids(app.project);
        const auto lineup_before = measured_lineup(app.project);

        const Change changed = edit.apply(app);

        const bool curves_stale =
            !engine::drivers_needing_recompute(app.project, engine::recompute_settings(app.project, app.settings))
                 .empty() ||
            uids(app.project) != drivers_before;
        EXPECT_EQ(project::needs_recompute(changed), curves_stale);
        EXPECT_EQ(project::needs_offaxis_recompute(changed), measured_lineup(app.project) != lineup_before);
        EXPECT_FALSE(app.project.need_update) << "the commit raises the recompute, not the edit";

        // What the edit returned, reported, brings every curve up to date.
        app.editing.changed |= changed;
        app.run_until_at_rest();
        EXPECT_TRUE(
            engine::drivers_needing_recompute(app.project, engine::recompute_settings(app.project, app.settings))
                .empty());
    }
}

} // namespace
} // namespace korvel::app
