#include "agent/tests/support/assistant_app.h"
#include "agent/tools/quotes.h"
#include "base/log_setup.h"
#include "base/scope_exit.h"
#include "engine/tests/support/loudspeakers.h"

#include <gmock/gmock.h>

namespace korvel::agent {
namespace {

/// The two-way loudspeaker, whose woofer has a name and whose tweeter has the default one.
struct TwoWay : AssistantApp {
    TwoWay() {
        project::Project two_way = engine::fixtures::two_way();
        two_way.speakers[0].file_name = "Woofer";
        open(std::move(two_way));
    }

    /// The reply of a tool that changes the project, and the toast that told the user.
    std::pair<std::string, std::string> change(std::string_view tool, std::string_view arguments) {
        toasts.dismiss_all();
        std::string reply = ok(tool, arguments);
        const std::vector<view::Toast> shown = toasts.list();
        return {std::move(reply), shown.empty() ? "" : shown.back().shown_text()};
    }
};

struct ChangeCase {
    std::string_view tool;
    std::string_view arguments;
    std::string_view english_toast;
    std::string_view french_toast;
};

// The assistant reads English whatever the user's language; the user reads the toast in theirs.
TEST(ChangeToasts, SpeakTheUsersLanguageWhileTheAssistantReadsEnglish) {
    const ChangeCase cases[] = {
        {"set_driver", R"({"driver":2,"gain_db":-3,"inverted":true})",
         "Claude: Driver 2: gain -3.0 dB, polarity inverted",
         "Claude\u00a0: HP 2\u00a0: gain -3,0\u00a0dB, polarité inversée"},
        {"set_project", R"({"legacy_correction_tuning":true})", "Claude: legacy correction tuning on",
         "Claude\u00a0: ancien réglage de la correction\u00a0: oui"},
        {"set_crossover", R"({"driver":1,"side":"lp","freq_hz":1800})", "Claude: Woofer: low-pass",
         "Claude\u00a0: Woofer\u00a0: passe-bas"},
        {"set_iir", R"({"driver":1,"action":"add","type":"peaking","freq_hz":1000,"gain_db":-2})",
         "Claude: Woofer: IIR filter 1 added", "Claude\u00a0: Woofer\u00a0: Filtre IIR 1 ajouté"},
        {"set_correction", R"({"driver":2,"enabled":true})", "Claude: Driver 2: FIR correction",
         "Claude\u00a0: HP 2\u00a0: correction FIR"},
        {"set_auto_eq", R"({"driver":1,"max_filters":4})", "Claude: Woofer: Auto EQ parameters",
         "Claude\u00a0: Woofer\u00a0: paramètres de l'Auto EQ"},
        {"edit_drivers", R"({"action":"solo","driver":2})", "Claude: Driver 2 solo", "Claude\u00a0: HP 2 en solo"},
        {"edit_drivers", R"({"action":"copy","driver":1,"to":[2]})", "Claude: Woofer's parameters copied to Driver 2",
         "Claude\u00a0: Paramètres de Woofer copiés vers HP 2"},
        {"link_crossover", R"({"driver":1,"side":"lp","action":"link","with_driver":2})",
         "Claude: Woofer low-pass linked with Driver 2 high-pass",
         "Claude\u00a0: Woofer passe-bas lié à HP 2 passe-haut"},
        {"auto_level", "{}", "Claude: Auto-level of the gains", "Claude\u00a0: Niveaux auto"},
        {"set_measurement_settings", R"({"driver":1,"level_offset_db":2})", "Claude: Woofer: level offset",
         "Claude\u00a0: Woofer\u00a0: décalage de niveau"},
    };
    for (const ChangeCase& tested : cases) {
        SCOPED_TRACE(tested.tool);
        SCOPED_TRACE(tested.arguments);
        TwoWay in_english;
        const auto [english_reply, english_toast] = in_english.change(tested.tool, tested.arguments);
        EXPECT_EQ(english_toast, tested.english_toast);

        TwoWay in_french;
        set_language(Language::French);
        const ScopeExit english([] { set_language(Language::English); });
        const auto [french_reply, french_toast] = in_french.change(tested.tool, tested.arguments);
        EXPECT_EQ(french_toast, tested.french_toast);
        EXPECT_EQ(french_reply, english_reply);
    }
}

// The names that a change quotes are the client's: the toast and the log show them on one line, escaped and bounded.
// A name holds no control character and no more than 100 characters: the editing tools refuse the others.
TEST(ChangeToasts, ShowTheClientsNamesVisiblyAndShort) {
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"b\u202ered\u200b", R"(Driver 2: renamed b\u{202e}red\u{200b})"},
        {std::string(100, 'n'), quoted_excerpt("Driver 2: renamed " + std::string(100, 'n'))},
    };
    for (const auto& [name, shown] : cases) {
        SCOPED_TRACE(shown.substr(0, 40));
        TwoWay app;
        const LogCapture log;
        const auto [reply, toast] = app.change("set_driver", Json(Json::Object{{"driver", 2}, {"name", name}}).text());
        EXPECT_EQ(toast, "Claude: " + shown);
        EXPECT_THAT(log.text(), testing::HasSubstr("[assistant] Claude changed: " + shown + "\n"));
    }
}

} // namespace
} // namespace korvel::agent
