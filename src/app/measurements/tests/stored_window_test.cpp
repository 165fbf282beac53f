#include "app/measurements/frd_conversion.h"
#include "app/measurements/measurement_list.h"
#include "app/measurements/storing.h"
#include "app/project_files/loaded_ranges.h"
#include "app/project_files/opening.h"
#include "app/tests/support/test_app.h"
#include "base/format.h"
#include "project/file/project_file.h"
#include "project/repair.h"
#include "project/tests/support/sample_projects.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <map>

/// Every road by which a response reaches a driver leaves its time window where a project read back holds it, so
/// that a project that Korvel saved opens with nothing to correct.
namespace korvel::app {
namespace {

using project::Driver;

constexpr std::size_t rates[] = {44'100, 48'000, 88'200, 93'750, 96'000, 176'400, 192'000};

/// A response `seconds` long at `rate`: a pulse and a tail over the whole of it, 40 dB under. A loudspeaker's is cut
/// 2 s after its peak.
dsp::Signal response(double seconds, std::size_t rate) {
    static std::map<std::pair<double, std::size_t>, dsp::Signal> made;
    dsp::Signal& samples = made[{seconds, rate}];
    if (samples.empty()) {
        samples.assign(static_cast<std::size_t>(std::lround(seconds * static_cast<double>(rate))), 0.01);
        for (std::size_t i = 1; i < samples.size(); i += 2)
            samples[i] = -0.01;
        samples[10] = 1.0;
    }
    return samples;
}

/// One road: what it stores in the direction given.
struct Road {
    const char* name;
    std::function<void(Driver&, AnglePair, dsp::Signal, std::size_t rate)> store;
};

const Road roads[] = {
    {"a loudspeaker's file",
     [](Driver& driver, AnglePair angles, dsp::Signal samples, std::size_t rate) {
         (void)apply_import_truncation(driver, angles, {ImportKind::Wav, std::move(samples), rate});
     }},
    {"a room position's file",
     [](Driver& driver, AnglePair angles, dsp::Signal samples, std::size_t rate) {
         (void)apply_import_truncation(driver, angles, {ImportKind::Wav, std::move(samples), rate},
                                       ResponseUse::RoomPosition, 0.001);
     }},
    {"a converted frequency response",
     [](Driver& driver, AnglePair angles, dsp::Signal samples, std::size_t rate) {
         FrdConverter converter;
         converter.angles = angles;
         converter.options.sample_rate = static_cast<double>(rate);
         converter.ir = Samples(std::move(samples));
         (void)store_converted_ir(driver, converter);
     }},
    {"a capture",
     [](Driver& driver, AnglePair angles, dsp::Signal samples, std::size_t rate) {
         CapturedIr captured;
         captured.result.clean_ir = Samples(std::move(samples));
         captured.result.sample_rate = static_cast<std::uint32_t>(rate);
         (void)store_capture_in_driver(driver, angles, captured, 1 << 15);
     }},
};

/// The window as it stood before the import: on or off, its start and stop in ms.
struct Window {
    bool enabled;
    double start_ms;
    double stop_ms;
};

/// Edges before, at and beyond the ends of the responses that the generator stores.
std::vector<Window> windows_before() {
    std::vector<Window> windows;
    for (const bool enabled : {true, false})
        for (const double start_ms : {0.0, 1.0, 2049.99, 3000.0})
            for (const double stop_ms : {0.0, 600.0, 2050.0, 2600.0, 9000.0})
                windows.push_back({enabled, start_ms, stop_ms});
    return windows;
}

/// A driver that holds a response of `seconds` on its axis, with the window given.
Driver measured(double seconds, std::size_t rate, const Window& window) {
    Driver driver = project::new_driver(0);
    driver.init_fs = rate;
    driver.measurements[0].raw_spk_ir = Samples(response(seconds, rate));
    driver.ir_window_enabled = window.enabled;
    driver.window_start_ms = window.start_ms;
    driver.window_stop_ms = window.stop_ms;
    return driver;
}

/// What the open would correct in a project that holds the driver.
std::vector<project::Repair> corrected_on_open(const Driver& driver, project::ProjectMode mode) {
    project::Project project = project::project_of(1);
    project.mode = mode;
    project.speakers[0] = driver;
    std::vector<project::Repair> repairs;
    hold_to_edit_ranges(project, repairs);
    return repairs;
}

TEST(StoredWindows, EveryRoadLeavesTheWindowWhereTheOpenHoldsIt) {
    const double lengths_s[] = {0.001, 0.6, 2.05, 2.6};
    for (const std::size_t rate : rates) {
        for (const double before_s : lengths_s) {
            for (const Window& before : windows_before()) {
                // The states that a project can hold, as the open leaves them.
                if (!corrected_on_open(measured(before_s, rate, before), project::LoudspeakerDesign{}).empty())
                    continue;
                for (const Road& road : roads) {
                    for (const AnglePair angles : {AnglePair{}, AnglePair{30, 0}}) {
                        for (const double after_s : lengths_s) {
                            Driver driver = measured(before_s, rate, before);
                            road.store(driver, angles, response(after_s, rate), rate);
                            const auto trace = sformat("{} Hz, {} s then {} s by {} at H{}: window {} {} to {}", rate,
                                                       before_s, after_s, road.name, angles.horizontal,
                                                       before.enabled ? "on" : "off", before.start_ms, before.stop_ms);
                            for (const project::ProjectMode mode : {project::ProjectMode{project::LoudspeakerDesign{}},
                                                                    project::ProjectMode{project::RoomCalibration{}}}) {
                                const std::vector<project::Repair> repairs = corrected_on_open(driver, mode);
                                ASSERT_THAT(repairs, testing::IsEmpty()) << trace << ": " << repairs.front().told();
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(StoredWindows, ALongerResponseOpensTheWindowToItsEndAndAShorterOneClosesItToWhatIsLeft) {
    constexpr std::size_t rate = 48'000;
    const auto stop_after = [&](double before_s, double after_s, AnglePair angles) {
        Driver driver = measured(before_s, rate, {true, 0.0, before_s * 1000});
        roads[1].store(driver, angles, response(after_s, rate), rate);
        return driver.window_stop_ms;
    };
    EXPECT_NEAR(stop_after(2.05, 4.05, {}), 4050.0, 1e-9) << "opened to the longer response's end";
    EXPECT_NEAR(stop_after(4.05, 2.05, {}), 2050.0, 1e-9) << "closed to the response that replaced the longer one";
    EXPECT_NEAR(stop_after(4.05, 2.05, {30, 0}), 4050.0, 1e-9) << "the longer one on axis still holds its end";
    EXPECT_NEAR(stop_after(2.05, 4.05, {30, 0}), 4050.0, 1e-9) << "a longer one off axis opens it too";
}

/// The walk of a room project: a hall, then a shorter room over it, saved and opened again.
TEST(StoredWindows, AProjectSavedAfterAShorterImportOpensWithNothingToCorrect) {
    for (const std::size_t rate : {44'100U, 48'000U, 192'000U}) {
        for (const Road& road : roads) {
            SCOPED_TRACE(sformat("{} Hz by {}", rate, road.name));
            TestApp app;
            project::Project project = project::project_of(1);
            project.mode = project::RoomCalibration{};
            project.speakers[0] = measured(4.05, rate, {true, 0.0, 4050.0});
            road.store(project.speakers[0], {}, response(2.05, rate), rate);
            const std::filesystem::path file = app.folder / "room.kvl";
            ASSERT_TRUE(project::write_project_file(file, project));
            ASSERT_TRUE(load_project_from_path(app.project_replacement(), file));
            EXPECT_EQ(tr(app.notices.message), "");
            EXPECT_EQ(app.project.speakers[0].window_stop_ms, project.speakers[0].window_stop_ms);
        }
    }
}

} // namespace
} // namespace korvel::app
