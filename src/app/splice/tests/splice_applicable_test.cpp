#include "app/splice/splice_applicable.h"

#include "app/splice/splice_edits.h"
#include "base/language.h"
#include "base/scope_exit.h"
#include "project/tests/support/sample_projects.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

// What a recipe needs before it is applied, judged on the copy that is applied: every element read as its flow, each
// on its own place of the enclosure, and a band where the prediction and the far field can be joined.

namespace korvel::app {
namespace {

using project::EnclosureFace;
using project::NearFieldElement;
using project::NearFieldElementKind;
using project::OnFace;
using project::OnSphere;
using project::SpliceProject;

using project::hann_pulse;

/// A driver measured on axis, without an enclosure of its own, whose splice holds a cone of 200 cm² (79.8 mm of
/// radius) in the middle of the front and a vent of 30 cm² (30.9 mm) under it, both captured 5 mm away, the far field
/// windowed to 10 ms: a recipe that can be applied.
struct Recipe {
    Recipe() {
        project.speakers[0].init_fs = 48'000;
        project.speakers[0].measurements[0].raw_spk_ir = hann_pulse(144, 0.5);
        splice.geometry = project::Parallelepiped{300, 500, 300, {}, {}};
        splice.far_field_window_stop_ms = 10.0;
        for (const auto kind : {NearFieldElementKind::Driver, NearFieldElementKind::Vent}) {
            NearFieldElement& element = splice.elements[add_splice_element(splice, kind)];
            element.raw_ir = hann_pulse(144, kind == NearFieldElementKind::Driver ? 1.0 : 0.3);
            element.sample_rate = 48'000;
            set_element_window(element, 0.0, 400.0);
            element.mic_distance_mm = 5.0;
            element.sd_cm2 = kind == NearFieldElementKind::Driver ? 200.0 : 30.0;
            element.position = OnFace{EnclosureFace::Front, 0.0, kind == NearFieldElementKind::Driver ? 0.0 : -150.0};
        }
    }

    NearFieldElement& cone() { return splice.elements[0]; }
    NearFieldElement& vent() { return splice.elements[1]; }

    /// The refusal, or "" when the recipe can be applied.
    std::string refusal() const {
        const Status applicable = check_splice_applicable(project, 0, splice);
        return applicable ? std::string() : applicable.error();
    }

    project::Project project = project::project_of(1);
    SpliceProject splice;
};

constexpr const char* overlap =
    "Not applied: Driver and Vent overlap on the enclosure: place each where it is (step 3).";

/// Each step left undone is named by its refusal; with several, the earliest step's is, over every combination of
/// what each step may leave undone. A recipe with every step done applies, and so does one without elements where
/// it takes back what was spliced; with nothing spliced, it would do nothing and is refused.
TEST(SpliceApplicable, TheEarliestStepLeftUndoneIsNamed) {
    struct Undone {
        const char* what;
        std::function<void(Recipe&)> undo;
        const char* refusal;
    };
    // In the order of the checks; in each, the ways one part of the recipe can be left undone.
    const std::vector<std::vector<Undone>> parts = {
        {{"no geometry (step 2)", [](Recipe& r) { r.splice.geometry.reset(); },
          "Not applied: set the enclosure geometry first (step 2)."}},
        {{"the vent not measured (step 1)", [](Recipe& r) { r.vent().raw_ir = {}; },
          "Not applied: Vent is not measured yet: measure or import its capture (step 1)."},
         {"the cone silent (step 1)", [](Recipe& r) { r.cone().raw_ir = hann_pulse(144, 1e-5); },
          "Not applied: the capture of Driver holds no signal"}},
        {{"the vent without its microphone distance (step 1)", [](Recipe& r) { r.vent().mic_distance_mm = 0.0; },
          "Not applied: Vent has no microphone distance yet: give it on its card (step 1)."},
         {"the cone without its area (step 1)", [](Recipe& r) { r.cone().sd_cm2 = 0.0; },
          "Not applied: Driver has no area (Sd) yet: give it on its card (step 1)."}},
        {{"the vent not placed (step 3)", [](Recipe& r) { r.vent().position.reset(); },
          "Not applied: Vent is not placed on the enclosure: place it (step 3)."},
         {"the vent left where the cone is (step 3)", [](Recipe& r) { r.vent().position = OnFace{}; }, overlap}},
        // 0.5 ms past the far field's peak at 3.25 ms: valid above 2 kHz, and the cone below 1 kHz.
        {{"a far-field window too short for any band (steps 5 and 6)",
          [](Recipe& r) { r.splice.far_field_window_stop_ms = 3.75; },
          "Not applied: No valid blend range: the far-field window is too short"}},
    };
    // Each part done (choice 0) or left undone in one of its ways.
    std::vector<std::size_t> choice(parts.size(), 0);
    std::size_t cases = 0;
    for (;;) {
        Recipe recipe;
        const Undone* first = nullptr;
        std::string what;
        for (std::size_t part = 0; part < parts.size(); ++part)
            if (choice[part] > 0) {
                const Undone& undone = parts[part][choice[part] - 1];
                undone.undo(recipe);
                first = first ? first : &undone;
                what += std::string(undone.what) + "; ";
            }
        if (first)
            EXPECT_THAT(recipe.refusal(), testing::StartsWith(first->refusal)) << what;
        else
            EXPECT_EQ(recipe.refusal(), "") << "every step done";
        ++cases;
        std::size_t part = 0;
        while (part < parts.size() && ++choice[part] > parts[part].size())
            choice[part++] = 0;
        if (part == parts.size())
            break;
    }
    EXPECT_EQ(cases, 2u * 3u * 3u * 3u * 2u);

    Recipe unlocked;
    unlocked.splice.far_field_window_stop_ms = 3.75;
    unlocked.splice.blend_range_unlocked = true;
    EXPECT_EQ(unlocked.refusal(), "") << "an unlocked range is placed by hand: a rougher splice, asked for";
    Recipe empty;
    empty.splice.elements.clear();
    empty.splice.geometry.reset();
    EXPECT_EQ(empty.refusal(), "Not applied: the splice has no element to predict the low end from, and no "
                               "measurement holds a spliced response to take back: add its elements (step 1).")
        << "nothing to predict and nothing to take back: an application would do nothing";
    empty.project.speakers[0].measurements[0].spliced_ir = hann_pulse(144, 0.5);
    EXPECT_EQ(empty.refusal(), "") << "nothing to predict: it splices nothing, and takes back what was spliced";
}

/// The refusal of an element without its sizes names what it lacks: its microphone distance, its area, or both.
TEST(SpliceApplicable, AnElementWithoutItsSizesIsToldWhichItLacks) {
    const ScopeExit english([] { set_language(Language::English); });
    struct Case {
        double mic_distance_mm;
        double sd_cm2;
        const char* english;
        const char* french;
    };
    const Case cases[] = {
        {0.0, 30.0, "Not applied: Vent has no microphone distance yet: give it on its card (step 1).",
         "Non appliqué\u00a0: Évent n'a pas encore de distance de micro\u00a0: indiquez-la sur sa carte (étape 1)."},
        {5.0, 0.0, "Not applied: Vent has no area (Sd) yet: give it on its card (step 1).",
         "Non appliqué\u00a0: Évent n'a pas encore de surface (Sd)\u00a0: indiquez-la sur sa carte (étape 1)."},
        {0.0, 0.0, "Not applied: Vent has no microphone distance and no area (Sd) yet: give both on its card (step 1).",
         "Non appliqué\u00a0: Évent n'a pas encore de distance de micro ni de surface (Sd)\u00a0: indiquez-les sur sa "
         "carte (étape 1)."},
        {5.0, 30.0, "", ""},
    };
    for (const Case& c : cases) {
        Recipe recipe;
        recipe.vent().mic_distance_mm = c.mic_distance_mm;
        recipe.vent().sd_cm2 = c.sd_cm2;
        set_language(Language::English);
        EXPECT_EQ(recipe.refusal(), c.english);
        set_language(Language::French);
        EXPECT_EQ(recipe.refusal(), c.french);
    }
}

/// The vent's capture with Gaussian noise of `deviation` under it, the same in every run.
Samples with_noise(const Samples& capture, double deviation) {
    std::mt19937 engine(7);
    std::normal_distribution<double> noise(0.0, deviation);
    std::vector<double> samples = capture.to_vector();
    for (double& sample : samples)
        sample += noise(engine);
    return Samples(std::move(samples));
}

/// An element's window is judged by what it lets through of the capture, fades included, against the capture's own
/// noise: one that passes nothing (its stop and fade before the pulse at 3 to 3.5 ms, its start after it, no width) or
/// only noise is refused with the element named, one that passes any of the pulse applies, with or without noise.
TEST(SpliceApplicable, AWindowThatLetsNothingOfTheResponseThroughIsRefused) {
    const ScopeExit restore([] { set_language(Language::English); });
    struct Case {
        const char* what;
        double noise; ///< The deviation of the noise under the vent's pulse of 0.3.
        double start_ms;
        double stop_ms;
        bool passes;
    };
    const Case cases[] = {
        {"the stop and its fade before the pulse", 0.0, 0.0, 2.4, false},
        {"the fade after the stop reaching the pulse", 0.0, 0.0, 2.6, true},
        {"the start after the pulse", 0.0, 3.6, 400.0, false},
        {"the start in the pulse", 0.0, 3.4, 400.0, true},
        {"no width", 0.0, 3.2, 3.2, false},
        {"the stop before the start", 0.0, 300.0, 3.0, false},
        {"only noise before the pulse", 3e-4, 0.0, 2.4, false},
        {"only noise after the pulse", 3e-4, 10.0, 400.0, false},
        {"the pulse over its noise", 3e-4, 0.0, 400.0, true},
        {"the pulse over noise 20 dB under it", 0.03, 2.5, 4.0, true},
    };
    constexpr const char* english = "Not applied: the window of Vent lets nothing of its response through, only noise "
                                    "or silence: open it over the pulse in its capture window (step 1).";
    constexpr const char* french = "Non appliqué\u00a0: la fenêtre de Évent ne laisse rien passer de sa réponse, "
                                   "seulement du bruit ou du silence\u00a0: ouvrez-la sur l'impulsion dans la fenêtre "
                                   "de sa capture (étape 1).";
    for (const Case& c : cases) {
        Recipe recipe;
        if (c.noise > 0.0)
            recipe.vent().raw_ir = with_noise(recipe.vent().raw_ir, c.noise);
        set_element_window(recipe.vent(), c.start_ms, c.stop_ms);
        set_language(Language::English);
        EXPECT_EQ(recipe.refusal(), c.passes ? "" : english) << c.what;
        set_language(Language::French);
        EXPECT_EQ(recipe.refusal(), c.passes ? "" : french) << c.what;
    }
}

/// The far-field window is judged as an element's is, by what it lets through of the on-axis capture (its pulse at 3 to
/// 3.5 ms, its peak at 3.25 ms) against that capture's own noise, and before the blend range: one that passes nothing
/// of the pulse (closed before it, opened after it, with or without noise) is refused for that, locked or not; one
/// that passes only the rise before the peak reads no band of the far field, and one that closes just after the peak
/// none wide enough, as the readout says.
TEST(SpliceApplicable, AFarFieldWindowIsJudgedByWhatItLetsThroughThenByItsBlendRange) {
    constexpr const char* over_noise = "Not applied: the far-field window lets nothing of the on-axis response "
                                       "through, only noise or silence: open it over the direct sound (step 5).";
    constexpr const char* too_short = "Not applied: No valid blend range: the far-field window is too short";
    struct Case {
        double start_ms;
        double stop_ms;
        double noise; ///< The deviation of the noise added to the capture, against its peak of 0.5.
        bool unlocked;
        const char* refusal; ///< The start of the refusal, or "" when the recipe applies.
    };
    const Case cases[] = {
        {0.0, 1.0, 0.0, false, over_noise},
        {0.0, 1.0, 0.0, true, over_noise},
        {0.0, 2.5, 0.0, false, over_noise},
        {0.0, 3.0, 0.0, false, too_short},
        {0.0, 3.25, 0.0, false, too_short},
        {0.0, 3.75, 0.0, false, too_short},
        {4.0, 20.0, 0.0, false, over_noise},
        {100.0, 200.0, 0.0, true, over_noise},
        {100.0, 200.0, 0.005, false, over_noise},
        {0.0, 10.0, 0.005, false, ""},
        {0.0, 10.0, 0.0, false, ""},
    };
    for (const Case& c : cases) {
        Recipe recipe;
        Samples& capture = recipe.project.speakers[0].measurements[0].raw_spk_ir;
        if (c.noise > 0.0)
            capture = with_noise(capture, c.noise);
        recipe.splice.far_field_window_start_ms = c.start_ms;
        recipe.splice.far_field_window_stop_ms = c.stop_ms;
        recipe.splice.blend_range_unlocked = c.unlocked;
        const std::string refusal = recipe.refusal();
        EXPECT_TRUE(*c.refusal ? refusal.starts_with(c.refusal) : refusal.empty())
            << c.start_ms << " to " << c.stop_ms << " ms, noise " << c.noise << (c.unlocked ? ", unlocked" : "") << ": "
            << refusal;
    }
    set_language(Language::French);
    const ScopeExit english([] { set_language(Language::English); });
    Recipe recipe;
    recipe.splice.far_field_window_start_ms = 100.0;
    recipe.splice.far_field_window_stop_ms = 200.0;
    EXPECT_EQ(recipe.refusal(), "Non appliqué\u00a0: la fenêtre du champ lointain ne laisse rien passer de la réponse "
                                "dans l'axe, seulement du bruit ou du silence\u00a0: ouvrez-la sur le son direct "
                                "(étape 5).");
}

/// Two openings overlap when they share some of the enclosure, by their outlines, on either side of touching: discs
/// by their radii, a slot by its nearest point (a slot beside a cone's corner, within the two sizes' sum, is apart),
/// two slots by their sides, openings on two faces never; on a sphere, by the distance of their centres.
TEST(SpliceApplicable, TwoOpeningsOverlapWhenTheyShareTheSurface) {
    const double cone_mm = std::sqrt(200.0 * 100.0 / std::numbers::pi); // 79.79 mm
    const double vent_mm = std::sqrt(30.0 * 100.0 / std::numbers::pi);  // 30.90 mm
    const project::RectangleOpening slot{200.0, 30.0};
    struct Case {
        const char* what;
        std::function<void(Recipe&)> place;
        bool overlaps;
    };
    const Case cases[] = {
        {"discs 0.1 mm apart",
         [&](Recipe& r) {
             r.vent().position = OnFace{{}, 0.0, -(cone_mm + vent_mm + 0.1)};
         },
         false},
        {"discs 0.1 mm into each other",
         [&](Recipe& r) {
             r.vent().position = OnFace{{}, 0.0, -(cone_mm + vent_mm - 0.1)};
         },
         true},
        {"discs side by side",
         [&](Recipe& r) {
             r.vent().position = OnFace{{}, cone_mm + vent_mm - 0.1, 0.0};
         },
         true},
        {"a slot whose top is 0.1 mm under the cone",
         [&](Recipe& r) {
             r.vent().opening = slot;
             r.vent().position = OnFace{{}, 0.0, -(cone_mm + 15.0 + 0.1)};
         },
         false},
        {"a slot whose top reaches into the cone",
         [&](Recipe& r) {
             r.vent().opening = slot;
             r.vent().position = OnFace{{}, 0.0, -(cone_mm + 15.0 - 0.1)};
         },
         true},
        {"a slot beside the cone's lower corner",
         [&](Recipe& r) {
             r.vent().opening = slot;
             // Its nearest corner 50 mm across and 65 mm down: 82 mm from the cone's centre.
             r.vent().position = OnFace{{}, 150.0, -80.0};
         },
         false},
        {"two slots touching",
         [&](Recipe& r) {
             r.cone().opening = slot;
             r.vent().opening = slot;
             r.vent().position = OnFace{{}, 0.0, -30.0};
         },
         false},
        {"two slots 0.1 mm into each other",
         [&](Recipe& r) {
             r.cone().opening = slot;
             r.vent().opening = slot;
             r.vent().position = OnFace{{}, 199.9, -29.9};
         },
         true},
        {"on the front and on the back",
         [](Recipe& r) {
             r.vent().position = OnFace{EnclosureFace::Back, 0.0, 0.0};
         },
         false},
        {"on a sphere, 10° apart",
         [](Recipe& r) {
             r.splice.geometry = project::Sphere{150.0};
             r.cone().position = OnSphere{0.0, 0.0};
             r.vent().position = OnSphere{10.0, 0.0};
         },
         true},
        {"on a sphere, 90° apart",
         [](Recipe& r) {
             r.splice.geometry = project::Sphere{150.0};
             r.cone().position = OnSphere{0.0, 0.0};
             r.vent().position = OnSphere{90.0, -90.0};
         },
         false},
    };
    for (const Case& c : cases) {
        Recipe recipe;
        c.place(recipe);
        if (c.overlaps)
            EXPECT_EQ(recipe.refusal(), overlap) << c.what;
        else
            EXPECT_EQ(recipe.refusal(), "") << c.what;
    }
}

/// Where no blend range is valid, the wizard's refusal is its readout's, word for word, and the assistant's names the
/// key it sets in place of the wizard's step and leaves the unlocking, which it cannot do, to the user in the wizard:
/// for a far-field window too short and for a room reflection too early, in both languages.
TEST(SpliceApplicable, NoValidBlendRangeIsToldToEachEditorInItsOwnTerms) {
    const ScopeExit english([] { set_language(Language::English); });
    struct Case {
        const char* what;
        std::function<void(Recipe&)> make;
        bool by_reflection;
        const char* key; ///< What the assistant sets in place of the step.
    };
    const Case cases[] = {
        {"a far-field window too short", [](Recipe& r) { r.splice.far_field_window_stop_ms = 3.75; }, false,
         "far_field_window_stop_ms"},
        // A reflection 0.06 ms after the direct sound: nothing under about 17 kHz is free of it.
        {"a reflection too early",
         [](Recipe& r) {
             r.splice.far_field_ref = project::FarFieldReference{.mic_distance_mm = 1000.0};
             r.splice.far_field_boundary_mm = 100.0;
         },
         true, "far_field_boundary_mm"},
    };
    const std::pair<Language, std::vector<std::string>> steps[] = {
        {Language::English, {"step 3", "step 5", "on the Transition & blend step"}},
        {Language::French, {"étape 3", "étape 5", "à l'étape Transition"}},
    };
    for (const Case& c : cases)
        for (const auto& [language, wizard_words] : steps) {
            SCOPED_TRACE(c.what);
            set_language(language);
            Recipe recipe;
            c.make(recipe);
            const Status wizard = check_splice_applicable(recipe.project, 0, recipe.splice, SpliceEditor::Wizard);
            const Status assistant = check_splice_applicable(recipe.project, 0, recipe.splice, SpliceEditor::Assistant);
            ASSERT_FALSE(wizard);
            ASSERT_FALSE(assistant);
            EXPECT_EQ(wizard.error(),
                      trf("Not applied: {}", "Non appliqué\u00a0: {}", no_valid_blend_range_text(c.by_reflection)));
            EXPECT_THAT(assistant.error(), testing::StartsWith(tr("Not applied: No valid blend range: ",
                                                                  "Non appliqué\u00a0: Aucune plage de raccord "
                                                                  "valide\u00a0: ")));
            EXPECT_THAT(assistant.error(), testing::HasSubstr(c.key));
            EXPECT_THAT(assistant.error(), testing::HasSubstr(tr("Korvel's splicing wizard (Transition & blend step)",
                                                                 "l'assistant de raccordement de Korvel (étape "
                                                                 "Transition et raccord)")));
            for (const std::string& words : wizard_words)
                EXPECT_THAT(assistant.error(), testing::Not(testing::HasSubstr(words)));
        }
}

/// An element captured at another rate than the far-field measurements is refused by the one rule, before what its
/// capture holds is read, in each editor's words and in both languages; an element not captured yet has no rate.
TEST(SpliceApplicable, AnElementAtAnotherRateIsRefused) {
    const ScopeExit english([] { set_language(Language::English); });
    Recipe recipe;
    recipe.vent().sample_rate = 44'100;
    recipe.vent().raw_ir = hann_pulse(144, 1e-6);
    EXPECT_EQ(recipe.refusal(), "Not applied: an element is at 44100 Hz, the far-field measurements at 48000 Hz: the "
                                "splice needs one sample rate. Measure or import the elements again at 48000 Hz (step "
                                "1).");
    const auto assistant = check_splice_applicable(recipe.project, 0, recipe.splice, SpliceEditor::Assistant);
    ASSERT_FALSE(assistant);
    EXPECT_EQ(assistant.error(), "An element is at 44100 Hz, the far-field measurements at 48000 Hz: the splice needs "
                                 "one sample rate. Import the elements again at 48000 Hz.");
    set_language(Language::French);
    EXPECT_EQ(recipe.refusal(), "Non appliqué\u00a0: un élément est à 44100 Hz, les mesures en champ lointain à 48000 "
                                "Hz\u00a0: le raccordement nécessite une seule fréquence d'échantillonnage. Mesurez ou "
                                "importez à nouveau les éléments à 48000 Hz (étape 1).");
    set_language(Language::English);
    recipe.vent().raw_ir = {};
    EXPECT_THAT(recipe.refusal(), testing::StartsWith("Not applied: Vent is not measured yet"));
}

TEST(SpliceApplicable, TheRefusalsAreInFrench) {
    const ScopeExit english([] { set_language(Language::English); });
    set_language(Language::French);
    Recipe recipe;
    recipe.vent().position = OnFace{};
    EXPECT_EQ(recipe.refusal(), "Non appliqué\u00a0: HP et Évent se chevauchent sur l'enceinte\u00a0: placez chacun là "
                                "où il est (étape 3).");
}

} // namespace
} // namespace korvel::app
