#include "agent/tests/support/assistant_app.h"
#include "app/analysis_windows.h"
#include "base/files.h"
#include "base/format.h"
#include "engine/analysis/sonogram_job.h"
#include "engine/analysis/spectrogram.h"
#include "engine/analysis/spectrogram_image.h"
#include "engine/analysis/spectrogram_jobs.h"
#include "engine/tests/support/loudspeakers.h"
#include "project/file/project_file.h"
#include "project/tables.h"
#include "records/json.h"

#include <gmock/gmock.h>

#include <sys/resource.h>

#include <unistd.h>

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
    project::SpectrogramSettings& spectrogram = project.spectrogram.emplace();
    spectrogram.crop_cqt_auto = spectrogram.crop_stft_auto = spectrogram.crop_csd_auto =
        spectrogram.burst_periods_auto = false;
    spectrogram.crop_cqt_end_ms = spectrogram.crop_stft_end_ms = spectrogram.crop_csd_end_ms = 20.0;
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

/// Bounds the address space to what the process holds and a few gigabytes more while it lives: an allocation that no
/// machine could give fails at once rather than swapping the machine. Sanitizers reserve far more, and are left
/// unbounded.
class AddressSpaceBound {
public:
    AddressSpaceBound() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        constexpr rlim_t headroom = rlim_t{8} << 30;
        std::size_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        getrlimit(RLIMIT_AS, &before_);
        rlimit bounded = before_;
        bounded.rlim_cur = std::min<rlim_t>(before_.rlim_cur, pages * static_cast<rlim_t>(getpagesize()) + headroom);
        setrlimit(RLIMIT_AS, &bounded);
#endif
    }
    ~AddressSpaceBound() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        setrlimit(RLIMIT_AS, &before_);
#endif
    }
    AddressSpaceBound(const AddressSpaceBound&) = delete;
    AddressSpaceBound& operator=(const AddressSpaceBound&) = delete;

private:
    [[maybe_unused]] rlimit before_{};
};

/// The far value, above or below; each its own test, to keep each within a sanitizer's time.
struct FarValueViews : testing::TestWithParam<const char*>, AssistantApp {
    /// What each view that reads the open project gives, or what went wrong with it.
    /// `modes` are the spectrogram's analyses to compute: the slowest view, and alike for most numbers.
    std::vector<std::string> views_of(const fs::path& file, std::span<const project::TransformMode> modes) {
        std::vector<std::string> wrong;
        const auto ask = [&](std::string_view tool, std::string_view arguments) {
            const Reply reply = call(tool, arguments);
            // A refusal is an answer, as long as it says why.
            if ((reply ? *reply : reply.error()).empty())
                wrong.push_back(sformat("{} {}: no answer", tool, arguments));
        };
        Reply opened = call("open_project", sformat(R"({{"path":"{}"}})", file.string()));
        // Where the last file's recompute changed its project, as a far negative FIR offset delay does, opening the
        // next asks first, and the user lets it go.
        if (!opened && opened.error().starts_with("asked: "))
            opened = allow();
        if (!opened || project.speakers.size() != 2) {
            wrong.push_back(sformat("open: {}", opened ? *opened : opened.error()));
            return wrong;
        }
        // A view may give nothing for a value that its computation cannot use, if the user was told of it.
        const bool told = opened->contains("were repaired");
        app::open_directivity_window(analysis_windows.directivity, project, clock);
        engine.set_sonogram_window_open(true);
        run_until_at_rest();
        for (const char* curve : {R"({})", R"({"curve":"driver","driver":1})", R"({"curve":"driver","driver":2})",
                                  R"({"curve":"global_filters"})", R"({"curve":"sound_power"})"})
            ask("get_curve", curve);
        ask("get_directivity", "{}");
        ask("get_measurement", R"({"driver":2})");
        ask("check_project", "{}");
        const fs::path exports = folder / "exports";
        fs::remove_all(exports);
        fs::create_directories(exports);
        ask("export", sformat(R"({{"format":"txt","folder":"{}"}})", exports.string()));
        ask("export_report", sformat(R"({{"as":"pdf","folder":"{}"}})", exports.string()));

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
        if (!told && (!sonograms || !sonograms->horizontal || !sonograms->vertical))
            wrong.push_back("sonograms: none");
        return wrong;
    }
};

TEST_P(FarValueViews, EveryViewOfAFarValueComputesInBoundedMemoryAndAnswers) {
    const std::string far = GetParam();
    const fs::path clean_file = folder / "clean.kvl";
    ASSERT_TRUE(project::write_project_file(clean_file, measured_two_way()));
    // The text that the project saves, as a script reads and writes it.
    const std::string clean = records::to_json(project::load_project_file(clean_file).value().project).value();
    ASSERT_TRUE(write_file_atomically(clean_file, clean, {.durable = false}));
    std::map<std::string, NumberAt> numbers;
    numbers_of(clean, "", "", numbers);
    ASSERT_GT(numbers.size(), 150U);
    constexpr project::TransformMode every_mode[] = {project::TransformMode::Cqt, project::TransformMode::Stft,
                                                     project::TransformMode::Csd, project::TransformMode::BurstDecay};
    ASSERT_THAT(views_of(clean_file, every_mode), testing::IsEmpty());

    const AddressSpaceBound bound;
    const fs::path damaged_file = folder / "damaged.kvl";
    std::vector<std::string> failures;
    std::size_t n = 0;
    for (const auto& [shape, number] : numbers) {
        ASSERT_TRUE(write_file_atomically(damaged_file, with_number(clean, number.text, far), {.durable = false}));
        // The spectrogram's own numbers in each of its analyses; the others in one, in turn.
        const std::span<const project::TransformMode> modes =
            shape.starts_with("spectrogram.") ? std::span(every_mode) : std::span(every_mode).subspan(n % 4, 1);
        try {
            for (const std::string& wrong : views_of(damaged_file, modes))
                failures.push_back(sformat("{} at {}: {}", far, number.path, wrong));
        } catch (const std::bad_alloc&) {
            failures.push_back(sformat("{} at {}: an allocation beyond the machine", far, number.path));
        }
        ++n;
    }
    std::cout << numbers.size() << " numbers, " << n << " cases\n";
    for (const std::string& failure : failures)
        ADD_FAILURE() << failure;
}

// Written out as whole numbers, which a count reads too.
INSTANTIATE_TEST_SUITE_P(AboveAndBelow, FarValueViews, testing::Values("1000000000", "-1000000000"),
                         [](const testing::TestParamInfo<const char*>& param) {
                             return param.index == 0 ? "Above" : "Below";
                         });

} // namespace
} // namespace korvel::agent
