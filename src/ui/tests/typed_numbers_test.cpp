#include "app/drivers/driver_fields.h"
#include "app/filter_windows.h"
#include "app/filters/auto_eq_fields.h"
#include "app/filters/correction_fields.h"
#include "app/filters/crossover_fields.h"
#include "app/filters/fir_fields.h"
#include "app/filters/iir_filter_fields.h"
#include "app/filters/iir_rules.h"
#include "app/settings/settings_table.h"
#include "base/language.h"
#include "base/scope_exit.h"
#include "base/unicode.h"
#include "ui/tests/support/field_places.h"
#include "ui/tests/support/test_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

/// Every number field of the windows' tables of fields, typed into in both languages as a person types, key by key:
/// each text gives the number that it means, or is refused and leaves the value that was there.
namespace korvel::ui {
namespace {

using namespace places;

/// One number field: where it is, and the row of its table that reads and writes its value.
struct NumberField {
    std::string name;
    std::function<void()> show; ///< Opens the project and the window that show it, and makes that the one in use.
    std::string_view label;     ///< Empty: found by the change of the value that it shows.
    std::size_t nth = 0;
    std::function<double()> value;
    /// Sets the value in place, only to find the field that shows it, so what the edit changed is dropped.
    std::function<void(double)> set;
    bool empty_is_a_value = false; ///< Its own reading takes an empty text, as the end of a sweep's "Auto".
};

/// A typed text, and what it gives in each language: the plain number that it means, or nothing for a refusal.
struct Typed {
    std::string_view text;
    std::optional<std::string_view> english;
    std::optional<std::string_view> french;
};

const Typed typed_texts[] = {
    {"2 000", {}, {}},  {"2\u00a0000", {}, {}}, {"2\u202f000", {}, {}},
    {"2,000", {}, "2"}, {"2.000", "2", {}},     {"1e3", "1000", "1000"},
    {"12abc", {}, {}},  {"", {}, {}},           {"\u22123", "-3", "-3"},
};

/// The plain texts that the others mean.
constexpr std::string_view plain_texts[] = {"2", "1000", "-3"};

struct TypedNumbers : testing::Test, TestWindow {
    ~TypedNumbers() override { set_language(Language::English); }

    std::vector<NumberField> fields;

    void add_driver_fields() {
        for (const app::DriverNumber& number : app::driver_numbers()) {
            const auto place = std::ranges::find(panel_fields, number.key, &PanelField::key);
            ASSERT_NE(place, std::end(panel_fields)) << number.key;
            fields.push_back(
                {sformat("driver {}", number.key),
                 [this, in_window = place->in_low_pass_window] {
                     app.settings.show_fir_manual_delay_compensation = true;
                     open(engine::fixtures::two_way());
                     in_window ? use_filter_window({app::FilterWindowKind::LowPass, 0}, "FIR LP Filter")
                               : use_window(gui::main_window);
                 },
                 place->label, 0, [this, &number] { return number.value(app.project.speakers[0]); },
                 [this, &number](double value) { static_cast<void>(number.apply(app.project, 0, value)); }});
        }
    }

    void add_crossover_fields() {
        constexpr project::CrossoverSlot slot{0, project::CrossoverSide::Lp};
        for (const app::CrossoverNumber& number : app::crossover_numbers()) {
            const auto place = std::ranges::find(crossover_fields, number.key, &CrossoverField::key);
            ASSERT_NE(place, std::end(crossover_fields)) << number.key;
            fields.push_back(
                {sformat("crossover {}", number.key),
                 [this] {
                     open(butterworth_two_way());
                     use_filter_window({app::FilterWindowKind::LowPass, 0}, "FIR LP Filter");
                 },
                 place->label, 0, [this, &number] { return number.value(app.project.speakers[0].lp); },
                 [this, &number](double value) { static_cast<void>(number.apply(app.project, slot, value)); }});
        }
    }

    void add_iir_fields() {
        for (const app::IirNumber& number : app::iir_numbers()) {
            const auto place = std::ranges::find(iir_fields, number.key, &IirField::key);
            ASSERT_NE(place, std::end(iir_fields)) << number.key;
            const auto filter = [this]() -> dsp::IIRFilter& { return app.project.speakers[0].iir_filters.filters[0]; };
            fields.push_back(
                {sformat("IIR {}", number.key),
                 [this, type = place->type] {
                     project::Project project = engine::fixtures::two_way();
                     dsp::IIRFilter shaped = app::default_iir_filter;
                     app::set_filter_type(shaped, type, {});
                     project.speakers[0].iir_filters = {{shaped}, true};
                     open(std::move(project));
                     app.windows.iir_wins_open[0] = true;
                     frame();
                     use_window_titled("IIR Filters - Driver 1");
                 },
                 place->label, 0, [&number, filter] { return number.value(filter(), dsp::QConvention::Cookbook); },
                 [&number, filter](double value) { number.apply(filter(), value, dsp::QConvention::Cookbook); }});
        }
    }

    void add_correction_fields() {
        for (const app::CorrectionNumber& number : app::correction_numbers()) {
            const auto place = std::ranges::find(correction_fields, number.key, &CorrectionField::key);
            ASSERT_NE(place, std::end(correction_fields)) << number.key;
            fields.push_back(
                {sformat("correction {}", number.key),
                 [this, legacy = place->legacy_tuning] {
                     project::Project project = engine::fixtures::two_way();
                     project.speakers[0].has_corr_filter = true;
                     project.speakers[0].cor.phase_enabled = true;
                     project.legacy_fir_correction_tuning = legacy;
                     open(std::move(project));
                     app.toasts.dismiss_all();
                     use_filter_window({app::FilterWindowKind::Correction, 0}, "FIR Correction Filter - Driver 1");
                 },
                 place->label, place->nth, [this, &number] { return number.value(app.project.speakers[0].cor); },
                 [this, &number](double value) { number.apply(app.project.speakers[0].cor, value); }});
        }
    }

    void add_auto_eq_fields() {
        for (const app::AutoEqNumber& number : app::auto_eq_numbers()) {
            const auto place = std::ranges::find(auto_eq_fields, number.key, &AutoEqField::key);
            ASSERT_NE(place, std::end(auto_eq_fields)) << number.key;
            if (!number.window_range)
                continue; // Only the assistant sets it.
            const auto params = [this]() -> dsp::AutoEqParams& { return app.project.speakers[0].auto_eq.params; };
            fields.push_back({sformat("Auto EQ {}", number.key),
                              [this] {
                                  open(auto_equalised_two_way());
                                  app.windows.iir_wins_open[0] = true;
                                  frame();
                                  use_window_titled("IIR Filters - Driver 1");
                              },
                              place->label, 0, [&number, params] { return number.value(params()); },
                              [&number, params](double value) { number.apply(params(), value); }});
        }
    }

    void add_fir_fields() {
        const std::pair<std::span<const app::FirNumber>, std::span<const FirField>> tables[] = {
            {app::project_fir_numbers(), project_fir_fields}, {app::global_fir_numbers(), global_fir_fields}};
        for (const auto& [rows, places] : tables)
            for (const app::FirNumber& number : rows) {
                const auto place = std::ranges::find(places, number.key, &FirField::key);
                ASSERT_NE(place, places.end()) << number.key;
                fields.push_back(
                    {sformat("FIR {}", number.key),
                     [this, global = place->in_global_window] {
                         app.settings.show_fir_manual_delay_compensation = true;
                         project::Project project = engine::fixtures::two_way();
                         project.has_global_corr_filter = true;
                         open(std::move(project));
                         global ? use_filter_window({app::FilterWindowKind::GlobalCorrection},
                                                    "FIR Correction Filter - Global")
                                : use_window(gui::main_window);
                     },
                     place->label, 0, [this, &number] { return number.value(app.project); },
                     [this, &number](double value) { static_cast<void>(number.apply(app.project, value)); }});
            }
    }

    /// The settings window's rows are found by the value that they show.
    void add_setting_fields() {
        for (const std::span<const app::Setting> rows : {app::preferences(), app::audio_preferences()})
            for (const app::Setting& row : rows) {
                if (row.kind != app::SettingKind::Number)
                    continue;
                fields.push_back({sformat("setting {} {}", row.key, row.member),
                                  [this, &row] {
                                      // The audio tab shows the reference level of the timing reference in use.
                                      if (row.member == "electric" || row.member == "acoustic")
                                          app.settings.audio_settings.timing_reference_mode =
                                              row.member == "electric" ? project::TimingReferenceMode::Electric
                                                                       : project::TimingReferenceMode::Acoustic;
                                      open_settings();
                                  },
                                  "", 0, [this, &row] { return row.get(app.setting_values()); },
                                  [this, &row](double value) { row.set(app.setting_targets(), value); },
                                  row.key == "sweep_end_hz"});
            }
    }

    void use_filter_window(app::FilterWindow window, std::string_view title) {
        app::filter_window_flag(app.windows, window) = true;
        frame();
        for (const std::string& shown : window_titles())
            if (shown.starts_with(title))
                return use_window_titled(shown);
        FAIL() << "no window " << title;
    }

    void open_settings() {
        run_until([&] { return app.audio.initialization_state() != capture::InitializationState::InProgress; });
        app.windows.settings_open = true;
        frame();
        use_window_titled("Settings");
    }

    /// The number field that shows a change of the value, among the tabs of the settings window.
    std::optional<gui::Widget> field_showing_a_change(const NumberField& field) {
        for (const std::size_t tab :
             {app::settings_tab::general, app::settings_tab::graphs, app::settings_tab::audio}) {
            app.windows.settings_tab = tab;
            frame();
            const std::vector<gui::Widget> before = widgets();
            const double value = field.value();
            field.set(value + 1);
            if (field.value() == value)
                field.set(value - 1);
            frame();
            field.set(value);
            for (const gui::Widget& shown : widgets()) {
                const auto was = std::ranges::find(before, shown.id, &gui::Widget::id);
                if (shown.role == gui::Role::Number && was != before.end() && was->value != shown.value)
                    return *was;
            }
        }
        return std::nullopt;
    }

    std::optional<gui::Widget> widget_with_id(gui::Id id) const {
        for (const gui::Widget& shown : widgets())
            if (shown.id == id)
                return shown;
        return std::nullopt;
    }

    /// What typing a text left: whether a refusal was said under the field after Enter, and the value then and once
    /// the field was left.
    struct Entry {
        bool refused = false;
        double on_enter = 0;
        double left = 0;
    };

    /// Types the text key by key, presses Enter and leaves the field with Tab.
    Entry type_into(const gui::Widget& field, std::string_view text, const std::function<double()>& value) {
        click(field);
        key(gui::Key::A, {.ctrl = true});
        if (text.empty())
            key(gui::Key::Backspace);
        for (std::string_view rest = text; !rest.empty();) {
            const std::string_view before = rest;
            take_code_point(rest);
            type(before.substr(0, before.size() - rest.size()));
        }
        key(gui::Key::Enter);
        Entry entry{.refused = shows(tr("The value stays", "La valeur reste")), .on_enter = value()};
        key(gui::Key::Tab);
        frame();
        entry.left = value();
        return entry;
    }

    /// Every field gathered reads the whole text in either language, or keeps its value and says why.
    void check_every_field() {
        ASSERT_FALSE(HasFatalFailure());
        for (const NumberField& field : fields)
            check(field);
    }

    void check(const NumberField& field) {
        SCOPED_TRACE(field.name);
        set_language(Language::English);
        field.show();
        const std::optional<gui::Widget> found =
            field.label.empty() ? field_showing_a_change(field) : std::optional(control(field.label, field.nth));
        ASSERT_TRUE(found.has_value()) << "no window shows it";
        const double start = field.value();

        // What the plain texts give, and a value of before that none of them gives.
        std::map<std::string_view, double> meant;
        for (const std::string_view plain : plain_texts) {
            field.set(start);
            frame();
            const Entry entry = type_into(*widget_with_id(found->id), plain, field.value);
            EXPECT_FALSE(entry.refused) << plain;
            meant[plain] = entry.left;
        }
        double before = start;
        for (const double candidate : {start, start * 0.9, start * 1.1, start * 0.5, 0.5, start + 7, start - 7}) {
            field.set(candidate);
            before = field.value();
            if (std::ranges::none_of(meant, [&](const auto& entry) { return entry.second == before; }))
                break;
        }

        for (const Language language : {Language::English, Language::French}) {
            set_language(language);
            frame();
            const std::optional<gui::Widget> widget = widget_with_id(found->id);
            ASSERT_TRUE(widget) << "the field stays where it is in French";
            for (const Typed& typed : typed_texts) {
                SCOPED_TRACE(sformat("{:?} in {}", typed.text, language == Language::French ? "French" : "English"));
                field.set(before);
                frame();
                const std::optional<std::string_view> plain =
                    language == Language::French ? typed.french : typed.english;
                if (typed.text.empty() && field.empty_is_a_value)
                    continue;
                const Entry entry = type_into(*widget_with_id(found->id), typed.text, field.value);
                if (plain) {
                    EXPECT_FALSE(entry.refused);
                    EXPECT_EQ(entry.left, meant[*plain]) << "it reads as " << *plain;
                } else {
                    EXPECT_TRUE(entry.refused) << "it says why it is refused";
                    EXPECT_EQ(entry.on_enter, before) << "a refused text leaves the value of before";
                    EXPECT_EQ(entry.left, before) << "and so does leaving the field";
                }
            }
        }
        set_language(Language::English);
    }
};

// A test for each table, so that they run side by side.
TEST_F(TypedNumbers, EveryDriverFieldReadsTheWholeTextInEitherLanguageOrKeepsItsValue) {
    add_driver_fields();
    check_every_field();
}

TEST_F(TypedNumbers, EveryCrossoverFieldReadsTheWholeTextInEitherLanguageOrKeepsItsValue) {
    add_crossover_fields();
    check_every_field();
}

TEST_F(TypedNumbers, EveryIirFieldReadsTheWholeTextInEitherLanguageOrKeepsItsValue) {
    add_iir_fields();
    check_every_field();
}

TEST_F(TypedNumbers, EveryCorrectionFieldReadsTheWholeTextInEitherLanguageOrKeepsItsValue) {
    add_correction_fields();
    check_every_field();
}

TEST_F(TypedNumbers, EveryAutoEqFieldReadsTheWholeTextInEitherLanguageOrKeepsItsValue) {
    add_auto_eq_fields();
    check_every_field();
}

TEST_F(TypedNumbers, EveryFirFieldReadsTheWholeTextInEitherLanguageOrKeepsItsValue) {
    add_fir_fields();
    check_every_field();
}

TEST_F(TypedNumbers, EverySettingReadsTheWholeTextInEitherLanguageOrKeepsItsValue) {
    add_setting_fields();
    check_every_field();
}

} // namespace
} // namespace korvel::ui
