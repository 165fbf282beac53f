#include "base/folder_lock.h"

#include <thread>

#include <chrono>

#include "base/log.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>

namespace korvel::inline base {

Result<FolderLock> FolderLock::take(const std::filesystem::path& folder) {
    return take(folder, ::flock);
}

namespace {

/// Whether the last lock that this thread tried without waiting was held by another.
thread_local bool held_elsewhere = false;

int lock_without_waiting(int descriptor, int operation) {
    const int locked = ::flock(descriptor, operation | LOCK_NB);
    held_elsewhere = locked != 0 && errno == EWOULDBLOCK;
    return locked;
}

} // namespace

Result<FolderLock> FolderLock::take(const std::filesystem::path& folder, const std::atomic<bool>& given_up) {
    constexpr auto poll = std::chrono::milliseconds(50);
    for (;;) {
        Result<FolderLock> lock = take(folder, lock_without_waiting);
        if (lock || !held_elsewhere)
            return lock;
        if (given_up)
            return fail("cannot lock {}: given up while another holder kept it", folder.string());
        std::this_thread::sleep_for(poll);
    }
}

Result<FolderLock> FolderLock::take(const std::filesystem::path& folder, LockCall lock) {
    Descriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!descriptor)
        return fail("cannot open {}: {}", folder.string(), std::strerror(errno));
    int locked = 0;
    while ((locked = lock(descriptor.get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked == 0)
        return FolderLock(std::move(descriptor));
    if (errno == EWOULDBLOCK)
        return fail("cannot lock {}: {}", folder.string(), std::strerror(errno));
    // Some file systems lock nothing (NFS without its lock service, many FUSE ones). Files are still replaced
    // atomically, as before there was a lock: two windows saving at once may then lose one's change, never the file.
    static std::atomic_flag told;
    if (!told.test_and_set())
        log::warn("[FolderLock::take] cannot lock {}: {}; its files are written without the lock", folder,
                  std::strerror(errno));
    return FolderLock(Descriptor());
}

} // namespace korvel::inline base
