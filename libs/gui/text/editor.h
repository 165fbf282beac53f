#pragma once

#include <string>
#include <vector>

#include "gui/text.h"

namespace korvel::gui {

/// The caret, the selection and the undo history of a text that is being typed. Positions are byte offsets.
class TextEditor {
public:
    std::size_t caret() const { return caret_; }
    std::size_t selection_start() const { return std::min(caret_, anchor_); }
    std::size_t selection_end() const { return std::max(caret_, anchor_); }
    bool has_selection() const { return caret_ != anchor_; }
    std::string_view selection(std::string_view text) const {
        return text.substr(selection_start(), selection_end() - selection_start());
    }

    /// Keeps the positions on characters of a text that somebody else may have changed.
    void fit_to(std::string_view text);
    /// Moves the caret; with `extend` the selection goes with it.
    void move_to(std::size_t position, bool extend);
    void select_all(std::string_view text);
    void select_word_at(std::string_view text, std::size_t position);
    /// Moves one character or word forwards or backwards.
    void step(std::string_view text, bool forwards, bool by_word, bool extend);

    /// Puts as much of `inserted` in place of the selection as `max_characters` allows.
    void insert(std::string& text, std::string_view inserted, std::size_t max_characters);
    /// Removes the selection, or else the character or word next to the caret.
    void erase(std::string& text, bool forwards, bool by_word);
    void undo(std::string& text) { travel(text, undone_, history_); }
    void redo(std::string& text) { travel(text, history_, undone_); }

private:
    struct Version {
        std::string text;
        std::size_t caret;
    };
    void travel(std::string& text, std::vector<Version>& keep_in, std::vector<Version>& take_from);

    std::size_t caret_ = 0;
    std::size_t anchor_ = 0;
    bool mid_word_ = false; ///< The letters of a word are undone together.
    std::vector<Version> history_;
    std::vector<Version> undone_;
};

/// The line of a layout that a byte offset is on.
const TextLayout::Line& line_at_offset(const TextLayout& layout, std::size_t offset);
/// How far along a line the character at a byte offset starts.
float x_of_offset(const TextLayout& layout, const TextLayout::Line& line, std::size_t offset);
/// The byte offset of the gap between characters that is nearest to a point of a layout.
std::size_t offset_at(const TextLayout& layout, Vec2 point);

} // namespace korvel::gui
