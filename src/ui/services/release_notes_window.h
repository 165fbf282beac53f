#pragma once

#include "app/parts.h"
#include "app/updates/update_notices.h"

#include <optional>

namespace korvel::gui {
class Ui;
}
namespace korvel::ui {

struct WindowHost;

/// What the release-notes window came to in a frame.
struct ReleaseNotesOutcome {
    bool open = true;
    std::optional<app::UpdateAction> action;
};

/// The notes of the version on offer, with its Later button, and Install unless this copy cannot install.
ReleaseNotesOutcome show_release_notes_window(gui::Ui& ui, const WindowHost& host, const platform::UpdateInfo& info,
                                              platform::InstallRefusal refusal);

/// The body: the heading, the date and the notes, drawn block by block.
void release_notes_window(gui::Ui& ui, const platform::UpdateInfo& info);

} // namespace korvel::ui
