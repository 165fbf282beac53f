#pragma once

#include <atomic>

#include "base/descriptor.h"
#include "base/result.h"

#include <filesystem>

namespace korvel::inline base {

/// Waits for, and holds until it is destroyed, the lock of a folder that the processes and threads which change the
/// files in it take in turn, so that each reads what the others wrote before it writes. The folder itself is locked:
/// a lock file beside the files would survive the renames that replace them, and be left behind.
class FolderLock {
public:
    /// Where the file system cannot lock at all, this says so once in the log and holds nothing, so that saving
    /// stays possible there; only a lock that another holder refuses is a failure.
    static Result<FolderLock> take(const std::filesystem::path& folder);

    /// Waits for the lock while `given_up` is false; a failure once it is true.
    static Result<FolderLock> take(const std::filesystem::path& folder, const std::atomic<bool>& given_up);

    /// Stands in for flock(2), so that tests can make it fail.
    using LockCall = int (*)(int descriptor, int operation);
    static Result<FolderLock> take(const std::filesystem::path& folder, LockCall lock);

private:
    explicit FolderLock(Descriptor folder) : folder_(std::move(folder)) {}
    Descriptor folder_; ///< Closing it releases the lock.
};

} // namespace korvel::inline base
