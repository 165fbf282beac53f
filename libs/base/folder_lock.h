#pragma once

#include "base/descriptor.h"
#include "base/result.h"

#include <filesystem>

namespace korvel::inline base {

/// Waits for, and holds until it is destroyed, the lock of a folder that the processes and threads which change the
/// files in it take in turn, so that each reads what the others wrote before it writes. The folder itself is locked:
/// a lock file beside the files would survive the renames that replace them, and be left behind.
class FolderLock {
public:
    static Result<FolderLock> take(const std::filesystem::path& folder);

private:
    explicit FolderLock(Descriptor folder) : folder_(std::move(folder)) {}
    Descriptor folder_; ///< Closing it releases the lock.
};

} // namespace korvel::inline base
