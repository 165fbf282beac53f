#pragma once

#include <string>
#include <string_view>
#include <vector>

// Release notes are a small text of headings ("# "), bullet items ("- " or "* ") and paragraphs, with **bold** and
// `code` inside a line. A line that goes on after a bullet or a paragraph joins it.

namespace korvel::app {

struct NoteBlock {
    enum class Kind { Heading, Bullet, Paragraph };
    Kind kind = Kind::Paragraph;
    std::string text;

    bool operator==(const NoteBlock&) const = default;
};

/// A run of text of one style within a block.
struct NoteSpan {
    std::string text;
    bool bold = false;
    bool code = false;

    bool operator==(const NoteSpan&) const = default;
};

/// The blocks of the notes, with the characters that the interface's fonts lack replaced by ASCII.
std::vector<NoteBlock> parse_release_notes(std::string_view notes);

/// The runs of a block's text: "**" switches bold outside code, "`" switches code; a run left open goes to the end.
std::vector<NoteSpan> release_note_spans(std::string_view text);

/// At most the first ten bytes of a publication date, where they end on a whole character.
std::string_view publication_day(std::string_view date);

} // namespace korvel::app
