#include "project/file/write_behind.h"

#include "base/scope_exit.h"
#include "base/thread.h"

#include <optional>

namespace korvel::project {

Result<std::unique_ptr<WriteBehind>> WriteBehind::start(AtomicFile& file) {
    auto writer = std::unique_ptr<WriteBehind>(new WriteBehind(file));
    Result<std::jthread> syncer = start_thread("file-syncer", [&self = *writer] { self.sync_as_written(); });
    if (!syncer)
        return fail(syncer.error());
    writer->syncer_ = std::move(*syncer);
    // Without its writer, the syncer is told at once that the writing has ended, and ends too.
    Result<std::jthread> thread = start_thread("file-writer", [&self = *writer] { self.write_all(); });
    if (!thread) {
        {
            const std::scoped_lock lock(writer->progress_mutex_);
            writer->writing_ended_ = true;
        }
        writer->progress_.notify_one();
        return fail(thread.error());
    }
    writer->writer_ = std::move(*thread);
    return writer;
}

Status WriteBehind::write(std::string& bytes) {
    if (failed_.load(std::memory_order_acquire))
        return finish();
    std::optional<std::string> buffer = spare_.try_receive();
    if (!buffer && n_buffers_ < max_buffers) {
        ++n_buffers_;
        buffer.emplace();
    }
    if (!buffer && !(buffer = spare_.receive()))
        return finish();
    buffer->swap(bytes);
    pending_.send(std::move(*buffer));
    return {};
}

Status WriteBehind::finish() {
    if (writer_.joinable()) {
        pending_.close();
        writer_.join();
    }
    if (syncer_.joinable())
        syncer_.join();
    if (!status_)
        return status_;
    if (!finished_)
        return fail("the thread that writes the file stopped");
    return {};
}

void WriteBehind::write_all() {
    // Whatever ends the thread, a writer that waits for a buffer is woken, and so is the syncer.
    const ScopeExit wake([&] {
        spare_.close();
        {
            const std::scoped_lock lock(progress_mutex_);
            writing_ended_ = true;
        }
        progress_.notify_one();
    });
    while (std::optional<std::string> bytes = pending_.receive()) {
        if (status_) {
            status_ = file_.write(*bytes);
            failed_.store(!status_, std::memory_order_release);
            if (status_) {
                {
                    const std::scoped_lock lock(progress_mutex_);
                    n_written_ += bytes->size();
                }
                progress_.notify_one();
            }
        }
        bytes->clear();
        spare_.send(std::move(*bytes));
    }
    finished_ = true;
}

void WriteBehind::sync_as_written() {
    std::uint64_t n_synced = 0;
    std::unique_lock lock(progress_mutex_);
    while (true) {
        progress_.wait(lock, [&] { return writing_ended_ || n_written_ - n_synced >= bytes_per_sync; });
        // What is left is the caller's to sync, once all of it is written.
        if (writing_ended_)
            return;
        const std::uint64_t reached = n_written_;
        lock.unlock();
        Status status = file_.sync();
        lock.lock();
        if (!status) {
            sync_status_ = std::move(status);
            return;
        }
        n_synced = reached;
    }
}

} // namespace korvel::project
