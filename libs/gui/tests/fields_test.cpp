#include <gtest/gtest.h>

#include "base/language.h"
#include "base/scope_exit.h"
#include "base/unicode.h"
#include "gui/gui.h"
#include "gui/tests/support/driver.h"

namespace korvel::gui {
namespace {

/// A form with one number.
template <class T>
struct NumberForm {
    T value;
    FieldOptions options;
    int changes = 0;
    Driver driver{[this](Ui& ui) {
        ui.form_grid("form", [&](Form& form) { changes += form.number("Value:", value, options).changed; });
    }};

    Widget field() const { return driver.control("Value"); }
};

TEST(NumberField, TakesOnlyFiniteNumbersAndKeepsThemInRange) {
    const std::pair<const char*, double> cases[] = {
        {"1,5", 1.5}, {" 2.25\u00a0", 2.25}, {"1,5e1", 15}, {"500", 100}, {"abc", 7},   {"nan", 7},    {"-inf", 7},
        {"1e999", 7}, {"1 000", 7},          {"1,2,3", 7},  {"", 7},      {"1,000", 7}, {"0,500", 0.5}};
    for (const auto& [text, expected] : cases) {
        NumberForm<double> form{7, {.decimals = 1, .min = 0, .max = 100}};
        form.driver.enter("Value", text);
        EXPECT_EQ(form.value, expected) << text;
        EXPECT_EQ(form.changes, expected != 7) << text;
    }
}

TEST(NumberField, IntegersAreRoundedAndSaturate) {
    NumberForm<std::uint32_t> form{10};
    form.driver.drag(form.field(), {-50, 0});
    EXPECT_EQ(form.value, 0u);
    form.driver.enter("Value", "5000000000");
    EXPECT_EQ(form.value, 4294967295u);
    form.driver.enter("Value", "2.6");
    EXPECT_EQ(form.value, 3u);
}

TEST(NumberField, LookingAtAValueNeitherRoundsNorClampsIt) {
    for (const std::optional<double> step : {std::optional<double>(), std::optional(0.5)}) {
        NumberForm<double> form{-3.04159,
                                {.decimals = 1, .slider_step = step, .min = 0, .max = 1, .unit = FieldUnit::Db}};
        EXPECT_EQ(form.field().value, "-3.0 dB");
        form.driver.click(form.field());
        form.driver.key(Key::Enter);
        form.driver.click(form.field());
        form.driver.click_at({900, 500});
        EXPECT_EQ(form.value, -3.04159);
        EXPECT_EQ(form.changes, 0);
    }
}

TEST(NumberField, ShowsTheDecimalMarkOfTheLanguageAndKeepsTheValueItShows) {
    const ScopeExit english([] { set_language(Language::English); });
    for (const auto& [language, shown] :
         {std::pair(Language::English, "2.25 Go"), std::pair(Language::French, "2,25 Go")}) {
        set_language(language);
        NumberForm<double> form{2.25, {.decimals = 2, .suffix = " Go"}};
        EXPECT_EQ(form.field().value, shown);
        form.driver.enter("Value", std::string_view(shown).substr(0, 4));
        EXPECT_EQ(form.value, 2.25) << "the shown digits read back";
        EXPECT_EQ(form.changes, 0);
    }
}

TEST(NumberField, DragsAtItsSpeedAndStepsWithTheArrows) {
    NumberForm<double> form{1, {.decimals = 2, .speed = 0.1}};
    form.driver.drag(form.field(), {30, 0});
    EXPECT_EQ(form.value, 4);
    form.driver.hold({.shift = true});
    form.driver.drag(form.field(), {-30, 0});
    EXPECT_EQ(form.value, 3.7);
    form.driver.click(form.field());
    form.driver.key(Key::Up);
    EXPECT_EQ(form.value, 3.8);
}

TEST(NumberField, TypingCountsAtOnceOrOnLeavingAndEscapeTakesItBack) {
    for (const bool on_enter : {false, true}) {
        NumberForm<double> form{0.123456, {.decimals = 1, .disable_default_switch = on_enter}};
        form.driver.key(Key::Tab);
        form.driver.type("42");
        EXPECT_EQ(form.value, on_enter ? 0.123456 : 42);
        form.driver.key(Key::Escape);
        EXPECT_EQ(form.value, 0.123456);
        form.driver.click(form.field());
        form.driver.type("43");
        form.driver.click_at({900, 500});
        EXPECT_EQ(form.value, 43);
    }
}

TEST(NumberField, SaysWhatItKeepsOfANumberBeyondItsRangeUntilItIsEditedAgain) {
    struct Case {
        std::string_view typed;
        std::string_view note; ///< Empty: none.
        int kept;
    };
    constexpr std::string_view notes[] = {"At most 30", "At least 1"};
    const auto says = [](const NumberForm<int>& form, std::string_view note, std::string_view expected) {
        return form.driver.has(note) == (note == expected);
    };
    for (const bool by_enter : {true, false})
        for (const Case& test : {Case{"9999", "At most 30", 30}, Case{"-5", "At least 1", 1}, Case{"12", "", 12}}) {
            SCOPED_TRACE(sformat("{} ended by {}", test.typed, by_enter ? "Enter" : "a click elsewhere"));
            NumberForm<int> form{10, {.min = 1, .max = 30}};
            form.driver.click(form.field());
            form.driver.key(Key::A, {.ctrl = true});
            form.driver.type(test.typed);
            for (const std::string_view note : notes)
                EXPECT_TRUE(says(form, note, test.note)) << "while typing: " << note;
            if (by_enter)
                form.driver.key(Key::Enter);
            else
                form.driver.click_at({900, 500});
            form.driver.frame();
            EXPECT_EQ(form.value, test.kept);
            EXPECT_EQ(form.field().value, sformat("{}", test.kept)) << "the field shows what it kept";
            for (const std::string_view note : notes)
                EXPECT_TRUE(says(form, note, test.note)) << "once taken, the field says why it kept its end: " << note;
            form.driver.click_at({900, 500});
            for (const std::string_view note : notes)
                EXPECT_TRUE(says(form, note, test.note)) << "a click elsewhere edits nothing: " << note;
            form.driver.click(form.field());
            for (const std::string_view note : notes)
                EXPECT_FALSE(form.driver.has(note)) << "editing again: " << note;
        }
}

TEST(NumberField, DropsTheNoteOfAKeptEndOnceAnotherFieldIsTypedIn) {
    double first = 10, second = 10;
    Driver driver([&](Ui& ui) {
        ui.form_grid("form", [&](Form& form) {
            form.number("First:", first, {.min = 1, .max = 30});
            form.number("Second:", second, {.min = 1, .max = 30});
        });
    });
    driver.enter("First", "45");
    EXPECT_TRUE(driver.has("At most 30"));
    driver.click(driver.control("Second"));
    driver.type("2");
    EXPECT_FALSE(driver.has("At most 30"));
    EXPECT_EQ(first, 30);
}

TEST(NumberField, DropsTheNoteOfAKeptEndOnceTheValueChangesOtherwise) {
    NumberForm<double> form{10, {.decimals = 1, .min = 1, .max = 30}};
    form.driver.enter("Value", "45");
    EXPECT_TRUE(form.driver.has("At most 30.0"));
    form.value = 20; // Undone, or set by the assistant.
    form.driver.frame();
    EXPECT_FALSE(form.driver.has("At most 30.0"));
    form.driver.enter("Value", "45");
    form.driver.drag(form.field(), {-20, 0});
    EXPECT_LT(form.value, 30);
    EXPECT_FALSE(form.driver.has("At most 30.0")) << "dragged";
}

TEST(NumberField, ARefusedTextKeepsTheValueOfBeforeAndSaysWhyNeverTakingAPartOfIt) {
    const ScopeExit english([] { set_language(Language::English); });
    struct Case {
        Language language;
        std::string_view typed;
        std::string_view note;
    };
    const Case cases[] = {
        {Language::French, "2 000", "Tapez 2000 (sans séparateur de milliers)\nLa valeur reste 10"},
        {Language::French, "2.000", "2 ou 2000\u00a0?\nLa valeur reste 10"},
        {Language::English, "2,000", "2 or 2000?\nThe value stays 10"},
        {Language::English, "12abc", "Not a number\nThe value stays 10"},
        {Language::English, "1e999", "Too large\nThe value stays 10"},
    };
    for (const Case& test : cases) {
        set_language(test.language);
        NumberForm<double> form{10, {.min = 1, .max = 20000}};
        form.driver.click(form.field());
        form.driver.key(Key::A, {.ctrl = true});
        for (std::string_view rest = test.typed; !rest.empty();) {
            const std::string_view before = rest;
            take_code_point(rest);
            form.driver.type(before.substr(0, before.size() - rest.size()));
        }
        EXPECT_EQ(form.value, 10) << test.typed << ": a person types it key by key, and no part of it is taken";
        EXPECT_TRUE(form.driver.has(test.note)) << test.typed;
        form.driver.key(Key::Enter);
        EXPECT_EQ(form.value, 10) << test.typed;
        EXPECT_TRUE(form.driver.has(test.note)) << "Enter leaves a refused text in the field, to be mended";
        form.driver.key(Key::Escape);
        EXPECT_FALSE(form.driver.has(test.note));
        EXPECT_EQ(form.value, 10) << test.typed;
    }
    set_language(Language::English);
    NumberForm<double> form{10, {.min = 1, .max = 20000}};
    form.driver.click(form.field());
    form.driver.key(Key::A, {.ctrl = true});
    form.driver.type("2,000");
    form.driver.key(Key::Enter);
    form.driver.key(Key::A, {.ctrl = true});
    form.driver.type("2000");
    form.driver.key(Key::Enter);
    EXPECT_EQ(form.value, 2000) << "the mended text is taken";
}

TEST(NumberField, ASliderMovesInItsSteps) {
    NumberForm<double> form{0, {.slider_step = 0.1, .min = 0, .max = 1, .width = 114, .show_value = false}};
    EXPECT_EQ(form.field().value, "0.00");
    form.driver.click_at(form.field().rect.at(anchor::left) + Vec2{7 + 32, 0});
    EXPECT_EQ(form.value, 0.3);
    form.driver.drag(form.field(), {500, 0});
    EXPECT_EQ(form.value, 1);
}

struct TextForm {
    std::string text;
    TextFieldOptions options;
    int shortcuts = 0;
    Driver driver{[this](Ui& ui) {
        ui.form_grid("form", [&](Form& form) { form.text("Name", text, options); });
        shortcuts += ui.input().key_pressed(Key::H);
    }};
};

constexpr Modifiers ctrl{.ctrl = true};

TEST(TextField, EditsWholeCharactersWithSelectionClipboardAndUndo) {
    TextForm form{"grave médium é"};
    Driver& driver = form.driver;
    driver.click(driver.control("Name"));
    driver.key(Key::End);
    driver.key(Key::Backspace);
    EXPECT_EQ(form.text, "grave médium ");
    driver.key(Key::Left, {.ctrl = true, .shift = true});
    driver.key(Key::X, ctrl);
    driver.key(Key::Home);
    driver.key(Key::V, ctrl);
    EXPECT_EQ(form.text, "médium grave ");
    driver.key(Key::Z, ctrl);
    driver.key(Key::Z, ctrl);
    EXPECT_EQ(form.text, "grave médium ");
    driver.key(Key::Y, ctrl);
    EXPECT_EQ(form.text, "grave ");
    driver.double_click_at(driver.control("Name").rect.min + Vec2{15, 10});
    driver.type("50% ##");
    driver.key(Key::H);
    EXPECT_EQ(form.text, "50% ## ");
    EXPECT_EQ(form.shortcuts, 0);

    form.text = "é"; // As by an undo of the project, under the caret.
    driver.type("!");
    EXPECT_EQ(form.text, "é!");
}

TEST(TextField, KeepsToItsLimitsAndNeverGivesAPasswordAway) {
    TextForm form{"", {.max_characters = 4, .password = true}};
    form.driver.click(form.driver.control("Name"));
    form.driver.type("é\nabcdef");
    EXPECT_EQ(form.text, "é ab");
    EXPECT_EQ(form.driver.control("Name").value, "••••");
    form.driver.key(Key::A, ctrl);
    form.driver.key(Key::C, ctrl);
    EXPECT_EQ(form.driver.clipboard(), "");
    form.options.read_only = true;
    form.driver.key(Key::Delete);
    EXPECT_EQ(form.text, "é ab");
}

TEST(TextField, SeveralLinesGrowAndAreWalkedWithTheArrows) {
    TextForm form{"", {.rows = 2}};
    const float height = form.driver.control("Name").rect.height();
    form.driver.click(form.driver.control("Name"));
    form.driver.type("aa\naa");
    form.driver.key(Key::Enter);
    form.driver.type("a");
    form.driver.key(Key::Up);
    form.driver.type("x");
    EXPECT_EQ(form.text, "aa\naxa\na");
    EXPECT_EQ(form.driver.control("Name").rect.height(), height + line_height());
}

TEST(EditSettle, WaitsOnlyWhileTheUserGoesOn) {
    EditSettle settle;
    double value = 0;
    bool on = false;
    int settled = 0;
    Driver driver([&](Ui& ui) {
        const bool switched = labelled_toggle(ui, on, "On");
        settle.note_edit(ui, numeric_field(ui, value) || switched);
        settled += settle.settled(ui);
    });
    driver.toggle("On");
    EXPECT_EQ(settled, 1);
    driver.click("0");
    driver.type("5");
    driver.advance(0.29);
    EXPECT_EQ(settled, 1);
    driver.advance(0.02);
    EXPECT_EQ(settled, 2);
}

} // namespace
} // namespace korvel::gui
