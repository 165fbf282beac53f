#include "app/analysis_ranges.h"
#include "app/distortion_ir.h"
#include "app/filters/auto_eq_rules.h"
#include "app/filters/correction_fields.h"
#include "app/measurements/measurement_list.h"
#include "app/project_files/opening.h"
#include "app/splice/splice_edits.h"
#include "app/splice/splice_ranges.h"
#include "app/tests/support/splice_at_once.h"
#include "app/tests/support/test_app.h"
#include "base/format.h"
#include "project/field_names.h"
#include "project/file/project_file.h"
#include "project/repair.h"
#include "project/tests/support/sample_projects.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>

/// Every pair of ends that a project file holds, stored out of order or beyond its bounds: the open holds it by the
/// rule that its window and the assistant keep, names each end that it moved, and moves nothing else.
namespace korvel::app {
namespace {

using project::Project;

/// A measured driver with a distortion gate on its measurement, a captured near-field element, a hand-made crop in
/// each spectrogram mode and the directivity window's settings.
Project every_pair_project() {
    Project project = project::project_of(1);
    project::Driver& driver = project.speakers[0];
    driver.init_fs = 48'000;
    driver.measurements[0].raw_spk_ir = project::hann_pulse(144, 0.5);
    driver.measurements[0].thd_harmonic_window.emplace();
    driver.ir_window_enabled = true;
    driver.window_stop_ms = ir_length_ms(driver);
    project::SpliceProject& splice = start_nearfield_splice(driver);
    project::NearFieldElement& element =
        splice.elements[add_splice_element(splice, project::NearFieldElementKind::Driver)];
    element.raw_ir = project::hann_pulse(144, 1.0, 4'800);
    element.sample_rate = 48'000;
    set_element_window(element, 0.0, 50.0);
    project::SpectrogramSettings& spectrogram = project.spectrogram.emplace();
    spectrogram.crop_cqt_auto = spectrogram.crop_stft_auto = spectrogram.crop_csd_auto = false;
    spectrogram.crop_cqt_end_ms = spectrogram.crop_stft_end_ms = spectrogram.crop_csd_end_ms = 40.0;
    project.directivity_sonogram.emplace();
    return project;
}

/// One end of a pair, read and written as a double whatever the file stores it as.
struct End {
    std::function<double(Project&)> get;
    std::function<void(Project&, double)> set;
};

/// The end that `of` finds in a project.
template <class Of>
End end_of(Of of) {
    using Value = std::remove_reference_t<std::invoke_result_t<Of, Project&>>;
    return {[=](Project& p) { return static_cast<double>(of(p)); },
            [=](Project& p, double value) { of(p) = static_cast<Value>(value); }};
}

/// One pair as the file holds it, and the rule that the open keeps it by.
struct StoredPair {
    /// As the repair names it: a driver's name, its measurement as the loader names it, the global filters or the
    /// project.
    Phrase owner;
    std::string low_key;
    std::string high_key;
    End low;
    End high;
    OrderedEnds rule;
};

std::vector<StoredPair> every_stored_pair() {
    const Project project = every_pair_project();
    const Phrase driver = project::driver_owner(project, 0);
    const double ir_ms = ir_length_ms(project.speakers[0]);
    const auto speaker = [](Project& p) -> project::Driver& { return p.speakers[0]; };
    const auto element = [](Project& p) -> project::NearFieldElement& {
        return p.speakers[0].nearfield_splice->elements[0];
    };
    const auto splice = [](Project& p) -> project::SpliceProject& { return *p.speakers[0].nearfield_splice; };
    const auto spectrogram = [](Project& p) -> project::SpectrogramSettings& { return *p.spectrogram; };
    const auto sonogram = [](Project& p) -> project::DirectivitySonogramSettings& { return *p.directivity_sonogram; };
    std::vector<StoredPair> pairs{
        {driver, "window_start_ms", "window_stop_ms",
         end_of([=](Project & p) -> auto& { return speaker(p).window_start_ms; }),
         end_of([=](Project & p) -> auto& { return speaker(p).window_stop_ms; }), time_window_ends({0, ir_ms})},
        {driver, "harmonic_window.start_ms", "harmonic_window.stop_ms",
         end_of([=](Project & p) -> auto& { return speaker(p).harmonic_window.start_ms; }),
         end_of([=](Project & p) -> auto& { return speaker(p).harmonic_window.stop_ms; }), harmonic_window_ends},
        {phrase("{}, the measurement at 0° horizontal, 0° vertical", "{}, la mesure à 0° horizontal, 0° vertical",
                driver),
         "thd_harmonic_window.start_ms", "thd_harmonic_window.stop_ms",
         end_of([=](Project & p) -> auto& { return speaker(p).measurements[0].thd_harmonic_window->start_ms; }),
         end_of([=](Project & p) -> auto& { return speaker(p).measurements[0].thd_harmonic_window->stop_ms; }),
         harmonic_window_ends},
        {driver, "nearfield_splice.elements[1].window_start_ms", "nearfield_splice.elements[1].window_stop_ms",
         end_of([=](Project & p) -> auto& { return element(p).window_start_ms; }),
         end_of([=](Project & p) -> auto& { return element(p).window_stop_ms; }),
         time_window_ends(splice_window_range_ms)},
        {driver, "nearfield_splice.far_field_window_start_ms", "nearfield_splice.far_field_window_stop_ms",
         end_of([=](Project & p) -> auto& { return splice(p).far_field_window_start_ms; }),
         end_of([=](Project & p) -> auto& { return splice(p).far_field_window_stop_ms; }),
         time_window_ends(splice_window_range_ms)},
        {driver, "nearfield_splice.level_match_low_hz", "nearfield_splice.level_match_high_hz",
         end_of([=](Project & p) -> auto& { return splice(p).level_match_low_hz; }),
         end_of([=](Project & p) -> auto& { return splice(p).level_match_high_hz; }), level_match_ends},
        {driver, "nearfield_splice.transition_start_hz", "nearfield_splice.transition_stop_hz",
         end_of([=](Project & p) -> auto& { return splice(p).transition_start_hz; }),
         end_of([=](Project & p) -> auto& { return splice(p).transition_stop_hz; }), transition_ends},
    };
    const double nyquist_hz = project.sample_rate() / 2;
    for (const bool global : {false, true}) {
        const Phrase owner = global ? Phrase(project::global_filters_owner) : driver;
        const auto eq = [=](Project& p) -> dsp::AutoEqParams& {
            return global ? p.auto_eq.params : p.speakers[0].auto_eq.params;
        };
        const auto cor = [=](Project& p) -> dsp::COR& { return global ? p.global_cor : p.speakers[0].cor; };
        const std::tuple<std::string_view, std::string_view, double dsp::AutoEqParams::*, double dsp::AutoEqParams::*,
                         OrderedEnds>
            eq_pairs[] = {
                {"q_min", "q_max", &dsp::AutoEqParams::q_min, &dsp::AutoEqParams::q_max, auto_eq_q_ends},
                {"freq_min_hz", "freq_max_hz", &dsp::AutoEqParams::freq_min, &dsp::AutoEqParams::freq_max,
                 auto_eq_frequency_ends},
                {"loss_min_hz", "loss_max_hz", &dsp::AutoEqParams::loss_min_f, &dsp::AutoEqParams::loss_max_f,
                 auto_eq_frequency_ends},
            };
        for (const auto& [low_key, high_key, low, high, rule] : eq_pairs)
            pairs.push_back({owner, sformat("auto_eq.{}", low_key), sformat("auto_eq.{}", high_key),
                             end_of([=](Project & p) -> auto& { return eq(p).*low; }),
                             end_of([=](Project & p) -> auto& { return eq(p).*high; }), rule});
        for (const auto& [low_key, high_key, low, high, band] :
             {std::tuple{"f_min_hz", "f_max_hz", &dsp::COR::f_min, &dsp::COR::f_max, CorrectionBand::Magnitude},
              std::tuple{"phase_f_min_hz", "phase_f_max_hz", &dsp::COR::phase_f_min, &dsp::COR::phase_f_max,
                         CorrectionBand::Phase}})
            pairs.push_back({owner, sformat("cor.{}", low_key), sformat("cor.{}", high_key),
                             end_of([=](Project & p) -> auto& { return cor(p).*low; }),
                             end_of([=](Project & p) -> auto& { return cor(p).*high; }),
                             stored_band_ends(band, nyquist_hz)});
    }
    const auto analysis = [&](std::string_view record, std::string_view low_key, std::string_view high_key, auto of,
                              auto low, auto high, OrderedEnds rule) {
        pairs.push_back({project::project_owner, sformat("{}.{}", record, low_key), sformat("{}.{}", record, high_key),
                         end_of([=](Project & p) -> auto& { return of(p).*low; }),
                         end_of([=](Project & p) -> auto& { return of(p).*high; }), rule});
    };
    using Spectrogram = project::SpectrogramSettings;
    using Sonogram = project::DirectivitySonogramSettings;
    analysis("spectrogram", "freq_min_hz", "freq_max_hz", spectrogram, &Spectrogram::freq_min_hz,
             &Spectrogram::freq_max_hz, analysis_frequency_ends);
    analysis("spectrogram", "display_min_db", "display_max_db", spectrogram, &Spectrogram::display_min_db,
             &Spectrogram::display_max_db, analysis_level_ends);
    const OrderedEnds crop = time_window_ends(spectrogram_crop_range_ms);
    analysis("spectrogram", "crop_cqt_start_ms", "crop_cqt_end_ms", spectrogram, &Spectrogram::crop_cqt_start_ms,
             &Spectrogram::crop_cqt_end_ms, crop);
    analysis("spectrogram", "crop_stft_start_ms", "crop_stft_end_ms", spectrogram, &Spectrogram::crop_stft_start_ms,
             &Spectrogram::crop_stft_end_ms, crop);
    analysis("spectrogram", "crop_csd_start_ms", "crop_csd_end_ms", spectrogram, &Spectrogram::crop_csd_start_ms,
             &Spectrogram::crop_csd_end_ms, crop);
    analysis("directivity_sonogram", "sonogram_display_min_db", "sonogram_display_max_db", sonogram,
             &Sonogram::sonogram_display_min_db, &Sonogram::sonogram_display_max_db, analysis_level_ends);
    for (const std::string_view prefix : {"", "overlay_h_", "overlay_v_"})
        pairs.push_back({project::project_owner, sformat("directivity_sonogram.{}freq_min_hz", prefix),
                         sformat("directivity_sonogram.{}freq_max_hz", prefix), end_of([=](Project & p) -> auto& {
                             return prefix.empty()           ? sonogram(p).freq_min_hz
                                    : prefix == "overlay_h_" ? sonogram(p).overlay_h_freq_min_hz
                                                             : sonogram(p).overlay_v_freq_min_hz;
                         }),
                         end_of([=](Project & p) -> auto& {
                             return prefix.empty()           ? sonogram(p).freq_max_hz
                                    : prefix == "overlay_h_" ? sonogram(p).overlay_h_freq_max_hz
                                                             : sonogram(p).overlay_v_freq_max_hz;
                         }),
                         analysis_frequency_ends});
    for (const auto& [plane, low, high] :
         {std::tuple{"h", &Sonogram::overlay_h_min_angle, &Sonogram::overlay_h_max_angle},
          std::tuple{"v", &Sonogram::overlay_v_min_angle, &Sonogram::overlay_v_max_angle}})
        analysis("directivity_sonogram", sformat("overlay_{}_min_angle", plane), sformat("overlay_{}_max_angle", plane),
                 sonogram, low, high, overlay_angle_ends);
    return pairs;
}

/// How a pair is damaged, as fractions of the span from the lowest bound to the highest.
struct Damage {
    std::string_view name;
    double low;
    double high;
};

constexpr Damage damages[] = {
    {"reversed", 0.6, 0.3},
    {"equal", 0.3, 0.3},
    {"low end below its bounds", -1.0, 0.3},
    {"low end beyond the high end's bounds", 2.0, 0.3},
    {"high end beyond its bounds", 0.6, 2.0},
    {"high end below the low end's bounds", 0.6, -1.0},
};

/// The project as a file: its text, without what a save stamps.
std::string file_text(const Project& project, const std::filesystem::path& path) {
    EXPECT_TRUE(project::write_project_file(path, project));
    return project::read_project_file(path).value_or("");
}

TEST(LoadedPairs, EveryPairOfTheFileIsHeldInOrderAndNamedOnOpen) {
    TestApp app;
    const std::filesystem::path file = app.folder / "pairs.kvl";
    const std::filesystem::path copy = app.folder / "opened.kvl";
    ASSERT_TRUE(project::write_project_file(file, every_pair_project()));
    ASSERT_TRUE(load_project_from_path(app.project_replacement(), file));
    ASSERT_EQ(tr(app.notices.message), "") << "the whole project opens as it is";
    const std::string opened_whole = file_text(app.project, copy);

    for (const StoredPair& pair : every_stored_pair()) {
        for (const Damage& damage : damages) {
            SCOPED_TRACE(sformat("{} {}: {}", pair.owner.en, pair.low_key, damage.name));
            const double least = pair.rule.low_bounds.min, span = pair.rule.high_bounds.max - least;
            const auto stored_value = [&](double fraction) {
                return std::round((least + fraction * span) * 100) / 100;
            };
            Project damaged = every_pair_project();
            pair.low.set(damaged, stored_value(damage.low));
            pair.high.set(damaged, stored_value(damage.high));
            const double low = pair.low.get(damaged), high = pair.high.get(damaged);
            ASSERT_TRUE(project::write_project_file(file, damaged));
            app.notices.message = {};
            ASSERT_TRUE(load_project_from_path(app.project_replacement(), file));

            const double opened_low = pair.low.get(app.project), opened_high = pair.high.get(app.project);
            EXPECT_TRUE(pair.rule.hold(opened_low, opened_high)) << opened_low << " to " << opened_high;
            EXPECT_TRUE(pair.rule.low_bounds.contains(opened_low)) << opened_low;
            EXPECT_TRUE(pair.rule.high_bounds.contains(opened_high)) << opened_high;
            const bool kept_as_stored =
                pair.rule.hold(low, high) && pair.rule.low_bounds.contains(low) && pair.rule.high_bounds.contains(high);
            if (kept_as_stored) {
                EXPECT_EQ(opened_low, low);
                EXPECT_EQ(opened_high, high);
                EXPECT_EQ(tr(app.notices.message), "");
            }
            for (const auto& [key, stored, used] :
                 {std::tuple{pair.low_key, low, opened_low}, std::tuple{pair.high_key, high, opened_high}}) {
                const std::string told =
                    project::Repair{.owner = pair.owner, .key = key, .stored = stored, .used = used}.told();
                if (used != stored) {
                    EXPECT_THAT(tr(app.notices.message), testing::HasSubstr(told));
                }
            }
            // Nothing else moved.
            Project whole = every_pair_project();
            pair.low.set(app.project, pair.low.get(whole));
            pair.high.set(app.project, pair.high.get(whole));
            EXPECT_EQ(file_text(app.project, copy), opened_whole);
        }
    }
}

} // namespace
} // namespace korvel::app
