#include "platform/updates/updater.h"

#include "base/files.h"
#include "base/language.h"
#include "base/log.h"
#include "base/thread.h"
#include "platform/http.h"
#include "platform/updates/download_check.h"

#include <condition_variable>
#include <mutex>

namespace korvel::platform {
namespace {

constexpr std::uint64_t max_manifest_bytes = 1 << 20;
constexpr auto download_timeout = std::chrono::hours(2);

/// The product, a slash and its version.
std::string user_agent(const UpdaterSettings& settings) {
    return sformat("{}/{}", "Korvel", settings.running_version);
}

} // namespace

struct UpdateHandle::Shared {
    mutable std::mutex mutex;
    std::condition_variable_any wake;
    UpdateStatus status;
    std::vector<UpdateEvent> events;
    bool check_requested = false;
    bool failure_told = false;          ///< A failed automatic check is told once in a run; later ones are only logged.
    std::atomic<bool> cancelled{false}; ///< Of the download.
    std::atomic<bool> check_cancelled{false}; ///< Of the check under way.
};

UpdateHandle::UpdateHandle(UpdaterSettings settings)
    : settings_(std::move(settings)), shared_(std::make_shared<Shared>()) {
    Result<std::jthread> thread = start_thread("updates", [this] { check_thread(stop_.get_token()); });
    if (thread)
        checker_ = std::move(*thread);
    else
        log::warn("[UPDATE] the update check cannot start: {}", thread.error());
}

UpdateHandle::~UpdateHandle() {
    {
        const std::scoped_lock lock(shared_->mutex);
        if (!(shared_->status.job && std::holds_alternative<update_job::PuttingInPlace>(*shared_->status.job)))
            shared_->cancelled = true;
    }
    shared_->check_cancelled = true;
    stop_.request_stop();
    shared_->wake.notify_all();
    if (checker_.joinable())
        checker_.join();
    if (downloader_.joinable())
        downloader_.join();
}

std::vector<UpdateEvent> UpdateHandle::drain_events() {
    const std::scoped_lock lock(shared_->mutex);
    return std::exchange(shared_->events, {});
}

UpdateStatus UpdateHandle::snapshot() const {
    const std::scoped_lock lock(shared_->mutex);
    return shared_->status;
}

void UpdateHandle::request_check() {
    {
        const std::scoped_lock lock(shared_->mutex);
        shared_->check_requested = true;
    }
    shared_->wake.notify_all();
    if (!checker_.joinable())
        check_once(true);
}

void UpdateHandle::cancel() {
    shared_->cancelled = true;
    shared_->check_cancelled = true;
}

void UpdateHandle::check_thread(std::stop_token stop) {
    bool requested = false;
    while (!stop.stop_requested()) {
        // The thread stands as a frame's work does: nothing it throws may end the program.
        if (const Status checked = run_guarded("updates", [&] { check_once(requested); }); !checked)
            log::error("[UPDATE] the check broke down: {}", checked.error());
        std::unique_lock lock(shared_->mutex);
        shared_->wake.wait_for(lock, stop, settings_.check_interval, [&] { return shared_->check_requested; });
        requested = std::exchange(shared_->check_requested, false);
    }
}

void UpdateHandle::check_once(bool requested) {
    const std::string manifest = update_manifest_url(settings_.service_url);
    const HttpClient client{.user_agent = user_agent(settings_),
                            .timeout = settings_.check_timeout,
                            .follow_redirections = true,
                            .cancelled = &shared_->check_cancelled};
    const auto tell_failure = [&](const std::string& reason) {
        log::warn("[UPDATE] no update check at {}: {}", manifest, reason);
        const std::scoped_lock lock(shared_->mutex);
        if (requested || !shared_->failure_told)
            shared_->events.emplace_back(update_event::CheckFailed{reason});
        shared_->failure_told = true;
    };
    const Result<HttpAnswer> answer = http_get(client, manifest, max_manifest_bytes);
    const bool stopped = shared_->check_cancelled.exchange(false);
    if (!answer && stopped)
        return;
    if (!answer)
        return tell_failure(answer.error());
    if (answer->status < 200 || answer->status > 299)
        return tell_failure(
            sformat("the update service answered HTTP {} {}", answer->status, http_reason_phrase(answer->status)));
    Result<UpdateInfo> info = read_update_manifest(answer->body);
    if (!info)
        return tell_failure(info.error());
    const std::optional<SemanticVersion> running = parse_semantic_version(settings_.running_version);
    const bool newer = !running || info->version > *running;
    log::info("[UPDATE] the service offers {}; this is {}", info->version.text(), settings_.running_version);
    {
        const std::scoped_lock lock(shared_->mutex);
        UpdateStatus& status = shared_->status;
        if (newer) {
            status.refusal = !settings_.appimage            ? InstallRefusal::NotAppImage
                             : settings_.public_key.empty() ? InstallRefusal::NoKey
                             : !info->download              ? InstallRefusal::NoBuild
                                                            : InstallRefusal::None;
            shared_->events.emplace_back(update_event::Found{info->version});
            // An installation under way keeps the version that it installs.
            if (!status.job)
                status.info = std::move(*info);
        } else {
            if (!status.job)
                status.info.reset();
            if (requested)
                shared_->events.emplace_back(update_event::UpToDate{});
        }
    }
    if (settings_.wake_up)
        settings_.wake_up();
}

void UpdateHandle::start_download() {
    std::optional<UpdateInfo> offered;
    {
        const std::scoped_lock lock(shared_->mutex);
        UpdateStatus& status = shared_->status;
        if (status.job || !status.info)
            return;
        if (status.refusal != InstallRefusal::None) {
            shared_->events.emplace_back(update_event::InstallFailed{
                status.info->version.text(), tr("this copy does not install updates", "cette copie n'installe pas "
                                                                                      "les mises à jour")});
            return;
        }
        offered = status.info;
        status.job = update_job::Downloading{0, offered->download->size};
    }
    shared_->cancelled = false;
    if (downloader_.joinable())
        downloader_.join();
    Result<std::jthread> thread = start_thread("update-download", [this, info = std::move(*offered)] {
        if (const Status ran = run_guarded("update-download", [&] { download(info); }); !ran) {
            const std::scoped_lock lock(shared_->mutex);
            shared_->status.job.reset();
            shared_->events.emplace_back(update_event::InstallFailed{info.version.text(), ran.error()});
        }
        if (settings_.wake_up)
            settings_.wake_up();
    });
    if (thread) {
        downloader_ = std::move(*thread);
        return;
    }
    const std::scoped_lock lock(shared_->mutex);
    shared_->status.job.reset();
    shared_->events.emplace_back(update_event::InstallFailed{shared_->status.info->version.text(), thread.error()});
}

void UpdateHandle::download(UpdateInfo info) {
    const UpdateDownload& expected = *info.download;
    const std::filesystem::path program = *settings_.appimage;
    const std::string version = info.version.text();
    const auto set_job = [&](std::optional<UpdateJob> job) {
        {
            const std::scoped_lock lock(shared_->mutex);
            shared_->status.job = std::move(job);
        }
        if (settings_.wake_up)
            settings_.wake_up();
    };
    const auto failed = [&](const std::string& reason) {
        log::warn("[UPDATE] Korvel {} was not installed: {}", version, reason);
        const std::scoped_lock lock(shared_->mutex);
        shared_->status.job.reset();
        shared_->events.emplace_back(update_event::InstallFailed{version, reason});
    };

    Result<DownloadCheck> check = DownloadCheck::start(settings_.public_key);
    if (!check)
        return failed(check.error());
    // Beside the program, so that the rename that puts it in place cannot cross file systems.
    Result<AtomicFile> file = AtomicFile::create(program, {.prefix = ".korvel_update_", .mode = 0755});
    if (!file)
        return failed(trf("it cannot be written beside {}: {}", "elle ne peut pas être écrite à côté de {}\u00a0: {}",
                          program.string(), file.error()));
    std::optional<std::string> write_error;
    bool too_large = false;
    const auto keep = [&](std::string_view piece) {
        if (check->size() + piece.size() > expected.size) {
            too_large = true;
            return false;
        }
        if (const Status written = file->write(piece); !written) {
            write_error = written.error();
            return false;
        }
        check->add(piece);
        return true;
    };
    const auto progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
        set_job(update_job::Downloading{received, total.value_or(expected.size)});
    };
    log::info("[UPDATE] downloading Korvel {} from {}", version, expected.url);
    const HttpClient client{.user_agent = user_agent(settings_),
                            .timeout = download_timeout,
                            .follow_redirections = true,
                            .cancelled = &shared_->cancelled};
    const Result<long> status = http_download(client, expected.url, keep, progress);
    if (shared_->cancelled) {
        log::info("[UPDATE] the download of Korvel {} was stopped", version);
        return set_job(std::nullopt);
    }
    if (too_large)
        return failed(
            trf("it is larger than the {} bytes announced", "elle dépasse les {} octets annoncés", expected.size));
    if (write_error)
        return failed(trf("it could not be written: {}", "elle n'a pas pu être écrite\u00a0: {}", *write_error));
    if (!status)
        return failed(trf("the download failed: {}", "le téléchargement a échoué\u00a0: {}", status.error()));
    if (*status < 200 || *status > 299)
        return failed(
            trf("the update service answered HTTP {}", "le service de mise à jour a répondu HTTP {}", *status));

    set_job(update_job::Checking{});
    if (const Status verified = check->verify(expected); !verified)
        return failed(verified.error());

    set_job(update_job::PuttingInPlace{});
    if (const Status placed = file->commit(); !placed)
        return failed(
            trf("it could not be put in place: {}", "elle n'a pas pu être mise en place\u00a0: {}", placed.error()));
    log::info("[UPDATE] Korvel {} is installed at {}", version, program.string());
    const std::scoped_lock lock(shared_->mutex);
    shared_->status.job.reset();
    shared_->status.installed = InstalledUpdate{version, program};
    shared_->events.emplace_back(update_event::Installed{});
}

std::shared_ptr<UpdateHandle> start_update_check(UpdaterSettings settings) {
    if (settings.service_url.empty())
        return nullptr;
    return std::make_shared<UpdateHandle>(std::move(settings));
}

void request_update_check(UpdateHandle& handle) {
    handle.request_check();
}

std::vector<UpdateEvent> drain_update_events(UpdateHandle& handle) {
    return handle.drain_events();
}

UpdateStatus update_status_snapshot(const UpdateHandle& handle) {
    return handle.snapshot();
}

void start_update_download(UpdateHandle& handle) {
    handle.start_download();
}

} // namespace korvel::platform
