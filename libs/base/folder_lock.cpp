#include "base/folder_lock.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>

namespace korvel::inline base {

Result<FolderLock> FolderLock::take(const std::filesystem::path& folder) {
    Descriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!descriptor)
        return fail("cannot open {}: {}", folder.string(), std::strerror(errno));
    int locked = 0;
    while ((locked = ::flock(descriptor.get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0)
        return fail("cannot lock {}: {}", folder.string(), std::strerror(errno));
    return FolderLock(std::move(descriptor));
}

} // namespace korvel::inline base
