#pragma once

#include <filesystem>
#include <optional>

// Where the program keeps things, by the XDG base directory rules. None of these creates the folder, and each gives
// nothing when neither its variable nor a home is known.

namespace korvel::inline base {

/// The user's home.
std::optional<std::filesystem::path> home_dir();

/// The user's own configuration, data and cache folders.
std::optional<std::filesystem::path> user_config_dir();
std::optional<std::filesystem::path> user_data_dir();
std::optional<std::filesystem::path> user_cache_dir();

/// The folder that the desktop's "user-dirs.dirs" names for documents, if any.
std::optional<std::filesystem::path> user_documents_dir();

/// "Korvel" in the data folder: the state file, its backup and the start-up guard's count.
std::optional<std::filesystem::path> state_dir();

/// "korvel" in the data folder: the recovery file.
std::optional<std::filesystem::path> recovery_dir();

/// "korvel" in the cache folder.
std::optional<std::filesystem::path> cache_dir();

/// "Korvel/logs" in the configuration folder, or else "logs"; worked out once.
const std::filesystem::path& log_dir();

} // namespace korvel::inline base
