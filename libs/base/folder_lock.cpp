#include "base/folder_lock.h"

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
