#include "ui/frame/assistant.h"

#include "app/assistant_status.h"
#include "app/frame_requests.h"
#include "app/state/window_state.h"
#include "gui/gui.h"
#include "ui/hosting/shortcuts.h"
#include "ui/hosting/window_hosting.h"

#include <optional>

namespace korvel::ui {
namespace {

constexpr float question_width = 460;
constexpr float question_margin = 16;
constexpr float tallest_details = 320;
constexpr float status_message_room = 140;

void question_content(gui::Ui& ui, const agent::Question& question) {
    gui::ui_heading_label(ui, tr("AI Assistant", "Assistant IA"));
    ui.label(tr(question.text));
    if (!question.details.empty())
        ui.scroll_area("details", {.max_height = tallest_details, .shrink = true},
                       [&] { ui.label(tr(question.details), {.color = ui.themed_text_style().text_muted}); });
    ui.space(8);
}

std::optional<bool> allow_refuse_row(gui::Ui& ui) {
    std::optional<bool> allowed;
    ui.row([&] {
        if (gui::tinted_button(ui, tr("Allow", "Autoriser")))
            allowed = true;
        if (gui::outlined_button(ui, tr("Refuse", "Refuser")))
            allowed = false;
    });
    return allowed;
}

/// Since when a question has been shown, and whether the main window was brought to the front for it.
struct QuestionShown {
    std::optional<double> since_s;
    bool raised = false;
};

/// A window that the tool opened for its question comes up over the main window after a moment.
constexpr double raise_delay_s = 0.5;

/// Brings the main window to the front once, when the question has been up for a moment, so that a window that the
/// tool opened does not hide it.
void raise_for_new_question(gui::Ui& ui, QuestionShown& shown) {
    if (shown.raised)
        return;
    if (!shown.since_s)
        shown.since_s = ui.time();
    if (ui.time() - *shown.since_s < raise_delay_s)
        return ui.request_repaint(*shown.since_s + raise_delay_s - ui.time());
    ui.focus_window(gui::main_window);
    shown.raised = true;
}

} // namespace

void show_assistant_question(gui::Ui& ui, agent::RequestPump& pump) {
    QuestionShown& shown = ui.memory<QuestionShown>("assistant_question_shown");
    if (!pump.question()) {
        shown = {};
        return;
    }
    raise_for_new_question(ui, shown);
    veil_window(ui);
    const gui::OverlayOptions dialog{
        .position = ui.window_rect().center(),
        .pivot = gui::anchor::center,
        .level = gui::Level::Popup,
        .layout = {.width = question_width + 2 * question_margin,
                   .frame = gui::popup_frame(ui.themed_text_style(), gui::Margin::all(question_margin))}};
    std::optional<bool> allowed;
    ui.overlay("assistant_question", dialog, [&] {
        question_content(ui, *pump.question());
        allowed = allow_refuse_row(ui);
    });
    if (allowed) {
        pump.answer_question(*allowed);
        shown = {};
    }
}

void assistant_notice(gui::Ui& ui, const app::AssistantStatus& assistant, app::WindowState& windows,
                      app::FrameRequests& frames) {
    const std::string* client = assistant.connected_client(frames.clock.now());
    if (!client)
        return;
    // A client whose process ends wakes the window through the link.
    if (const std::optional<Instant> expires = assistant.connection_expires(frames.clock.now()))
        frames.request(*expires);
    const std::string text = trf(
        "{} is connected: it reads, checks and can change this project (each change can be undone). Settings > AI Assistant.",
        "{} est connecté\u00a0: il lit, vérifie et peut modifier ce projet (chaque changement peut être annulé). Réglages > Assistant IA.",
        *client);
    const gui::Color color = ui.themed_text_style().info;
    const gui::Frame badge{.fill = color.faded(0.14F), .radius = 9, .margin = gui::Margin::symmetric(8, 0)};
    ui.space(6);
    const gui::Response frame = ui.container({.flow = gui::Flow::Right, .frame = badge}, [&] {
        gui::elided_label(ui, text, {.color = color}, ui.available_width() - status_message_room);
    });
    if (ui.interact(frame.rect, "assistant_notice", gui::Sense::Click)
            .on_hover_help(text, "ai-assistant#what-the-assistant-can-do")) {
        windows.settings_tab = app::settings_tab::assistant;
        open_settings(ui, windows);
    }
}

} // namespace korvel::ui
