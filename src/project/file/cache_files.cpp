#include "project/file/cache_files.h"

#include "base/files.h"
#include "base/numeric.h"
#include "project/settings/general_settings.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

namespace korvel::project {
namespace {

namespace fs = std::filesystem;

std::optional<CacheFile> cache_file_entry(const fs::directory_entry& entry) {
    std::error_code error;
    if (!fs::is_regular_file(entry.symlink_status(error)))
        return std::nullopt;
    const std::uint64_t size = entry.file_size(error);
    if (error)
        return std::nullopt;
    // A time that cannot be read comes back as the earliest one, so that file goes first.
    return CacheFile{entry.last_write_time(error), size, entry.path()};
}

std::uint64_t total_bytes(std::span<const CacheFile> files) {
    std::uint64_t total = 0;
    for (const CacheFile& file : files)
        total += file.size;
    return total;
}

constexpr const char* cache_folders[] = {"bem", "measurements"};

} // namespace

std::vector<CacheFile> list_cache_files(const fs::path& root) {
    std::vector<CacheFile> files;
    for (const char* folder : cache_folders) {
        std::error_code error;
        for (fs::directory_iterator entry(root / folder, error), end; !error && entry != end; entry.increment(error)) {
            if (auto file = cache_file_entry(*entry))
                files.push_back(std::move(*file));
        }
    }
    return files;
}

std::uint64_t cache_size_bytes(const fs::path& root) {
    return total_bytes(list_cache_files(root));
}

std::uint64_t cache_limit_bytes(double cache_limit_gb) {
    const double limit_gb =
        std::isfinite(cache_limit_gb) ? cache_limit_range_gb.clamp(cache_limit_gb) : GeneralSettings{}.cache_limit_gb;
    return saturate_cast<std::uint64_t>(limit_gb * 1e9);
}

void trim_cache_dir(const fs::path& root, std::uint64_t limit_bytes) {
    // A write that is under way holds its file locked, so only what a kill or a crash cut short goes.
    for (const char* folder : cache_folders)
        remove_stale_temporary_files(root / folder, cache_temporary_prefix);
    std::vector<CacheFile> files = list_cache_files(root);
    std::uint64_t total = total_bytes(files);

    std::ranges::stable_sort(files, {}, &CacheFile::modified);
    for (const CacheFile& file : files) {
        if (total <= limit_bytes)
            return;
        std::error_code error;
        if (fs::remove(file.path, error))
            total -= file.size;
    }
}

} // namespace korvel::project
