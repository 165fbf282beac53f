#include "project/file/save_worker.h"

#include "base/log.h"
#include "base/thread.h"
#include "project/file/project_file.h"

#include <algorithm>
#include <chrono>
#include <iterator>

namespace korvel::project {
namespace {

constexpr std::string_view thread_name = "korvel-save-worker";
constexpr std::chrono::seconds longest_save{300};

} // namespace

SaveWorker::SaveWorker(WakeUp wake_up) : wake_up_(std::move(wake_up)) {
    if (auto thread = start_thread(thread_name, [this] { save_worker_loop(); }))
        thread_ = std::move(*thread);
    else
        log::error("[SaveWorker] Failed to start the thread, saving in the foreground: {}", thread.error());
}

SaveWorker::~SaveWorker() {
    jobs_.close();
}

std::uint64_t SaveWorker::queue(Project project, std::filesystem::path path, RoomSourcesBuilder room_sources) {
    SaveJob job{std::move(project), std::move(path), ++last_queued_, std::move(room_sources)};
    if (thread_.joinable())
        jobs_.send(std::move(job));
    else
        write(std::move(job));
    return last_queued_;
}

std::vector<SaveResult> SaveWorker::take_results() {
    std::ranges::move(results_.drain(), std::back_inserter(arrived_));
    if (!arrived_.empty())
        last_taken_ = arrived_.back().sequence;
    return std::exchange(arrived_, {});
}

void SaveWorker::wait() {
    while ((arrived_.empty() ? last_taken_ : arrived_.back().sequence) < last_queued_) {
        std::optional<SaveResult> result = results_.receive_for(longest_save);
        if (!result)
            return;
        arrived_.push_back(std::move(*result));
    }
}

PhraseStatus SaveWorker::save_now(Project project, const std::filesystem::path& path,
                                  const RoomSourcesBuilder& room_sources) {
    wait();
    return write_project_file(path, std::move(project), room_sources);
}

void SaveWorker::save_worker_loop() {
    make_background_thread();
    std::deque<SaveJob> waiting;
    while (std::optional<SaveJob> first = jobs_.receive()) {
        for (waiting.push_back(std::move(*first)); !waiting.empty(); waiting.pop_front()) {
            std::ranges::move(jobs_.drain(), std::back_inserter(waiting));
            const bool superseded = std::ranges::count(waiting, waiting.front().path, &SaveJob::path) > 1;
            if (!superseded)
                write(std::move(waiting.front()));
        }
    }
}

void SaveWorker::write(SaveJob job) {
    using namespace std::chrono;
    const auto start = steady_clock::now();
    PhraseStatus written;
    if (const Status ended = run_guarded(
            thread_name, [&] { written = write_project_file(job.path, std::move(job.project), job.room_sources); });
        !ended)
        written = fail(Phrase::same(ended.error()));

    const auto elapsed = duration_cast<milliseconds>(steady_clock::now() - start);
    results_.send({.elapsed_ms = static_cast<std::uint64_t>(elapsed.count()),
                   .path = std::move(job.path),
                   .error = written ? std::nullopt : std::optional(written.error()),
                   .sequence = job.sequence});
    if (wake_up_)
        wake_up_();
}

} // namespace korvel::project
