#include <set>

#include <gmock/gmock.h>

#include "base/files.h"
#include "base/format.h"
#include "base/unicode.h"
#include "gui/text/typesetter.h"
#include "gui/widgets/labels.h"
#include "tests/support/sandbox.h"

namespace korvel::gui {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

/// The lines of a text in a column just wide enough for `widest`.
std::vector<std::string> lines_of(std::string_view text, std::string_view widest) {
    Typesetter typesetter;
    const TextLayoutRef layout = typesetter.layout(text, {}, {.max_width = typesetter.layout(widest, {})->size.x});
    std::vector<std::string> lines;
    for (const TextLayout::Line& line : layout->lines)
        lines.emplace_back(text.substr(line.first_offset, line.end_offset - line.first_offset));
    return lines;
}

TEST(Text, BreaksAtSpacesAndHyphensButNotAtNoBreakSpacesOrMinusSigns) {
    EXPECT_THAT(lines_of("le gain\u00a0: nul", "le gain"), ElementsAre("le", "gain\u00a0:", "nul"));
    EXPECT_THAT(lines_of("Linkwitz-Riley", "Linkwitz-Ri"), ElementsAre("Linkwitz-", "Riley"));
    EXPECT_THAT(lines_of("gain -12", "gain -1"), ElementsAre("gain", "-12"));
    EXPECT_THAT(lines_of("mmmmm", "mm"), ElementsAre("mm", "mm", "m"));
    EXPECT_THAT(lines_of("a\n\nb\n", "wide"), ElementsAre("a", "", "b", ""));
    EXPECT_THAT(lines_of("ab", ""), ElementsAre("a", "b"));
}

TEST(Text, ElidesWithinTheWidth) {
    Typesetter typesetter;
    const TextLayoutRef cut = typesetter.layout("A very long driver name", {}, {60, true});
    EXPECT_TRUE(cut->elided);
    EXPECT_LE(cut->size.x, 60);
    EXPECT_EQ(cut->glyphs.back().shape, typesetter.fonts().glyph(U'…', {}).shape);
    EXPECT_FALSE(typesetter.layout("Short", {}, {60, true})->elided);
}

TEST(Text, KernsPairsAndLinesUpTabularDigits) {
    Typesetter typesetter;
    const auto width = [&](std::string_view text, const TextStyle& style = {}) {
        return typesetter.layout(text, style)->lines[0].width;
    };
    EXPECT_LT(width("AV"), width("A") + width("V") - 0.3f);
    EXPECT_LT(width("111"), width("000"));
    EXPECT_NEAR(width("111", {.tabular = true}), width("048", {.tabular = true}), 0.05);
}

TEST(Text, LabelsLoseTheirTrailingPunctuation) {
    EXPECT_EQ(trim_label_end(" Gain\u00a0:"), " Gain");
    EXPECT_EQ(trim_label_end("Phase — "), "Phase");
    EXPECT_EQ(trim_label_end("a:b\u202f:"), "a:b");
    EXPECT_EQ(trim_label_end(":"), "");
}

/// The characters of a source file's literals that are written out or escaped with \u or \U.
std::set<char32_t> characters_in(std::string_view source) {
    std::set<char32_t> found;
    for (std::string_view line : split_lines(source)) {
        if (!line.contains('"') || trim(line).starts_with("//"))
            continue;
        while (!line.empty()) {
            const std::size_t digits = line.starts_with("\\u") ? 4 : line.starts_with("\\U") ? 8 : 0;
            std::uint32_t escaped = 0;
            if (digits > 0 && line.size() >= 2 + digits)
                std::from_chars(line.data() + 2, line.data() + 2 + digits, escaped, 16);
            if (const char32_t character = std::max<char32_t>(escaped, take_code_point(line)); character > 0x7f)
                found.insert(character);
        }
    }
    return found;
}

/// The lines of a source file that give texts to show, in both languages.
std::string text_lines(std::string_view source) {
    std::string texts;
    for (std::string_view line : split_lines(source)) {
        if (line.contains("tr(\"") || line.contains("trf(\""))
            texts.append(line).push_back('\n');
    }
    return texts;
}

TEST(Text, EveryCharacterOfTheApplicationsTextsHasAGlyph) {
    Fonts fonts;
    ASSERT_TRUE(fonts.glyph(U'🦄', {}).missing);
    ASSERT_THAT(characters_in("tr(\"é\\u00a0\")"), ElementsAre(U'\u00a0', U'é'));
    std::vector<std::string> missing, written_out;
    for (const char* folder : {"libs", "src"}) {
        for (const auto& file : std::filesystem::recursive_directory_iterator(testing_support::source_dir() / folder)) {
            const std::filesystem::path path = file.path().lexically_relative(testing_support::source_dir());
            if (path.native().contains("/tests/") || (path.extension() != ".cpp" && path.extension() != ".h"))
                continue;
            const std::string source = read_file(file.path()).value();
            for (const char32_t character : characters_in(source))
                if (fonts.glyph(character, {}).missing)
                    missing.push_back(sformat("U+{:X} in {}", std::uint32_t(character), path));
            for (const char32_t character : characters_in(text_lines(source)))
                if (is_written_out(character))
                    written_out.push_back(sformat("U+{:X} in {}", std::uint32_t(character), path));
        }
    }
    EXPECT_THAT(missing, IsEmpty()) << "add them to libs/gui/text/icons.cpp";
    EXPECT_THAT(written_out, IsEmpty()) << "a text of the application's own would show them as escapes";
}

/// The glyphs that a text is drawn with.
std::vector<std::uint32_t> shapes_of(Typesetter& typesetter, std::string_view text) {
    std::vector<std::uint32_t> shapes;
    for (const TextLayout::Glyph& glyph : typesetter.layout(text, {})->glyphs)
        shapes.push_back(glyph.shape);
    return shapes;
}

TEST(Text, ControlAndBidirectionalCharactersAreDrawnWrittenOut) {
    Typesetter typesetter;
    std::vector<std::string> hidden = {"\x1b[2J", "\x1b[31m", "\u202e", "\u2066",
                                       "\u200b",  "\x7f",     "\u0085", std::string(1, '\0')};
    for (char control = 1; control < ' '; ++control) {
        if (control != '\n' && control != '\t')
            hidden.emplace_back(1, control);
    }
    for (const std::string& characters : hidden) {
        const std::string text = "file" + characters + "name.kvl";
        const std::string shown = escape_message(text);
        ASSERT_NE(shown, text);
        ASSERT_THAT(shown, testing::HasSubstr("\\u{"));
        EXPECT_EQ(shapes_of(typesetter, text), shapes_of(typesetter, shown)) << shown;
        // Every letter of an escape stands for the one character it writes out.
        const TextLayoutRef layout = typesetter.layout(text, {});
        EXPECT_EQ(layout->glyphs.back().offset, text.size() - 1);
    }
    EXPECT_EQ(shapes_of(typesetter, "Gain\u00a0: \u00e9t\u00e9\tA"),
              shapes_of(typesetter, escape_message("Gain\u00a0: \u00e9t\u00e9\tA")));
    EXPECT_EQ(escape_message("Gain\u00a0: \u00e9t\u00e9\tA"), "Gain\u00a0: \u00e9t\u00e9\tA");
}

} // namespace
} // namespace korvel::gui
