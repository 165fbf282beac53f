#include "agent/editing/edit_params.h"
#include "agent/editing/tests/support/editing_cases.h"
#include "agent/editing/tests/support/editing_rig.h"
#include "app/filters/auto_eq_fields.h"
#include "app/filters/auto_eq_rules.h"
#include "app/history/undo.h"
#include "app/measurements/measurement_list.h"
#include "base/files.h"
#include "engine/tests/support/loudspeakers.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

namespace korvel::agent {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
namespace fixtures = engine::fixtures;

/// A two-way whose drivers have names, with the editing tools called with their slice of it.
struct EditingTools : ::testing::Test, EditingRig {
    EditingTools() : EditingRig(named_two_way()) {}

    project::Driver& woofer() { return project.speakers[0]; }
    project::Driver& tweeter() { return project.speakers[1]; }

    /// The text of a tool of undo and redo; a refusal fails the test.
    std::string ok_action(std::string_view tool, std::string_view arguments = "{}") {
        const Reply reply = call_action(tool, arguments);
        if (!reply)
            report_unexpected_reply(tool, arguments, "refused: " + reply.error());
        return reply.value_or("");
    }

    void expect_refusals(std::initializer_list<Refusal> refusals) { agent::expect_refusals(*this, refusals); }

    TemporaryFolder folder;
};

TEST_F(EditingTools, ARefusedCallChangesNothingAlthoughItsOtherValuesAreGood) {
    expect_refusals({
        {"set_driver", R"({"driver":1,"inverted":true,"gain_db":30.01})",
         "gain_db must be between -60 and 30 dB (got 30.01)."},
        {"set_driver", R"({"driver":1})", "Nothing to change: give enabled,"},
        {"set_driver", R"({"driver":1,"gain_db":1,"fir_offset_delay_ms":1})", "The FIR offset delays are off"},
        {"set_driver", R"({"driver":1,"gain_db":1,"export_padding":1})", "The drivers share one FIR length"},
        {"set_crossover", R"({"driver":1,"side":"high"})", "Say which filter: side"},
        {"set_crossover", R"({"driver":1,"side":"lp","type":"x"})",
         "Unknown type x: Brickwall, Linkwitz-Riley, Butterworth, Bessel."},
        {"set_crossover", R"({"driver":1,"side":"lp","enabled":false,"freq_hz":500,"taps":8})",
         "taps must be 16 taps or more, up to the FIR's 1024 taps"},
        {"link_crossover", R"({"driver":1,"side":"lp","action":"link","with_driver":1})",
         "A driver's filters cannot be"},
        {"link_crossover", R"({"driver":1,"side":"lp","action":"link","with_driver":2,"with_side":"lp"})",
         "The filters could not be linked."},
        {"link_crossover", R"({"driver":1,"side":"lp","action":"unlink"})", "Woofer low-pass is in no link."},
        {"set_correction", R"({"driver":1,"enabled":true,"f_min_hz":500,"f_max_hz":400})",
         "The magnitude range would be empty (500 to 400 Hz)."},
        {"set_correction", R"({"driver":1,"calculation_order":["iir","iir","phase"]})", "calculation_order: the three"},
        {"set_correction", R"({"driver":1,"enabled":true,"export_padding":1})", "A driver's export_padding,"},
        {"set_iir", R"({"driver":1,"set_enabled":true})", "Say which filter: index from 1 to 0."},
        {"set_iir", R"({"driver":1,"action":"add","type":"peq","freq_hz":24000})",
         "freq_hz must be between 1 and 23999 Hz"},
        {"set_iir", R"({"driver":1,"action":"add","type":"peq","freq_hz":90,"use":"x"})", "use x: manual or auto."},
        {"set_project", R"({"per_driver_taps":true,"sample_rate_hz":96000,"fir_taps":4096})",
         "Each driver has its own FIR length"},
        {"set_project", R"({"sample_rate_hz":44101})", "44101 Hz is not one of Korvel's sample rates: [44100, 48000, "},
        {"set_project", R"({"fir_taps":-100})", "fir_taps must be between 32 and 65536 (got -100)."},
        {"set_project", R"({"fir_taps":4096,"driver":1})",
         "driver 1: only fir_taps takes a driver, with per-driver FIR lengths (per_driver_taps)"},
        {"set_project", R"({"per_driver_taps":true,"sample_rate_hz":96000,"driver":1})",
         "driver 1: only fir_taps takes a driver"},
        {"set_project", R"({"room_dimensions_m":null})", "room_dimensions_m and loudspeaker_distances_m are"},
        {"set_project", "{}", "Nothing to change: give sample_rate_hz,"},
        {"set_auto_eq", R"({"driver":1,"q_min":5,"q_max":2})", "q_min (5) must not be above q_max (2)."},
        {"set_auto_eq", R"({"driver":"global","room_modes":true})", "room_modes is the global Auto EQ's, in Room"},
        {"set_auto_eq", R"({"driver":1,"room_modes":true})", "room_modes is the global Auto EQ's, in Room"},
        {"set_auto_eq", R"({"driver":1,"max_filters":12})", "Nothing to change"},
        {"edit_drivers", R"({"action":"move","driver":1,"to_position":0})",
         "to_position must be between 1 and 2 (got 0)."},
        {"edit_drivers", R"({"action":"copy","driver":1,"to":[2,3]})", "There is no driver 3"},
        {"edit_drivers", R"({"action":"copy","driver":1,"to":"woo"})", "Name at least one other driver"},
        // What an action would not use is refused, not dropped behind its "Done".
        {"edit_drivers", R"({"action":"add","name":"Mid","to_position":1})",
         "to_position 1: only the action move takes it."},
        {"edit_drivers", R"({"action":"add","driver":2})", "driver 2: the action add takes no driver."},
        {"edit_drivers", R"({"action":"solo","driver":1,"to":[2]})",
         "to [2]: only the action copy_parameters takes it."},
        {"edit_drivers", R"({"action":"all","name":"x"})", R"(name "x": only the action add takes it.)"},
        {"set_iir", R"({"driver":1,"action":"add","index":1,"type":"peq","freq_hz":90})",
         "index 1: only the actions update and remove take it."},
        {"set_iir", R"({"driver":1,"action":"sort","freq_hz":90})",
         "freq_hz 90.0: only the actions add and update take a filter's values."},
        {"set_iir", R"({"driver":1,"action":"remove","index":1,"enabled":false})",
         "enabled false: only the actions add and update take a filter's values."},
        {"set_target_curve", R"({"driver":9,"of":"x"})", "There is no driver 9"},
        {"set_target_curve", R"({"driver":1,"of":"fir","preset":"x","filters":[{"type":"peq","freq_hz":90}]})",
         "preset x: flat or harman."},
        {"set_target_curve", R"({"driver":1,"of":"fir","points":[[20,20.01],[99,0]]})",
         "a point's gain must be between -20 and 20 dB"},
        {"set_target_curve", R"({"driver":1,"of":"fir","filters":[3]})",
         "failed to deserialize parameters: `filters[0]`: invalid type: integer `3`, expected struct TargetFilter"},
        {"set_target_curve", R"({"driver":1,"of":"phase","filters":[{"type":"peq","freq_hz":90}]})",
         "filter 1: a phase target takes"},
        {"set_target_curve",
         R"({"driver":1,"of":"phase","filters":[{"type":"lr","freq_hz":90,"order":2,"pass":"low_pass"}]})",
         R"(pass "low_pass": filter 1: a phase target's pass has no side.)"},
        {"set_crossover", R"({"driver":1,"side":"lp","type":"brickwall","order":4})",
         "order 4: a Brickwall has no order: its slope is set by the Kaiser β."},
        {"new_project", R"({"mode":"hypex","model":"FA9"})", "Unknown Hypex model FA9: FA122, "},
    });
}

TEST_F(EditingTools, WithoutPermissionATargetCanOnlyBeExported) {
    settings.assistant_allow_changes = false;
    expect_refusals({{"set_target_curve", R"({"driver":1,"of":"fir","preset":"harman"})", "The user does not allow"},
                     {"set_target_curve", R"({"driver":1,"of":"fir","preset":"harman","export_path":" "})",
                      R"(export_path "": an empty path; give the path of a file.)"}});
    ok("set_target_curve", sformat(R"({{"driver":1,"of":"fir","export_path":"{}"}})", folder.path() / "t"));
    EXPECT_EQ(ok("recent_projects"), "No project was opened lately.");
}

TEST_F(EditingTools, ADriverEditIsOneUndoStepAndNamesTheDriverAsItWas) {
    const std::string answer = ok("set_driver", R"({"driver":2,"gain_db":-50,"inverted":true,"name":" "})");
    EXPECT_THAT(answer,
                StartsWith("Done: Tweeter: gain -50.0 dB, polarity inverted, default name.\n\n# Driver 2: Driver 2\n"));
    EXPECT_THAT(answer, EndsWith("\n## Other settings\n- Notes: none\n"));
    run_until_at_rest();
    EXPECT_EQ(history.undo_steps(), 1u);
}

TEST_F(EditingTools, ARenameOrANoteIsOneUndoStepThatComputesNothing) {
    run_until_at_rest();
    const std::uint64_t revision = engine.curves_revision();
    ok("set_driver", R"({"driver":1,"name":"Bass","notes":"sealed box"})");
    run_until_at_rest();
    EXPECT_EQ(engine.curves_revision(), revision);
    EXPECT_EQ(history.undo_steps(), 1u);
    ok_action("undo");
    EXPECT_EQ(woofer().file_name, "Woofer");
    EXPECT_EQ(woofer().measurement_notes, "");
}

TEST_F(EditingTools, ARateChangeAndItsUndoAreRebuiltOffTheInterfacesThreadBeforeTheAnswer) {
    const std::size_t samples_at_48_khz = woofer().measurements[0].rebuilt_ir.size();
    std::vector<std::size_t> rebuilt_sizes;
    for (const auto& [tool, arguments, answer] :
         {std::tuple{"set_project", R"({"sample_rate_hz":96000})", "Done: sample rate 96000 Hz."},
          std::tuple{"undo", "{}", "Undone."}}) {
        SCOPED_TRACE(tool);
        bool rebuilt_in_the_background = false;
        while_waiting = [&] { rebuilt_in_the_background |= engine.rebuild_progress().has_value(); };
        EXPECT_THAT(tool == std::string_view("undo") ? ok_action(tool, arguments) : ok(tool, arguments),
                    StartsWith(answer));
        EXPECT_TRUE(rebuilt_in_the_background);
        EXPECT_FALSE(engine.recompute_busy());
        rebuilt_sizes.push_back(woofer().measurements[0].rebuilt_ir.size());
    }
    EXPECT_GT(rebuilt_sizes[0], samples_at_48_khz);
    EXPECT_EQ(rebuilt_sizes[1], samples_at_48_khz);
    EXPECT_EQ(history.undo_steps(), 0u);
    EXPECT_EQ(history.redo_steps(), 1u);
}

TEST_F(EditingTools, ARateThatWouldMakeAMeasurementTooLongIsRefusedBeforeAnythingIsResampled) {
    // A minute before its peak at 1 kHz: 60,001 samples, which 192 kHz would make 11,520,192.
    edit([](project::Project& edited) {
        project::Driver& driver = edited.speakers[0];
        driver.init_fs = 1000;
        std::vector<double> late(60001);
        late.back() = 1.0;
        driver.measurements.resize(1);
        driver.measurements[0].raw_spk_ir = Samples(std::move(late));
    });
    editing.changed |= app::mark_measurements_changed({project, settings});
    frame();
    run_until_at_rest();
    ASSERT_EQ(woofer().measurements[0].windowed_ir.size(), 60001u);
    expect_refusals({{"set_project", R"({"sample_rate_hz":192000})",
                      "The sample rate stays 48000 Hz: measurement 1 of Woofer, 60001 samples at 1000 Hz, would hold "
                      "11520192 samples at 192000 Hz, beyond the 11520000 that a measurement may hold."}});
}

TEST_F(EditingTools, TheTunersAndAutoEqWaitForARebuildOffTheInterfacesThreadBeforeTheyMeasure) {
    const std::size_t samples_at_48_khz = woofer().measurements[0].rebuilt_ir.size();
    for (const auto& [tool, arguments, answer, fs_idx] :
         {std::tuple{"auto_level", "{}", "Done: ", std::size_t{4}},
          std::tuple{"auto_align", "{}", "Done: ", std::size_t{1}},
          std::tuple{"auto_eq", R"({"driver":1})", "Done: Woofer: Auto EQ.", std::size_t{4}},
          std::tuple{"set_project", R"({"sample_rate_hz":192000,"auto_level":true})",
                     "Done: sample rate 192000 Hz, auto-level of the gains on.", std::size_t{1}}}) {
        SCOPED_TRACE(tool);
        // A rate chosen in the window, whose rebuild has not begun yet.
        project.fs_idx = fs_idx;
        project.need_update = true;
        bool rebuilt_in_the_background = false;
        while_waiting = [&] { rebuilt_in_the_background |= engine.rebuild_progress().has_value(); };
        EXPECT_THAT(ok(tool, arguments), StartsWith(answer));
        EXPECT_TRUE(rebuilt_in_the_background);
        EXPECT_EQ(woofer().measurements[0].rebuilt_ir.size() > samples_at_48_khz, project.fs_idx != 1);
    }
}

TEST_F(EditingTools, AGainSetByHandIsNotLevelledAway) {
    woofer().gain = 6;
    EXPECT_THAT(ok("set_project", R"({"auto_level":true})"),
                StartsWith("Done: auto-level of the gains on. Levels adjusted"));
    EXPECT_NEAR(woofer().gain, tweeter().gain, 0.2);
    EXPECT_THAT(ok("set_driver", R"({"driver":2,"gain_db":-9})"), HasSubstr("auto-level of the gains off"));
    run_until_at_rest();
    EXPECT_EQ(tweeter().gain, -9);
}

TEST_F(EditingTools, AlignmentDelaysTheEarlierDriver) {
    open(fixtures::loudspeaker({fixtures::driver_at(0, fixtures::pulse(148)), fixtures::driver_at(1)}));
    edit([](project::Project& edited) { fixtures::cross_over(edited.speakers[0], edited.speakers[1], 2000); });
    ok("auto_align");
    EXPECT_NEAR(tweeter().time_delay_ms - woofer().time_delay_ms, 1.0, 0.01);
    ok("edit_drivers", R"({"action":"solo","driver":1})");
    expect_refusals({{"auto_level", "{}", "Auto-level needs at least two active drivers"}});
}

/// Each driver's low-pass and high-pass, to see which of them an edit changed.
std::vector<dsp::CrossoverSettings> crossovers(const project::Project& project) {
    std::vector<dsp::CrossoverSettings> each;
    for (const project::Driver& driver : project.speakers)
        each.insert(each.end(), {driver.lp, driver.hp});
    return each;
}

// The answer names the linked filters that took the edit, with what each took, and none that did not: the filters
// named are those whose settings differ once the edit has spread.
TEST_F(EditingTools, ACrossoverEditNamesTheLinkedFiltersThatTookIt) {
    const std::string every =
        R"("type":"butterworth","order":3,"freq_hz":900,"kaiser_beta":5,"causality":0.5,"taps":400)";
    const std::string follows =
        " (a filter linked with it, the other side of the crossover, follows: Tweeter high-pass";
    struct Case {
        std::string_view name;
        std::optional<std::vector<std::string_view>> shared; ///< None: no link.
        std::string edit;
        std::string note;
    };
    const std::vector<std::string_view> all = {"slope", "freq", "kaiser_beta", "taps", "causality"};
    const Case cases[] = {
        {"no link", std::nullopt, every, ""},
        {"sharing everything", all, every, follows + " takes its slope, frequency, Kaiser β, taps, causality)"},
        {"sharing the slope", std::vector<std::string_view>{"slope"}, every, follows + " takes its slope)"},
        {"sharing the frequency", std::vector<std::string_view>{"freq"}, every, follows + " takes its frequency)"},
        {"sharing the Kaiser β", std::vector<std::string_view>{"kaiser_beta"}, every, follows + " takes its Kaiser β)"},
        {"sharing the taps", std::vector<std::string_view>{"taps"}, every, follows + " takes its taps)"},
        {"sharing the causality", std::vector<std::string_view>{"causality"}, every, follows + " takes its causality)"},
        {"sharing nothing", std::vector<std::string_view>{}, every, ""},
        {"an edit of one shared setting", all, R"("freq_hz":900)", follows + " takes its frequency)"},
        {"a value the other has already", all, R"("freq_hz":2000)", ""},
        {"turned off", all, R"("enabled":false)", ""},
        {"turned off and retuned", all, R"("enabled":false,"freq_hz":700)", follows + " takes its frequency)"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        open(named_two_way());
        if (each.shared) {
            ok("link_crossover", R"({"driver":1,"side":"lp","action":"link","with_driver":2})");
            for (const std::string_view setting : all) {
                if (std::ranges::count(*each.shared, setting) == 0)
                    ok("link_crossover",
                       sformat(R"({{"driver":1,"side":"lp","action":"unshare","setting":"{}"}})", setting));
            }
        }
        const std::vector<dsp::CrossoverSettings> before = crossovers(project);
        const std::string answer = ok("set_crossover", sformat(R"({{"driver":1,"side":"lp",{}}})", each.edit));
        EXPECT_THAT(answer, StartsWith("Done: Woofer: low-pass" + each.note + "."));
        const std::vector<dsp::CrossoverSettings> after = crossovers(project);
        EXPECT_EQ(before[3] != after[3], !each.note.empty()) << "the tweeter's high-pass";
        for (const std::size_t untouched : {std::size_t{1}, std::size_t{2}})
            EXPECT_EQ(before[untouched], after[untouched]);
    }
}

TEST_F(EditingTools, ACrossoverEditNamesEachOfSeveralLinkedFilters) {
    project::Project three_way =
        fixtures::loudspeaker({fixtures::driver_at(0), fixtures::driver_at(1), fixtures::driver_at(2)});
    three_way.speakers[0].file_name = "Woofer";
    three_way.speakers[1].file_name = "Tweeter";
    three_way.speakers[2].file_name = "Second woofer";
    fixtures::cross_over(three_way.speakers[0], three_way.speakers[1], 2000);
    fixtures::cross_over(three_way.speakers[2], three_way.speakers[1], 2000);
    open(std::move(three_way));
    ok("link_crossover", R"({"driver":1,"side":"lp","action":"link","with_driver":2})");
    ok("link_crossover", R"({"driver":3,"side":"lp","action":"link","with_driver":2})");
    ok("link_crossover", R"({"driver":1,"side":"lp","action":"unshare","setting":"taps"})");
    EXPECT_THAT(ok("set_crossover", R"({"driver":1,"side":"lp","freq_hz":900,"taps":400})"),
                StartsWith("Done: Woofer: low-pass (filters linked with it follow: Tweeter high-pass takes its "
                           "frequency; Second woofer low-pass takes its frequency). taps: 400 taps"));
    EXPECT_EQ(tweeter().hp.freq, 900);
    EXPECT_EQ(project.speakers[2].lp.freq, 900);
    EXPECT_EQ(project.speakers[2].lp.n_taps, 0u);
}

TEST_F(EditingTools, ALinkedCrossoverFollowsInWhatIsShared) {
    ok("link_crossover", R"({"driver":1,"side":"lp","action":"link","with_driver":2})");
    ok("link_crossover", R"({"driver":1,"side":"lp","action":"unshare","setting":"Frequency"})");
    EXPECT_THAT(
        ok("set_crossover", R"({"driver":1,"side":"LP","type":"linkwitz_riley","order":5,"freq_hz":900,"taps":400})"),
        HasSubstr("takes its slope, taps). taps: 400 taps, within the FIR's 1024. The order is 6, not 5: a "
                  "Linkwitz-Riley's order is even.\n"));
    EXPECT_EQ(tweeter().hp.order, 6u);
    EXPECT_EQ(tweeter().hp.n_taps, 400u);
    EXPECT_EQ(tweeter().hp.freq, 2000);
    ok("set_crossover", R"({"driver":1,"side":"lp","taps":1e30})");
    EXPECT_EQ(tweeter().hp.n_taps, 0u);
    EXPECT_THAT(ok("link_crossover", R"({"driver":2,"side":"hp","action":"unlink"})"),
                HasSubstr("## Crossover links\n- None\n"));
}

TEST_F(EditingTools, AKaiserBetaThatShapesNothingIsKeptAndTheAnswerSaysSo) {
    const std::string idle = ok("set_crossover", R"({"driver":1,"side":"lp","kaiser_beta":12,"causality":0.5})");
    EXPECT_EQ(woofer().lp.kaiser_beta, 12);
    EXPECT_THAT(
        idle, HasSubstr("Done: Woofer: low-pass. Its Kaiser β is kept, but has no effect at causality 0.50: the Kaiser "
                        "window shapes linear-phase and Brickwall crossovers; at this causality the filter is "
                        "its prototype's own response. It acts again at causality 0 (set_crossover "
                        "causality).\n"));
    for (const std::string_view acting : {R"({"driver":1,"side":"lp","kaiser_beta":9,"type":"brickwall"})",
                                          R"({"driver":1,"side":"lp","kaiser_beta":9,"causality":0})"}) {
        SCOPED_TRACE(acting);
        EXPECT_THAT(ok("set_crossover", acting), Not(HasSubstr("no effect")));
    }
    EXPECT_EQ(woofer().lp.kaiser_beta, 9);
}

// A cut with too few taps for its frequency is said so as it is set, with the taps that would do and where they go.
TEST_F(EditingTools, ACrossoverTooLowForItsTapsSaysHowManyItNeeds) {
    EXPECT_THAT(ok("set_crossover", R"({"driver":1,"side":"lp","freq_hz":80,"taps":512})"),
                HasSubstr(" Its slope cannot be steep: at 80 Hz it needs at least 2499 taps at 48000 Hz, and has 512 "
                          "(resolution 94 Hz). Give it and the FIR 2499 taps or more (set_crossover taps, or 0 to "
                          "follow the FIR; set_project fir_taps), or use an IIR filter for this crossover.\n"));
    // Following the FIR, only the FIR can give them.
    EXPECT_THAT(ok("set_crossover", R"({"driver":1,"side":"lp","taps":0})"),
                HasSubstr("Lengthen the FIR to 2499 taps or more, or use an IIR filter for this crossover.\n"));
    ok("set_project", R"({"fir_taps":4096})");
    EXPECT_THAT(ok("set_crossover", R"({"driver":1,"side":"lp","taps":512})"),
                HasSubstr("Give it 2499 taps or more (set_crossover taps), or use an IIR filter"));
    EXPECT_THAT(ok("set_crossover", R"({"driver":1,"side":"lp","freq_hz":1})"),
                HasSubstr("No FIR of this project can be that long: use an IIR filter for this crossover.\n"));
    EXPECT_THAT(ok("set_crossover", R"({"driver":1,"side":"lp","freq_hz":80,"taps":0})"),
                Not(HasSubstr("cannot be steep")));
}

TEST_F(EditingTools, ACorrectionStoresFractionsAndReportsItsOtherSettings) {
    const std::string answer = ok("set_correction", R"({"driver":"Global","enabled":true,"strength_percent":50,
        "calculation_order":["phase","iir","magnitude"],"phase_target":"Decoupled","magnitude_taps":0,
        "resolution_octave":"1/3","reference":"lw","export_padding":100})");
    using enum dsp::Stage;
    EXPECT_TRUE(project.has_global_corr_filter);
    EXPECT_EQ(project.global_cor.strength, 0.5);
    EXPECT_EQ(project.global_cor.calculation_order, (dsp::CalculationOrder{Phase, Iir, Magnitude}));
    EXPECT_THAT(answer, StartsWith("Done: Global: FIR correction. magnitude_taps 0: the filter follows"));
    EXPECT_THAT(answer, HasSubstr("- Magnitude: resolution 1/3 octave, reference listening window\n"
                                  "- Phase: resolution 1/12 octave, offset 0.0°, target its own (flat: linear phase)\n"
                                  "- Global FIR: 1024 taps, export padding 100 taps,"));
}

TEST_F(EditingTools, EveryTypeOfIirFilterActsWhateverItWasBefore) {
    for (const std::string_view type :
         {"peq", "ls", "hs", "lt", "asym_high_shelf", "allpass1", "allpass2", "lr", "bessel"}) {
        SCOPED_TRACE(type);
        ok("set_iir", R"({"driver":1,"action":"clear"})");
        ok("set_iir", R"({"driver":1,"action":"add","type":"butterworth","pass":"hp","freq_hz":100,"order":32})");
        const bool gain = is_one_of(type, {"peq", "ls", "hs"});
        ok("set_iir", sformat(R"({{"driver":1,"index":1,"type":"{}"{}}})", type, gain ? R"(,"gain_db":3)" : ""));
        EXPECT_FALSE(woofer().active_iir_sections().empty());
    }
}

TEST_F(EditingTools, IirListsAreSortedClearedAndCopied) {
    ok("set_iir",
       R"({"driver":"global","action":"add","list":"auto","type":"peq","freq_hz":1000,"gain_db":-3,"locked":true})");
    ok("set_iir", R"({"driver":"global","action":"add","list":"auto","type":"lr","freq_hz":50,"order":3})");
    EXPECT_EQ(project.auto_eq.filters[1].order, 4u);
    ok("set_iir", R"({"driver":"global","action":"sort","list":"auto"})");
    ok("set_iir", R"({"driver":"global","action":"copy_auto_to_manual"})");
    EXPECT_THAT(
        ok("set_iir", R"({"driver":"global","action":"clear_unlocked","list":"auto","use":"manual"})"),
        EndsWith("\n## Manual IIR filters (applied)\n1. Linkwitz-Riley 50 Hz\n2. PEQ 1000 Hz -3.0 dB Q 0.71 [locked]\n"
                 "\n## Auto EQ filters\n1. PEQ 1000 Hz -3.0 dB Q 0.71 [locked]\n"));
}

TEST_F(EditingTools, AutoEqAppliesItsFiltersInOneUndoStep) {
    ok("set_target_curve",
       R"({"driver":1,"of":"auto_eq","filters":[{"type":"peq","freq_hz":500,"gain_db":-5,"q":2}]})");
    // A count is never rounded: a fraction is refused as it was given, whichever road it came by.
    EXPECT_EQ(refused("set_auto_eq", R"({"driver":1,"max_filters":2.5})"),
              "failed to deserialize parameters: `max_filters`: invalid value: floating point `2.5`, expected a whole "
              "number");
    EXPECT_EQ(call_unchecked("set_auto_eq", json(R"({"driver":1,"max_filters":2.5})")).error(),
              "max_filters 2.5: a whole number.");
    EXPECT_THAT(ok("set_auto_eq", R"({"driver":1,"max_filters":3.0})"), HasSubstr("- Filters: 3 at most"));
    EXPECT_THAT(ok("auto_eq", R"({"driver":1})"), StartsWith("Done: Woofer: Auto EQ.\n"));
    EXPECT_FALSE(woofer().active_iir_sections().empty());
    run_until_at_rest();
    EXPECT_EQ(history.undo_steps(), 3u);

    // The answer waits for the change to be computed, by when the run that it started may have ended.
    bool generated = false;
    while_waiting = [&] { generated |= app::auto_eq_busy(engine.auto_eq(), {1}); };
    ok("set_auto_eq", R"({"driver":2,"auto_generate":true})");
    EXPECT_TRUE(generated || app::auto_eq_busy(engine.auto_eq(), {1}));
}

TEST_F(EditingTools, AutoEqTakesTheQRangeThatItsCardAllows) {
    // The card may close the Q range to a single Q; the assistant may then change anything else.
    dsp::AutoEqParams& params = woofer().auto_eq.params;
    app::auto_eq_number("q_min").apply(params, params.q_max);
    ASSERT_EQ(params.q_min, params.q_max);
    EXPECT_THAT(ok("set_auto_eq", R"({"driver":1,"gain_max_db":4})"), HasSubstr(" to +4.0 dB, Q "));
    EXPECT_EQ(params.gain_max, 4);
    ok("set_auto_eq", R"({"driver":1,"q_min":2,"q_max":2})");
    EXPECT_EQ(params.q_min, 2);
    // A band of frequencies spans 1 Hz at least.
    EXPECT_EQ(refused("set_auto_eq", R"({"driver":1,"freq_min_hz":1000,"freq_max_hz":1000})"),
              "freq_min_hz (1000 Hz) must be at least 1 Hz below freq_max_hz (1000 Hz).");
    ok("set_auto_eq", R"({"driver":1,"freq_min_hz":1000,"freq_max_hz":1001})");
}

TEST_F(EditingTools, TheRoomModesSwitchBringsTheModalFiltersInStep) {
    project::Project room = fixtures::room({fixtures::pulse(100), fixtures::pulse(120)});
    const dsp::IIRFilter stale_mode{.freq = 43.0, .gain_db = -6.0, .locked = true, .modal = true};
    room.auto_eq = {.filters = {stale_mode}, .enabled = true, .params = {.room_modes = true}};
    open(std::move(room));
    std::string reply = ok("set_auto_eq", R"({"driver":"global","room_modes":false})");
    EXPECT_THAT(reply, HasSubstr("- Room modes: off\n- Filters now: 0 (0 locked, 0 for room modes)"));
    EXPECT_FALSE(project.auto_eq.params.room_modes);
    EXPECT_TRUE(project.auto_eq.filters.empty()) << "the room's filters go with the switch";
    run_until_at_rest();

    reply = ok("set_auto_eq", R"({"driver":"global","room_modes":true})");
    EXPECT_THAT(reply, HasSubstr("- Room modes: on"));
    EXPECT_TRUE(project.auto_eq.params.room_modes);
    run_until_at_rest();
    EXPECT_EQ(history.undo_steps(), 2u);
}

TEST_F(EditingTools, TheRoomModesSwitchAddsAFilterForAModeThatRingsLong) {
    project::Project room =
        fixtures::room({fixtures::ringing_room(50.0, 1.2, 1), fixtures::ringing_room(50.0, 1.2, 2)});
    open(std::move(room));
    const std::string reply = ok("set_auto_eq", R"({"driver":"global","room_modes":true})");
    EXPECT_THAT(reply, HasSubstr("- Room modes: on (each mode's filter has the mode's own Q, which Q Max does not "
                                 "bound)\n- Filters now: 1 (1 locked, 1 for room modes)"));
    ASSERT_EQ(project.auto_eq.filters.size(), 1u);
    EXPECT_TRUE(project.auto_eq.filters[0].modal);
    EXPECT_NEAR(project.auto_eq.filters[0].freq, 50.0, 0.5);
    run_until_at_rest();
    EXPECT_EQ(history.undo_steps(), 1u);
}

TEST_F(EditingTools, DriversAreAddedMovedCopiedAndRemoved) {
    ok("edit_drivers", R"({"action":"add","name":" Mid "})");
    ok("edit_drivers", R"({"action":"solo","driver":"mid"})");
    EXPECT_EQ(ok("edit_drivers", R"({"action":"move","driver":3,"to_position":2})"),
              "Done: Mid moved to number 2.\n\n## Drivers (3)\n1. Woofer (off)\n2. Mid\n3. Tweeter (off)\n");
    ok("edit_drivers", R"({"action":"all"})");
    EXPECT_THAT(ok("edit_drivers", R"({"action":"copy","driver":1,"to":[1,"Mid",2]})"),
                StartsWith("Done: Woofer's parameters copied to Mid (filters,"));
    EXPECT_EQ(project.speakers[1].lp, woofer().lp);
    EXPECT_THAT(ok("edit_drivers", R"({"action":"remove","driver":1})"),
                EndsWith("## Drivers (2)\n1. Mid\n2. Tweeter\n"));
}

TEST_F(EditingTools, ANameTooLongOrWithAControlCharacterIsRefusedAndOneThatSteersTheLayoutIsQuotedWrittenOut) {
    const std::string megabyte(std::size_t(1) << 20, 'a');
    const std::string too_long =
        R"(A name has at most 100 characters; "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa..." has )";
    const std::string control = "name: A name holds no control character (line break, tab, escape, NUL);";
    const std::string hundred(100, 'b');
    const std::string calls[][3] = {
        {"set_driver", sformat(R"({{"driver":1,"name":"{}"}})", megabyte), "name: " + too_long + "1048576."},
        {"set_driver", sformat(R"({{"driver":1,"name":"{}b"}})", hundred), "name: A name has at most 100"},
        {"edit_drivers", sformat(R"({{"action":"add","name":"{}"}})", megabyte), "name: " + too_long},
        {"edit_drivers", sformat(R"({{"action":"copy_parameters","driver":1,"to":["{}"]}})", megabyte), too_long},
        {"edit_drivers", sformat(R"({{"action":"remove","driver":"{}"}})", megabyte), too_long},
        {"set_driver", R"({"driver":1,"name":"\u001b[2J"})", control + R"( "\u{1b}[2J" has one.)"},
        {"set_driver", R"({"driver":1,"name":"a\u0000b"})", control},
        {"edit_drivers", R"({"action":"add","name":"Mid\nrange"})", control + R"( "Mid\nrange" has one.)"},
    };
    const project::Project before = project;
    for (const auto& [tool, arguments, reason] : calls) {
        SCOPED_TRACE(sformat("{} {}", tool, arguments.substr(0, 80)));
        const std::string answer = refused(tool, arguments);
        EXPECT_THAT(answer, StartsWith(reason));
        EXPECT_LT(answer.size(), 2000u) << "the name is not echoed back whole";
        EXPECT_TRUE(project::eq_driver_records(project.speakers, before.speakers));
    }

    EXPECT_THAT(ok("set_driver", sformat(R"({{"driver":1,"name":"{}"}})", hundred)),
                StartsWith("Done: Woofer: renamed"));
    EXPECT_THAT(ok("set_driver", R"({"driver":1,"name":"Bass\u202e"})"),
                StartsWith(sformat("Done: {}: renamed Bass\\u{{202e}}.", hundred)));
    EXPECT_EQ(woofer().file_name, "Bass\u202e") << "kept as given, and written out where it is quoted";
    EXPECT_THAT(ok("edit_drivers", R"({"action":"solo","driver":"Bass\u202e"})"), HasSubstr("1. Bass\\u{202e}\n"));
}

} // namespace
} // namespace korvel::agent
