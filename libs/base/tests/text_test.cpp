#include "base/base64.h"
#include "base/contract.h"
#include "base/files.h"
#include "base/hash.h"
#include "base/language.h"
#include "base/scope_exit.h"
#include "base/unicode.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <thread>

namespace korvel {
namespace {

using testing::ElementsAre;

TEST(Format, WritesEveryKindOfValue) {
    EXPECT_EQ(sformat("{} {} {} {:.2}", 0.1F, NAN, -INFINITY, NAN), "0.1 NaN -inf NaN");
    EXPECT_EQ(sformat("{:016x} {:+} {:03}", 255U, 7, -4), "00000000000000ff +7 -04");
    EXPECT_EQ(sformat("{}", INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(sformat("[{:>4}|{:<4}|{:*^5}]", "é", "é", "é"), "[   é|é   |**é**]");
    EXPECT_EQ(sformat("{1}{{{0:?}}}", "a\"\n", true), R"(true{"a\"\n"})");
    EXPECT_EQ(sformat("{:.{}}", 3.14159, 3), "3.142");
    EXPECT_THROW(sformat(RuntimePattern{"{} {}"}, 1), ContractViolation);
}

TEST(Format, RoundsToDecimalsWithoutANegativeZero) {
    const struct {
        int decimals;
        double value;
        const char* text;
    } cases[] = {{0, -0.3, "0"},  {0, -0.5, "0"},    {0, 0.4, "0"},      {0, -0.0, "0"},
                 {0, -0.6, "-1"}, {1, -0.04, "0.0"}, {1, -0.06, "-0.1"}, {2, -12.345, "-12.35"}};
    for (const auto& [decimals, value, text] : cases)
        EXPECT_EQ(format_decimals(decimals, value), text) << value;
}

TEST(Format, WritesEveryControlCharacterOfAQuotedTextAsAnEscape) {
    EXPECT_EQ(sformat("{:?}", "\x1b[2J\x7f\u0085\u009b\u00a0é\t"), R"("\u{1b}[2J\u{7f}\u{85}\u{9b})"
                                                                   "\u00a0é\\t\"");
    EXPECT_EQ(escape_controls("v\x1b[31m\x7f\u009b \"\\é"), R"(v\u{1b}[31m\u{7f}\u{9b} "\é)");
}

/// What would move or hide the text around it is written out; what only looks unusual is kept as it is.
TEST(Format, WritesOutWhatWouldSteerTheLayoutOfAName) {
    const struct {
        const char* given;
        const char* shown;
    } cases[] = {
        {"/home/me/safe\nlvk.txt.kvl", R"(/home/me/safe\nlvk.txt.kvl)"},          // a line break: no second line
        {"safe\u202Etxt.kvl", R"(safe\u{202e}txt.kvl)"},                          // right-to-left override
        {"a\u2066b\u2069\u200Fc\u061C", R"(a\u{2066}b\u{2069}\u{200f}c\u{61c})"}, // isolates, marks
        {"zero\u200Bwidth\uFEFF\u00AD", R"(zero\u{200b}width\u{feff}\u{ad})"},    // invisible ones
        {"line\u2028para\u2029", R"(line\u{2028}para\u{2029})"},                  // Unicode's line breaks
        {"Claude\x1b[31m red", R"(Claude\u{1b}[31m red)"},                        // a terminal's colour
        {"tab\there\r\x7f\u0085", R"(tab\there\r\u{7f}\u{85})"},
        {R"(C:\u{202e})", R"(C:\\u{202e})"}, // a backslash of its own cannot pass for an escape
        {"Été 🔊 «\u00A0x\u00A0» \u05D0\u05D1", "Été 🔊 «\u00A0x\u00A0» \u05D0\u05D1"}, // kept
        {"", ""},
    };
    for (const auto& [given, shown] : cases)
        EXPECT_EQ(escape_invisible(given), shown) << given;
}

/// A message keeps its own lines and tabs, writes out the rest as a name would be, and leaves a name already
/// written out as it was.
TEST(Format, WritesOutWhatWouldSteerAMessageOnce) {
    using namespace std::literals;
    EXPECT_EQ(escape_message("format a\0b\a c\n\u202E\x1b[2J\x7f\u009b\r: fqg\tor C:\\x"sv),
              "format a\\u{0}b\\u{7} c\n\\u{202e}\\u{1b}[2J\\u{7f}\\u{9b}\\u{d}: fqg\tor C:\\x");
    for (const char* given : {"/home/me/safe\nlvk.txt", "safe\u202Etxt", "a\u2066b\u2069\u200Fc\u061C",
                              "zero\u200B\uFEFF", "line\u2028para\u2029", "Claude\x1b[31m", "tab\there\r\x7f\u0085",
                              "C:\\u{202e}", "Été 🔊 «\u00A0x\u00A0» \u05D0"}) {
        const std::string name = escape_invisible(given);
        EXPECT_EQ(escape_message(name), name) << given;
        EXPECT_EQ(escape_message(escape_message(given)), escape_message(given)) << given;
    }
}

TEST(Parse, ReadsWholeNumbersOnly) {
    EXPECT_EQ(parse_double("+1.5e3"), 1500.0);
    EXPECT_EQ(parse_double(".5"), 0.5);
    EXPECT_EQ(parse_double("-1e999"), -INFINITY);
    EXPECT_EQ(parse_double("1e-999"), 0.0);
    EXPECT_TRUE(std::isnan(parse_double("NaN").value()));
    for (const char* text : {"", "+", "+-1", " 1", "1 ", "1,5", "0x10", "1e", "nan(1)"})
        EXPECT_EQ(parse_double(text), std::nullopt) << text;
    EXPECT_EQ(parse_integer<std::uint8_t>("+255"), 255);
    EXPECT_EQ(parse_integer<std::uint8_t>("256"), std::nullopt);
}

TEST(Unicode, CountsTrimsAndFoldsCharactersNotBytes) {
    EXPECT_EQ(trim("\u00a0\t Été \u2003\n"), "Été");
    EXPECT_EQ(to_lower("ÉTÉ Ω"), "été ω");
    EXPECT_EQ(code_point_count("é🔊\xff"), 3U);
    EXPECT_EQ(first_code_points("é🔊x", 2), "é🔊");
    EXPECT_EQ(to_valid_utf8("a\xff"), "a\ufffd");
    EXPECT_THAT(split_lines("a\r\n\nb\n"), ElementsAre("a", "", "b"));
    EXPECT_THAT(split_words(" a\u00a0b  c "), ElementsAre("a", "b", "c"));
}

TEST(Base64, FollowsTheExamplesOfRfc4648) {
    const std::string_view bytes = "foobar";
    const char* texts[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"};
    for (std::size_t count = 0; count <= bytes.size(); ++count) {
        EXPECT_EQ(base64_encode(std::as_bytes(std::span(bytes.data(), count))), texts[count]);
        EXPECT_EQ(base64_decode(texts[count]).value(), bytes.substr(0, count));
    }
}

TEST(Base64, RefusesWhatWritingNeverGives) {
    for (const char* text : {"Zg", "Zg=", "Zh==", "Z===", "Zg==Zg==", "Zm9v\n", "Zm-v", "===="})
        EXPECT_FALSE(base64_decode(text)) << text;
}

TEST(Hash, MatchesKnownValuesHoweverTheBytesAreCut) {
    EXPECT_EQ(fnv1a("foobar"), 0x85944171f73967e8U);
    // CPython hashes bytes with SipHash-1-3, under a zero key when PYTHONHASHSEED is 0.
    EXPECT_EQ(SipHasher().write("an impulse response").finish(), 0xc0e2598dfc6bc014U);
    EXPECT_EQ(SipHasher().write("an ").write("impulse respons").write_u8('e').finish(), 0xc0e2598dfc6bc014U);
}

TEST(Language, EnglishIsForcedOnlyWithinItsScopeAndThread) {
    set_language(Language::French);
    {
        const EnglishScope english;
        EXPECT_EQ(trf("{} drivers", "{} HP", 2), "2 drivers");
        std::jthread([] { EXPECT_TRUE(speaks_french()); }).join();
        const EnglishScope users_own(false);
        EXPECT_TRUE(speaks_french());
    }
    EXPECT_STREQ(tr("Delay", "Retard"), "Retard");
    set_language(Language::English);
}

TEST(Language, APhraseIsFilledInBothLanguagesAndReadInEither) {
    const Text role{"input", "d'entrée"};
    const Phrase cause =
        phrase("The {} device '{}' is gone", "Le périphérique {} «\u00a0{}\u00a0» a disparu", role, "hw:USB");
    const Phrase said = phrase("Error: {} ({} tries)", "Erreur\u00a0: {} ({} essais)", cause, 3) + Text{".", "."};
    EXPECT_EQ(said.en, "Error: The input device 'hw:USB' is gone (3 tries).");
    EXPECT_EQ(said.fr, "Erreur\u00a0: Le périphérique d'entrée «\u00a0hw:USB\u00a0» a disparu (3 essais).");
    EXPECT_TRUE(said.starts_with({"Error: ", "Erreur\u00a0: "}));
    EXPECT_FALSE(said.starts_with({"Error: ", "Error: "}));

    // Written on a thread that speaks English for the assistant, it is still read in French by the user.
    set_language(Language::French);
    Phrase written;
    {
        const EnglishScope english;
        written = in_both_languages([] { return trf("{} drivers", "{} HP", 2); });
        EXPECT_EQ(tr(written), "2 drivers");
        EXPECT_FALSE(speaks_french());
    }
    EXPECT_EQ(tr(written), "2 HP");
    EXPECT_EQ(written, Phrase("2 drivers", "2 HP"));
    set_language(Language::English);
}

TEST(Language, NumbersForTheUserTakeTheDecimalMarkOfTheirLanguage) {
    const struct {
        std::string english;
        std::string french;
        std::function<std::string()> write;
    } cases[] = {
        {"1 MB", "1 Mo", [] { return byte_count_text(200); }},
        {"350 MB", "350 Mo", [] { return byte_count_text(350'000'000); }},
        {"1000 MB", "1000 Mo", [] { return byte_count_text(999'999'999); }},
        {"1.0 GB", "1,0 Go", [] { return byte_count_text(1'000'000'000); }},
        {"8.6 GB", "8,6 Go", [] { return byte_count_text(8'600'000'000); }},
        {"0.03 GB used", "0,03 Go utilisés", [] { return trf("{:.2} GB used", "{:.2} Go utilisés", 0.03); }},
        {"Delay: -1.250 ms (7 drivers, 2.5e-7 s, NaN, inf)", "Retard\u00a0: -1,250 ms (7 HP, 2,5e-7 s, NaN, inf)",
         [] {
             return trf("Delay: {:.3} ms ({} drivers, {:.1e} s, {}, {})",
                        "Retard\u00a0: {:.3} ms ({} HP, {:.1e} s, {}, {})", -1.25, 7, 2.5e-7, NAN, INFINITY);
         }},
        {"Gain 2.5 dB, version 1.7.1", "Gain 2,5 dB, version 1.7.1",
         [] { return trf("Gain {} dB, version {}", "Gain {} dB, version {}", 2.5, "1.7.1"); }},
    };
    const ScopeExit english([] { set_language(Language::English); });
    for (const auto& [in_english, in_french, write] : cases) {
        set_language(Language::English);
        EXPECT_EQ(write(), in_english);
        set_language(Language::French);
        EXPECT_EQ(write(), in_french);
        EXPECT_EQ(in_both_languages(write), Phrase(in_english, in_french));
        // The assistant and the log read English, and files and protocols are written with a point.
        const EnglishScope for_the_assistant;
        EXPECT_EQ(write(), in_english);
    }
    EXPECT_EQ(phrase("{:.1} s", "{:.1} s", 0.25), Phrase("0.2 s", "0,2 s"));
    EXPECT_EQ(sformat("{:.2}", 0.03), "0.03") << "in French too";
}

} // namespace
} // namespace korvel
