#include "platform/updates/updater.h"

#include "base/files.h"
#include "base/language.h"
#include "base/log.h"
#include "base/system_words.h"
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

/// The temporary file of a download, renamed over the program once verified.
constexpr std::string_view download_prefix = ".korvel_update_";
constexpr auto exit_poll_interval = std::chrono::milliseconds(20);

} // namespace

/// What the updater's threads share with the window. The threads hold it themselves, so that an exit that stops
/// waiting for them leaves them nothing that is gone.
struct UpdateHandle::Shared {
    explicit Shared(UpdaterSettings updater)
        : wake_up(std::exchange(updater.wake_up, nullptr)), settings(std::move(updater)) {}

private:
    std::mutex wake_mutex;
    WakeUp wake_up; ///< Called only through `wake_window`, which `forget_window` ends.

public:
    const UpdaterSettings settings;
    mutable std::mutex mutex;
    std::condition_variable_any wake;
    std::stop_source stop;
    UpdateStatus status;
    std::vector<UpdateEvent> events;
    bool check_requested = false;
    bool failure_told = false;          ///< A failed automatic check is told once in a run; later ones are only logged.
    std::atomic<bool> cancelled{false}; ///< Of the download.
    std::atomic<bool> check_cancelled{false}; ///< Of the check under way.
    std::atomic<bool> checker_ended{false};
    std::atomic<bool> downloader_ended{true};

    void check_thread();
    void check_once(bool requested);
    void tell_check_failure(const Phrase& reason, bool requested);
    void download(const UpdateInfo& info);
    bool putting_in_place() const;
    /// Asks the window for a frame, unless it has gone.
    void wake_window();
    void forget_window();
};

bool UpdateHandle::Shared::putting_in_place() const {
    const std::scoped_lock lock(mutex);
    return status.job && std::holds_alternative<update_job::PuttingInPlace>(*status.job);
}

void UpdateHandle::Shared::wake_window() {
    const std::scoped_lock lock(wake_mutex);
    if (wake_up)
        wake_up();
}

void UpdateHandle::Shared::forget_window() {
    const std::scoped_lock lock(wake_mutex);
    wake_up = nullptr;
}

UpdateHandle::UpdateHandle(UpdaterSettings settings)
    : running_version_(settings.running_version), shared_(std::make_shared<Shared>(std::move(settings))) {
    if (const std::optional<std::filesystem::path>& program = shared_->settings.appimage)
        remove_stale_temporary_files(program->parent_path(), download_prefix); // Downloads that a kill cut short.
    start_checker();
}

bool UpdateHandle::start_checker() {
    shared_->checker_ended = false;
    Result<std::jthread> thread = start_thread("updates", [shared = shared_] {
        shared->check_thread();
        shared->checker_ended = true;
    });
    if (thread) {
        checker_ = std::move(*thread);
        return true;
    }
    shared_->checker_ended = true;
    log::warn("[UPDATE] the update check cannot start: {}", thread.error());
    shared_->tell_check_failure(phrase("the check could not be started: {}",
                                       "la recherche n'a pas pu démarrer\u00a0: {}", system_phrase(thread.error())),
                                true);
    return false;
}

UpdateHandle::~UpdateHandle() {
    // Every wait step raises the flags again, since a download may start between two of them; a copy being put in
    // place is left to finish.
    const auto stop_all = [&] {
        if (!shared_->putting_in_place())
            shared_->cancelled = true;
        shared_->check_cancelled = true;
    };
    stop_all();
    shared_->stop.request_stop();
    shared_->wake.notify_all();
    const auto deadline = std::chrono::steady_clock::now() + exit_wait;
    while (!(shared_->checker_ended && shared_->downloader_ended) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(exit_poll_interval);
        stop_all();
    }
    shared_->forget_window();
    for (std::jthread* thread : {&checker_, &downloader_}) {
        if (!thread->joinable())
            continue;
        const bool ended = thread == &checker_ ? shared_->checker_ended.load() : shared_->downloader_ended.load();
        if (ended) {
            thread->join();
        } else {
            log::warn("[UPDATE] the updater did not stop within {} s; Korvel exits without it", exit_wait.count());
            thread->detach();
        }
    }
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
    // A checker that could not start is started again, which checks at once; the window never checks itself.
    if (!checker_.joinable())
        start_checker();
}

void UpdateHandle::cancel() {
    shared_->cancelled = true;
    shared_->check_cancelled = true;
}

void UpdateHandle::Shared::check_thread() {
    const std::stop_token stop_token = stop.get_token();
    bool requested = false;
    {
        // A checker started again by a request checks for it.
        const std::scoped_lock lock(mutex);
        requested = std::exchange(check_requested, false);
    }
    while (!stop_token.stop_requested()) {
        // The thread stands as a frame's work does: nothing it throws may end the program.
        if (const Status checked = run_guarded("updates", [&] { check_once(requested); }); !checked)
            log::error("[UPDATE] the check broke down: {}", checked.error());
        std::unique_lock lock(mutex);
        wake.wait_for(lock, stop_token, settings.check_interval, [&] { return check_requested; });
        requested = std::exchange(check_requested, false);
    }
}

void UpdateHandle::Shared::tell_check_failure(const Phrase& reason, bool requested) {
    {
        const std::scoped_lock lock(mutex);
        if (requested || !failure_told)
            events.emplace_back(update_event::CheckFailed{reason});
        failure_told = true;
    }
    wake_window();
}

void UpdateHandle::Shared::check_once(bool requested) {
    const std::string manifest = update_manifest_url(settings.service_url);
    const HttpClient client{.user_agent = user_agent(settings),
                            .timeout = settings.check_timeout,
                            .follow_redirections = true,
                            .cancelled = &check_cancelled};
    const auto tell_failure = [&](const Phrase& reason) {
        log::warn("[UPDATE] no update check at {}: {}", manifest, escape_controls(reason.en));
        tell_check_failure(reason, requested);
    };
    const PhraseResult<HttpAnswer> answer = http_get(client, manifest, max_manifest_bytes);
    const bool stopped = check_cancelled.exchange(false);
    if (!answer && stopped)
        return;
    if (!answer)
        return tell_failure(answer.error());
    if (answer->status < 200 || answer->status > 299)
        return tell_failure(phrase("the update service answered HTTP {} {}",
                                   "le service de mise à jour a répondu HTTP {} {}", answer->status,
                                   http_reason_phrase(answer->status)));
    PhraseResult<UpdateInfo> info = read_update_manifest(answer->body);
    if (!info)
        return tell_failure(info.error());
    const std::optional<SemanticVersion> running = parse_semantic_version(settings.running_version);
    const bool newer = !running || info->version > *running;
    log::info("[UPDATE] the service offers {}; this is {}", info->version.text(), settings.running_version);
    {
        const std::scoped_lock lock(mutex);
        if (newer) {
            status.refusal = !settings.appimage            ? InstallRefusal::NotAppImage
                             : settings.public_key.empty() ? InstallRefusal::NoKey
                             : !info->download             ? InstallRefusal::NoBuild
                                                           : InstallRefusal::None;
            events.emplace_back(update_event::Found{info->version});
            // An installation under way keeps the version that it installs.
            if (!status.job)
                status.info = std::move(*info);
        } else {
            if (!status.job)
                status.info.reset();
            if (requested)
                events.emplace_back(update_event::UpToDate{});
        }
    }
    wake_window();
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
                status.info->version.text(),
                Text{"this copy does not install updates", "cette copie n'installe pas les mises à jour"}});
            return;
        }
        offered = status.info;
        status.job = update_job::Downloading{0, offered->download->size};
    }
    shared_->cancelled = false;
    if (downloader_.joinable())
        downloader_.join();
    shared_->downloader_ended = false;
    Result<std::jthread> thread = start_thread("update-download", [shared = shared_, info = std::move(*offered)] {
        if (const Status ran = run_guarded("update-download", [&] { shared->download(info); }); !ran) {
            const std::scoped_lock lock(shared->mutex);
            shared->status.job.reset();
            shared->events.emplace_back(update_event::InstallFailed{info.version.text(), system_phrase(ran.error())});
        }
        shared->wake_window();
        shared->downloader_ended = true;
    });
    if (thread) {
        downloader_ = std::move(*thread);
        return;
    }
    shared_->downloader_ended = true;
    const std::scoped_lock lock(shared_->mutex);
    shared_->status.job.reset();
    shared_->events.emplace_back(
        update_event::InstallFailed{shared_->status.info->version.text(), system_phrase(thread.error())});
}

void UpdateHandle::Shared::download(const UpdateInfo& info) {
    const UpdateDownload& expected = *info.download;
    const std::filesystem::path program = *settings.appimage;
    const std::string version = info.version.text();
    const auto set_job = [&](std::optional<UpdateJob> job) {
        {
            const std::scoped_lock lock(mutex);
            status.job = std::move(job);
        }
        wake_window();
    };
    const auto failed = [&](const Phrase& reason) {
        log::warn("[UPDATE] Korvel {} was not installed: {}", version, escape_controls(reason.en));
        const std::scoped_lock lock(mutex);
        status.job.reset();
        events.emplace_back(update_event::InstallFailed{version, reason});
    };

    PhraseResult<DownloadCheck> check = DownloadCheck::start(settings.public_key, info.version);
    if (!check)
        return failed(check.error());
    // Beside the program, so that the rename that puts it in place cannot cross file systems.
    Result<AtomicFile> file = AtomicFile::create(program, {.prefix = download_prefix, .mode = 0755});
    if (!file)
        return failed(phrase("it cannot be written beside {}: {}",
                             "elle ne peut pas être écrite à côté de {}\u00a0: {}", program.string(),
                             system_phrase(file.error())));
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
    log::info("[UPDATE] downloading Korvel {} from {}", version, escape_controls(expected.url));
    const HttpClient client{.user_agent = user_agent(settings),
                            .timeout = download_timeout,
                            .follow_redirections = true,
                            .cancelled = &cancelled,
                            .stall_timeout = settings.download_stall_timeout};
    const PhraseResult<long> answered = http_download(client, expected.url, keep, progress);
    if (cancelled) {
        log::info("[UPDATE] the download of Korvel {} was stopped", version);
        return set_job(std::nullopt);
    }
    if (too_large)
        return failed(
            phrase("it is larger than the {} bytes announced", "elle dépasse les {} octets annoncés", expected.size));
    if (write_error)
        return failed(phrase("it could not be written: {}", "elle n'a pas pu être écrite\u00a0: {}",
                             system_phrase(*write_error)));
    if (!answered)
        return failed(phrase("the download failed: {}", "le téléchargement a échoué\u00a0: {}", answered.error()));
    if (*answered < 200 || *answered > 299)
        return failed(
            phrase("the update service answered HTTP {}", "le service de mise à jour a répondu HTTP {}", *answered));

    set_job(update_job::Checking{});
    if (const PhraseStatus verified = check->verify(expected); !verified)
        return failed(verified.error());
    // The signature holds the version: only now is it known, and an older or the same one is never put in place.
    if (const std::optional<SemanticVersion> running = parse_semantic_version(settings.running_version);
        running && info.version <= *running)
        return failed(phrase("its signed version {} is not newer than this copy's {}",
                             "sa version signée {} n'est pas plus récente que celle de cette copie, {}", version,
                             running->text()));

    {
        // Stop is heard up to here: from the rename on, the new version is being put in place.
        const std::scoped_lock lock(mutex);
        if (cancelled) {
            log::info("[UPDATE] the installation of Korvel {} was stopped after its check", version);
            status.job.reset();
            return;
        }
        status.job = update_job::PuttingInPlace{};
    }
    wake_window();
    if (const Status placed = file->commit(); !placed)
        return failed(phrase("it could not be put in place: {}", "elle n'a pas pu être mise en place\u00a0: {}",
                             system_phrase(placed.error())));
    log::info("[UPDATE] Korvel {} is installed at {}", version, program.string());
    const std::scoped_lock lock(mutex);
    status.job.reset();
    status.installed = InstalledUpdate{version, program};
    events.emplace_back(update_event::Installed{});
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
