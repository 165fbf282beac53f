#pragma once

#include "agent/pump.h"
#include "app/parts.h"
#include "gui/ui.h"

namespace korvel::app {
struct AssistantStatus;
} // namespace korvel::app

/// The assistant as the main window shows it.
namespace korvel::ui {

/// While a tool waits for the user's yes: the question, over a main window that takes no other input.
void show_assistant_question(gui::Ui& ui, agent::RequestPump& pump);

/// While an assistant is connected: a notice for the menu bar, which leads to the assistant's settings.
void assistant_notice(gui::Ui& ui, const app::AssistantStatus& assistant, app::WindowState& windows,
                      app::FrameRequests& frames);

} // namespace korvel::ui
