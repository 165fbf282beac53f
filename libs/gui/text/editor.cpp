#include "gui/text/editor.h"

#include <span>

#include "base/unicode.h"

namespace korvel::gui {
namespace {

bool continues_character(std::string_view text, std::size_t at) {
    return at < text.size() && (text[at] & 0xc0) == 0x80;
}

bool in_word(char byte) {
    return (byte & 0x80) != 0 || byte == '_' || (byte >= '0' && byte <= '9') ||
           ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z');
}

/// The position after passing all the bytes for which `in_word` is `word`.
std::size_t skip(std::string_view text, std::size_t at, bool forwards, bool word) {
    while (forwards ? at < text.size() && in_word(text[at]) == word : at > 0 && in_word(text[at - 1]) == word)
        forwards ? ++at : --at;
    return at;
}

std::size_t next_position(std::string_view text, std::size_t at, bool forwards, bool by_word) {
    if (by_word)
        return skip(text, skip(text, at, forwards, false), forwards, true);
    if (at == (forwards ? text.size() : 0))
        return at;
    do
        forwards ? ++at : --at;
    while (at > 0 && continues_character(text, at));
    return at;
}

std::span<const TextLayout::Glyph> glyphs_of(const TextLayout& layout, const TextLayout::Line& line) {
    return std::span(layout.glyphs).subspan(line.first_glyph, line.end_glyph - line.first_glyph);
}

} // namespace

void TextEditor::fit_to(std::string_view text) {
    for (std::size_t* position : {&caret_, &anchor_}) {
        *position = std::min(*position, text.size());
        while (continues_character(text, *position))
            ++*position;
    }
}

void TextEditor::move_to(std::size_t position, bool extend) {
    caret_ = position;
    if (!extend)
        anchor_ = position;
    mid_word_ = false;
}

void TextEditor::select_all(std::string_view text) {
    move_to(0, false);
    move_to(text.size(), true);
}

void TextEditor::select_word_at(std::string_view text, std::size_t position) {
    move_to(skip(text, position, false, true), false);
    move_to(skip(text, position, true, true), true);
}

void TextEditor::step(std::string_view text, bool forwards, bool by_word, bool extend) {
    if (has_selection() && !extend && !by_word)
        move_to(forwards ? selection_end() : selection_start(), false);
    else
        move_to(next_position(text, caret_, forwards, by_word), extend);
}

void TextEditor::insert(std::string& text, std::string_view inserted, std::size_t max_characters) {
    const std::size_t kept = code_point_count(text) - code_point_count(selection(text));
    inserted = first_code_points(inserted, max_characters - std::min(max_characters, kept));
    if (inserted.empty() && !has_selection())
        return;
    const bool letter = !inserted.empty() && in_word(inserted.back());
    if (!mid_word_ || !letter)
        history_.push_back({text, caret_});
    undone_.clear();
    text.replace(selection_start(), selection(text).size(), inserted);
    move_to(selection_start() + inserted.size(), false);
    mid_word_ = letter;
}

void TextEditor::erase(std::string& text, bool forwards, bool by_word) {
    if (!has_selection())
        step(text, forwards, by_word, true);
    insert(text, {}, 0);
}

void TextEditor::travel(std::string& text, std::vector<Version>& keep_in, std::vector<Version>& take_from) {
    if (take_from.empty())
        return;
    keep_in.push_back({text, caret_});
    text = std::move(take_from.back().text);
    move_to(take_from.back().caret, false);
    take_from.pop_back();
}

const TextLayout::Line& line_at_offset(const TextLayout& layout, std::size_t offset) {
    return *std::prev(std::ranges::upper_bound(layout.lines, offset, {}, &TextLayout::Line::first_offset));
}

float x_of_offset(const TextLayout& layout, const TextLayout::Line& line, std::size_t offset) {
    for (const TextLayout::Glyph& glyph : glyphs_of(layout, line))
        if (glyph.offset >= offset)
            return glyph.x;
    return line.width;
}

std::size_t offset_at(const TextLayout& layout, Vec2 point) {
    const TextLayout::Line& line =
        *std::prev(std::ranges::upper_bound(layout.lines, std::max(point.y, 0.0f), {}, &TextLayout::Line::top));
    for (const TextLayout::Glyph& glyph : glyphs_of(layout, line))
        if (point.x < glyph.x + glyph.advance / 2)
            return glyph.offset;
    return line.end_offset;
}

} // namespace korvel::gui
