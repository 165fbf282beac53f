#include "app/geometry/geometry_edits.h"
#include "app/history/undo.h"
#include "app/measurements/measurement_list.h"
#include "app/splice/settled_splice.h"
#include "app/splice/splice_settling.h"
#include "app/splice/splice_state.h"
#include "app/tests/support/commit_rig.h"
#include "app/tests/support/splice_at_once.h"
#include "base/format.h"
#include "base/language.h"
#include "base/scope_exit.h"
#include "project/enclosures.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace korvel::app {
namespace {

using project::SpliceProject;

/// A driver with a splice of one captured cone, under the commit's rule, with the edge model.
struct SplicedDriver : CommitRig {
    SplicedDriver() {
        settings.nearfield_boundary_elements = false;
        open(spliced_project());
    }

    project::Driver& driver() { return project.speakers[0]; }
    std::uint32_t enclosure() { return *driver().enclosure_id; }

    /// A frame whose drawing does `draw` before the commit, run until at rest.
    void edit_now(FunctionRef<void()> draw) {
        draw();
        CommitRig::frame();
        run_until_at_rest();
    }

    /// The wizard's edit of the driver's splice: a copy changed and stored.
    void edit_splice(FunctionRef<void(SpliceProject&)> change) {
        edit_now([&] {
            SpliceProject splice = *driver().nearfield_splice;
            change(splice);
            editing.changed |= store_nearfield_splice(project, 0, std::move(splice));
        });
    }

    /// A new capture in a measurement, as an import brings it: the rebuild splices it again with what the splice holds.
    void capture_again(std::size_t index, const Samples& capture) {
        edit_now([&] {
            driver().measurements[index].raw_spk_ir = capture;
            driver().measurements[index].spliced_ir = {};
            editing.changed |= mark_measurements_changed({project, settings});
        });
    }

    SpliceAppliedState state() {
        SpliceCache cache;
        return splice_applied_state(project, 0, cache);
    }

    /// The state as a window that keeps it across frames tells it, from the splice settled as the wizard settles it.
    SpliceAppliedState shown_state() {
        SpliceProject settled = project::resolved_splice(project, driver(), *driver().nearfield_splice).splice;
        settled_splice.settle(settled, driver(), cache);
        return shown.of(settled, driver());
    }

    SpliceCache cache;
    SettledSplice settled_splice;
    ShownSpliceState shown;
};

/// Whether the measurements carry, bit for bit, what applying the splice to them now would give: the definition of an
/// application that holds, computed on a copy.
bool spliced_as_applying_now_gives(const project::Project& project) {
    auto work = take_splice_application(project, 0);
    if (!work)
        return false;
    run_splice_application(*work);
    const auto& carried = project.speakers[0].measurements;
    const auto& fresh = work->driver.measurements;
    for (std::size_t i = 0; i < carried.size(); ++i)
        if (!(carried[i].spliced_ir == fresh[i].spliced_ir))
            return false;
    return true;
}

struct Edit {
    const char* what;
    std::function<void(SplicedDriver&, std::mt19937&)> make;
};

double uniform(std::mt19937& random, double low, double high) {
    return std::uniform_real_distribution(low, high)(random);
}

/// Every input an application reads, each edited as a window or the assistant does, beside edits that give the
/// same inputs again, the application itself, its removal, undo and redo.
std::vector<Edit> edits() {
    return {
        {"the cone's window, cutting its capture or past its end",
         [](SplicedDriver& app, std::mt19937& random) {
             const double stop = random() % 2 == 0 ? uniform(random, 3.2, 3.8) : uniform(random, 250.0, 400.0);
             app.edit_splice([&](SpliceProject& splice) { set_element_window(splice.elements[0], 0.0, stop); });
         }},
        {"the cone's capture",
         [](SplicedDriver& app, std::mt19937& random) {
             const double level = uniform(random, 0.5, 1.5);
             app.edit_splice([&](SpliceProject& splice) {
                 splice.elements[0].raw_ir = project::hann_pulse(144, level);
                 set_element_window(splice.elements[0], 0.0, 400.0);
             });
         }},
        {"the cone's capture again, the same samples in a new buffer",
         [](SplicedDriver& app, std::mt19937&) {
             app.edit_splice([&](SpliceProject& splice) {
                 splice.elements[0].raw_ir = Samples(
                     std::vector(splice.elements[0].raw_ir.span().begin(), splice.elements[0].raw_ir.span().end()));
             });
         }},
        {"the cone's level gain",
         [](SplicedDriver& app, std::mt19937& random) {
             const double gain = uniform(random, -3.0, 3.0);
             app.edit_splice([&](SpliceProject& splice) { splice.elements[0].level_gain_db = gain; });
         }},
        {"the on-axis measurement",
         [](SplicedDriver& app, std::mt19937& random) {
             app.capture_again(0, project::hann_pulse(144, uniform(random, 0.2, 0.8)));
         }},
        {"the on-axis measurement again, the same samples in a new buffer",
         [](SplicedDriver& app, std::mt19937&) {
             const auto& raw = app.driver().measurements[0].raw_spk_ir;
             app.capture_again(0, Samples(std::vector(raw.span().begin(), raw.span().end())));
         }},
        {"an off-axis measurement",
         [](SplicedDriver& app, std::mt19937& random) {
             app.capture_again(1, project::hann_pulse(150, uniform(random, 0.2, 0.6)));
         }},
        {"the box's width",
         [](SplicedDriver& app, std::mt19937& random) {
             project::EnclosureGeometry shape = app.project.speaker_geometry.find_enclosure(app.enclosure())->shape;
             if (auto* box = std::get_if<project::Parallelepiped>(&shape))
                 box->width_mm = uniform(random, 200.0, 400.0);
             app.edit_now([&] { app.editing.changed |= set_enclosure_shape(app.project, app.enclosure(), shape); });
         }},
        {"the floor under the box",
         [](SplicedDriver& app, std::mt19937& random) {
             const double floor_mm = uniform(random, 300.0, 1500.0);
             app.edit_now([&] { app.editing.changed |= set_floor(app.project, app.enclosure(), floor_mm); });
         }},
        {"the transition band",
         [](SplicedDriver& app, std::mt19937& random) {
             const double start = uniform(random, 200.0, 300.0);
             app.edit_splice([&](SpliceProject& splice) {
                 splice.transition_start_hz = start;
                 splice.transition_stop_hz = start * 2.0;
             });
         }},
        {"the predicted level, by hand",
         [](SplicedDriver& app, std::mt19937& random) {
             const double gain = uniform(random, -4.0, 4.0);
             app.edit_splice([&](SpliceProject& splice) {
                 splice.predicted_level_gain_db = gain;
                 splice.level_chosen_by_hand = true;
             });
         }},
        {"the level and the offset given back to what they follow",
         [](SplicedDriver& app, std::mt19937&) {
             app.edit_splice([&](SpliceProject& splice) {
                 splice.level_chosen_by_hand = false;
                 splice.offset_chosen_by_hand = false;
             });
         }},
        {"the level and the offset kept as they stand, by hand",
         [](SplicedDriver& app, std::mt19937&) {
             app.edit_splice([&](SpliceProject& splice) {
                 splice.level_chosen_by_hand = true;
                 splice.offset_chosen_by_hand = true;
             });
         }},
        {"an application",
         [](SplicedDriver& app, std::mt19937&) {
             app.edit_now([&] { app.editing.changed |= apply_nearfield_splice(app.project, 0).changed; });
         }},
        {"a removal",
         [](SplicedDriver& app, std::mt19937&) {
             app.edit_now([&] {
                 app.editing.changed |= remove_nearfield_splice({app.project, app.settings}, 0).changed;
             });
         }},
        {"an undo",
         [](SplicedDriver& app, std::mt19937&) { app.edit_now([&] { apply_undo(app.history_context()); }); }},
        {"a redo", [](SplicedDriver& app, std::mt19937&) { app.edit_now([&] { apply_redo(app.history_context()); }); }},
    };
}

/// Over random walks of edits of every input an application reads, the state says "applied" exactly when the
/// measurements carry what applying the splice now would give, and otherwise names an input that changed and says
/// to apply it again; with nothing spliced it tells nothing.
TEST(SpliceAppliedState, HoldsExactlyWhenTheMeasurementsCarryWhatApplyingNowGives) {
    const std::vector<Edit> table = edits();
    std::mt19937 random(20'270'103);
    std::size_t held = 0;
    std::size_t stale = 0;
    for (int walk = 0; walk < 8; ++walk) {
        SplicedDriver app;
        app.edit_now([&] { app.editing.changed |= apply_nearfield_splice(app.project, 0).changed; });
        ASSERT_TRUE(app.state().holds()) << "just applied";
        std::string path;
        for (int step = 0; step < 14; ++step) {
            const Edit& edit = table[std::uniform_int_distribution<std::size_t>(0, table.size() - 1)(random)];
            path += std::string(" > ") + edit.what;
            SCOPED_TRACE(path);
            edit.make(app, random);
            const SpliceAppliedState state = app.state();
            const SpliceAppliedState shown = app.shown_state();
            EXPECT_EQ(shown.spliced, state.spliced) << "kept across the edits as a window keeps it";
            EXPECT_EQ(shown.changed, state.changed) << "kept across the edits as a window keeps it";
            if (state.spliced == 0) {
                EXPECT_FALSE(splice_stale_text(state));
                continue;
            }
            const bool as_now = spliced_as_applying_now_gives(app.project);
            EXPECT_EQ(state.holds(), as_now) << "changed: " << testing::PrintToString(state.changed);
            (as_now ? held : stale) += 1;
            const auto text = splice_stale_text(state);
            ASSERT_EQ(text.has_value(), !as_now);
            if (text) {
                EXPECT_NE(text->find("Apply it again"), std::string::npos) << *text;
            }
        }
    }
    EXPECT_GT(held, 5u) << "the walks tried applications that hold";
    EXPECT_GT(stale, 5u) << "and applications that stopped holding";
}

/// Each input, edited alone after an application, is the one the state names; edits that give the same inputs again
/// leave it applied.
TEST(SpliceAppliedState, NamesTheInputThatChanged) {
    using enum SpliceInput;
    struct Case {
        std::size_t edit;
        std::vector<SpliceInput> changed;
    };
    const std::vector<Edit> table = edits();
    const std::vector<Case> cases = {
        // A capture at another level, or another gain, moves the predicted level with it, unless chosen by hand.
        {1, {Elements, Settings}}, {2, {}},  {3, {Elements, Settings}}, {5, {}}, {9, {Settings}},
        {10, {Settings}},          {13, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(table[c.edit].what);
        SplicedDriver app;
        app.edit_now([&] { app.editing.changed |= apply_nearfield_splice(app.project, 0).changed; });
        std::mt19937 random(7);
        table[c.edit].make(app, random);
        const SpliceAppliedState state = app.state();
        EXPECT_EQ(state.changed, c.changed);
        EXPECT_EQ(state.holds(), c.changed.empty());
    }
}

/// Each setting and each side of an element that moved since an application is named on its own, in the user's
/// words, and with it what follows it (the level and the offset, unless chosen by hand, and the band held within the
/// valid range); an element removed is named once; a record from an earlier version, without the finer parts, names
/// the groups.
TEST(SpliceAppliedState, NamesEachSettingAndSideThatMoved) {
    struct Case {
        const char* what;
        std::function<void(SpliceProject&)> edit;
        std::vector<std::string> named;
    };
    constexpr const char* level = "the predicted level (not set by hand: it follows the low-frequency level)";
    const auto by_hand = [](SpliceProject& splice) {
        splice.level_chosen_by_hand = true;
        splice.offset_chosen_by_hand = true;
    };
    const std::vector<Case> cases = {
        {"the far-field window, wider",
         [&](SpliceProject& s) { by_hand(s), s.far_field_window_stop_ms = 12.0; },
         {"the far-field window"}},
        // Shorter, it raises the valid blend range's floor above the band, which is held within it.
        {"the far-field window, shorter",
         [&](SpliceProject& s) { by_hand(s), s.far_field_window_stop_ms = 8.0; },
         {"the far-field window", "the transition band"}},
        {"the nearest reflecting surface, far",
         [&](SpliceProject& s) { by_hand(s), s.far_field_boundary_mm = 5000.0; },
         {"the nearest reflecting surface"}},
        {"the transition band",
         [&](SpliceProject& s) { by_hand(s), s.transition_stop_hz = 200.0; },
         {"the transition band"}},
        {"the predicted level and the time offset, by hand",
         [&](SpliceProject& s) {
             by_hand(s);
             s.predicted_level_gain_db += 2.0;
             s.nearfield_time_offset_ms += 0.1;
         },
         {"the predicted level", "the time offset"}},
        {"the cone's gain, which the level follows",
         [](SpliceProject& s) { s.elements[0].level_gain_db = 2.0; },
         {level, "Driver's gain or sync offset"}},
        {"the cone's microphone distance, by hand",
         [&](SpliceProject& s) { by_hand(s), s.elements[0].mic_distance_mm = 8.0; },
         {"Driver's microphone distance"}},
        {"the cone's window, by hand",
         [&](SpliceProject& s) { by_hand(s), set_element_window(s.elements[0], 0.0, 3.4); },
         {"Driver's capture or its window"}},
        {"the cone removed, by hand",
         [&](SpliceProject& s) { by_hand(s), (void)remove_splice_element(s, s.elements[0].id); },
         {"an element removed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SplicedDriver app;
        app.edit_now([&] { app.editing.changed |= apply_nearfield_splice(app.project, 0).changed; });
        app.edit_splice(c.edit);
        std::vector<std::string> named;
        for (const MovedSpliceInput& moved : app.state().moved)
            named.push_back(moved.name.en);
        EXPECT_EQ(named, c.named);
        const std::optional<std::string> text = splice_stale_text(app.state());
        ASSERT_TRUE(text);
        for (const std::string& name : c.named)
            EXPECT_THAT(*text, testing::HasSubstr(name));
    }

    SplicedDriver app;
    app.edit_now([&] { app.editing.changed |= apply_nearfield_splice(app.project, 0).changed; });
    app.edit_splice([&](SpliceProject& s) { by_hand(s), s.transition_stop_hz = 200.0; });
    app.driver().nearfield_splice->applied_inputs->parts.clear();
    EXPECT_TRUE(app.state().moved.empty());
    EXPECT_THAT(
        *splice_stale_text(app.state()),
        testing::HasSubstr("the predicted level, the time offset, the far-field window or the transition band"));
}

/// The names of what moved, in French.
TEST(SpliceAppliedState, NamesWhatMovedInFrench) {
    SplicedDriver app;
    app.edit_now([&] { app.editing.changed |= apply_nearfield_splice(app.project, 0).changed; });
    app.edit_splice([](SpliceProject& s) {
        s.level_chosen_by_hand = true;
        s.offset_chosen_by_hand = true;
        s.far_field_window_stop_ms = 12.0;
        s.elements[0].mic_distance_mm = 8.0;
    });
    set_language(Language::French);
    const ScopeExit english([] { set_language(Language::English); });
    EXPECT_THAT(*splice_stale_text(app.state()),
                testing::HasSubstr("raccordement\u00a0: la distance du micro de HP et la fenêtre du champ lointain. "));
}

/// While the enclosure is being solved for a splice applied with the boundary elements, a rebuild leaves the spliced
/// responses as they are: a capture or an enclosure that changed meanwhile is named, each alone.
TEST(SpliceAppliedState, NamesAMeasurementOrAnEnclosureThatTheResponsesWereNotSplicedAgainFor) {
    SplicedDriver app;
    app.edit_now([&] { app.editing.changed |= apply_nearfield_splice(app.project, 0).changed; });
    SplicedDriver other;
    other.edit_now([&] { other.editing.changed |= apply_nearfield_splice(other.project, 0).changed; });

    // What a rebuild that splices nothing leaves: the new capture, the responses spliced from the former one.
    app.driver().measurements[1].raw_spk_ir = project::hann_pulse(150, 0.3);
    EXPECT_EQ(app.state().changed, std::vector{SpliceInput::Measurements});

    project::EnclosureGeometry shape = other.project.speaker_geometry.find_enclosure(other.enclosure())->shape;
    std::get<project::Parallelepiped>(shape).depth_mm += 50.0;
    (void)set_enclosure_shape(other.project, other.enclosure(), shape);
    project::SpliceProject& splice = *other.driver().nearfield_splice;
    splice.level_chosen_by_hand = true;
    splice.offset_chosen_by_hand = true;
    EXPECT_EQ(other.state().changed, std::vector{SpliceInput::Enclosure});
}

/// Each measurement and each part of the enclosure that moved since an application is named on its own, a
/// measurement by its direction, also when it came or went; what the splice does not read (the enclosure's name)
/// leaves it applied; a record from an earlier version, without these parts, names the groups.
TEST(SpliceAppliedState, NamesEachMeasurementAndPartOfTheEnclosureThatMoved) {
    struct Case {
        const char* what;
        std::function<void(SplicedDriver&)> edit;
        std::vector<std::string> named;
    };
    const auto box = [](SplicedDriver& app) {
        return std::get<project::Parallelepiped>(app.project.speaker_geometry.find_enclosure(app.enclosure())->shape);
    };
    const auto pose = [](SplicedDriver& app, MeasurementAxis plane, auto change) {
        const project::Enclosure& enclosure = *app.project.speaker_geometry.find_enclosure(app.enclosure());
        project::MeasurementPose edited =
            plane == MeasurementAxis::Horizontal ? enclosure.horizontal : enclosure.vertical;
        change(edited);
        ASSERT_TRUE(set_measurement_pose(app.project, app.enclosure(), plane, edited));
    };
    const std::vector<Case> cases = {
        {"the 30° measurement captured again",
         [](SplicedDriver& app) { app.driver().measurements[1].raw_spk_ir = project::hann_pulse(150, 0.3); },
         {"the measurement at 30° horizontal"}},
        {"the on-axis and the 60° measurements captured again",
         [](SplicedDriver& app) {
             app.driver().measurements[0].raw_spk_ir = project::hann_pulse(144, 0.3);
             app.driver().measurements[2].raw_spk_ir = project::hann_pulse(150, 0.3);
         },
         {"the on-axis measurement", "the measurement at 60° horizontal"}},
        {"a measurement at 45° added",
         [](SplicedDriver& app) {
             app.driver().measurement_at_or_insert(45, 0).raw_spk_ir = project::hann_pulse(150, 0.4);
         },
         {"the measurement at 45° horizontal, added"}},
        {"the 60° measurement removed",
         [](SplicedDriver& app) { app.driver().measurements.erase(app.driver().measurements.begin() + 2); },
         {"the measurement at 60° horizontal, removed"}},
        {"the 30° measurement turned to 40°",
         [](SplicedDriver& app) { app.driver().measurements[1].horizontal_angle = 40; },
         {"the measurement at 30° horizontal, moved to 40° horizontal"}},
        {"the 60° measurement read by the turntable at 61.5°",
         [](SplicedDriver& app) { app.driver().measurements[2].measured_angle_deg = 61.5; },
         {"the measurement at 60° horizontal, moved to 61.5° horizontal"}},
        {"the 30° measurement taken to the vertical plane",
         [](SplicedDriver& app) {
             app.driver().measurements[1].horizontal_angle = 0;
             app.driver().measurements[1].vertical_angle = 30;
         },
         {"the measurement at 30° horizontal, moved to 30° vertical"}},
        {"the 30° measurement turned to 40° and captured again there",
         [](SplicedDriver& app) {
             app.driver().measurements[1].horizontal_angle = 40;
             app.driver().measurements[1].raw_spk_ir = project::hann_pulse(150, 0.3);
         },
         {"the measurement at 40° horizontal, added", "the measurement at 30° horizontal, removed"}},
        {"the box's depth",
         [&](SplicedDriver& app) {
             project::Parallelepiped deeper = box(app);
             deeper.depth_mm += 50.0;
             (void)set_enclosure_shape(app.project, app.enclosure(), deeper);
         },
         {"the enclosure's shape"}},
        {"the baffle edge rounded",
         [](SplicedDriver& app) {
             (void)set_baffle_edge(app.project, app.enclosure(), project::RoundEdge{.radius_mm = 20.0});
         },
         {"the baffle edge"}},
        {"the floor",
         [](SplicedDriver& app) { (void)set_floor(app.project, app.enclosure(), 800.0); },
         {"the floor's height"}},
        {"the microphone's distance",
         [&](SplicedDriver& app) {
             pose(app, MeasurementAxis::Horizontal, [](project::MeasurementPose& p) { p.mic_distance_mm += 500.0; });
         },
         {"the far-field microphone's place"}},
        {"the vertical plane's axis",
         [&](SplicedDriver& app) {
             pose(app, MeasurementAxis::Vertical, [](project::MeasurementPose& p) { p.axis_depth_mm += 40.0; });
         },
         {"the enclosure's poses on the turntable, its reference point or its place in the system"}},
        {"the enclosure renamed",
         [](SplicedDriver& app) { ASSERT_TRUE(rename_enclosure(app.project, app.enclosure(), "Left")); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SplicedDriver app;
        app.edit_splice([](SpliceProject& s) {
            s.level_chosen_by_hand = true;
            s.offset_chosen_by_hand = true;
        });
        app.edit_now([&] { app.editing.changed |= apply_nearfield_splice(app.project, 0).changed; });
        ASSERT_TRUE(app.state().holds());
        // What a rebuild that splices nothing again leaves: the responses spliced from what was read then.
        c.edit(app);
        const SpliceAppliedState state = app.state();
        std::vector<std::string> named;
        for (const MovedSpliceInput& moved : state.moved)
            named.push_back(moved.name.en);
        EXPECT_EQ(named, c.named);
        EXPECT_EQ(state.holds(), c.named.empty());
        const std::optional<std::string> text = splice_stale_text(state);
        for (const std::string& name : c.named)
            EXPECT_THAT(text.value_or(""), testing::HasSubstr(name + (name == c.named.back() ? ". " : "")));
    }

    SplicedDriver earlier;
    earlier.edit_now([&] { earlier.editing.changed |= apply_nearfield_splice(earlier.project, 0).changed; });
    std::erase_if(earlier.driver().nearfield_splice->applied_inputs->parts, [](const project::SpliceInputPart& part) {
        return part.part.starts_with("measurement") || part.part == "enclosure_shape" || part.part == "baffle_edge" ||
               part.part == "far_field_microphone" || part.part == "floor" || part.part == "enclosure_stand";
    });
    earlier.driver().measurements[1].raw_spk_ir = project::hann_pulse(150, 0.3);
    EXPECT_THAT(splice_stale_text(earlier.state()).value_or(""),
                testing::HasSubstr("Changed since they were spliced: the far-field measurements. "));
}

/// The names of the measurements and the enclosure's parts, in French.
TEST(SpliceAppliedState, NamesMeasurementsAndTheEnclosureInFrench) {
    SplicedDriver app;
    app.edit_splice([](SpliceProject& s) {
        s.level_chosen_by_hand = true;
        s.offset_chosen_by_hand = true;
    });
    // Captures of their own: the 60° one, turned, is that measurement moved, not the 30° one's, nor the 45° one.
    app.driver().measurements[1].raw_spk_ir = project::hann_pulse(150, 0.3);
    app.edit_now([&] { app.editing.changed |= apply_nearfield_splice(app.project, 0).changed; });
    app.driver().measurement_at_or_insert(45, 0).raw_spk_ir = project::hann_pulse(150, 0.35);
    app.driver().measurements.erase(app.driver().measurements.begin() + 1);
    app.driver().measurements[1].horizontal_angle = 75;
    (void)set_floor(app.project, app.enclosure(), 800.0);
    set_language(Language::French);
    const ScopeExit english([] { set_language(Language::English); });
    EXPECT_THAT(*splice_stale_text(app.state()),
                testing::HasSubstr("raccordement\u00a0: la mesure à 60° à l'horizontale, déplacée à 75° à "
                                   "l'horizontale\u00a0; la mesure à 45° à l'horizontale, ajoutée\u00a0; la mesure à "
                                   "30° à l'horizontale, retirée et la hauteur du sol. "));
}

/// Over random edits of the measurements' directions and captures, each measurement is named by what became of it:
/// one whose capture now stands at another direction as one moved, from where to where, also into a direction that
/// another left or where another stood; one removed, captured again or added as such; one moved and captured again
/// as one removed and one added, which nothing can tell apart.
TEST(SpliceAppliedState, NamesAMeasurementThatMovedAsOne) {
    using Direction = std::pair<int, int>;
    const auto name = [](Direction d) {
        if (d.first != 0 && d.second != 0)
            return sformat("the measurement at {}° horizontal, {}° vertical", d.first, d.second);
        if (d.second != 0)
            return sformat("the measurement at {}° vertical", d.second);
        return sformat("the measurement at {}° horizontal", d.first);
    };
    const auto moved_to = [](Direction d) {
        return d.second != 0 && d.first != 0 ? sformat("moved to {}° horizontal, {}° vertical", d.first, d.second)
               : d.second != 0               ? sformat("moved to {}° vertical", d.second)
                                             : sformat("moved to {}° horizontal", d.first);
    };
    // Six off-axis measurements, each with a capture of its own.
    const std::vector<Direction> first = {{30, 0}, {60, 0}, {90, 0}, {120, 0}, {0, 30}, {0, -30}};
    SplicedDriver app;
    app.edit_splice([](SpliceProject& s) {
        s.level_chosen_by_hand = true;
        s.offset_chosen_by_hand = true;
    });
    app.driver().measurements.resize(1);
    for (std::size_t i = 0; i < first.size(); ++i)
        app.driver().measurement_at_or_insert(first[i].first, first[i].second).raw_spk_ir =
            project::hann_pulse(150, 0.45 - 0.03 * static_cast<double>(i));
    app.edit_now([&] { app.editing.changed |= apply_nearfield_splice(app.project, 0).changed; });
    ASSERT_TRUE(app.state().holds());
    SpliceProject settled = project::resolved_splice(app.project, app.driver(), *app.driver().nearfield_splice).splice;
    SpliceCache cache;
    (void)settle_splice(settled, app.driver(), cache);

    std::vector<Direction> pool;
    for (int angle = 10; angle <= 180; angle += 10)
        pool.emplace_back(angle, 0);
    for (const int angle : {-30, 15, 30, 45})
        pool.emplace_back(0, angle);
    enum class Fate : std::uint8_t { Kept, Captured, Removed };
    struct Tracked {
        std::optional<Direction> was; ///< Where it stood when spliced; none for one added since.
        Direction at;
        Fate fate = Fate::Kept;
    };
    std::mt19937 random(16);
    double next_capture = 0.1;
    for (int walk = 0; walk < 300; ++walk) {
        project::Driver driver = app.driver();
        std::vector<Tracked> tracked;
        for (const Direction& d : first)
            tracked.push_back({.was = d, .at = d});
        const auto occupied = [&](Direction d) {
            return std::ranges::any_of(tracked, [&](const Tracked& t) { return t.fate != Fate::Removed && t.at == d; });
        };
        const auto free_direction = [&](bool never_read) {
            std::vector<Direction> free;
            std::ranges::copy_if(pool, std::back_inserter(free), [&](Direction d) {
                return !occupied(d) && (!never_read || std::ranges::find(first, d) == first.end());
            });
            return free[std::uniform_int_distribution<std::size_t>(0, free.size() - 1)(random)];
        };
        const auto measurement_at = [&](Direction d) {
            return std::ranges::find_if(driver.measurements, [&](const project::OffAxisMeasurement& m) {
                return m.horizontal_angle == d.first && m.vertical_angle == d.second;
            });
        };
        const int edits = std::uniform_int_distribution<int>(1, 4)(random);
        for (int e = 0; e < edits; ++e) {
            const int kind = std::uniform_int_distribution<int>(0, 3)(random);
            Tracked& one = tracked[std::uniform_int_distribution<std::size_t>(0, tracked.size() - 1)(random)];
            if (kind == 3) {
                const Direction d = free_direction(true);
                driver.measurement_at_or_insert(d.first, d.second).raw_spk_ir = project::hann_pulse(150, next_capture);
                next_capture += 1e-3;
                tracked.push_back({.was = std::nullopt, .at = d, .fate = Fate::Captured});
            } else if (one.fate != Fate::Removed && kind == 2) {
                driver.measurements.erase(measurement_at(one.at));
                one.fate = Fate::Removed;
            } else if (one.fate != Fate::Removed && kind == 1) {
                measurement_at(one.at)->raw_spk_ir = project::hann_pulse(150, next_capture);
                next_capture += 1e-3;
                one.fate = Fate::Captured;
            } else if (one.fate == Fate::Kept) {
                // Taken anywhere free when it keeps its capture; only where nothing stood when captured again, so that
                // what it tells is one reading alone.
                const Direction d = free_direction(false);
                const auto measurement = measurement_at(one.at);
                measurement->horizontal_angle = d.first;
                measurement->vertical_angle = d.second;
                one.at = d;
            }
        }
        std::vector<std::string> expected;
        for (const Tracked& t : tracked) {
            if (!t.was && t.fate != Fate::Removed)
                expected.push_back(name(t.at) + ", added");
            else if (!t.was)
                continue;
            else if (t.fate == Fate::Removed)
                expected.push_back(name(*t.was) + ", removed");
            else if (t.fate == Fate::Captured && t.at == *t.was)
                expected.push_back(name(*t.was));
            else if (t.fate == Fate::Captured) {
                expected.push_back(name(*t.was) + ", removed");
                expected.push_back(name(t.at) + ", added");
            } else if (t.at != *t.was)
                expected.push_back(name(*t.was) + ", " + moved_to(t.at));
        }
        std::vector<std::string> named;
        const SpliceAppliedState state = splice_applied_state(settled, driver);
        for (const MovedSpliceInput& moved : state.moved)
            named.push_back(moved.name.en);
        std::ranges::sort(expected);
        std::ranges::sort(named);
        EXPECT_EQ(named, expected) << "walk " << walk;
        EXPECT_EQ(state.holds(), expected.empty()) << "walk " << walk;
    }
}

TEST(SpliceAppliedState, TheTextNamesWhatChangedInBothLanguages) {
    const SpliceAppliedState state{.spliced = 71, .changed = {SpliceInput::Measurements, SpliceInput::Enclosure}};
    EXPECT_EQ(
        splice_stale_text(state),
        "The 71 spliced measurement(s) no longer match the splice. Changed since they were spliced: the far-field "
        "measurements and the enclosure or the microphone's place. Apply it again (Re-apply to all measurements) "
        "to splice them as it stands now.");
    const ScopeExit english([] { set_language(Language::English); });
    set_language(Language::French);
    EXPECT_EQ(splice_stale_text(state),
              "Les 71 mesure(s) raccordée(s) ne correspondent plus au raccordement. Changements depuis leur "
              "raccordement\u00a0: les mesures en champ lointain et l'enceinte ou la position du micro. Appliquez-le à "
              "nouveau (Réappliquer à toutes les mesures) pour les raccorder tel qu'il est maintenant.");
    EXPECT_FALSE(splice_stale_text({.spliced = 71, .changed = {}}));
    EXPECT_FALSE(splice_stale_text({.spliced = 0, .changed = {SpliceInput::Settings}}));
}

} // namespace
} // namespace korvel::app
