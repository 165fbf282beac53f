#include "base/language.h"
#include "base/scope_exit.h"
#include "engine/curve_set.h"
#include "engine/tests/support/loudspeakers.h"
#include "ui/tests/support/test_window.h"

#include <gmock/gmock.h>

#include <map>
#include <regex>
#include <set>

namespace korvel::ui {
namespace {

/// What each widget reads, by its id, which is the same in both languages.
using Texts = std::map<std::string, std::string>;

std::string key_of(const gui::Widget& widget) {
    return sformat("{}/{}", widget.window.value(), widget.id.value());
}

std::string shown_text(const gui::Widget& widget) {
    return widget.label.empty() ? widget.value : widget.label;
}

/// Every text of the main window, of each menu of its bar and of each list that its combo boxes drop down.
Texts walk(TestWindow& korvel) {
    Texts texts;
    const auto note = [&] {
        for (const gui::Widget& widget : korvel.widgets())
            texts.emplace(key_of(widget), shown_text(widget));
    };
    korvel.use_window(gui::main_window);
    korvel.frame();
    note();
    std::vector<gui::Widget> openers;
    for (const gui::Widget& widget : korvel.widgets())
        if (widget.window == gui::main_window && (widget.role == gui::Role::Combo || widget.rect.top() < 24))
            openers.push_back(widget);
    for (const gui::Widget& opener : openers) {
        korvel.click(opener);
        note();
        korvel.key(gui::Key::Escape);
        korvel.frame();
    }
    return texts;
}

/// Words that French spells as English does, and names of products, which stay as they are.
const std::set<std::string> alike_words{"Amplitude", "Correction", "Documentation", "Gain",
                                        "Magnitude", "Korvel",     "Phase",         "Solo"};
const std::set<std::string> names{"Audio EQ Cookbook (Korvel)",
                                  "Behringer DCX2496",
                                  "CamillaDSP",
                                  "Hypex Filter Design",
                                  "REW (Generic)",
                                  "SigmaStudio",
                                  "SigmaStudio (Classic EQ)",
                                  "rePhase"};

/// Whether a text that reads the same in French as in English holds an English word: one in lower case, which is
/// neither a name nor a word that French spells alike.
bool left_in_english(const std::string& english, const std::string& french) {
    if (english != french || names.contains(french))
        return false;
    const std::regex word("[A-Za-z]*[a-z][A-Za-z]*");
    return std::any_of(
        std::sregex_iterator(french.begin(), french.end(), word), std::sregex_iterator(),
        [](const std::smatch& found) { return found.length() >= 3 && !alike_words.contains(found.str()); });
}

std::map<engine::CurveKind, std::string> curve_names(const TestWindow& korvel) {
    std::map<engine::CurveKind, std::string> names_by_kind;
    const engine::CurveSet set =
        engine::build_curve_set(korvel.app.project, korvel.app.engine.totals(), korvel.app.engine.directivity(),
                                korvel.app.settings, project::DisplayMode::Speakers);
    for (const engine::CurveSlot& slot : set.slots)
        names_by_kind.emplace(slot.kind, slot.label);
    return names_by_kind;
}

TEST(FrenchTexts, NoMenuEntryListOrCurveNameIsLeftInEnglish) {
    const ScopeExit back_to_english([] { set_language(Language::English); });
    TestWindow korvel;
    project::Project project = engine::fixtures::two_way_with_orbits();
    project.show_early_reflections = project.show_sound_power = project.show_pir_revised =
        project.show_early_pir_revised = project.show_sound_power_revised = project.show_er_bounces = true;
    korvel.open(std::move(project));
    korvel.run_until_at_rest();
    const Texts english = walk(korvel);
    const auto english_curves = curve_names(korvel);
    set_language(Language::French);
    const Texts french = walk(korvel);
    const auto french_curves = curve_names(korvel);

    ASSERT_GT(english.size(), 100u) << "the walk saw the menus and lists";
    for (const auto& [key, text] : french) {
        const auto twin = english.find(key);
        EXPECT_FALSE(twin != english.end() && left_in_english(twin->second, text)) << text;
    }
    ASSERT_TRUE(english_curves.contains(engine::CurveKind::FloorBounce));
    for (const auto& [kind, text] : french_curves)
        EXPECT_FALSE(left_in_english(english_curves.at(kind), text)) << text;
}

} // namespace
} // namespace korvel::ui
