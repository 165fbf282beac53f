#pragma once

#include "base/stop_token.h"
#include "platform/file_dialogs.h"

namespace korvel::platform {

/// Shows the file chooser of the XDG desktop portal and waits for it, or until `stop` is raised. Cancelling gives no
/// paths; having no session bus or no portal on it is a failure.
Result<FileDialogs::Paths> show_portal_dialog(FileChoice choice, const FileDialog& dialog, const StopToken& stop);

} // namespace korvel::platform
