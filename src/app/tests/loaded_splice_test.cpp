#include "app/measurements/measurement_list.h"
#include "app/project_files/opening.h"
#include "app/project_files/saving.h"
#include "app/splice/splice_edits.h"
#include "app/tests/support/splice_at_once.h"
#include "app/tests/support/test_app.h"
#include "project/file/project_file.h"
#include "project/tables.h"
#include "project/tests/support/json_edit.h"
#include "project/tests/support/sample_projects.h"
#include "records/json.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>

namespace korvel::app {
namespace {

using project::hann_pulse;
using project::NearFieldElementKind;
using project::SpliceProject;

/// An application that has the spliced project open, without the boundary-element solver.
struct SplicedApp : TestApp {
    SplicedApp() { settings.nearfield_boundary_elements = false; }

    project::Driver& driver() { return project.speakers[0]; }

    /// Stores the splice as the wizard does, and applies it.
    void store_and_apply(const SpliceProject& splice) {
        frame([&] { editing.changed |= store_nearfield_splice(project, 0, splice); });
        frame([&] { editing.changed |= apply_nearfield_splice(project, 0).changed; });
        run_until_at_rest();
    }

    /// Imports new responses at every angle of the driver, and runs until the rebuild has landed.
    void import_again(const Samples& imported) {
        frame([&] {
            for (project::OffAxisMeasurement& measurement : driver().measurements) {
                measurement.raw_spk_ir = imported;
                measurement.spliced_ir = {};
            }
            editing.changed |= mark_measurements_changed({project, settings});
        });
        run_until_at_rest();
    }
};

/// The file's text with the values at `paths` replaced by null, written back uncompressed.
void write_nulls(const std::filesystem::path& file, const std::vector<std::vector<project::JsonStep>>& paths) {
    std::string text = project::read_project_file(file).value();
    for (const auto& path : paths)
        text = project::replaced(text, path, "null");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

/// The splice without what it works out as it runs: the captures it windowed or separated, the copy of the
/// enclosures it takes along to a worker, and, unless `with_inputs_read`, what the last splicing of the measurements
/// read, which each rebuild of an applied splice writes again.
SpliceProject kept_part(SpliceProject splice, bool with_inputs_read = true) {
    for (project::NearFieldElement& element : splice.elements)
        element.working_capture = {};
    splice.geometry_snapshot.reset();
    if (!with_inputs_read)
        splice.applied_inputs.reset();
    return splice;
}

/// An applied splice read from a file splices what comes in, as in the project that was saved, also from a file whose
/// splice holds no copy of its enclosure (one applied before it was stored, or older): the copy is the enclosure's.
TEST(LoadedSplice, AnAppliedSpliceReadFromAFileSplicesWhatComesInAsBeforeTheSave) {
    using Path = std::vector<project::JsonStep>;
    const auto splice_key = [](std::string_view key) {
        return Path{"speakers", std::size_t{0}, "nearfield_splice", key};
    };
    struct Case {
        const char* what;
        std::vector<Path> nulled; ///< What the file holds as null.
    };
    const Case cases[] = {
        {"as saved", {}},
        {"without its enclosure's shape", {splice_key("geometry")}},
        {"without any copy of its enclosure",
         {splice_key("geometry"), splice_key("baffle_edge"), splice_key("far_field_ref")}},
    };
    const Samples imported = hann_pulse(140, 0.45);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SplicedApp app;
        app.open(spliced_project());
        app.store_and_apply(*app.driver().nearfield_splice);
        ASSERT_TRUE(app.driver().nearfield_splice->finalized);
        const SpliceProject saved = kept_part(*app.driver().nearfield_splice);
        const std::filesystem::path file = app.folder / "spliced.kvl";
        ASSERT_TRUE(save_as_path(app.save_context(), file));
        write_nulls(file, c.nulled);

        SplicedApp reopened;
        ASSERT_TRUE(load_project_from_path(reopened.project_replacement(), file));
        reopened.run_until_at_rest();
        ASSERT_TRUE(reopened.driver().nearfield_splice);
        EXPECT_EQ(kept_part(*reopened.driver().nearfield_splice), saved);
        EXPECT_EQ(reopened.driver().radiators, app.driver().radiators);

        app.import_again(imported);
        reopened.import_again(imported);
        const auto& before = app.driver().measurements;
        const auto& after = reopened.driver().measurements;
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_FALSE(before[i].spliced_ir.empty()) << "spliced before the save, measurement " << i;
            EXPECT_EQ(after[i].spliced_ir, before[i].spliced_ir) << "spliced alike after the load, measurement " << i;
        }
    }
}

/// The keys of a JSON object whose values differ from those of `fresh`.
std::set<std::string> keys_apart(std::string_view text, std::string_view fresh) {
    const records::Members members = records::json_members(text).value().value();
    const records::Members fresh_members = records::json_members(fresh).value().value();
    std::set<std::string> apart;
    for (const auto& [key, value] : members) {
        const auto fresh_value = records::find_member(fresh_members, key);
        if (!fresh_value || *fresh_value != value)
            apart.emplace(key);
    }
    return apart;
}

template <class T>
std::set<std::string> every_key(const T& fresh) {
    const std::string text = records::to_json(fresh).value();
    const records::Members members = records::json_members(text).value().value();
    std::set<std::string> keys;
    for (const records::Member& member : members)
        keys.insert(member.key);
    return keys;
}

/// Gives the splice and its enclosure values unlike the new records' in every field the file keeps, within the
/// ranges that opening holds them to.
void give_every_field(std::mt19937& random, project::Project& project) {
    const auto uniform = [&](double low, double high) { return std::uniform_real_distribution(low, high)(random); };
    const auto pick = [&](int count) { return std::uniform_int_distribution(0, count - 1)(random); };
    project::Driver& driver = project.speakers[0];

    project::Enclosure& enclosure = *project.speaker_geometry.find_enclosure(*driver.enclosure_id);
    if (pick(3) == 0)
        enclosure.shape = project::Sphere{.radius_mm = uniform(150, 300)};
    else
        enclosure.shape =
            project::Parallelepiped{.width_mm = uniform(200, 400),
                                    .height_mm = uniform(300, 600),
                                    .depth_mm = uniform(250, 450),
                                    .rhomboid_angle_deg = std::nullopt,
                                    .baffle_tilt_deg = pick(2) ? std::optional(uniform(1, 8)) : std::nullopt};
    enclosure.baffle_edge = pick(2) ? project::BaffleEdgeTreatment{project::RoundEdge{.radius_mm = uniform(5, 20)}}
                                    : project::ChamferEdge{.depth_mm = uniform(5, 15), .angle_deg = uniform(30, 60)};
    enclosure.reference_u_mm = uniform(-20, 20);
    enclosure.reference_v_mm = uniform(-20, 20);
    enclosure.horizontal.mic_distance_mm = uniform(600, 2000);

    SpliceProject splice = *driver.nearfield_splice;
    const std::array kinds{NearFieldElementKind::Vent, NearFieldElementKind::PassiveRadiator};
    for (int more = pick(3); more > 0; --more)
        add_splice_element(splice, kinds[static_cast<std::size_t>(pick(2))]);
    for (std::size_t index = 0; index < splice.elements.size(); ++index) {
        project::NearFieldElement& element = splice.elements[index];
        element.label = sformat("Element {}", index + 1);
        element.mic_distance_mm = uniform(5, 20);
        element.apex_depth_mm = uniform(5, 30);
        element.sd_cm2 = uniform(50, 300);
        element.raw_ir = hann_pulse(120 + index, uniform(0.3, 1.0));
        element.sample_rate = 48'000;
        set_element_window(element, uniform(0.1, 1.0), uniform(100, 300));
        element.position = project::OnFace{
            .face = project::EnclosureFace::Front, .u_mm = uniform(-40, 40), .v_mm = uniform(-100, 100) + 1.0};
        element.level_gain_db = uniform(0.5, 3);
        element.manual_sync_offset_ms = uniform(0.05, 0.5);
        element.sweep_level_db = uniform(-20, -3);
        if (element.kind != NearFieldElementKind::Driver)
            element.opening = project::RectangleOpening{.width_mm = uniform(20, 60), .height_mm = uniform(20, 60)};
    }
    splice.sweep_params = {.duration_seconds = uniform(2, 8),
                           .level_db = uniform(-20, -8),
                           .start_freq = uniform(5, 20),
                           .end_freq = uniform(15'000, 20'000),
                           .averages = 3,
                           .buffer_size = 1024};
    splice.output_channel = 1 + static_cast<std::size_t>(pick(3));
    splice.wizard_step = static_cast<project::SpliceWizardStep>(1 + pick(6));
    splice.far_field_ref = project::FarFieldReference{.face = project::EnclosureFace::Top};
    splice.level_match_low_hz = uniform(12, 20);
    splice.level_match_high_hz = uniform(50, 80);
    splice.far_field_window_start_ms = uniform(0.1, 1);
    splice.far_field_window_stop_ms = uniform(5, 15);
    splice.far_field_boundary_mm = uniform(500, 1500);
    splice.predicted_level_gain_db = uniform(0.5, 3);
    splice.level_chosen_by_hand = true;
    splice.nearfield_time_offset_ms = uniform(0.05, 0.5);
    splice.offset_chosen_by_hand = true;
    splice.transition_start_hz = uniform(100, 200);
    splice.transition_stop_hz = uniform(300, 500);
    splice.blend_range_unlocked = true;
    splice.spl_calibration = project::SplCalibration{.full_scale_spl_db = uniform(100, 120),
                                                     .reference_spl_db = uniform(90, 110),
                                                     .measured_level_dbfs = uniform(-30, -10)};
    (void)store_nearfield_splice(project, 0, splice);
    // What applying it writes, which no edit of the recipe does.
    const auto fingerprint = [&] { return std::uniform_int_distribution<std::uint64_t>{}(random); };
    project::put_application_state(
        *driver.nearfield_splice,
        {.finalized = true,
         .applied_with_boundary_elements = pick(2) == 1,
         .separated_with_boundary_elements = true,
         .applied_as_flows = true,
         .applied_inputs = project::SpliceInputsRead{fingerprint(), fingerprint(), fingerprint(), fingerprint()}});
}

/// Every field that the file keeps of a splice and of its elements comes back as it was saved, with the enclosure and
/// the radiators that the splice follows; generated over the shapes, edges, elements and values of both.
TEST(LoadedSplice, EveryFieldOfTheSpliceAndItsEnclosureComesBackAsSaved) {
    std::mt19937 random(20'270'102);
    std::set<std::string> splice_keys_given;
    std::set<std::string> element_keys_given;
    const std::string fresh_splice = records::to_json(SpliceProject{}).value();
    const std::string fresh_element = records::to_json(project::NearFieldElement{}).value();
    for (int index = 0; index < 16; ++index) {
        SCOPED_TRACE(index);
        SplicedApp app;
        app.open(spliced_project());
        give_every_field(random, app.project);
        app.run_until_at_rest();
        const project::Project saved = app.project;
        const SpliceProject& splice = *saved.speakers[0].nearfield_splice;
        ASSERT_TRUE(splice.geometry_snapshot);

        const std::string text = records::to_json(splice).value();
        splice_keys_given.merge(keys_apart(text, fresh_splice));
        for (const project::NearFieldElement& element : splice.elements)
            element_keys_given.merge(keys_apart(records::to_json(element).value(), fresh_element));

        const std::filesystem::path file = app.folder / "every_field.kvl";
        ASSERT_TRUE(save_as_path(app.save_context(), file));
        SplicedApp reopened;
        ASSERT_TRUE(load_project_from_path(reopened.project_replacement(), file));
        ASSERT_TRUE(reopened.project.speakers[0].nearfield_splice);
        EXPECT_EQ(reopened.project.speakers[0].nearfield_splice->applied_inputs, splice.applied_inputs)
            << "read as written, before a rebuild splices the measurements again and writes what it read";
        reopened.run_until_at_rest();
        EXPECT_EQ(tr(reopened.notices.message), "") << "nothing of it is repaired";
        const project::Driver& driver = reopened.project.speakers[0];
        ASSERT_TRUE(driver.nearfield_splice);
        EXPECT_EQ(kept_part(*driver.nearfield_splice, false), kept_part(splice, false));
        EXPECT_EQ(driver.radiators, saved.speakers[0].radiators);
        EXPECT_EQ(driver.enclosure_id, saved.speakers[0].enclosure_id);
        EXPECT_EQ(reopened.project.speaker_geometry, saved.speaker_geometry);
    }
    // Each key of the file's records was given a value of its own in some case.
    EXPECT_EQ(splice_keys_given, every_key(SpliceProject{}));
    EXPECT_EQ(element_keys_given, every_key(project::NearFieldElement{}));
}

} // namespace
} // namespace korvel::app
