#include "agent/tests/support/assistant_app.h"
#include "app/commit.h"
#include "app/drivers/driver_clipboard.h"
#include "app/drivers/driver_fields.h"
#include "app/filters/auto_eq_fields.h"
#include "app/filters/auto_eq_rules.h"
#include "app/filters/correction_fields.h"
#include "app/filters/crossover_fields.h"
#include "app/filters/fir_fields.h"
#include "app/filters/iir_filter_fields.h"
#include "app/history/snapshot.h"
#include "app/history/undo.h"
#include "app/project_files/saving.h"
#include "base/format.h"
#include "engine/tests/support/loudspeakers.h"
#include "project/file/project_file.h"
#include "project/tables.h"
#include "project/tests/support/loaded_file.h"
#include "records/compare.h"
#include "ui/side_panel/tests/support/panel_scenes.h"
#include "ui/tests/support/field_places.h"
#include "ui/tests/support/test_window.h"

#include <gtest/gtest.h>

#include <algorithm>

/// The roads by which an edit reaches the project: a window, the assistant, the clipboard. Each ends in the same
/// function, and in one commit.
namespace korvel::ui {
namespace {

using namespace places;

/// Opens the first driver's filter window of this kind, and types into it from now on.
void use_filter_window(TestWindow& window, app::FilterWindowKind kind, std::string_view title) {
    app::filter_window_flag(window.app.windows, {kind, 0}) = true;
    window.frame();
    window.use_window_titled(title);
}

struct EditRoads : testing::Test, TestWindow {
    /// Calls a tool as a client would, and waits for its reply and for the curves.
    agent::Reply ask(std::string_view tool, const std::string& arguments) {
        const auto replies = std::make_shared<Channel<agent::Reply>>();
        window.assistant().inbox()->send(
            {{.client = "Claude", .tool = std::string(tool), .params = agent::json(arguments)},
             agent::ReplySender(replies)});
        std::optional<agent::Reply> reply;
        app::repeat_until([&] {
            frame();
            reply = replies->try_receive();
            return reply.has_value();
        });
        run_until_at_rest();
        return *reply;
    }

    /// What an edit left: the project as undo keeps it, the undo steps and whether there is something to save.
    struct Outcome {
        app::SnapshotData project;
        std::size_t undo_steps = 0;
        bool dirty = false;

        bool operator==(const Outcome&) const = default;
    };

    Outcome outcome() const {
        return {app::extract_snapshot_data(app.project, app.analysis), app.history.undo_steps(),
                app.edits.project_dirty};
    }

    /// Makes this the open project, and remembers it as the state that the first undo gives back.
    void open(project::Project project) {
        TestWindow::open(std::move(project));
        opened = outcome().project;
    }

    /// The edit since `open` is exactly one undo step: undo gives back the project opened, redo the one edited.
    void expect_one_undo_step() {
        const Outcome edited = outcome();
        EXPECT_EQ(edited.undo_steps, 1u);
        EXPECT_TRUE(edited.dirty);
        app::apply_undo(app.history_context());
        run_until_at_rest();
        EXPECT_TRUE(outcome().project == opened) << "undo gives back the project before the edit";
        app::apply_redo(app.history_context());
        run_until_at_rest();
        EXPECT_TRUE(outcome().project == edited.project) << "redo gives back the edit";
        EXPECT_EQ(outcome().undo_steps, 1u);
        expect_kept_by_the_file();
    }

    /// What the edits left is what the project's file keeps.
    void expect_kept_by_the_file() {
        const std::filesystem::path file = app.folder / "edited.kvl";
        ASSERT_TRUE(project::write_project_file(file, app::build_project_for_save(app.project, app.analysis)));
        PhraseResult<project::LoadedProject> loaded = project::load_project_file(file);
        ASSERT_TRUE(loaded) << loaded.error().en;
        EXPECT_FALSE(project::read_in_part(*loaded));
        EXPECT_TRUE(app::extract_snapshot_data(loaded->project, app.analysis) == outcome().project)
            << "the file keeps the edit";
    }

    app::SnapshotData opened;

    /// Opens the global correction's window, and types into it from now on.
    void use_global_correction_window() {
        app::filter_window_flag(app.windows, {app::FilterWindowKind::GlobalCorrection}) = true;
        frame();
        use_window_titled("FIR Correction Filter - Global");
    }

    /// Opens the window of the first driver's low-pass, and types into it from now on.
    void use_low_pass_window() { use_filter_window(*this, app::FilterWindowKind::LowPass, "FIR LP Filter - Driver 1"); }
};

TEST_F(EditRoads, EachDriverNumberIsAppliedByOneFunctionFromThePanelAndTheAssistantWithinTheirOwnRanges) {
    app.settings.show_fir_manual_delay_compensation = true;
    project::Project tuned = fixtures::measured_loudspeaker(2);
    tuned.auto_level = tuned.auto_align_delays = true;
    constexpr double value = 2;
    for (const app::DriverNumber& number : app::driver_numbers()) {
        SCOPED_TRACE(number.key);
        const auto* field = std::ranges::find(panel_fields, number.key, &PanelField::key);
        ASSERT_NE(field, std::end(panel_fields)) << "the side panel edits it";
        project::Project expected = tuned;
        // Only the values of the expected project are compared, never what it would recompute.
        static_cast<void>(number.apply(expected, 0, value));
        const auto value_of = [&] { return number.value(app.project.speakers[0]); };
        const auto tuning = [](const project::Project& project) {
            return std::pair(project.auto_level, project.auto_align_delays);
        };

        open(tuned);
        if (field->in_low_pass_window)
            use_low_pass_window();
        else
            use_window(gui::main_window);
        enter(field->label, sformat("{}", value));
        run_until_at_rest();
        EXPECT_EQ(value_of(), value);
        EXPECT_EQ(tuning(app.project), tuning(expected));
        expect_one_undo_step();
        const double window_max = number.window_range(app.project).max;
        enter(field->label, sformat("{}", window_max + 1));
        run_until_at_rest();
        EXPECT_EQ(value_of(), window_max) << "the side panel keeps it within its range";

        open(tuned);
        EXPECT_TRUE(ask("set_driver", sformat(R"({{"driver":1,"{}":{}}})", number.key, value)));
        EXPECT_EQ(value_of(), value);
        EXPECT_EQ(tuning(app.project), tuning(expected));
        expect_one_undo_step();
        const double tool_max = number.tool_range(app.project).max;
        EXPECT_FALSE(ask("set_driver", sformat(R"({{"driver":1,"{}":{}}})", number.key, tool_max + 1)));
        const double tool_min = number.tool_range(app.project).min;
        EXPECT_FALSE(ask("set_driver", sformat(R"({{"driver":1,"{}":{}}})", number.key, tool_min - 1)));
        EXPECT_EQ(value_of(), value) << "the assistant refuses what lies outside its range";
    }
}

TEST_F(EditRoads, EachCrossoverNumberIsAppliedByOneFunctionFromItsWindowAndTheAssistantWithinTheirOwnRanges) {
    const project::Project before = butterworth_two_way();
    constexpr project::CrossoverSlot slot{0, project::CrossoverSide::Lp};
    for (const app::CrossoverNumber& number : app::crossover_numbers()) {
        SCOPED_TRACE(number.key);
        const auto* field = std::ranges::find(crossover_fields, number.key, &CrossoverField::key);
        ASSERT_NE(field, std::end(crossover_fields)) << "the crossover's window edits it";
        const auto value_of = [&] { return number.value(app.project.speakers[0].lp); };

        open(before);
        use_low_pass_window();
        enter(field->label, sformat("{}", field->value));
        run_until_at_rest();
        EXPECT_EQ(value_of(), field->value);
        expect_one_undo_step();
        const double window_max = number.window_range(app.project, slot).max;
        enter(field->label, sformat("{}", window_max + 1));
        run_until_at_rest();
        EXPECT_EQ(value_of(), window_max) << "the window keeps it within its range";

        open(before);
        EXPECT_TRUE(ask("set_crossover", sformat(R"({{"driver":1,"side":"lp","{}":{}}})", number.key, field->value)));
        EXPECT_EQ(value_of(), field->value);
        expect_one_undo_step();
        const double tool_max = number.tool_range(app.project, slot).max;
        EXPECT_FALSE(ask("set_crossover", sformat(R"({{"driver":1,"side":"lp","{}":{}}})", number.key, tool_max + 1)));
        const double tool_min = number.tool_range(app.project, slot).min;
        EXPECT_FALSE(ask("set_crossover", sformat(R"({{"driver":1,"side":"lp","{}":{}}})", number.key, tool_min - 1)));
        EXPECT_EQ(value_of(), field->value) << "the assistant refuses what lies outside its range";
    }
}

TEST_F(EditRoads, TheTypeAndTheLengthOfACrossoverFollowOneRuleFromItsWindowAndTheAssistant) {
    project::Project before = butterworth_two_way();
    before.speakers[0].lp.order = 3;
    const std::size_t fir_taps = before.n_taps;
    const auto low_pass = [&] { return app.project.speakers[0].lp; };

    open(before);
    use_low_pass_window();
    choose("Type", "Linkwitz-Riley");
    enter("Taps:", sformat("{}", fir_taps));
    run_until_at_rest();
    const dsp::LP by_window = low_pass();
    EXPECT_EQ(by_window.type_index, dsp::CrossoverType::LinkwitzRiley);
    EXPECT_EQ(by_window.order, 4u) << "a Linkwitz-Riley's order is even";
    EXPECT_EQ(by_window.n_taps, 0u) << "at the FIR's length, the filter follows it";

    open(before);
    ASSERT_TRUE(ask("set_crossover", sformat(R"({{"driver":1,"side":"lp","type":"lr","taps":{}}})", fir_taps)));
    EXPECT_EQ(low_pass(), by_window);
}

TEST_F(EditRoads, EachIirNumberIsAppliedByOneFunctionFromItsWindowAndTheAssistantWithinTheirOwnRanges) {
    for (const app::IirNumber& number : app::iir_numbers()) {
        SCOPED_TRACE(number.key);
        const auto* field = std::ranges::find(iir_fields, number.key, &IirField::key);
        ASSERT_NE(field, std::end(iir_fields)) << "the IIR window edits it";
        project::Project before = engine::fixtures::two_way();
        dsp::IIRFilter filter = app::default_iir_filter;
        app::set_filter_type(filter, field->type, {});
        before.speakers[0].iir_filters = {{filter}, true};
        const auto value_of = [&] {
            return number.value(app.project.speakers[0].iir_filters.filters.at(0), dsp::QConvention::Cookbook);
        };

        open(before);
        app.windows.iir_wins_open[0] = true;
        frame();
        use_window_titled("IIR Filters - Driver 1");
        enter(field->label, sformat("{}", field->value));
        run_until_at_rest();
        EXPECT_EQ(value_of(), field->value);
        expect_one_undo_step();
        const double window_max = number.window_range(app.project.speakers[0].iir_filters.filters[0], {}).max;
        enter(field->label, sformat("{}", window_max + 1));
        run_until_at_rest();
        EXPECT_EQ(value_of(), window_max) << "the window keeps it within its range";

        open(before);
        const auto update = [&](double value) {
            return ask("set_iir", sformat(R"({{"driver":1,"index":1,"{}":{}}})", number.key, value));
        };
        EXPECT_TRUE(update(field->value));
        EXPECT_EQ(value_of(), field->value);
        expect_one_undo_step();
        const double tool_max = number.tool_range(app.project).max;
        EXPECT_FALSE(update(tool_max + 1));
        EXPECT_FALSE(update(number.tool_range(app.project).min - 1));
        EXPECT_EQ(value_of(), field->value) << "the assistant refuses what lies outside its range";

        open(before);
        const auto shape_target = [&](double value) {
            return ask("set_target_curve", sformat(R"({{"driver":1,"of":"correction","filters":[{{{},"{}":{}}}]}})",
                                                   field->target_filter, number.key, value));
        };
        const auto target_filters = [&] { return app.project.speakers[0].cor.target_curve_config.filters; };
        EXPECT_TRUE(shape_target(field->value));
        ASSERT_EQ(target_filters().size(), 1u);
        EXPECT_EQ(number.value(target_filters()[0], dsp::QConvention::Cookbook), field->value);
        const double target_max = number.target_range(target_filters()[0], app.project).max;
        EXPECT_FALSE(shape_target(target_max + 1));
        EXPECT_EQ(number.value(target_filters()[0], dsp::QConvention::Cookbook), field->value)
            << "a target's filter keeps to its own range";
    }
}

TEST_F(EditRoads, EachCorrectionNumberIsAppliedByOneFunctionFromItsWindowAndTheAssistantWithinTheirOwnRanges) {
    project::Project corrected = engine::fixtures::two_way();
    corrected.speakers[0].has_corr_filter = true;
    corrected.speakers[0].cor.phase_enabled = true;
    const double nyquist_hz = corrected.sample_rate() / 2.0;
    for (const app::CorrectionNumber& number : app::correction_numbers()) {
        SCOPED_TRACE(number.key);
        const auto* field = std::ranges::find(correction_fields, number.key, &CorrectionField::key);
        ASSERT_NE(field, std::end(correction_fields)) << "the correction's window edits it";
        project::Project before = corrected;
        before.legacy_fir_correction_tuning = field->legacy_tuning;
        const auto value_of = [&] { return number.value(app.project.speakers[0].cor); };

        open(before);
        app.toasts.dismiss_all(); // The assistant's notices would cover the lowest rows.
        app::filter_window_flag(app.windows, {app::FilterWindowKind::Correction, 0}) = true;
        frame();
        use_window_titled("FIR Correction Filter - Driver 1");
        enter(field->label, sformat("{}", field->value), field->nth);
        run_until_at_rest();
        EXPECT_EQ(value_of(), field->value);
        expect_one_undo_step();
        const double window_max = number.window_range(app.project.speakers[0].cor, nyquist_hz).max;
        enter(field->label, sformat("{}", window_max + 1), field->nth);
        run_until_at_rest();
        EXPECT_EQ(value_of(), window_max) << "the window keeps it within its range";

        open(before);
        const auto set = [&](double value) {
            return ask("set_correction", sformat(R"({{"driver":1,"{}":{}}})", number.key, value));
        };
        EXPECT_TRUE(set(field->value));
        EXPECT_EQ(value_of(), field->value);
        expect_one_undo_step();
        EXPECT_FALSE(set(number.tool_range.max + 1));
        EXPECT_FALSE(set(number.tool_range.min - 1));
        EXPECT_EQ(value_of(), field->value) << "the assistant refuses what lies outside its range";
    }
}

TEST_F(EditRoads, ABandClosedInTheWindowIsOpenedAndTheAssistantRefusesIt) {
    project::Project before = engine::fixtures::two_way();
    before.speakers[0].has_corr_filter = true;
    open(before);
    const dsp::COR& cor = app.project.speakers[0].cor;
    ASSERT_FALSE(ask("set_correction", R"({"driver":1,"f_min_hz":500,"f_max_hz":400})"));
    EXPECT_EQ(std::pair(cor.f_min, cor.f_max), std::pair(before.speakers[0].cor.f_min, before.speakers[0].cor.f_max));

    app::filter_window_flag(app.windows, {app::FilterWindowKind::Correction, 0}) = true;
    frame();
    use_window_titled("FIR Correction Filter - Driver 1");
    enter("Maximum frequency where correction ends (fade-out).", "400");
    enter("Frequency Range", "500");
    run_until_at_rest();
    EXPECT_EQ(std::pair(cor.f_min, cor.f_max), std::pair(400.0, 401.0)) << "the lower edge stops at the upper one";
}

/// Opens the first driver's IIR window at its Auto EQ card.
void use_auto_eq_card(TestWindow& window) {
    window.app.windows.iir_wins_open[0] = true;
    window.frame();
    window.use_window_titled("IIR Filters - Driver 1");
}

TEST_F(EditRoads, EachAutoEqNumberIsAppliedByOneFunctionFromItsCardAndTheAssistantWithinTheirOwnRanges) {
    const project::Project before = auto_equalised_two_way();
    const std::size_t max_filters_cap = app::max_auto_eq_filters;
    for (const app::AutoEqNumber& number : app::auto_eq_numbers()) {
        SCOPED_TRACE(number.key);
        const auto* field = std::ranges::find(auto_eq_fields, number.key, &AutoEqField::key);
        ASSERT_NE(field, std::end(auto_eq_fields));
        ASSERT_EQ(!field->label.empty(), number.window_range != nullptr) << "the card edits it";
        const auto value_of = [&] { return number.value(app.project.speakers[0].auto_eq.params); };
        if (number.window_range) {
            open(before);
            use_auto_eq_card(*this);
            enter(field->label, sformat("{}", field->value));
            run_until_at_rest();
            EXPECT_EQ(value_of(), field->value);
            expect_one_undo_step();
            const double window_max = number.window_range(max_filters_cap).max;
            // The card clamps to its range and applies the row, whose function keeps a pair's low end short of the
            // top by the pair's least width.
            dsp::AutoEqParams kept = app.project.speakers[0].auto_eq.params;
            number.apply(kept, window_max);
            enter(field->label, sformat("{}", window_max + 1));
            run_until_at_rest();
            EXPECT_EQ(value_of(), number.value(kept));
            EXPECT_LE(value_of(), window_max) << "the card keeps it within its range";
        }

        open(before);
        const double value = field->value;
        const auto set = [&](double given) {
            return ask("set_auto_eq", sformat(R"({{"driver":1,"{}":{}}})", number.key, given));
        };
        EXPECT_TRUE(set(value));
        EXPECT_EQ(value_of(), value);
        expect_one_undo_step();
        EXPECT_FALSE(set(number.tool_range(max_filters_cap).max + 1));
        EXPECT_FALSE(set(number.tool_range(max_filters_cap).min - 1));
        EXPECT_EQ(value_of(), value) << "the assistant refuses what lies outside its range";
    }
}

TEST_F(EditRoads, ALimitPastTheOtherPushesItInTheCardAndIsRefusedByTheAssistant) {
    using P = dsp::AutoEqParams;
    struct Pushed {
        const char* label;
        const char* typed;
        const char* arguments;
        double P::*low;
        double P::*high;
        std::pair<double, double> pushed;
    };
    const Pushed cases[] = {
        {"Q Max", "0.2", R"({"driver":1,"q_max":0.2})", &P::q_min, &P::q_max, {0.2, 0.2}},
        // In English the point is no decimal separator: "2.000" is read as 2 Hz, below the card's 10 Hz.
        {"Freq Max", "2.000", R"({"driver":1,"freq_max_hz":15})", &P::freq_min, &P::freq_max, {10, 11}},
        {"Freq Min", "21500", R"({"driver":1,"freq_min_hz":21000})", &P::freq_min, &P::freq_max, {21500, 21501}},
    };
    for (const Pushed& pushed : cases) {
        SCOPED_TRACE(pushed.label);
        open(auto_equalised_two_way());
        const dsp::AutoEqParams& params = app.project.speakers[0].auto_eq.params;
        const std::pair limits_before(params.*pushed.low, params.*pushed.high);
        EXPECT_FALSE(ask("set_auto_eq", pushed.arguments));
        EXPECT_EQ(std::pair(params.*pushed.low, params.*pushed.high), limits_before);

        use_auto_eq_card(*this);
        enter(pushed.label, pushed.typed);
        run_until_at_rest();
        EXPECT_EQ(std::pair(params.*pushed.low, params.*pushed.high), pushed.pushed) << "the other limit moves aside";
    }
}

/// The rows of a table of FIR numbers, with the tool that sets them and the arguments that say whose they are.
struct FirTable {
    std::span<const app::FirNumber> rows;
    std::span<const FirField> fields;
    std::string_view tool;
    std::string_view owner_arguments;
};

TEST_F(EditRoads, EachFirNumberIsAppliedByOneFunctionFromItsWindowAndTheAssistantWithinTheirOwnRanges) {
    app.settings.show_fir_manual_delay_compensation = true;
    project::Project before = fixtures::measured_loudspeaker(2);
    before.has_global_corr_filter = true;
    const FirTable tables[] = {
        {app::project_fir_numbers(), project_fir_fields, "set_project", ""},
        {app::global_fir_numbers(), global_fir_fields, "set_correction", R"("driver":"global",)"}};
    for (const FirTable& table : tables) {
        for (const app::FirNumber& number : table.rows) {
            SCOPED_TRACE(sformat("{} {}", table.tool, number.key));
            const auto field = std::ranges::find(table.fields, number.key, &FirField::key);
            ASSERT_NE(field, table.fields.end()) << "a window edits it";
            const auto value_of = [&] { return number.value(app.project); };

            open(before);
            if (field->in_global_window)
                use_global_correction_window();
            else
                use_window(gui::main_window);
            enter(field->label, sformat("{}", field->value));
            run_until_at_rest();
            EXPECT_EQ(value_of(), field->value);
            expect_one_undo_step();
            const double window_max = number.window_range(app.project).max;
            enter(field->label, sformat("{}", window_max + 1));
            run_until_at_rest();
            EXPECT_EQ(value_of(), window_max) << "the window keeps it within its range";

            open(before);
            const auto set = [&](double value) {
                return ask(table.tool, sformat("{{{}\"{}\":{}}}", table.owner_arguments, number.key, value));
            };
            EXPECT_TRUE(set(field->value));
            EXPECT_EQ(value_of(), field->value);
            expect_one_undo_step();
            // Below the range is not tried: set_project reads a negative length as 0.
            EXPECT_FALSE(set(number.tool_range(app.project).max + 1));
            EXPECT_EQ(value_of(), field->value) << "the assistant refuses what lies outside its range";
        }
    }
}

/// A project setting changed in the side panel, and the same change asked of the assistant.
struct SettingRoad {
    std::string_view name;
    void (*in_window)(TestWindow& window);
    std::string_view arguments;
};

const SettingRoad setting_roads[] = {
    {"sample rate", [](TestWindow& window) { window.choose("Sampling frequency", "96k"); },
     R"({"sample_rate_hz":96000})"},
    {"PEQ Q", [](TestWindow& window) { window.choose("PEQ Q", "REW (Generic)"); }, R"({"peq_q":"rew"})"},
    {"FIR length", [](TestWindow& window) { window.enter("Filter length (taps)", "2048"); }, R"({"fir_taps":2048})"},
    {"export padding", [](TestWindow& window) { window.enter("Export padding", "100"); }, R"({"export_padding":100})"},
    {"per-driver lengths", [](TestWindow& window) { window.toggle("Per-driver tap lengths"); },
     R"({"per_driver_taps":true})"},
    {"auto-align", [](TestWindow& window) { window.click("Auto-align delays"); }, R"({"auto_align_delays":true})"},
    {"auto-level", [](TestWindow& window) { window.click("Auto-level"); }, R"({"auto_level":true})"},
};

TEST_F(EditRoads, AProjectSettingChangedInTheSidePanelOrByTheAssistantLeavesOneProjectOneStepAndTheSameDirtyFlag) {
    const project::Project before = fixtures::measured_loudspeaker(2);
    for (const SettingRoad& road : setting_roads) {
        SCOPED_TRACE(road.name);
        open(before);
        const app::SnapshotData opened = outcome().project;
        use_window(gui::main_window);
        road.in_window(*this);
        run_until_at_rest();
        const Outcome by_window = outcome();
        EXPECT_EQ(by_window.undo_steps, 1u);
        EXPECT_TRUE(by_window.dirty);
        // The step gives back the project before the edit, and redo the one after it.
        app::apply_undo(app.history_context());
        run_until_at_rest();
        EXPECT_TRUE(outcome().project == opened);
        app::apply_redo(app.history_context());
        run_until_at_rest();
        EXPECT_TRUE(outcome().project == by_window.project);
        expect_kept_by_the_file();

        open(before);
        ASSERT_TRUE(ask("set_project", std::string(road.arguments)));
        EXPECT_EQ(outcome(), by_window);
    }
}

/// A switch or a choice of a window, and the same edit asked of the assistant.
struct ChoiceRoad {
    std::string_view name;
    project::Project (*before)();
    void (*in_window)(TestWindow& window);
    std::string_view tool;
    std::string_view arguments;
};

project::Project corrected_two_way() {
    project::Project corrected = engine::fixtures::two_way();
    corrected.speakers[0].has_corr_filter = corrected.speakers[0].cor.phase_enabled = true;
    return corrected;
}

const ChoiceRoad choice_roads[] = {
    {"polarity", [] { return fixtures::measured_loudspeaker(2); },
     [](TestWindow& window) {
         window.use_window(gui::main_window);
         window.toggle("Invert Polarity");
     },
     "set_driver", R"({"driver":1,"inverted":true})"},
    {"crossover type", butterworth_two_way,
     [](TestWindow& window) {
         use_filter_window(window, app::FilterWindowKind::LowPass, "FIR LP Filter - Driver 1");
         window.choose("Type", "Brickwall");
     },
     "set_crossover", R"({"driver":1,"side":"lp","type":"brickwall"})"},
    {"phase target", corrected_two_way,
     [](TestWindow& window) {
         use_filter_window(window, app::FilterWindowKind::Correction, "FIR Correction Filter - Driver 1");
         window.choose("Target (Phase)", "Its own");
     },
     "set_correction", R"({"driver":1,"phase_target":"own"})"},
    {"Auto EQ shelf", auto_equalised_two_way,
     [](TestWindow& window) {
         use_auto_eq_card(window);
         window.toggle("Low-shelf");
     },
     "set_auto_eq", R"({"driver":1,"low_shelf":false})"},
};

TEST_F(EditRoads, ASwitchOrAChoiceOfAWindowOrTheAssistantLeavesOneProjectOneStepThatTheFileKeeps) {
    for (const ChoiceRoad& road : choice_roads) {
        SCOPED_TRACE(road.name);
        open(road.before());
        road.in_window(*this);
        run_until_at_rest();
        const Outcome by_window = outcome();
        EXPECT_FALSE(by_window.project == opened) << "the window edits";
        expect_one_undo_step();

        open(road.before());
        ASSERT_TRUE(ask(road.tool, std::string(road.arguments)));
        EXPECT_EQ(outcome(), by_window);
    }
}

/// The spectrogram's analysis travels with the project's undo steps; the way it is shown does not.
TEST_F(EditRoads, EachAnalysisEditOfTheSpectrogramIsOneUndoStepAndADisplayEditNone) {
    struct SpectrogramEdit {
        std::string_view name;
        std::function<void(EditRoads&)> make;
        bool undoable;
    };
    const SpectrogramEdit edits[] = {
        {"lowest frequency", [](EditRoads& korvel) { korvel.enter("Frequency:", "100"); }, true},
        {"highest frequency", [](EditRoads& korvel) { korvel.enter("to", "5000", 1); }, true},
        {"transform", [](EditRoads& korvel) { korvel.click("CSD"); }, true},
        {"colour range", [](EditRoads& korvel) { korvel.enter("Colormap:", "-60"); }, false},
    };
    app.settings.spectrogram_resolution = 2048; // the smallest map
    // Crops set by hand: one found from a computation as it lands would not be the edit's.
    project::Project cropped = engine::fixtures::two_way();
    project::SpectrogramSettings& analysis = cropped.spectrogram.emplace();
    analysis.crop_cqt_auto = analysis.crop_stft_auto = analysis.crop_csd_auto = analysis.burst_periods_auto = false;
    for (double* end : {&analysis.crop_cqt_end_ms, &analysis.crop_stft_end_ms, &analysis.crop_csd_end_ms})
        *end = 200;
    for (const SpectrogramEdit& edit : edits) {
        SCOPED_TRACE(edit.name);
        open(cropped);
        menu({"View", "Spectrogram (W)"});
        use_window_titled("Spectrogram — Predicted Sum");
        run_until_at_rest();
        const project::SpectrogramSettings shown = app.analysis.spectrogram;
        edit.make(*this);
        run_until_at_rest();
        EXPECT_FALSE(records::equal(shown, app.analysis.spectrogram)) << "the window edits";
        if (edit.undoable)
            expect_one_undo_step();
        else
            EXPECT_EQ(app.history.undo_steps(), 0u);
    }
}

/// What a computation of the spectrogram finds for its automatic crops as it lands is no edit: no step and nothing to
/// save, and the next edit undoes to the state after the landing, also once the window is closed and finds no more.
TEST_F(EditRoads, TheCropsThatASpectrogramFindsRideInNoUndoStep) {
    app.settings.spectrogram_resolution = 2048; // the smallest map
    for (const bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "saved before the landing" : "as opened");
        open(engine::fixtures::two_way());
        if (saved) {
            ASSERT_TRUE(ask("save_project", sformat(R"({{"path":"{}"}})", app.folder / "saved.kvl")));
        }
        const project::SpectrogramSettings before_landing = app.analysis.spectrogram;
        menu({"View", "Spectrogram (W)"});
        use_window_titled("Spectrogram — Predicted Sum");
        const engine::SpectrogramJobs& jobs = app.analysis_windows.spectrogram.jobs;
        app::repeat_until([&] {
            frame();
            return jobs.result() && !jobs.job_running() && !jobs.job_asked_for();
        });
        run_until_at_rest();
        const app::SnapshotData landed = outcome().project;
        ASSERT_FALSE(app::same_undoable_spectrogram(landed.spectrogram, before_landing)) << "the landing finds crops";
        EXPECT_EQ(app.history.undo_steps(), 0u);
        EXPECT_FALSE(app::has_unsaved_changes(app.project, app.analysis, app.history, app.saving.file));

        app.analysis_windows.spectrogram.open = false;
        ASSERT_TRUE(ask("set_driver", R"({"driver":1,"gain_db":-6})"));
        EXPECT_EQ(app.history.undo_steps(), 1u);
        app::apply_undo(app.history_context());
        run_until_at_rest();
        EXPECT_TRUE(outcome().project == landed) << "undo gives back the state after the landing";
        EXPECT_FALSE(app::has_unsaved_changes(app.project, app.analysis, app.history, app.saving.file));
    }
}

TEST_F(EditRoads, ACrossoverSetInItsWindowByTheAssistantOrByPastingLeavesOneProjectOneStepAndTheSameDirtyFlag) {
    const project::Project before = engine::fixtures::two_way();
    project::Project source = before;
    source.speakers[0].lp.freq = 2500;

    open(before);
    use_low_pass_window();
    enter("Cutoff", "2500");
    run_until_at_rest();
    const Outcome by_window = outcome();
    EXPECT_EQ(app.project.speakers[0].lp.freq, 2500);
    EXPECT_EQ(by_window.undo_steps, 1u);
    EXPECT_TRUE(by_window.dirty);

    open(before);
    ASSERT_TRUE(ask("set_crossover", R"({"driver":1,"side":"low_pass","freq_hz":2500})"));
    EXPECT_EQ(outcome(), by_window);

    open(source);
    app::copy_driver(app.project, 0, app.copied_driver);
    open(before);
    app.editing.changed |= app::paste_driver(app.project, 0, *app.copied_driver);
    run_until_at_rest();
    EXPECT_EQ(outcome(), by_window);
}

} // namespace
} // namespace korvel::ui
