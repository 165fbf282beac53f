#pragma once

#include "base/descriptor.h"
#include "base/result.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace korvel::inline base {

/// Tells, on a thread of its own, whenever one file of a folder is written or put in place, a rename onto it
/// included. It watches the folder, so that a file replaced in one step is still followed.
class FolderWatch {
public:
    /// Calls `changed` after each change of `folder / name`, until the watch is destroyed. The folder must exist.
    static Result<std::unique_ptr<FolderWatch>> start(const std::filesystem::path& folder, std::string name,
                                                      std::function<void()> changed);

    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    ~FolderWatch();

private:
    FolderWatch(Descriptor events, Descriptor stop) : events_(std::move(events)), stop_(std::move(stop)) {}

    Descriptor events_;
    Descriptor stop_;
    std::jthread thread_;
};

} // namespace korvel::inline base
