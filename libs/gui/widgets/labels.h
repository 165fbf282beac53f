#pragma once

#include <initializer_list>

#include "gui/ui.h"

namespace korvel::gui {

/// Text made of runs of different styles, wrapped to the available width.
Response rich_label(Ui& ui, std::span<const TextRun> runs, Align align = Align::Start);
Response rich_label(Ui& ui, std::initializer_list<TextRun> runs, Align align = Align::Start);
/// One line, cut with "…" at `max_width` or the available width; a cut text shows whole on hover.
Response elided_label(Ui& ui, std::string_view text, const TextStyle& style = {}, float max_width = unbounded);

/// `text` without its trailing spaces, no-break spaces, colons and em dashes.
std::string_view trim_label_end(std::string_view text);
/// The name in front of a field, trimmed.
Response field_label(Ui& ui, std::string_view text);
/// The width of the widest of these field labels.
float max_trimmed_text_width(Ui& ui, std::span<const std::string_view> texts);

/// Small muted text: hints, notes and empty states.
Response ui_hint_label(Ui& ui, std::string_view text);
/// Text in the colour of a kind of status.
Response kind_label(Ui& ui, StatusKind kind, std::string_view text, TextStyle style = {});

/// The title of a window's body (17 points), with an optional caption under it, and a gap.
void ui_section_heading(Ui& ui, std::string_view title, std::string_view caption = {});
/// Such a title with the caller's controls on the same row; `color` replaces the accent.
void section_title_row(Ui& ui, std::string_view title, Body controls, std::optional<Color> color = {});
/// A heading of 15 points with some space above it.
Response ui_heading_label(Ui& ui, std::string_view text);
/// A heading of 14 points.
Response section_heading(Ui& ui, std::string_view text);
/// The letters of a card's title.
TextStyle card_title_style(const ThemePalette& theme);
/// The title row of a card: an accent bar and the title.
Response with_themed_style(Ui& ui, std::string_view title);
/// A trimmed caption in small accent letters.
Response small_accent_label(Ui& ui, std::string_view text);
/// A caption followed by a rule to the right edge, with a help marker between them when there is a help text.
void caption_rule(Ui& ui, std::string_view caption, std::string_view help = {}, std::string_view anchor = {});

/// Small text on a tinted pill.
Response status_badge(Ui& ui, std::string_view text, Color color, Sense sense = Sense::Hover);
/// A pill with a coloured dot and one line of text.
Response status_chip(Ui& ui, std::string_view text, Color dot);
/// Paints the bar that marks a selected row at the left edge of `row`.
void paint_rect_outline(Ui& ui, const Rect& row, Color color);
/// A texture drawn at `size`.
Response picture(Ui& ui, Texture texture, Vec2 size);

} // namespace korvel::gui
