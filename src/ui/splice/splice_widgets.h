#pragma once

#include "app/splice/splice_state.h"
#include "gui/plot/plot.h"
#include "gui/ui.h"
#include "project/project.h"

#include <optional>
#include <string>
#include <string_view>

/// The pieces that the splicing wizard's steps share.
namespace korvel::ui {

/// The driver's name, trimmed, or "Driver 2" for the second driver without one.
std::string driver_display_label(const project::Project& project, std::size_t driver_index);

/// The hover readouts of the wizard's log-frequency plots, whose x is log10 of the frequency.
std::string format_frequency_readout(const gui::PlotHover& hover);
std::string format_phase_readout(const gui::PlotHover& hover);

/// The framed group that each section of the later steps is drawn in, with a section heading when one is given.
void show_splice_card(gui::Ui& ui, std::optional<std::string_view> heading, gui::Body contents);

/// A card's title in the sub-heading style, followed by a help marker.
void titled_help_row(gui::Ui& ui, std::string_view title, std::string_view help, std::string_view anchor = {});

/// A section heading followed by a help marker.
void heading_help_row(gui::Ui& ui, std::string_view heading, std::string_view help, std::string_view anchor = {});

/// Body text followed by a help marker.
void label_help_row(gui::Ui& ui, std::string_view text, std::string_view help, std::string_view anchor = {});

/// A line of 12-point text in a colour.
gui::Response coloured_small_label(gui::Ui& ui, std::string_view text, gui::Color colour);

/// A one-line message of a step, in 12-point text.
gui::Response small_text_label(gui::Ui& ui, std::string_view text);

/// A one-line message in the colour of a status.
gui::Response status_label(gui::Ui& ui, gui::StatusKind kind, std::string_view text);

/// What the driver's measurements hold of its splice (`app::splice_state_line`), in the colour of its kind.
gui::Response splice_state_label(gui::Ui& ui, const app::SpliceStateLine& line);

} // namespace korvel::ui
