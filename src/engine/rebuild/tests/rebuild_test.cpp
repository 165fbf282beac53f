#include "base/files.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/sosfilt.h"
#include "dsp/signal/spectrum.h"
#include "engine/driver/tests/support/measured_driver.h"
#include "engine/rebuild/auto_window.h"
#include "engine/rebuild/kept_measurements.h"
#include "engine/rebuild/resampling_allotment.h"
#include "engine/rebuild/spl_level.h"
#include "engine/rebuild/windowing.h"
#include "project/drivers_landing.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace korvel::engine {
namespace {

namespace fs = std::filesystem;
using namespace fixtures;
using project::Driver;

using Edit = std::function<void(Driver&)>;

double level_db(dsp::SignalView ir, double freq_hz, double fs = rate) {
    return db_at(dsp::magnitude_spectrum(ir, fs, 16384), freq_hz);
}

project::MicCalibration flat_mic(double error_db, double sensitivity_db = 0.0) {
    return {"Mic", sensitivity_db, {{20.0, error_db}, {20000.0, error_db}}};
}

TEST(Windowing, CalibrationsUndoTheMicrophoneAndTheSoundCard) {
    const dsp::Cascade card{dsp::peaking_biquad(8000.0, -3.0, 2.0, rate)};
    const dsp::Cascade mic{dsp::peaking_biquad(3000.0, 4.0, 1.0, rate)};
    dsp::Curve mic_error;
    for (double freq_hz = 20.0; freq_hz < 24000.0; freq_hz *= 1.05)
        mic_error.push_back({freq_hz, dsp::amplitude_to_db(std::abs(dsp::cascade_response_at(mic, freq_hz, rate)))});

    Driver driver = measured_driver(dsp::sosfilt(dsp::sosfilt(pulse(500), card), mic));
    driver.mic_calibration_full = {"Mic", -2.0, mic_error};
    driver.soundcard_calibration_full = {"Card", dsp::sosfilt(pulse(200), card), rate, {}, 20.0};
    driver = update_windowed_ir(std::move(driver));
    const Samples& corrected = driver.measurements[0].windowed_ir;
    EXPECT_EQ(dsp::first_peak_index(corrected), 500u);
    // The card is flattened to its own mid-band level.
    for (const double freq_hz : {3000.0, 8000.0})
        EXPECT_NEAR(level_db(corrected, freq_hz), level_db(corrected, 500.0), 0.02) << freq_hz;

    driver.soundcard_calibration_full->sample_rate = 96000.0;
    driver = update_windowed_ir(std::move(driver));
    EXPECT_NEAR(level_db(corrected, 8000.0), -1.0, 0.1);
}

TEST(Windowing, OnlyCapturesAreBroughtToSoundPressure) {
    Driver driver = measured_driver();
    measure(driver, {10, 0}, pulse(100)).ir_captured_via_software = true;
    driver.mic_calibration_full = flat_mic(1.0, -20.0);
    driver.spl_calibration = {.full_scale_spl_db = 120.0};
    driver.level_offset_db = 3.0;
    driver = update_windowed_ir(std::move(driver));
    EXPECT_NEAR(level_db(driver.measurements[0].windowed_ir, 1000.0), 22.0, 0.01);
    EXPECT_NEAR(level_db(driver.measurements[1].windowed_ir, 1000.0), 123.0, 0.01);
}

TEST(Windowing, EveryInputIsNoticedAndNothingElse) {
    struct Case {
        const char* name;
        Edit edit;
        bool rewindowed, marked;
    };
    const Case cases[] = {
        {"gain", [](Driver& d) { d.gain = 3.0; }, false, false},
        {"window", [](Driver& d) { d.window_stop_ms = 20.0; }, true, false},
        {"rate", [](Driver& d) { d.init_fs = 44100; }, true, false},
        {"second capture",
         [](Driver& d) {
             measure(d, {10, 0}, pulse(7));
         },
         true, false},
        {"splice", [](Driver& d) { d.measurements[1].spliced_ir = pulse(7); }, true, false},
        {"capture deleted", [](Driver& d) { d.measurements.pop_back(); }, true, false},
        {"same buffers put back",
         [](Driver& d) {
             for (auto& m : d.measurements)
                 m.raw_spk_ir = Samples(m.raw_spk_ir);
         },
         false, false},
        {"level", [](Driver& d) { d.level_offset_db = 1.0; }, true, true},
        {"microphone", [](Driver& d) { d.mic_calibration_full.emplace(); }, true, true},
    };
    dsp::Signal with_echo = pulse(100);
    with_echo[1000] = 0.5;
    Driver before = measured_driver(with_echo);
    measure(before, {10, 0}, pulse(100));
    measure(before, {20, 0}, pulse(100));
    before.ir_window_enabled = true;
    before.window_stop_ms = 10.0;
    before = update_windowed_ir(std::move(before));
    EXPECT_NEAR(dsp::energy(before.measurements[0].windowed_ir), 1.0, 1e-12);

    for (const Case& c : cases) {
        Driver after = before;
        c.edit(after);
        after = update_windowed_ir(std::move(after));
        EXPECT_NE(after.measurements[1].windowed_ir.same_buffer(before.measurements[1].windowed_ir), c.rewindowed)
            << c.name;
        EXPECT_EQ(after.data_revision() != before.data_revision(), c.marked) << c.name;
    }
}

TEST(SplLevel, IsReferredToTheMicrophoneInUse) {
    project::SplCalibration spl{.full_scale_spl_db = 120.0};
    EXPECT_EQ(effective_full_scale_spl_db(spl, std::nullopt), 120.0);
    EXPECT_NEAR(*effective_full_scale_spl_db(spl, flat_mic(2.0, -30.0)), 122.0, 1e-9);

    // A meter hears 400 to 2500 Hz only.
    spl.method = project::SplCalibrationMethod::SoundLevelMeter;
    const project::MicCalibration mid{.frequency_error_pairs = {{300.0, 9.0}, {390.0, 1.0}, {2530.0, 1.0}, {3e3, 9.0}}};
    EXPECT_NEAR(*effective_full_scale_spl_db(spl, mid), 121.0, 1e-9);

    spl.mic_calibration_name = "Mic";
    EXPECT_EQ(effective_full_scale_spl_db(spl, flat_mic(2.0)), 120.0);
    EXPECT_FALSE(effective_full_scale_spl_db(spl, mid));
    spl.reading_power = {{1000.0, 0.005}};
    spl.measured_level_dbfs = -23.0;
    EXPECT_NEAR(*effective_full_scale_spl_db(spl, mid), 118.0, 1e-9);

    EXPECT_NEAR(spl_weighting_db(project::SplWeighting::A, 100.0), -19.1, 0.05);
    EXPECT_NEAR(spl_weighting_db(project::SplWeighting::C, 10000.0), -4.4, 0.05);
}

TEST(AutoWindow, ClosesBeforeTheFirstReflectionOrAtTheEnd) {
    dsp::Signal ir = pulse(480);
    ir[720] = 0.01; // Too weak to count.
    ir[960] = 0.2;
    Driver driver = measured_driver(ir);
    const std::optional<TimeWindowEdges> found = auto_ir_window(driver);
    ASSERT_TRUE(found);
    EXPECT_NEAR(found->start_ms, 7.0, 1e-9);
    EXPECT_NEAR(found->stop_ms, 19.5, 1e-9);

    measure(driver, {}, pulse(0, 0.0));
    EXPECT_FALSE(auto_ir_window(driver)) << "a silent measurement has no peak";

    measure(driver, {}, pulse(100, 1.0, 1000));
    EXPECT_EQ(auto_ir_window(driver)->start_ms, 0.0);
    EXPECT_NEAR(auto_ir_window(driver)->stop_ms, 20.833, 1e-3);
}

TEST(Rebuild, TimesAndResamplesAndCountsItsWork) {
    Driver driver = measured_driver(pulse(500));
    EXPECT_TRUE(driver.measurements[0].rebuilt_ir.same_buffer(driver.measurements[0].windowed_ir));

    RebuildStatistics statistics;
    std::atomic<std::uint64_t> progress = 0;
    EXPECT_TRUE(rebuild_driver_measurements(driver, {.delays = {0.001}}, 96000, statistics, &progress));
    EXPECT_EQ(progress, rebuild_work_units(driver));
    EXPECT_EQ(dsp::first_peak_index(driver.measurements[0].rebuilt_ir), 1096u);
    EXPECT_NEAR(level_db(driver.measurements[0].rebuilt_ir, 5000.0, 96000.0), 0.0, 0.01);

    const StopToken stop;
    stop.raise();
    EXPECT_FALSE(rebuild_driver_measurements(driver, {}, rate, statistics, nullptr, stop));
}

/// Drivers at 1 kHz whose measurements hold these lengths; 1 kHz to 192 kHz multiplies each by 192.
std::vector<Driver> drivers_of(const std::vector<std::vector<std::size_t>>& lengths) {
    std::vector<Driver> drivers(lengths.size());
    for (std::size_t d = 0; d < lengths.size(); ++d) {
        drivers[d].init_fs = 1000;
        drivers[d].measurements.resize(lengths[d].size());
    }
    return drivers;
}

TEST(ResamplingAllotment, EachMeasurementAndAllTogetherStayWithinTheirBounds) {
    using enum project::ResamplingRefusal;
    struct Case {
        const char* name;
        std::vector<std::vector<std::size_t>> lengths;
        std::uint32_t rate;
        std::vector<std::tuple<std::size_t, std::size_t, project::ResamplingRefusal>> left;
        std::uint64_t resampled;
    };
    // 60,000 samples at 1 kHz are 11,520,000 at 192 kHz, the bound of one measurement; sixteen of them, the budget.
    const std::vector<std::size_t> sixteen_at_the_bound(16, 60000);
    const Case cases[] = {
        {"under the bound", {{59999}}, 192000, {}, 11519808},
        {"at the bound", {{60000}}, 192000, {}, 11520000},
        {"over the bound", {{60001, 100}}, 192000, {{0, 0, TooLong}}, 19200},
        {"at the budget", {sixteen_at_the_bound}, 192000, {}, 184320000},
        {"over the budget, from the driver that no longer fits on",
         {sixteen_at_the_bound, {1, 0, 60000, 100}},
         192000,
         {{1, 0, OverBudget}, {1, 2, OverBudget}, {1, 3, OverBudget}},
         184320000},
        {"a later measurement that still fits is resampled",
         {std::vector<std::size_t>(15, 60000), {59000, 60000, 1000}},
         192000,
         {{1, 1, OverBudget}},
         15 * 11520000ULL + 11328000 + 192000},
        {"at the drivers' own rate nothing is resampled", {{60001}, sixteen_at_the_bound}, 1000, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ResamplingAllotment allotment = allot_resampling(drivers_of(c.lengths), c.lengths, c.rate);
        std::vector<std::tuple<std::size_t, std::size_t, project::ResamplingRefusal>> left;
        for (const UnresampledMeasurement& m : allotment.left)
            left.emplace_back(m.driver, m.measurement, m.left.refusal);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(allotment.resampled, c.resampled);
        EXPECT_LE(allotment.resampled, project::max_resampled_total_samples);
    }
}

TEST(ResamplingAllotment, SaysWhatEachMeasurementLeftOutWouldHaveHeld) {
    const std::vector<std::vector<std::size_t>> lengths{std::vector<std::size_t>(16, 60000), {60000}};
    const ResamplingAllotment allotment = allot_resampling(drivers_of(lengths), lengths, 192000);
    EXPECT_EQ(allotment.wanted, 17 * 11520000ULL);
    ASSERT_EQ(allotment.left.size(), 1u);
    const project::LeftUnresampled& left = allotment.left[0].left;
    EXPECT_EQ(left.samples, 60000u);
    EXPECT_EQ(left.resampled, 11520000u);
    EXPECT_EQ(left.rate, 192000u);
    const auto of_driver = allotment.of_driver(1, 1);
    ASSERT_EQ(of_driver.size(), 1u);
    EXPECT_TRUE(of_driver[0]);
    EXPECT_FALSE(allotment.of_driver(0, 16)[15]);
}

TEST(Rebuild, AMeasurementThatResamplingWouldMakeTooLongIsLeftOutAndSaysWhy) {
    // A minute before its peak at 1 kHz: 60,001 samples, 2,880,048 at 48 kHz and 11,520,192 at 192 kHz.
    Driver driver = measured_driver(pulse(60000, 1.0, 60001));
    driver.init_fs = 1000;
    measure(driver, {10, 0}, pulse(100, 1.0, 200));
    for (const auto& [rate, kept] : {std::pair{48000U, std::size_t{2880048}}, std::pair{192000U, std::size_t{0}}}) {
        SCOPED_TRACE(rate);
        RebuildStatistics statistics;
        std::atomic<std::uint64_t> progress = 0;
        EXPECT_TRUE(rebuild_driver_measurements(driver, {}, rate, statistics, &progress));
        EXPECT_EQ(progress, rebuild_work_units(driver));
        EXPECT_EQ(driver.measurements[0].rebuilt_ir.size(), kept);
        EXPECT_EQ(driver.measurements[0].left_unresampled.has_value(), kept == 0);
        EXPECT_EQ(driver.measurements[1].rebuilt_ir.size(),
                  resampled_length(driver.measurements[1].windowed_ir.size(), 1000, rate))
            << "the other fits";
        EXPECT_FALSE(driver.measurements[1].left_unresampled);
    }
    const project::LeftUnresampled& left = *driver.measurements[0].left_unresampled;
    EXPECT_EQ(left.refusal, project::ResamplingRefusal::TooLong);
    EXPECT_EQ(left.samples, 60001u);
    EXPECT_EQ(left.resampled, 11520192u);
    const MeasurementRebuildContext context;
    EXPECT_EQ(lengths_to_resample(std::span(&driver, 1), std::span(&context, 1)).at(0),
              (std::vector<std::size_t>{60001, driver.measurements[1].windowed_ir.size()}));

    RebuildStatistics statistics;
    EXPECT_TRUE(rebuild_driver_measurements(driver, {}, 1000, statistics));
    EXPECT_EQ(driver.measurements[0].rebuilt_ir.size(), 60001u) << "nothing to resample";
    EXPECT_FALSE(driver.measurements[0].left_unresampled);
}

TEST(Rebuild, LandsOnlyOnTheMeasurementsThatItStartedFrom) {
    const Driver original = without_results(measured_driver());
    Driver rebuilt = original;
    rebuild(rebuilt);
    const Edit edits[] = {
        [](Driver& d) { d.uid = 9; },
        [](Driver& d) { d.measurements.clear(); },
        [](Driver& d) { d.measurements[0].vertical_angle = 10; },
        [](Driver& d) { measure(d, {}, pulse(100)); },
        [](Driver& d) { d.measurements[0].spliced_ir = pulse(1); },
    };
    for (const Edit& edit : edits) {
        Driver driver = original;
        edit(driver);
        EXPECT_FALSE(project::land_rebuilt_driver(driver, rebuilt, project::SplicedAsGiven::of(original)));
    }
    Driver driver = original;
    driver.gain = 3.0;
    EXPECT_TRUE(project::land_rebuilt_driver(driver, rebuilt, project::SplicedAsGiven::of(original)));
    EXPECT_TRUE(driver.measurements[0].rebuilt_ir.same_buffer(rebuilt.measurements[0].rebuilt_ir));
    EXPECT_EQ(driver.gain, 3.0);
}

/// A driver whose splice was applied with the edge model: a cone at the pole of a sphere, its far field 4 ms away.
Driver spliced_driver() {
    Driver driver = measured_driver(pulse(192, 0.5, 24'000));
    project::SpliceProject splice;
    splice.geometry = project::Sphere{100.0};
    project::NearFieldElement cone;
    cone.position = project::OnSphere{};
    cone.sample_rate = rate;
    cone.raw_ir = pulse(192, 1.0, 24'000);
    cone.window_stop_ms = 400.0;
    splice.elements.push_back(cone);
    splice.far_field_window_stop_ms = 10.0;
    splice.finalized = true;
    splice.applied_with_boundary_elements = false;
    splice.applied_as_flows = true;
    driver.nearfield_splice = splice;
    return driver;
}

/// The splice stage splices an applied recipe's measurements again, and their new spliced responses land with the
/// rest, as long as the driver kept the spliced responses the rebuild was given.
TEST(Rebuild, TheSpliceStageSplicesAnAppliedRecipeAgain) {
    const Driver original = spliced_driver();
    Driver rebuilt = original;
    rebuild(rebuilt);
    ASSERT_FALSE(rebuilt.measurements[0].spliced_ir.empty());
    EXPECT_FALSE(rebuilt.measurements[0].windowed_ir.same_buffer(original.measurements[0].windowed_ir))
        << "windowed from the spliced response";

    const project::SplicedAsGiven given = project::SplicedAsGiven::of(original);
    Driver driver = original;
    ASSERT_TRUE(project::land_rebuilt_driver(driver, rebuilt, given));
    EXPECT_TRUE(driver.measurements[0].spliced_ir.same_buffer(rebuilt.measurements[0].spliced_ir));

    driver = original;
    driver.measurements[0].spliced_ir = pulse(3);
    EXPECT_FALSE(project::land_rebuilt_driver(driver, rebuilt, given)) << "spliced again meanwhile";

    Driver unapplied = original;
    unapplied.nearfield_splice->finalized = false;
    rebuild(unapplied);
    EXPECT_TRUE(unapplied.measurements[0].spliced_ir.empty());
}

/// The splice stage splices with the enclosures that the rebuild is given, as the project holds them when it starts,
/// and not with the copy that the driver's splice carries from some earlier edit: the turntable's axis moved since that
/// copy was made, which moves the microphone of every turned measurement.
TEST(Rebuild, TheSpliceStageSplicesWithTheEnclosuresItIsGivenOverTheCopyItsSpliceCarries) {
    project::SpeakerGeometry geometry;
    const std::uint32_t id = geometry.add_enclosure("Speaker");
    geometry.find_enclosure(id)->shape = project::Sphere{100.0};
    project::SpeakerGeometry moved = geometry;
    moved.find_enclosure(id)->horizontal.axis_lateral_mm = -30.0;

    Driver driver = spliced_driver();
    driver.enclosure_id = id;
    measure(driver, {60, 0}, pulse(200, 0.4, 24'000));
    const auto spliced_in = [&](const project::SpeakerGeometry& carried, const project::SpeakerGeometry& given) {
        Driver copy = driver;
        copy.nearfield_splice->geometry_snapshot = project::GeometrySnapshot{carried, id};
        const MeasurementRebuildContext context{.splice_geometry = project::GeometrySnapshot{given, id}};
        RebuildStatistics statistics;
        EXPECT_TRUE(rebuild_driver_measurements(copy, context, rate, statistics));
        return copy.measurements.back().spliced_ir;
    };
    const Samples as_given = spliced_in(moved, moved);
    ASSERT_FALSE(as_given.empty());
    EXPECT_NE(as_given, spliced_in(geometry, geometry)) << "the axis moves the turned measurement's microphone";
    EXPECT_EQ(spliced_in(geometry, moved), as_given);
}

class KeptMeasurements : public testing::Test {
protected:
    KeptMeasurements() {
        driver.mic_calibration_full = flat_mic(1.0);
        measure(driver, {10, 0}, pulse(90));
        rebuild(driver, 44100);
        KeptMeasurementsWriter writer;
        writer.keep_rebuilt_measurements({&driver, 1}, {&context, 1}, 44100, 1'000'000);
        writer.wait();
        file = fs::directory_iterator(*context.cache_folder)->path();
    }

    bool is_served(Driver& opened, std::uint32_t target_rate = 44100) {
        RebuildStatistics statistics;
        rebuild_driver_measurements(opened, context, target_rate, statistics);
        return statistics.drivers_from_cache == 1;
    }

    TemporaryFolder root;
    MeasurementRebuildContext context{.cache_folder = root / "measurements"};
    Driver driver = measured_driver();
    fs::path file;
};

TEST_F(KeptMeasurements, StandInForTheSameRebuildAndNoOther) {
    Driver opened = without_results(driver);
    ASSERT_TRUE(is_served(opened));
    EXPECT_EQ(opened.measurements[1].rebuilt_ir, driver.measurements[1].rebuilt_ir);
    const Samples calibrated = opened.measurements[1].calibrated_ir;
    opened.smart_window = true;
    opened = update_windowed_ir(std::move(opened));
    EXPECT_TRUE(opened.measurements[1].calibrated_ir.same_buffer(calibrated));

    const Edit edits[] = {
        [](Driver& d) { d.window_stop_ms = 1e-9; },
        [](Driver& d) { d.level_offset_db = 1.0; },
        [](Driver& d) { d.mic_calibration_full = flat_mic(2.0); },
        [](Driver& d) {
            measure(d, {10, 0}, pulse(91));
        },
    };
    for (const Edit& edit : edits) {
        opened = driver;
        edit(opened);
        KeptMeasurementsWriter writer; // Must not keep the old samples under the new settings.
        writer.keep_rebuilt_measurements({&opened, 1}, {&context, 1}, 44100, 1'000'000);
        writer.wait();
        opened = without_results(opened);
        EXPECT_FALSE(is_served(opened));
    }
    opened = without_results(driver);
    EXPECT_FALSE(is_served(opened, rate));
}

/// Whether a measurement fits the project's budget depends on the other drivers: such a driver is not kept.
TEST_F(KeptMeasurements, NotForADriverWithAMeasurementLeftUnresampled) {
    Driver other = measured_driver(pulse(95));
    rebuild(other, 44100);
    other.measurements[0].left_unresampled =
        project::LeftUnresampled{.refusal = project::ResamplingRefusal::OverBudget};
    const std::size_t files_before = std::distance(fs::directory_iterator(*context.cache_folder), {});
    KeptMeasurementsWriter writer;
    writer.keep_rebuilt_measurements({&other, 1}, {&context, 1}, 44100, 1'000'000);
    writer.wait();
    EXPECT_EQ(std::distance(fs::directory_iterator(*context.cache_folder), {}), files_before);
}

/// An applied splice follows the solves, which its key does not spell out: it is neither kept nor served.
TEST_F(KeptMeasurements, NotForAnAppliedSplice) {
    Driver spliced = spliced_driver();
    rebuild(spliced, 44100);
    KeptMeasurementsWriter writer;
    const std::size_t files_before = std::distance(fs::directory_iterator(*context.cache_folder), {});
    writer.keep_rebuilt_measurements({&spliced, 1}, {&context, 1}, 44100, 1'000'000);
    writer.wait();
    EXPECT_EQ(std::distance(fs::directory_iterator(*context.cache_folder), {}), files_before);

    Driver opened = without_results(driver);
    opened.nearfield_splice = spliced_driver().nearfield_splice;
    opened.nearfield_splice->elements[0].position.reset();
    EXPECT_FALSE(is_served(opened));
}

TEST_F(KeptMeasurements, DamagedFilesAreDeleted) {
    const std::string key = rebuilt_measurements_cache_key(driver, context, 44100);
    const std::string intact = *read_file(file);
    std::string flipped = intact;
    flipped[intact.size() / 2] ^= 1;

    // A count that asks for all the memory there is, under a checksum that holds.
    std::string greedy = intact.substr(0, 4 + key.size());
    std::uint64_t sum = 0xcbf29ce484222325;
    const auto put = [&](std::uint64_t word) {
        greedy.append(reinterpret_cast<const char*>(&word), sizeof word);
        sum = (sum ^ word) * 0x100000001b3;
    };
    for (const std::uint64_t word : {2ul, 0ul, 1ul << 61})
        put(word);
    put(sum);

    for (const std::string& bytes :
         {flipped, greedy, intact + "x", intact.substr(0, intact.size() - 8), std::string()}) {
        ASSERT_TRUE(write_file_atomically(file, bytes));
        EXPECT_FALSE(read_kept_measurements(*context.cache_folder, key, 2));
        EXPECT_FALSE(fs::exists(file));
    }
    ASSERT_TRUE(write_file_atomically(file, intact));
    EXPECT_TRUE(read_kept_measurements(*context.cache_folder, key, 2));
    EXPECT_FALSE(read_kept_measurements(*context.cache_folder, key, 1));
}

TEST_F(KeptMeasurements, KeepingAgainRenewsAndANewFileEvictsTheOldest) {
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(file, long_ago);
    write_kept_measurements(*context.cache_folder, rebuilt_measurements_cache_key(driver, context, 44100), driver, 0);
    EXPECT_GT(fs::last_write_time(file), long_ago);

    fs::last_write_time(file, long_ago);
    write_kept_measurements(*context.cache_folder, "other", driver, fs::file_size(file));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(read_kept_measurements(*context.cache_folder, "other", 2));
}

} // namespace
} // namespace korvel::engine
