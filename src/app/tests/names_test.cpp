#include "app/names.h"
#include "app/rotation_table/table_settings.h"
#include "base/language.h"

#include <gmock/gmock.h>

namespace korvel::app {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using namespace std::literals;

TEST(Names, ANameIsTakenAsGivenUpToItsLengthWithoutControlCharacters) {
    const std::string hundred_letters = std::string(98, 'a') + "éà";
    for (const std::string& taken : {std::string("Woofer"), std::string(" Mid "), hundred_letters,
                                     std::string("Bass\u202e"), std::string("Tweeter\u200b"), std::string()})
        EXPECT_EQ(checked_name(taken), taken);

    const std::string too_long = hundred_letters + "b";
    ASSERT_FALSE(checked_name(too_long));
    EXPECT_EQ(checked_name(too_long).error(),
              R"(A name has at most 100 characters; "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa..." has 101)");
    EXPECT_TRUE(checked_name(too_long, 101));
    for (const std::string_view control : {"\x1b[2J"sv, "a\0b"sv, "two\nlines"sv, "tab\t"sv, "\u0085"sv, "\x7f"sv}) {
        const Result<std::string> refused = checked_name(std::string(control));
        ASSERT_FALSE(refused) << escape_invisible(control);
        EXPECT_THAT(refused.error(), StartsWith("A name holds no control character"));
        EXPECT_THAT(refused.error(), Not(HasSubstr("\x1b"))) << "the refusal quotes it written out";
    }
    EXPECT_THAT(checked_name("\x1b[2J").error(), HasSubstr(R"("\u{1b}[2J")"));
}

TEST(Names, ARefusalIsInTheLanguageOfTheUserAndAShownNameIsWrittenOut) {
    set_language(Language::French);
    EXPECT_THAT(checked_name(std::string(101, 'a')).error(), StartsWith("Un nom a au plus 100 caractères\u00a0;"));
    set_language(Language::English);
    EXPECT_EQ(shown_name("Bass\u202eevil\n"), "Bass\\u{202e}evil\\n");
}

TEST(Names, AFilesNameBecomesANameThatTheRuleTakes) {
    EXPECT_EQ(name_from_file("UMIK-1 7000001.txt"), "UMIK-1 7000001.txt");
    EXPECT_EQ(name_from_file("Bass\u202e.txt"), "Bass\u202e.txt");
    EXPECT_EQ(name_from_file("\x1b[2Jmic.txt"), "\\u{1b}[2Jmic.txt");
    const std::string long_name = name_from_file(std::string(150, 'a') + ".txt");
    EXPECT_EQ(long_name, std::string(97, 'a') + "...");
    EXPECT_TRUE(checked_name(long_name));
}

TEST(Names, ATurntableAddressHasTheLengthOfAHostNameAndPort) {
    const std::string host(253, 'h');
    EXPECT_EQ(normalize_comxim_address(host + ":8181"), host + ":8181");
    const PhraseResult<std::string> megabyte = normalize_comxim_address(std::string(std::size_t(1) << 20, 'h'));
    ASSERT_FALSE(megabyte);
    EXPECT_THAT(megabyte.error().en, StartsWith("An address has at most 259 characters;"));
    EXPECT_LT(megabyte.error().fr.size(), 200u);
    EXPECT_THAT(normalize_comxim_address("table\u202e.local").error().en,
                HasSubstr("Not an address: table\\u{202e}.local"));
}

} // namespace
} // namespace korvel::app
