#pragma once

#include "base/channel.h"
#include "base/files.h"
#include "base/result.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace korvel::project {

/// Takes the compressed bytes of a file off the compressing thread: one thread of its own writes them, so that
/// compressing the next ones need not wait for the system to take these into its cache, and another puts what was
/// written on the disk meanwhile, so that the sync that ends the file finds little left to wait for. A few buffers go
/// back and forth, which bounds the memory.
class WriteBehind {
public:
    static Result<std::unique_ptr<WriteBehind>> start(AtomicFile& file);

    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;
    ~WriteBehind() { static_cast<void>(finish()); }

    /// Queues the bytes, leaving an empty buffer in their place, or returns the failure that ended the writing.
    Status write(std::string& bytes);

    /// Waits until every queued byte is written, and says whether all were.
    Status finish();

    /// Once finished: whether the syncs made while the file was written went well. A failed one must be reported
    /// even if a later sync succeeds, since the system tells of a lost write only once.
    const Status& synced() const { return sync_status_; }

private:
    static constexpr std::size_t max_buffers = 8;
    /// The disk takes a large project's file while it is being compressed, not all of it at the end.
    static constexpr std::uint64_t bytes_per_sync = 16 << 20;

    explicit WriteBehind(AtomicFile& file) : file_(file) {}

    void write_all();
    void sync_as_written();

    AtomicFile& file_;
    Channel<std::string> pending_;
    Channel<std::string> spare_;
    std::size_t n_buffers_ = 0;
    Status status_;         ///< Written by the writing thread, read once it has ended.
    bool finished_ = false; ///< Likewise.
    std::atomic<bool> failed_ = false;

    std::mutex progress_mutex_;
    std::condition_variable progress_;
    std::uint64_t n_written_ = 0; ///< Guarded by `progress_mutex_`, as is the next.
    bool writing_ended_ = false;
    Status sync_status_; ///< Written by the syncing thread, read once it has ended.

    std::jthread writer_;
    std::jthread syncer_;
};

} // namespace korvel::project
