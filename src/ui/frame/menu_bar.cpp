#include "ui/frame/menu_bar.h"

#include "app/frame_requests.h"
#include "app/notices.h"
#include "app/state/app_state.h"
#include "base/language.h"
#include "base/unicode.h"
#include "gui/gui.h"
#include "ui/frame/assistant.h"
#include "ui/frame/menus.h"

namespace korvel::ui {
namespace {

constexpr Duration fade_step = std::chrono::milliseconds(80);

/// The file's name up to its first dot.
std::string project_title(const std::filesystem::path& file) {
    const std::string name = file.filename();
    if (!is_valid_utf8(name))
        return "";
    return name.starts_with('.') ? name : name.substr(0, name.find('.'));
}

void title_badge(gui::Ui& ui, const std::optional<std::filesystem::path>& file) {
    const std::string title = file ? project_title(*file) : tr("Untitled", "Sans titre");
    if (title.empty())
        return;
    const gui::ThemePalette& theme = ui.themed_text_style();
    const gui::Frame badge{
        .fill = theme.card_fill, .stroke = {1, theme.divider}, .radius = 9, .margin = gui::Margin::symmetric(8, 0)};
    ui.space(8);
    ui.container({.flow = gui::Flow::Right, .frame = badge},
                 [&] { gui::elided_label(ui, title, {.color = file ? theme.text : theme.text_muted}, 320); });
}

void status_message(gui::Ui& ui, app::Notices& notices, const Clock& clock, app::FrameRequests& frames) {
    std::optional<app::StatusMessage>& message = notices.status_message;
    const double opacity = message ? message->opacity(clock.now()) : 0.0;
    if (opacity == 0.0) {
        message.reset();
        return;
    }
    ui.label(tr(message->text), {.color = ui.themed_text_style().success.faded(static_cast<float>(opacity))});
    frames.request(fade_step);
}

} // namespace

void show_top_panel(gui::Ui& ui, const MenuTargets& menus, const app::AssistantStatus& assistant) {
    ui.panel(gui::Side::Top, "top_panel", {}, [&] {
        gui::menu_bar(ui, [&] {
            gui::menu(ui, tr("File", "Fichier"), [&] { file_menu(ui, menus); });
            gui::menu(ui, tr("Edit", "Édition"), [&] { edit_menu(ui, menus); });
            gui::menu(ui, tr("View", "Affichage"), [&] { view_menu(ui, menus); });
            gui::menu(ui, tr("Help", "Aide"), [&] { help_menu(ui, menus); });
            title_badge(ui, menus.session.project_path);
            assistant_notice(ui, assistant, menus.acting.windows, menus.acting.frames);
            status_message(ui, menus.notices, menus.acting.clock, menus.acting.frames);
        });
    });
}

} // namespace korvel::ui
