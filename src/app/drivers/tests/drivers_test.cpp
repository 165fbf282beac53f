#include "app/drivers/delay_sync.h"
#include "app/drivers/driver_clipboard.h"
#include "app/drivers/driver_edits.h"
#include "app/tests/support/commit_rig.h"
#include "engine/tests/support/loudspeakers.h"
#include "project/new_project.h"

#include <gmock/gmock.h>

namespace korvel::app {
namespace {

using namespace engine::fixtures;
using project::Driver;
using testing::Each;
using testing::Field;

auto compensated_by(double delay_ms) {
    return Each(Field(&Driver::delay_compensation_ms, testing::DoubleEq(delay_ms)));
}

TEST(DelaySync, EveryDriverGetsTheEarliestUsableArrival) {
    dsp::Signal tied = pulse(240);
    tied[480] = -1.0;
    CommitRig rig;
    rig.project = loudspeaker({driver_at(0, pulse(960)), driver_at(1, tied), driver_at(2, pulse(1)), driver_at(3)});
    rig.project.speakers[2].init_fs = 0;
    auto& only_derived_first = rig.project.speakers[3].measurements;
    only_derived_first.insert(only_derived_first.begin(), {{}})->windowed_ir = Samples(pulse(2));

    EXPECT_EQ(apply_minimum_delay_to_all(rig.project),
              project::Change::Filters | project::stale_results(rig.project.drivers()));
    EXPECT_THAT(rig.project.speakers, compensated_by(10.0));
}

TEST(DelaySync, WithoutMeasurementsOnlyAGivenDelayIsApplied) {
    CommitRig rig;
    EXPECT_EQ(add_new_driver(rig.project, rig.settings).changed, project::Change::Filters);
    EXPECT_EQ(apply_minimum_delay_to_all(rig.project), project::Change::None);

    EXPECT_EQ(sync_delay_compensation_to_all(rig.project, 3.5),
              project::Change::Filters | project::stale_results(rig.project.drivers()));
    EXPECT_THAT(rig.project.speakers, compensated_by(3.5));
}

TEST(DriverEdits, ANewDriverTakesTheUsersDefaults) {
    CommitRig rig;
    rig.settings.default_n_taps = 2048;
    rig.settings.mic_calibrations = {{.name = "Mic"}};
    rig.settings.default_mic_calibration = "Mic";
    rig.settings.soundcard_calibrations = {{.name = "Card"}};
    rig.settings.default_soundcard_calibration = "Card";
    const Driver added = rig.project.speakers.at(add_new_driver(rig.project, rig.settings).index);
    EXPECT_EQ(rig.project.n_speakers, 2u);
    EXPECT_EQ(added.n_taps, 2048u);
    EXPECT_EQ(added.lp, project::new_driver(1).lp);
    EXPECT_EQ(added.mic_calibration_full, rig.settings.mic_calibrations[0]);
    EXPECT_EQ(added.soundcard_calibration_full, rig.settings.soundcard_calibrations[0]);

    rig.settings.default_soundcard_calibration = "Gone";
    const std::size_t third = add_new_driver(rig.project, rig.settings).index;
    EXPECT_FALSE(rig.project.speakers[third].soundcard_calibration_full);
}

TEST(DriverClipboard, PasteKeepsIdentityAndMeasurementsAndTheFiltersFollow) {
    CommitRig rig;
    project::Project project = two_way();
    project.speakers[0].gain = -3.0;
    project.speakers[1].file_name = "Tweeter";
    project.speakers[1].level_offset_db = 2.0;
    project.speakers[1].spl_calibration.emplace();
    rig.open(project);
    const Driver before = rig.project.speakers[1];
    std::optional<Driver> copied;

    copy_driver(rig.project, 0, copied);
    rig.edit([](project::Project& edited) { edited.speakers[0].gain = 6.0; });
    rig.editing.changed |= paste_driver(rig.project, 1, *copied);
    rig.run_until_at_rest();

    const Driver& target = rig.project.speakers[1];
    EXPECT_EQ(target.gain, -3.0);
    EXPECT_FALSE(target.spl_calibration);
    EXPECT_EQ(target.tot_fir_ir, rig.project.speakers[0].tot_fir_ir);
    EXPECT_NE(target.tot_fir_ir, before.tot_fir_ir);
    EXPECT_EQ(target.uid, before.uid);
    EXPECT_EQ(target.file_name, "Tweeter");
    EXPECT_EQ(target.level_offset_db, 2.0);
    EXPECT_EQ(target.radiators, before.radiators);
    EXPECT_EQ(target.measurements.at(0).raw_spk_ir.serial(), before.measurements[0].raw_spk_ir.serial());
}

TEST(DriverClipboard, PasteFromAnotherProjectStaysWithinTheAmplifiersLimits) {
    CommitRig rig;
    project::Project free = two_way();
    free.speakers[0].time_delay_ms = 50.0;
    free.speakers[0].n_taps = 1000;
    rig.open(free);
    std::optional<Driver> copied;
    copy_driver(rig.project, 0, copied);

    const auto pasted_into = [&](project::FirPosition position) {
        rig.open(project::new_project(project::HypexFusionAmp{.fir_position = position}, {}));
        rig.editing.changed |= set_per_driver_taps(rig.project, true);
        rig.editing.changed |= paste_driver(rig.project, 1, *copied);
        return rig.project.speakers[1];
    };
    const Driver at_output = pasted_into(project::FirPosition::Output);
    EXPECT_EQ(at_output.time_delay_ms, 19.2);
    EXPECT_EQ(at_output.pad_taps, 500u);
    EXPECT_TRUE(at_output.has_lp_filter);
    EXPECT_FALSE(pasted_into(project::FirPosition::Input).has_lp_filter);
}

} // namespace
} // namespace korvel::app
