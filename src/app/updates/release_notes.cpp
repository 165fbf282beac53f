#include "app/updates/release_notes.h"

#include <algorithm>
#include <array>
#include <ranges>
#include <utility>

namespace korvel::app {
namespace {

// The characters as UTF-8 bytes: they are what the fonts lack, and never shown.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> replacements{{
    {"\xe2\x80\xb3", "\""},     // U+2033 double prime
    {"\xe2\x93\x98", "(i)"},    // U+24D8 circled small i
    {"\xe2\x86\x92", "->"},     // U+2192 rightwards arrow
    {"\xe2\x86\x90", "<-"},     // U+2190 leftwards arrow
    {"\xe2\x87\xa7", "Shift"},  // U+21E7 upwards white arrow
    {"\xe2\x8c\xa5", "Option"}, // U+2325 option key
    {"\xe2\x88\x87", "grad"},   // U+2207 nabla
}};

std::string replace_missing_characters(std::string_view notes) {
    std::string text(notes);
    for (const auto& [character, ascii] : replacements)
        for (std::size_t at = text.find(character); at != std::string::npos; at = text.find(character, at)) {
            text.replace(at, character.size(), ascii);
            at += ascii.size();
        }
    return text;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::vector<NoteBlock> parse_release_notes(std::string_view notes) {
    using Kind = NoteBlock::Kind;
    const std::string text = replace_missing_characters(notes);
    std::vector<NoteBlock> blocks;
    bool continues = false;
    for (const auto part : std::views::split(std::string_view(text), '\n')) {
        const std::string_view line = trimmed(std::string_view(part.begin(), part.end()));
        if (line.empty()) {
            continues = false;
        } else if (line.starts_with('#')) {
            const std::size_t text_start = std::min(line.find_first_not_of('#'), line.size());
            blocks.push_back({Kind::Heading, std::string(trimmed(line.substr(text_start)))});
            continues = false;
        } else if (line.starts_with("- ") || line.starts_with("* ")) {
            blocks.push_back({Kind::Bullet, std::string(trimmed(line.substr(2)))});
            continues = true;
        } else if (continues && !blocks.empty() && blocks.back().kind != Kind::Heading) {
            blocks.back().text += ' ';
            blocks.back().text += line;
        } else {
            blocks.push_back({Kind::Paragraph, std::string(line)});
            continues = true;
        }
    }
    return blocks;
}

std::vector<NoteSpan> release_note_spans(std::string_view text) {
    std::vector<NoteSpan> spans;
    NoteSpan current;
    const auto close = [&] {
        if (!current.text.empty())
            spans.push_back(current);
        current.text.clear();
    };
    for (std::size_t i = 0; i < text.size();) {
        if (!current.code && text.substr(i).starts_with("**")) {
            close();
            current.bold = !current.bold;
            i += 2;
        } else if (text[i] == '`') {
            close();
            current.code = !current.code;
            ++i;
        } else {
            current.text += text[i++];
        }
    }
    close();
    return spans;
}

std::string_view publication_day(std::string_view date) {
    constexpr std::size_t day_bytes = 10;
    const bool starts_character =
        date.size() > day_bytes && (static_cast<unsigned char>(date[day_bytes]) & 0xc0) != 0x80;
    return starts_character ? date.substr(0, day_bytes) : date;
}

} // namespace korvel::app
