#pragma once

#include "app/parts.h"
#include "base/result.h"
#include "platform/updates/updater.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>

// The rules of the update card, the release notes, the what's-new notice, the offer to join the applications menu
// and the installation of the controllers' udev rules. The windows draw what these decide.

namespace korvel::app {

struct AnalysisSettings;
struct FileStanding;
struct FrameRequests;
struct SessionState;
struct UnsavedGuard;
class SnapshotManager;

/// A controller-rule installation: running until its outcome is set. Shared with the installer's thread.
struct UdevInstall {
    mutable std::mutex mutex;
    std::optional<PhraseStatus> outcome;

    bool finished() const;
};

/// Whether the offer to join the applications menu is due in this run.
struct AppImagePromptUnknown {};
struct AppImagePromptNone {};
struct AppImagePromptDue {
    std::filesystem::path program;
};
using AppImagePrompt = std::variant<AppImagePromptUnknown, AppImagePromptNone, AppImagePromptDue>;

/// What the updater and the desktop notices keep during a run.
struct UpdateNotices {
    bool update_check_started = false;
    std::shared_ptr<platform::UpdateHandle> update_handle;
    bool installed_notice_hidden = false;
    bool release_notes_open = false;
    bool whats_new_pending = false;
    AppImagePrompt appimage_prompt;
    std::shared_ptr<UdevInstall> udev_install;
};

/// What the card and the release notes ask for.
enum class UpdateAction : std::uint8_t { Install, Later, WhatsNew, Stop, RestartNow };

/// The card of one frame.
struct UpdateNotice {
    enum class Kind { Available, InProgress, Installed };
    Kind kind = Kind::Available;
    std::optional<platform::UpdateInfo> info;
    std::optional<platform::UpdateJob> job;
    std::optional<platform::InstalledUpdate> installed;
    platform::InstallRefusal refusal = platform::InstallRefusal::None;

    /// The version that the headline names.
    std::string version() const;
};

/// Starts an updater with these settings; none when this copy has no updater.
using UpdaterStart = std::function<std::shared_ptr<platform::UpdateHandle>(platform::UpdaterSettings)>;

/// What the update card and the release notes read and change; the application builds it
/// (`KorvelApp::update_context`). The project, its history and its file tell whether a restart would lose work.
struct UpdateContext {
    UpdateNotices& updates;
    SessionState& session;
    const project::Settings& settings;
    UnsavedGuard& guard;
    view::Toasts& toasts;
    FrameRequests& frames;
    const WakeUp& wake_up;
    const UpdaterStart& start_updater;
    const project::Project& project;
    const AnalysisSettings& analysis;
    const SnapshotManager& history;
    const FileStanding& file;
};

/// The updater's settings: the service of the settings, or of KORVEL_UPDATE_SERVICE when that is set.
platform::UpdaterSettings updater_settings(const project::Settings& settings, WakeUp wake_up);

/// Starts the updater once, turns its events into toasts, and reads its state. None when this copy has no updater.
std::optional<platform::UpdateStatus> poll_updates(UpdateContext context);

/// The card that a state calls for, if any.
std::optional<UpdateNotice> update_notice(const UpdateNotices& updates, const SessionState& session,
                                          const platform::UpdateStatus& status);

/// Carries out what the card and the release notes asked for, in order.
void apply_update_actions(UpdateContext context, std::span<const UpdateAction> actions,
                          const std::optional<UpdateNotice>& notice, const platform::UpdateStatus& status);

/// "Help > Check for updates…": asks the updater to look now, or says that this copy has none.
void check_for_updates_now(const UpdateNotices& updates, view::Toasts& toasts);

/// At exit: stops a check or a download, leaving alone a version being put in place, and waits for the updater at
/// most `UpdateHandle::exit_wait`.
void stop_updates(UpdateNotices& updates);

/// Saves as at exit, and ends this program so that the new one starts in its place; or says why it cannot.
void restart_after_update(UnsavedGuard& guard, view::Toasts& toasts, const std::filesystem::path& program);

/// Sets the what's-new notice due once for each new version that runs.
void note_running_version(UpdateNotices& updates, SessionState& session);

/// Works out once in a run whether to offer joining the applications menu; the program file when it is due.
std::optional<std::filesystem::path> appimage_prompt_due(UpdateNotices& updates, const SessionState& session);

/// "Add to applications", and the dismissal of that offer for good.
void accept_appimage_prompt(UpdateNotices& updates, const SessionState& session, view::Toasts& toasts);
void decline_appimage_prompt(UpdateNotices& updates, SessionState& session);

/// "Allow the controllers": installs the udev rules on a thread of its own.
void start_udev_install(UpdateNotices& updates, WakeUp wake_up);

/// Says, once, how a finished installation of the rules ended, and forgets it.
void take_udev_install_outcome(UpdateNotices& updates, view::Toasts& toasts);

} // namespace korvel::app
