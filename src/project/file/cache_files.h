#pragma once

#include "base/value_range.h"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

/// The files of the user's cache: boundary-element results and rebuilt measurements.
namespace korvel::project {

/// What names a cache file while it is written: this prefix and six random characters.
inline constexpr std::string_view cache_temporary_prefix = ".tmp";

/// A file of the cache.
struct CacheFile {
    std::filesystem::file_time_type modified;
    std::uint64_t size = 0; ///< Bytes.
    std::filesystem::path path;
};

/// The regular files directly inside "bem" and then "measurements" under `root`; what cannot be read is left out.
std::vector<CacheFile> list_cache_files(const std::filesystem::path& root);

/// The bytes of all the files that `list_cache_files` finds.
std::uint64_t cache_size_bytes(const std::filesystem::path& root);

/// The sizes that the `cache_limit_gb` setting may give the cache, in units of 10^9 bytes: the settings window's field
/// takes them, and a stored value beyond them counts as the nearest end.
inline constexpr ValueRange cache_limit_range_gb{0.5, 10.0};

/// The size that the cache may have under the `cache_limit_gb` setting, within `cache_limit_range_gb`; a value that is
/// no number, or an infinite one, gives the setting's default.
std::uint64_t cache_limit_bytes(double cache_limit_gb);

/// Deletes the files that killed writes left behind, then the least recently modified files until the cache fits; a
/// limit of 0 clears it. Failures are silent.
void trim_cache_dir(const std::filesystem::path& root, std::uint64_t limit_bytes);

} // namespace korvel::project
