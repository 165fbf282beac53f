#pragma once

#include "app/parts.h"
#include "gui/ui.h"

namespace korvel::app {
struct Notices;
struct SaveContext;
class FileReading;
} // namespace korvel::app

namespace korvel::ui {

/// The "Message" box, while there is a message; Enter dismisses it too.
void show_message_box(gui::Ui& ui, app::Notices& notices, app::FrameRequests& frames);

/// Asks before a Save as replaces the file that the project was read from in part, saying what that would lose.
void show_replace_question(gui::Ui& ui, const app::SaveContext& files);

/// Tells over the top of the graph area what the curves are waiting for, when that takes a while.
void show_background_work_status(gui::Ui& ui, app::Editing& editing, const engine::Engine& engine,
                                 const app::FileReading& reading, app::FrameRequests& frames,
                                 const gui::Rect& graph_area);

} // namespace korvel::ui
