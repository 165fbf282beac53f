#include "agent/tests/support/assistant_app.h"
#include "app/analysis_windows.h"
#include "base/files.h"
#include "base/format.h"
#include "base/tests/support/memory_bound.h"
#include "base/tests/support/wait_limit.h"
#include "bem/tests/support/blas_buffers.h"
#include "engine/analysis/sonogram_job.h"
#include "engine/analysis/spectrogram.h"
#include "engine/analysis/spectrogram_image.h"
#include "engine/analysis/spectrogram_jobs.h"
#include "engine/tests/support/loudspeakers.h"
#include "project/file/project_file.h"
#include "project/tables.h"
#include "records/json.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <new>

// A number of a project's file set far out, as a script that mistakes a unit or a sign writes it: once it is open,
// every view that reads it computes in bounded memory and answers, and what it cannot use is held or named.
namespace korvel::agent {
namespace {

namespace fs = std::filesystem;

/// A two-way loudspeaker measured every 30° on both orbits, with the analysis windows as it reopens them, their crops
/// set by hand so that they are read.
project::Project measured_two_way() {
    project::Project project = engine::fixtures::two_way_with_orbits(30);
    project.speakers[0].file_name = "Woofer";
    project.speakers[1].file_name = "Tweeter";
    // The woofer's captures corrected for the microphone and the sound card, and levelled in SPL.
    project::Driver& woofer = project.speakers[0];
    woofer.mic_calibration_full =
        project::MicCalibration{"Mic A", -1.5, project::SharedCurve(dsp::Curve{{20.0, 1.0}, {20000.0, -2.0}})};
    woofer.soundcard_calibration_full = {.name = "Card",
                                         .raw_ir = Samples(std::vector<double>{1.0, 0.25, -0.125, 0.0625}),
                                         .sample_rate = static_cast<double>(woofer.init_fs),
                                         .sweep_start_freq = 10.0,
                                         .sweep_end_freq = 20000.0};
    woofer.spl_calibration = project::SplCalibration{.full_scale_spl_db = 124.0,
                                                     .measured_level_dbfs = -30.0,
                                                     .input_gain_compensation_db = 1.5,
                                                     .mic_calibration_name = "Mic A"};
    // Its own filters: a magnitude correction toward a target of its own, three PEQs, and an Auto EQ fitted before.
    const dsp::IIRFilter peak{.filter_type = dsp::FilterType::Peq, .freq = 300.0, .gain_db = 2.0, .q = 1.5};
    woofer.has_corr_filter = woofer.cor.mag_enabled = true;
    woofer.cor.target_curve_config.filters = {peak};
    woofer.cor.custom_target = {{100.0, 3.0}, {1000.0, 0.0}};
    woofer.iir_filters.enabled = true;
    woofer.iir_filters.filters = {
        {.filter_type = dsp::FilterType::Peq, .freq = 120.0, .gain_db = -3.0, .q = 2.0},
        {.filter_type = dsp::FilterType::Peq, .freq = 800.0, .gain_db = 1.5, .q = 1.0},
        {.filter_type = dsp::FilterType::Peq, .freq = 4000.0, .gain_db = -2.0, .q = 4.0},
    };
    project::Driver& tweeter = project.speakers[1];
    tweeter.auto_eq.filters = {{.filter_type = dsp::FilterType::Peq, .freq = 6000.0, .gain_db = -1.5, .q = 3.0}};
    tweeter.auto_eq.params.target_curve_config.filters = {peak};
    tweeter.iir_filter_tab = project::auto_eq_tab;
    tweeter.iir_filters.enabled = true;
    // The global filters: a PEQ, and a correction of the summed response.
    project.global_iir = {.filters = {peak}, .enabled = true};
    project.has_global_corr_filter = project.global_cor.mag_enabled = true;
    // The tweeter's on-axis sweep, with 1 % of second and 0.1 % of third harmonic before its response.
    project::OffAxisMeasurement& capture = tweeter.measurements[0];
    capture.ir_captured_via_software = true;
    capture.ess_start_freq_hz = 20.0;
    capture.ess_end_freq_hz = 20000.0;
    capture.ess_duration_seconds = 1.0;
    std::vector<double> before(16000);
    for (const auto& [order, ratio] : {std::pair{2.0, 0.01}, {3.0, 0.001}})
        before[static_cast<std::size_t>(16100 - std::lround(48000.0 * std::log(order) / std::log(1000.0)))] = ratio;
    capture.dist_spk_ir = Samples(std::move(before));
    // The woofer's near field, to be spliced onto its far field.
    std::vector<double> near(512);
    near[20] = 1.0;
    woofer.nearfield_splice = project::SpliceProject{
        .elements = {{.id = 1,
                      .label = "Cone",
                      .mic_distance_mm = 5.0,
                      .apex_depth_mm = 20.0,
                      .sd_cm2 = 220.0,
                      .raw_ir = Samples(std::move(near)),
                      .sample_rate = 48000,
                      .window_start_ms = 0.0,
                      .window_stop_ms = 5.0,
                      .level_gain_db = 1.0,
                      .manual_sync_offset_ms = 0.1,
                      .sweep_level_db = -12.0}},
        .next_element_id = 2,
        .far_field_ref = project::FarFieldReference{project::EnclosureFace::Front, 1000.0, 10.0, -20.0},
        .far_field_window_start_ms = 1.0,
        .far_field_window_stop_ms = 8.0,
        .far_field_boundary_mm = 1200.0,
        .predicted_level_gain_db = 2.0,
        .nearfield_time_offset_ms = 0.5,
    };
    // The room that it stands in.
    project.room_geometry = {project::Triple{5.2, 4.1, 2.6}, project::Triple{1.0, 0.8, 0.4}};
    project::SpectrogramSettings& spectrogram = project.spectrogram.emplace();
    spectrogram.crop_cqt_auto = spectrogram.crop_stft_auto = spectrogram.crop_csd_auto =
        spectrogram.burst_periods_auto = false;
    spectrogram.crop_cqt_end_ms = spectrogram.crop_stft_end_ms = spectrogram.crop_csd_end_ms = 20.0;
    project.directivity_sonogram.emplace();
    return project;
}

/// A room calibration of two positions, each ringing at 50 Hz, in a room of known dimensions, with the analysis
/// windows.
project::Project measured_room() {
    project::Project project = engine::fixtures::room(
        {engine::fixtures::ringing_room(50.0, 1.2, 1), engine::fixtures::ringing_room(50.0, 1.2, 2)});
    project.room_geometry = {project::Triple{5.2, 4.1, 2.6}, project::Triple{1.0, 0.8, 0.4}};
    // The room's filters: a PEQ and a correction of the positions' average, and an Auto EQ fitted before.
    const dsp::IIRFilter peak{.filter_type = dsp::FilterType::Peq, .freq = 50.0, .gain_db = -4.0, .q = 4.0};
    project.global_iir = {.filters = {peak}, .enabled = true};
    project.auto_eq.filters = {peak};
    project.has_global_corr_filter = project.global_cor.mag_enabled = true;
    project.spectrogram.emplace();
    project.directivity_sonogram.emplace();
    return project;
}

/// A number of the file: the keys and indices that lead to it, and where it lies in the text.
struct NumberAt {
    std::string path;
    std::string_view text;
};

/// The numbers of the file, one for each shape of path ("speakers[].lp.freq"): the elements of a list are alike.
void numbers_of(std::string_view text, const std::string& path, const std::string& shape,
                std::map<std::string, NumberAt>& found) {
    if (text.starts_with('{')) {
        const records::Members members = records::json_members(text).value().value();
        for (const records::Member& member : members) {
            const std::string key(member.key);
            numbers_of(member.value, path.empty() ? key : sformat("{}.{}", path, key),
                       shape.empty() ? key : sformat("{}.{}", shape, key), found);
        }
    } else if (text.starts_with('[')) {
        const std::vector<std::string_view> items = records::json_items(text).value().value();
        for (std::size_t i = 0; i < items.size(); ++i)
            numbers_of(items[i], sformat("{}[{}]", path, i), shape + "[]", found);
    } else if (!text.empty() && (std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '-')) {
        found.try_emplace(shape, NumberAt{path, text});
    }
}

std::string with_number(std::string_view file, std::string_view old, std::string_view value) {
    std::string result(file);
    result.replace(static_cast<std::size_t>(old.data() - file.data()), old.size(), value);
    return result;
}

/// What a walk may allocate beyond what the process holds: the views of a far value take up to 1 GB more, and an
/// analysis that grows with it fails at once.
constexpr std::size_t far_value_headroom = std::size_t{2} << 30;

/// The numbers of the file are walked in this many shares, each its own test, so that ctest runs them side by side and
/// each keeps within a sanitizer's time.
constexpr int far_value_shares = 6;

/// Under a sanitizer, which bounds no allocation either, every fourth number of each share is walked.
constexpr std::size_t far_value_stride = testing_support::under_sanitizer ? 4 : 1;

/// The far value, above or below, in a loudspeaker or a room, and the share of the file's numbers that it goes into.
struct FarValueViews : testing::TestWithParam<std::tuple<const char*, bool, int>>, AssistantApp {
    /// What each view that reads the open project gives, or what went wrong with it. A view may refuse, or give
    /// nothing, where it does so for the clean file too, or where the user was told of the far value itself: by the
    /// open, which names what it held, or by `check_project`. `far` is the value as the file spells it, none for the
    /// clean file, whose refusals are kept as the ones to expect.
    /// `modes` are the spectrogram's analyses to compute: the slowest view, and alike for most numbers.
    /// `auto_eq` runs the tweeter's Auto EQ, which takes a while.
    std::vector<std::string> views_of(const fs::path& file, std::span<const project::TransformMode> modes,
                                      std::optional<std::string_view> far = {}, bool auto_eq = true) {
        std::vector<std::string> wrong;
        Reply opened = call("open_project", sformat(R"({{"path":"{}"}})", file.string()));
        // Where the last file's recompute changed its project, as a far negative FIR offset delay does, opening the
        // next asks first, and the user lets it go.
        if (!opened && opened.error().starts_with("asked: "))
            opened = allow();
        const bool room = std::holds_alternative<project::RoomCalibration>(project.mode);
        if (!opened || project.speakers.size() != 2) {
            wrong.push_back(sformat("open: {}", opened ? *opened : opened.error()));
            return wrong;
        }
        run_until_at_rest();
        const Reply checked = call("check_project");
        // The far value as a repair tells it: the number itself, or the entry of a list counted from 1.
        const auto tells_of_it = [&](std::string_view text) {
            if (!far)
                return false;
            const long long value = std::stoll(std::string(*far));
            return text.contains(*far) || text.contains(std::to_string(value + 1));
        };
        const bool told = tells_of_it(*opened) || tells_of_it(checked ? *checked : checked.error());
        const auto ask = [&](std::string_view tool, std::string_view arguments) {
            const Reply reply = call(tool, arguments);
            const std::string view = sformat("{} {}", tool, arguments);
            if ((reply ? *reply : reply.error()).empty())
                wrong.push_back(sformat("{}: no answer", view));
            else if (!reply && !far)
                refused_when_clean.emplace(view, reply.error());
            else if (!reply && !told && !refused_when_clean.contains(view))
                wrong.push_back(sformat("{}: {}", view, reply.error()));
        };
        app::open_directivity_window(analysis_windows.directivity, project, clock);
        run_until_at_rest();
        for (const char* curve :
             {R"({})", R"({"quantity":"phase"})", R"({"quantity":"group_delay"})", R"({"curve":"driver","driver":1})",
              R"({"curve":"driver","driver":2})", R"({"curve":"driver","driver":1,"stage":"fir"})",
              R"({"curve":"driver","driver":1,"quantity":"phase","unwrap_phase":true})",
              R"({"curve":"driver","driver":2,"quantity":"group_delay"})", R"({"curve":"global_filters"})",
              R"({"curve":"sound_power"})", R"({"curve":"predicted_in_room"})", R"({"curve":"er_floor"})",
              R"({"curve":"thd","driver":2})", R"({"curve":"harmonics","driver":2})",
              R"({"curve":"correction_target","driver":1})", R"({"curve":"auto_eq_target","driver":2})"})
            ask("get_curve", curve);
        ask("get_room_analysis", "{}");
        ask("get_directivity", "{}");
        ask("get_nearfield_splice", R"({"driver":1})");
        ask("get_measurement", R"({"driver":2})");
        const fs::path exports = folder / "exports";
        fs::remove_all(exports);
        fs::create_directories(exports);
        ask("export", sformat(R"({{"format":"txt","folder":"{}"}})", exports.string()));
        ask("export_report", sformat(R"({{"as":"pdf","folder":"{}"}})", exports.string()));
        ask("export_iir", sformat(R"({{"format":"camilladsp","folder":"{}"}})", exports.string()));
        if (auto_eq)
            ask("auto_eq", room ? R"({"driver":"global"})" : R"({"driver":2})");

        // The spectrogram in each of its analyses, and its picture.
        const engine::SpectrogramSource source = app::spectrogram_source(project, settings, engine.totals());
        const std::atomic<bool> cancel = false;
        for (const project::TransformMode mode : modes) {
            project::SpectrogramSettings live = analysis.spectrogram;
            live.transform_mode = mode;
            const std::optional<engine::SpectrogramData> data =
                engine::compute_spectrogram(engine::spectrogram_input(source, live), cancel);
            if (!data) {
                if (!told)
                    wrong.push_back(sformat("spectrogram {}: none", static_cast<int>(mode)));
                continue;
            }
            static_cast<void>(engine::spectrogram_layout(*data, engine::spectrogram_look(live)));
            if (!engine::spectrogram_levels(*data, live.normalize_per_band, cancel))
                wrong.push_back(sformat("spectrogram {}: no levels", static_cast<int>(mode)));
        }
        // Both sonograms.
        const project::DirectivitySonogramSettings& shown = analysis.directivity_sonogram;
        const engine::SonogramParams params{.normalization = shown.sonogram_normalization,
                                            .floor_db = settings.sonogram_lower_bound_db,
                                            .display_min_db = shown.sonogram_display_min_db,
                                            .display_max_db = shown.sonogram_display_max_db,
                                            .freq_min_hz = shown.freq_min_hz,
                                            .freq_max_hz = shown.freq_max_hz,
                                            .angle_limit_deg = shown.sonogram_angle_limit_deg};
        const std::optional<engine::Sonograms> sonograms =
            engine::compute_sonograms(engine::orbit_curves(engine.directivity().sonogram_vd), params, cancel);
        const bool gave_sonograms = sonograms && sonograms->horizontal && sonograms->vertical;
        if (!far && !gave_sonograms)
            refused_when_clean.emplace("sonograms", "none");
        else if (!told && !gave_sonograms && !refused_when_clean.contains("sonograms"))
            wrong.push_back("sonograms: none");
        return wrong;
    }

    std::map<std::string, std::string> refused_when_clean;
};

TEST_P(FarValueViews, EveryViewOfAFarValueComputesInBoundedMemoryAndAnswers) {
    const auto [far, in_room, share] = GetParam();
    const fs::path clean_file = folder / "clean.kvl";
    ASSERT_TRUE(project::write_project_file(clean_file, in_room ? measured_room() : measured_two_way()));
    // The text that the project saves, as a script reads and writes it.
    const std::string clean = records::to_json(project::load_project_file(clean_file).value().project).value();
    ASSERT_TRUE(write_file_atomically(clean_file, clean, {.durable = false}));
    std::map<std::string, NumberAt> numbers;
    numbers_of(clean, "", "", numbers);
    ASSERT_GT(numbers.size(), 100U);
    constexpr project::TransformMode every_mode[] = {project::TransformMode::Cqt, project::TransformMode::Stft,
                                                     project::TransformMode::Csd, project::TransformMode::BurstDecay};
    ASSERT_THAT(views_of(clean_file, every_mode), testing::IsEmpty());
    for (const auto& [view, why] : refused_when_clean)
        std::cout << "refused on the clean file: " << view << ": " << why << '\n';

    // The solves' work buffers are the library's to keep, and not the memory of whichever case first calls it on more
    // threads at once than any case before.
    bem::map_blas_work_buffers();
    const MemoryBound bound(far_value_headroom);
    const fs::path damaged_file = folder / "damaged.kvl";
    std::vector<std::string> failures;
    std::size_t n = 0;
    std::size_t walked = 0;
    for (const auto& [shape, number] : numbers) {
        // Each number keeps its place in the whole walk, so the shares together make the same cases as one walk.
        if (static_cast<int>(n % far_value_shares) != share || n / far_value_shares % far_value_stride != 0) {
            ++n;
            continue;
        }
        ++walked;
        ASSERT_TRUE(write_file_atomically(damaged_file, with_number(clean, number.text, far), {.durable = false}));
        // The spectrogram's own numbers in each of its analyses; the others in one, in turn.
        const std::span<const project::TransformMode> modes =
            shape.starts_with("spectrogram.") ? std::span(every_mode) : std::span(every_mode).subspan(n % 4, 1);
        try {
            // The Auto EQ for what it reads, and for every eighth of the others.
            const bool auto_eq = shape.find("auto_eq") != std::string::npos || shape.find("iir") != std::string::npos ||
                                 shape.find("target") != std::string::npos || n % 8 == 0;
            for (const std::string& wrong : views_of(damaged_file, modes, far, auto_eq))
                failures.push_back(sformat("{} at {}: {}", far, number.path, wrong));
        } catch (const std::bad_alloc&) {
            failures.push_back(sformat("{} at {}: an allocation beyond the machine", far, number.path));
        }
        ++n;
    }
    std::cout << numbers.size() << " numbers, " << walked << " cases in this share\n";
    for (const std::string& failure : failures)
        ADD_FAILURE() << failure;
}

// Written out as whole numbers, which a count reads too.
INSTANTIATE_TEST_SUITE_P(AboveAndBelow, FarValueViews,
                         testing::Combine(testing::Values("1000000000", "-1000000000"), testing::Bool(),
                                          testing::Range(0, far_value_shares)),
                         [](const testing::TestParamInfo<FarValueViews::ParamType>& param) {
                             return sformat("{}{}{}", std::get<0>(param.param)[0] == '-' ? "Below" : "Above",
                                            std::get<1>(param.param) ? "InARoom" : "", std::get<2>(param.param));
                         });

} // namespace
} // namespace korvel::agent
