#pragma once

#include "base/job.h"
#include "platform/updates/manifest.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

// The updater: a thread that reads the update service's manifest at start and every four hours, or when asked, and
// a download that puts a verified new version in place of the running AppImage. The window reads its state through
// one lock, and never waits for it.

namespace korvel::platform {

namespace update_event {
struct UpToDate {};
struct Found {
    SemanticVersion version;
};
struct Installed {};
struct CheckFailed {
    Phrase reason;
};
struct InstallFailed {
    std::string version;
    Phrase reason;
};
} // namespace update_event

/// What the updater tells the window, once each.
using UpdateEvent = std::variant<update_event::UpToDate, update_event::Found, update_event::Installed,
                                 update_event::CheckFailed, update_event::InstallFailed>;

namespace update_job {
struct Downloading {
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
};
struct Checking {};
struct PuttingInPlace {};
} // namespace update_job

/// The step of an installation under way.
using UpdateJob = std::variant<update_job::Downloading, update_job::Checking, update_job::PuttingInPlace>;

/// A new version that was put in place, to be started.
struct InstalledUpdate {
    std::string version;
    std::filesystem::path program;
};

/// Why this copy shows an update without installing it.
enum class InstallRefusal {
    None,
    NotAppImage, ///< Only a copy that runs as an AppImage replaces itself.
    NoKey,       ///< No update key is set, so no download could be verified.
    NoBuild,     ///< The service has no build of this system.
};

/// A copy of the updater's state.
struct UpdateStatus {
    std::optional<UpdateInfo> info;
    std::optional<UpdateJob> job;
    std::optional<InstalledUpdate> installed;
    InstallRefusal refusal = InstallRefusal::None;
};

/// What the updater works with.
struct UpdaterSettings {
    std::string running_version;
    std::string service_url; ///< Empty: this copy does not look for updates.
    std::string public_key;  ///< Base64; empty: updates are never installed.
    std::optional<std::filesystem::path> appimage;
    WakeUp wake_up;
    std::chrono::seconds check_interval = std::chrono::hours(4);
    std::chrono::milliseconds check_timeout = std::chrono::seconds(30);
    /// A download that receives no byte for this long fails, rather than showing a progress that never moves.
    std::chrono::seconds download_stall_timeout = std::chrono::seconds(60);
};

/// The updater's state and threads, shared with the window.
class UpdateHandle {
public:
    explicit UpdateHandle(UpdaterSettings settings);
    UpdateHandle(const UpdateHandle&) = delete;
    UpdateHandle& operator=(const UpdateHandle&) = delete;
    /// Stops a check and a download (leaving alone one that is being put in place), and waits for them at most
    /// `exit_wait`.
    ~UpdateHandle();

    std::vector<UpdateEvent> drain_events();
    UpdateStatus snapshot() const;
    void request_check();
    /// Starts downloading the version on offer; the outcome comes as `Installed` or `InstallFailed`.
    void start_download();
    /// Stops the check or the download under way; this copy stays as it is.
    void cancel();

    const std::string& running_version() const { return running_version_; }

    /// How long the window's exit waits for the updater's threads before it leaves them to the end of the process.
    static constexpr std::chrono::seconds exit_wait{10};

private:
    struct Shared;
    /// Starts the thread that checks; false, with the reason told as a failed check, when it cannot.
    bool start_checker();

    std::string running_version_;
    std::shared_ptr<Shared> shared_;
    std::jthread checker_;
    std::jthread downloader_;
};

/// Starts the updater, or gives none when this copy has no update service.
std::shared_ptr<UpdateHandle> start_update_check(UpdaterSettings settings);
void request_update_check(UpdateHandle& handle);
std::vector<UpdateEvent> drain_update_events(UpdateHandle& handle);
UpdateStatus update_status_snapshot(const UpdateHandle& handle);
void start_update_download(UpdateHandle& handle);

} // namespace korvel::platform
