#pragma once

#include <cstddef>

#include "app/parts.h"
#include "gui/id.h"

namespace korvel::gui {
class Ui;
}

namespace korvel::app {
class SpliceWindows;
}

/// The splicing wizards, one OS window for each driver that has one open.
namespace korvel::ui {

struct WindowHost;
struct SpliceContext;

/// The id of the OS window of the driver's wizard.
gui::Id splice_window_id(std::size_t driver_index);

/// Opens the driver's wizard, or brings it to the front.
void open_splice_wizard(gui::Ui& ui, app::SpliceWindows& windows, const project::Project& project,
                        app::FrameRequests& frames, std::size_t driver_index);

/// Shows the open wizards, hands their captures over and keeps them on their drivers; call it in every frame.
void show_splice_windows(gui::Ui& ui, const WindowHost& host, const SpliceContext& context);

} // namespace korvel::ui
