#include "app/calibration/libraries.h"
#include "app/calibration/loopback.h"
#include "app/commit.h"
#include "app/driver_list.h"
#include "app/drivers/delay_sync.h"
#include "app/drivers/driver_clipboard.h"
#include "app/drivers/driver_edits.h"
#include "app/drivers/driver_fields.h"
#include "app/filters/subject.h"
#include "app/filters/target_dsp.h"
#include "app/geometry/geometry_edits.h"
#include "app/graph_view.h"
#include "app/measurements/driver_calibrations.h"
#include "app/measurements/measurement_list.h"
#include "app/measurements/room_average.h"
#include "app/tests/support/commit_rig.h"
#include "app/tests/support/curve_inputs.h"
#include "app/tests/support/measured_project.h"
#include "engine/engine.h"
#include "engine/jobs/driver_recompute.h"
#include "project/calibration_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

/// What each edit says it changed, against what the engine finds stale: an edit that forgets to report its change
/// leaves a stale curve, and one that reports a change that is not there recomputes for nothing.
namespace korvel::app {
namespace {

using project::Change;

/// The project, its engine and the commit, with the sound card's loopback measurement that a calibration edit saves.
struct EditRig : CommitRig {
    using CommitRig::CommitRig;

    LoopbackCalibration loopback;
};

bool has(const Change& change, const Change& part) {
    return project::has_any(change, part);
}

struct Edit {
    std::string name;
    std::function<Change(EditRig&)> apply;
    std::function<void(EditRig&)> before = [](EditRig&) {};
};

MeasurementChange measurement_change(EditRig& app) {
    return {app.project, app.settings};
}

std::uint32_t box(const EditRig& app) {
    return app.project.speaker_geometry.enclosures.front().id;
}

/// The enclosure added last.
std::uint32_t last_enclosure(const EditRig& app) {
    return app.project.speaker_geometry.enclosures.back().id;
}

project::SplCalibration spl_of(double full_scale_spl_db) {
    return {.full_scale_spl_db = full_scale_spl_db};
}

project::MicCalibration flat_mic(std::string name, double error_db) {
    return {.name = std::move(name), .frequency_error_pairs = dsp::Curve{{10.0, error_db}, {30000.0, error_db}}};
}

/// Every edit of the enclosures and of the drivers' places in them.
std::vector<Edit> geometry_edits() {
    const auto add_spare = [](EditRig& app) { app.editing.changed |= add_enclosure(app.project).changed; };
    const auto add_vent = [](EditRig& app) {
        app.editing.changed |=
            add_radiator(app.project, 0, {.kind = project::NearFieldElementKind::Vent, .sd_cm2 = 30.0}).changed;
    };
    const auto vent = [](const EditRig& app) { return app.project.speakers[0].radiators.back(); };
    return {
        {"add an enclosure", [](EditRig& app) { return add_enclosure(app.project).changed; }},
        {"rename an enclosure",
         [](EditRig& app) { return rename_enclosure(app.project, box(app), "Cabinet").value(); }},
        {"remove an enclosure", [](EditRig& app) { return remove_enclosure(app.project, last_enclosure(app)).value(); },
         add_spare},
        {"an enclosure's shape",
         [](EditRig& app) {
             return set_enclosure_shape(app.project, box(app), project::Parallelepiped{.width_mm = 320});
         }},
        {"an enclosure's edge",
         [](EditRig& app) { return set_baffle_edge(app.project, box(app), project::RoundEdge{.radius_mm = 12}); }},
        {"a reference point", [](EditRig& app) { return set_reference_point(app.project, box(app), 10, 40); }},
        {"aim at a driver", [](EditRig& app) { return aim_reference_at_driver(app.project, box(app), 1).value(); }},
        {"a measurement pose",
         [](EditRig& app) {
             return set_measurement_pose(app.project, box(app), MeasurementAxis::Vertical, {.axis_depth_mm = 60})
                 .value();
         }},
        {"a floor", [](EditRig& app) { return set_floor(app.project, box(app), 300.0); }},
        {"the rotation correction",
         [](EditRig& app) {
             return set_correct_rotation(app.project, box(app),
                                         !app.project.speaker_geometry.enclosures.front().correct_rotation);
         }},
        {"a placement",
         [](EditRig& app) {
             return set_placement(app.project, last_enclosure(app), {.offset_mm = {150, 0, 0}});
         },
         add_spare},
        {"the system reference",
         [](EditRig& app) { return set_system_reference(app.project, last_enclosure(app), true); }, add_spare},
        {"the calculation distance",
         [](EditRig& app) {
             const std::optional<double> now = app.project.speaker_geometry.calculation_distance_mm;
             return set_calculation_distance(app.project, now.value_or(2000.0) + 500.0);
         }},
        {"mount a driver elsewhere",
         [](EditRig& app) { return mount_driver_in_enclosure(app.project, 1, last_enclosure(app)); }, add_spare},
        {"mount a driver where it is",
         [](EditRig& app) { return mount_driver_in_enclosure(app.project, 1, box(app)); }},
        {"add a radiator",
         [](EditRig& app) {
             return add_radiator(app.project, 1, {.kind = project::NearFieldElementKind::Vent}).changed;
         }},
        {"change a radiator",
         [vent](EditRig& app) {
             project::Radiator moved = vent(app);
             moved.sd_cm2 = 40.0;
             return change_radiator(app.project, 0, moved).value();
         },
         add_vent},
        {"remove a radiator", [vent](EditRig& app) { return remove_radiator(app.project, 0, vent(app).id); }, add_vent},
        {"remove a radiator that is not there", [](EditRig& app) { return remove_radiator(app.project, 0, 999); }},
        {"replace the radiators",
         [](EditRig& app) {
             return set_radiators(app.project, 0, {{}, {.kind = project::NearFieldElementKind::Vent}});
         }},
        {"the timing rebuilt",
         [](EditRig& app) { return set_timing_rebuilt(app.project, 0, !app.project.speakers[0].timing_rebuilt); }},
    };
}

/// Every edit of the drivers' calibrations and of the libraries that they choose them from, on measurements that
/// Korvel captured, which an SPL calibration brings to level.
std::vector<Edit> calibration_edits() {
    const auto calibrated = [](EditRig& app) {
        app.editing.changed |= set_spl_calibration(measurement_change(app), 0, spl_of(120));
    };
    const auto hot_in_use = [](EditRig& app) {
        app.settings.mic_calibrations = {flat_mic("hot", 6)};
        project::apply_mic_calibration(app.project.speakers[0], "hot", app.settings.mic_calibrations);
        app.editing.changed |= mark_measurements_changed(measurement_change(app));
    };
    const auto card_of_rate = [](double rate_hz) {
        return [rate_hz](EditRig& app) {
            app.project.speakers[0].soundcard_calibration_full = {.name = "Card", .sample_rate = rate_hz};
            app.editing.changed |= mark_measurements_changed(measurement_change(app));
        };
    };
    std::vector<Edit> all = {
        {"an SPL calibration",
         [](EditRig& app) { return set_spl_calibration(measurement_change(app), 0, spl_of(120)); }},
        {"an SPL calibration removed",
         [](EditRig& app) { return set_spl_calibration(measurement_change(app), 0, std::nullopt); }, calibrated},
        {"an SPL calibration for all",
         [](EditRig& app) { return apply_spl_calibration_to_all(measurement_change(app), app.toasts, spl_of(110)); }},
        {"the SPL calibrations switched off",
         [](EditRig& app) { return set_spl_calibration_enabled_for_all(measurement_change(app), false); }, calibrated},
        {"a sound-card calibration of another rate dropped",
         [](EditRig& app) {
             return drop_unfit_soundcard_calibration(measurement_change(app), app.toasts, app.project.speakers[0]);
         },
         card_of_rate(44100)},
        {"a sound-card calibration that fits kept",
         [](EditRig& app) {
             return drop_unfit_soundcard_calibration(measurement_change(app), app.toasts, app.project.speakers[0]);
         },
         card_of_rate(48000)},
        {"a microphone calibration added to the library",
         [](EditRig& app) { return add_mic_calibration(app.settings, flat_mic("spare", 0)); }},
        {"a microphone calibration in use deleted",
         [](EditRig& app) {
             return delete_calibration(measurement_change(app), app.toasts, CalibrationKind::Microphone, "hot");
         },
         hot_in_use},
        {"a microphone calibration that no driver uses deleted",
         [](EditRig& app) {
             return delete_calibration(measurement_change(app), app.toasts, CalibrationKind::Microphone, "spare");
         },
         [](EditRig& app) { app.settings.mic_calibrations = {flat_mic("spare", 0)}; }},
        {"a sound-card calibration saved",
         [](EditRig& app) { return save_soundcard_calibration(app.loopback, app.settings, "Loop").changed; },
         [](EditRig& app) {
             app.loopback.engine.result =
                 capture::CaptureResult{.clean_ir = Samples(std::vector<double>(64, 0.5)), .sample_rate = 48000};
         }},
    };
    for (Edit& edit : all) {
        edit.before = [made = std::move(edit.before)](EditRig& app) {
            for (project::Driver& driver : app.project.drivers())
                driver.measurements[0].ir_captured_via_software = true;
            app.editing.changed |= mark_measurements_changed(measurement_change(app));
            made(app);
        };
    }
    return all;
}

/// The measurements of each driver as the recompute reads them.
std::vector<std::vector<Samples>> rebuilt_measurements(const project::Project& project) {
    std::vector<std::vector<Samples>> rebuilt;
    for (const project::Driver& driver : project.speakers)
        std::ranges::transform(driver.measurements, std::back_inserter(rebuilt.emplace_back()),
                               &project::OffAxisMeasurement::rebuilt_ir);
    return rebuilt;
}

/// Every edit of the drivers' lists of measurements and of their time windows, reported as the windows and the tools
/// report them, on a driver measured off axis too.
std::vector<Edit> measurement_edits() {
    const auto off_axis = [](EditRig& app) {
        project::Driver& driver = app.project.speakers[0];
        project::MeasuredInput turned = driver.measurements[0].input();
        turned.horizontal_angle = 30;
        driver.measurement_at_or_insert(30, 0).input() = std::move(turned);
        app.editing.changed |= mark_measurements_changed(measurement_change(app));
    };
    // As the windows and the tools do, which report the change of the list or the window as a change of measurements.
    const auto measured = [](auto edit) {
        return [edit](EditRig& app) {
            Change changed = Change::None;
            if constexpr (std::is_void_v<decltype(edit(app.project.speakers[0]))>)
                edit(app.project.speakers[0]);
            else
                changed = edit(app.project.speakers[0]);
            return changed | mark_measurements_changed(measurement_change(app));
        };
    };
    std::vector<Edit> all = {
        {"a measurement deleted", measured([](project::Driver& driver) {
             return delete_measurement(driver, {30, 0});
         })},
        {"measurements mirrored", measured([](project::Driver& driver) {
             std::ignore = mirror_measurements_by_symmetry(driver, MeasurementAxis::Horizontal);
         })},
        {"the time window switched on", measured([](project::Driver& driver) { driver.ir_window_enabled = true; })},
        {"the time window's end", measured([](project::Driver& driver) { driver.window_stop_ms = 4.0; })},
        {"the time window reset", measured(reset_ir_window)},
        {"the window set where it is found", measured(set_auto_ir_window)},
    };
    for (Edit& edit : all)
        edit.before = off_axis;
    return all;
}

std::vector<Edit> edits() {
    std::vector<Edit> all = {
        {"add a driver", [](EditRig& app) { return add_new_driver(app.project, app.settings).changed; }},
        // As the next frame starts: the new driver is put in the project's one enclosure.
        {"add a driver, placed as the frame starts",
         [](EditRig& app) {
             return add_new_driver(app.project, app.settings).changed | place_drivers_without_enclosure(app.project);
         }},
        {"invert a polarity", [](EditRig& app) { return set_polarity_inverted(app.project.speakers[1], true); }},
        {"keep a polarity", [](EditRig& app) { return set_polarity_inverted(app.project.speakers[1], false); }},
        {"average the positions aligned",
         [](EditRig& app) { return set_room_average(app.project, project::RoomAverage::Aligned); }},
        {"keep the power average",
         [](EditRig& app) { return set_room_average(app.project, project::RoomAverage::Power); }},
        {"drop the shared phase", [](EditRig& app) { return set_room_shared_phase(app.project, false); }},
        {"switch a driver off", [](EditRig& app) { return set_driver_enabled(app.project.speakers[1], false); }},
        {"switch on a driver that plays",
         [](EditRig& app) { return set_driver_enabled(app.project.speakers[1], true); }},
        {"solo a driver", [](EditRig& app) { return solo_driver(app.project, 1); }},
        {"solo the only driver that plays", [](EditRig& app) { return solo_driver(app.project, 1); },
         [](EditRig& app) { app.editing.changed |= solo_driver(app.project, 1); }},
        {"enable all of them", [](EditRig& app) { return enable_all_drivers(app.project); },
         [](EditRig& app) {
             app.project.speakers[2].enabled = false;
             app.editing.changed |= Change::Drivers;
         }},
        {"enable all when all play", [](EditRig& app) { return enable_all_drivers(app.project); }},
        {"one FIR length for each driver", [](EditRig& app) { return set_per_driver_taps(app.project, true); }},
        {"sync a delay compensation", [](EditRig& app) { return sync_delay_compensation_to_all(app.project, 3.5); }},
        {"detect the delay compensation", [](EditRig& app) { return apply_minimum_delay_to_all(app.project); }},
        {"paste a driver", [](EditRig& app) { return paste_driver(app.project, 1, app.project.speakers[0]); },
         [](EditRig& app) { app.editing.changed |= set_driver_gain(app.project, 0, -4.0); }},
        {"remove a driver", [](EditRig& app) { return remove_driver(app.driver_list(), 1); }},
        {"remove one past the list", [](EditRig& app) { return remove_driver(app.driver_list(), 7); }},
        {"move a driver", [](EditRig& app) { return move_driver_to(app.driver_list(), 0, 2); }},
        {"move a driver where it is", [](EditRig& app) { return move_driver_to(app.driver_list(), 1, 1); }},
        {"swap a driver with itself", [](EditRig& app) { return swap_drivers(app.driver_list(), 2, 2); }},
        {"another sample rate", [](EditRig& app) { return set_sample_rate(app.project, 2).value(); }},
        {"the same sample rate", [](EditRig& app) { return set_sample_rate(app.project, app.project.fs_idx).value(); }},
        {"another PEQ Q", [](EditRig& app) { return set_iir_q_platform(app.project, project::IirQPlatform::Rew); }},
    };
    std::ranges::move(geometry_edits(), std::back_inserter(all));
    std::ranges::move(calibration_edits(), std::back_inserter(all));
    std::ranges::move(measurement_edits(), std::back_inserter(all));
    for (const DriverNumber& row : driver_numbers())
        all.push_back({std::string(row.key), [&row](EditRig& app) {
                           const double now = row.value(app.project.speakers[0]);
                           const ValueRange range = row.window_range(app.project);
                           return row.apply(app.project, 0, now + 1.0 <= range.max ? now + 1.0 : now - 1.0);
                       }});
    // Each filter row's switch, flipped and set where it is.
    for (const auto kind : {FilterWindowKind::LowPass, FilterWindowKind::HighPass, FilterWindowKind::Correction,
                            FilterWindowKind::Iir, FilterWindowKind::GlobalIir, FilterWindowKind::GlobalCorrection})
        for (const bool flipped : {true, false})
            all.push_back({sformat("filter switch {} {}", std::to_underlying(kind), flipped), [=](EditRig& app) {
                               const FilterWindow filters{kind, FilterWindow{kind}.is_global() ? 0u : 1u};
                               const bool now = filter_switch(app.project, filters);
                               return set_filter_switch(app.project, filters, flipped != now);
                           }});
    return all;
}

TEST(EditChanges, EachEditReportsExactlyTheCurvesThatItMadeStale) {
    for (const Edit& edit : edits()) {
        SCOPED_TRACE(edit.name);
        EditRig app(measured_project(3));
        edit.before(app);
        app.run_until_at_rest();
        ASSERT_TRUE(
            engine::drivers_needing_recompute(app.project, engine::recompute_settings(app.project, app.settings))
                .empty());
        const CurveInputs before(app.project, app.settings);

        const Change changed = edit.apply(app);

        const CurveInputs edited(app.project, app.settings);
        EXPECT_EQ(project::needs_recompute(changed), before.anything_changed(edited, app.project, app.settings));
        EXPECT_EQ(has(changed, Change::Geometry), before.geometry_changed(edited));
        EXPECT_FALSE(app.project.need_update) << "the commit raises the recompute, not the edit";

        // What the edit returned, reported, brings every curve up to date.
        app.editing.changed |= changed;
        app.run_until_at_rest();
        EXPECT_TRUE(
            engine::drivers_needing_recompute(app.project, engine::recompute_settings(app.project, app.settings))
                .empty());
        // An edit of the drivers that play, where they stand, or how their measurements are processed says so; one of
        // the processing may leave the measurements as they were: a calibration that applies to none of them.
        const CurveInputs computed(app.project, app.settings);
        const bool beyond_filters =
            before.lineup_changed(edited) || before.geometry_changed(edited) || before.processing_changed(computed);
        if (beyond_filters || !has(changed, Change::Processing)) {
            EXPECT_EQ(project::has_any(changed,
                                       Change::Processing | Change::Geometry | Change::Drivers | Change::Directivity),
                      beyond_filters);
        }
        // What the change asked for (a rebuild of the measurements among it) gives what the same project gives when
        // it is opened afresh and computed from nothing.
        CommitRig afresh;
        afresh.settings = app.settings;
        project::Project copy = app.project;
        for (project::Driver& driver : copy.speakers)
            driver = project::without_results(driver);
        afresh.open(std::move(copy));
        EXPECT_EQ(rebuilt_measurements(afresh.project), rebuilt_measurements(app.project));
        EXPECT_EQ(afresh.engine.totals().tot_spk_raw_ir, app.engine.totals().tot_spk_raw_ir);
    }
}

/// The revision of each driver, which the commit raises for the drivers that a change names stale.
std::vector<std::uint64_t> revisions(const project::Project& project) {
    std::vector<std::uint64_t> found;
    for (const project::Driver& driver : project.speakers)
        found.push_back(driver.data_revision());
    return found;
}

struct StaleCase {
    std::string name;
    std::function<Change(EditRig&)> apply;
    std::vector<bool> marked; ///< Which of the three drivers the commit marks.
};

TEST(EditChanges, TheCommitMarksTheDriversThatAnEditNamesStaleAndNoOther) {
    const auto edge = [](EditRig& app) {
        app.project.speakers[1].window_stop_ms = 4.0;
        return project::stale_results(app.project.speakers[1]) | mark_measurements_changed(measurement_change(app));
    };
    const std::vector<StaleCase> cases = {
        {"a window edge of one driver", edge, {false, true, false}},
        {"a window reset",
         [](EditRig& app) {
             return reset_ir_window(app.project.speakers[2]) | mark_measurements_changed(measurement_change(app));
         },
         {false, false, true}},
        {"a delay given to all",
         [](EditRig& app) { return sync_delay_compensation_to_all(app.project, 2.0); },
         {true, true, true}},
        {"the HD display", [](EditRig& app) { return set_hd_display_mode(app.project, 1); }, {true, true, true}},
        {"a filter alone", [](EditRig& app) { return set_driver_gain(app.project, 0, -2.0); }, {false, false, false}},
    };
    for (const StaleCase& stale : cases) {
        SCOPED_TRACE(stale.name);
        EditRig app(measured_project(3));
        const std::vector<std::uint64_t> before = revisions(app.project);

        const Change changed = stale.apply(app);
        EXPECT_EQ(revisions(app.project), before) << "the edit marks nothing itself";
        app.editing.changed |= changed;
        app.frame();

        const std::vector<std::uint64_t> after = revisions(app.project);
        for (std::size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(after[i] > before[i], stale.marked[i]) << "driver " << i;
        app.run_until_at_rest();
        EXPECT_TRUE(
            engine::drivers_needing_recompute(app.project, engine::recompute_settings(app.project, app.settings))
                .empty());
    }
}

} // namespace
} // namespace korvel::app
