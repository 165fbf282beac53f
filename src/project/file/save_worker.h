#pragma once

#include "base/channel.h"
#include "base/job.h"
#include "base/result.h"
#include "project/file/project_file.h"
#include "project/project.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvel::project {

/// How a queued save ended.
struct SaveResult {
    std::uint64_t elapsed_ms = 0;
    std::filesystem::path path;
    std::optional<Phrase> error;
    std::uint64_t sequence = 0; ///< As SaveWorker::queue() returned it.

    bool ok() const { return !error; }
};

/// Writes project files on a background thread, in the order they were queued. Use it from one thread only.
/// A save that is still waiting when a newer one of the same file arrives is dropped, and has no result.
class SaveWorker {
public:
    /// Starts the thread; `wake_up` is called after each save. Without a thread, queue() writes at once.
    explicit SaveWorker(WakeUp wake_up = {});

    /// Writes what is still queued.
    ~SaveWorker();

    /// Hands over a record made by build_project_for_save(), with what makes its room-source section on the worker's
    /// thread, and returns the number of this save, counted from 1.
    std::uint64_t queue(Project project, std::filesystem::path path, RoomSourcesBuilder room_sources = {});

    /// Whether the result of the newest queued save has yet to be taken.
    bool in_flight() const { return last_taken_ < last_queued_; }

    /// The results that have arrived, oldest first.
    std::vector<SaveResult> take_results();

    /// Waits until the queued saves are written, at most five minutes for each. Their results stay to be taken.
    void wait();

    /// Writes on the calling thread, after the queued saves, so that none of those can replace this newer one.
    PhraseStatus save_now(Project project, const std::filesystem::path& path,
                          const RoomSourcesBuilder& room_sources = {});

private:
    struct SaveJob {
        Project project;
        std::filesystem::path path;
        std::uint64_t sequence = 0;
        RoomSourcesBuilder room_sources;
    };

    void save_worker_loop();
    void write(SaveJob job);

    WakeUp wake_up_;
    Channel<SaveJob> jobs_;
    Channel<SaveResult> results_;
    std::vector<SaveResult> arrived_; ///< Received by wait(), and not taken yet.
    std::uint64_t last_queued_ = 0;
    std::uint64_t last_taken_ = 0;
    std::jthread thread_;
};

} // namespace korvel::project
