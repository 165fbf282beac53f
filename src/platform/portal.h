#pragma once

#include "platform/file_dialogs.h"

namespace korvel::platform {

/// Shows the file chooser of the XDG desktop portal and waits for it. Cancelling gives no paths; having no session bus
/// or no portal on it is a failure.
Result<FileDialogs::Paths> show_portal_dialog(FileChoice choice, const FileDialog& dialog);

} // namespace korvel::platform
