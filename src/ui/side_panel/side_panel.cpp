#include "ui/side_panel/side_panel.h"

#include "ui/hosting/logo.h"
#include "ui/side_panel/drivers_toolbar.h"
#include "ui/side_panel/measurements_toolbar.h"
#include "ui/side_panel/panel.h"

namespace korvel::ui {
namespace {

constexpr float logo_height = 18;

void show_panel_logo(gui::Ui& ui) {
    const gui::Frame frame{.margin = {.left = 2, .top = 8}};
    ui.panel(gui::Side::Bottom, "panel_logo", {.separator = false, .frame = frame},
             [&] { side_panel_logo(ui, logo_height); });
}

} // namespace

PanelOutcome show_side_panel(gui::Ui& ui, project::Project& project, const project::Settings& settings,
                             const std::optional<project::Driver>& copied_driver, std::uint64_t project_number) {
    Panel panel{ui, project, settings, copied_driver};
    // The right margin is left to the contents: the scroll bar of the list lies in it.
    const gui::Frame frame{.fill = ui.themed_text_style().panel_fill,
                           .margin = {.left = panel_margin, .top = 10, .bottom = 8}};
    ui.panel(gui::Side::Left, "side_panel",
             {.width = 320, .min_width = 310, .max_width = 440, .resizable = true, .frame = frame}, [&] {
                 show_panel_logo(ui);
                 ui.with_id(gui::Id("project").at(project_number), [&] {
                     if (project.is_room_calibration())
                         show_measurements_toolbar(panel);
                     else
                         show_drivers_toolbar(panel);
                 });
             });
    return {panel.changed, panel.action};
}

} // namespace korvel::ui
