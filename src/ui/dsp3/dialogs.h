#pragma once

#include "app/dsp3/dsp3_manager.h"
#include "gui/gui.h"

namespace korvel::ui {
struct WindowHost;
}

/// The Change password and Clone device dialogs of the Hypex DSP Manager, each in a window of its own.
namespace korvel::ui::dsp3_view {

/// Shows the password dialog while it is open; returns the job it asks for, for its module.
std::optional<devices::dsp3::Dsp3Job> host_password_dialog(gui::Ui& ui, const WindowHost& host,
                                                           app::Dsp3ManagerState& state, bool busy);

/// Shows the clone dialog while it is open; Copy starts the clone run.
void host_clone_dialog(gui::Ui& ui, const WindowHost& host, app::Dsp3ManagerState& state, bool busy);

/// One entry of an input list, with the description of the inputs that need one.
gui::Response input_choice_with_description(gui::Ui& ui, dsp3::InputCode input, dsp3::InputCode current);

} // namespace korvel::ui::dsp3_view
