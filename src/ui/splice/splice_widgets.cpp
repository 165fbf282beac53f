#include "ui/splice/splice_widgets.h"

#include "base/format.h"
#include "base/language.h"
#include "base/unicode.h"
#include "gui/gui.h"

#include <cmath>

namespace korvel::ui {
namespace {

std::string readout(const gui::PlotHover& hover, std::string_view value) {
    const std::string name = hover.name.empty() ? std::string() : sformat("{}\n", hover.name);
    return user_format("{}{:.0} Hz   {}", name, std::pow(10.0, hover.point.x), value);
}

} // namespace

std::string driver_display_label(const project::Project& project, std::size_t driver_index) {
    return std::string(trim(project::driver_display_name(project, driver_index)));
}

std::string format_frequency_readout(const gui::PlotHover& hover) {
    return readout(hover, user_format("{:.2} dB", hover.point.y));
}

std::string format_phase_readout(const gui::PlotHover& hover) {
    return readout(hover, user_format("{:.1}°", hover.point.y));
}

void show_splice_card(gui::Ui& ui, std::optional<std::string_view> heading, gui::Body contents) {
    // The card ends with the gap that parts it from the next.
    gui::themed_card(ui,
                     [&] {
                         if (heading)
                             gui::section_heading(ui, *heading);
                         contents();
                     },
                     {6, 6, 6, 6});
}

void titled_help_row(gui::Ui& ui, std::string_view title, std::string_view help, std::string_view anchor) {
    ui.row([&] {
        gui::with_themed_style(ui, title);
        gui::help_marker(ui, help, anchor);
    });
    ui.space(2);
}

void heading_help_row(gui::Ui& ui, std::string_view heading, std::string_view help, std::string_view anchor) {
    ui.row([&] {
        gui::section_heading(ui, heading);
        gui::help_marker(ui, help, anchor);
    });
    ui.space(2);
}

void label_help_row(gui::Ui& ui, std::string_view text, std::string_view help, std::string_view anchor) {
    ui.row([&] {
        ui.label(text);
        gui::help_marker(ui, help, anchor);
    });
}

gui::Response coloured_small_label(gui::Ui& ui, std::string_view text, gui::Color colour) {
    return ui.label(text, {.size = gui::metrics::small_text, .color = colour});
}

gui::Response small_text_label(gui::Ui& ui, std::string_view text) {
    return ui.label(text, {.size = gui::metrics::small_text});
}

gui::Response status_label(gui::Ui& ui, gui::StatusKind kind, std::string_view text) {
    return coloured_small_label(ui, text, ui.themed_text_style().of(kind));
}

gui::Response splice_state_label(gui::Ui& ui, const app::SpliceStateLine& line) {
    const gui::StatusKind kind = [&] {
        switch (line.kind) {
        case app::SpliceMessageKind::Success: return gui::StatusKind::Success;
        case app::SpliceMessageKind::Warning: return gui::StatusKind::Warning;
        case app::SpliceMessageKind::Info: return gui::StatusKind::Info;
        }
        return gui::StatusKind::Neutral;
    }();
    return status_label(ui, kind, tr(line.text));
}

} // namespace korvel::ui
