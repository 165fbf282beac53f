#pragma once

#include "app/parts.h"
#include "base/clock.h"
#include "base/job.h"
#include "gui/ui.h"
#include "platform/documentation.h"

namespace korvel::app {
struct AssistantStatus;
}

namespace korvel::ui {

/// What the AI Assistant tab reads and changes.
struct AssistantTabContext {
    const app::AssistantStatus& assistant;
    bool& allow_changes; ///< The setting that lets the assistant change the project.
    platform::Documentation& documentation;
    const platform::Documentation::Browser& open_on_desktop;
    view::Toasts& toasts;
    app::FrameRequests& frames;
    const Clock& clock;
    const WakeUp& wake_up;
};

/// The AI Assistant tab: how to connect an assistant, whether one is connected, and what it may do.
void assistant_settings_tab(gui::Ui& ui, const AssistantTabContext& context);

} // namespace korvel::ui
