#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Where the program keeps things, by the XDG base directory rules. None of these creates the folder, and each gives
// nothing when neither its variable nor a home is known.

namespace korvel::inline base {

/// The user's home.
std::optional<std::filesystem::path> home_dir();

/// The user's own configuration, data, state and cache folders.
std::optional<std::filesystem::path> user_config_dir();
std::optional<std::filesystem::path> user_data_dir();
std::optional<std::filesystem::path> user_state_dir();
std::optional<std::filesystem::path> user_cache_dir();

/// The folder that the desktop's "user-dirs.dirs" names for documents, if any.
std::optional<std::filesystem::path> user_documents_dir();

/// "Korvel" in the data folder: the state file, its backup and the start-up guard's count.
std::optional<std::filesystem::path> state_dir();

/// "korvel" in the state folder: the recovery file.
std::optional<std::filesystem::path> recovery_dir();

/// "korvel" in the cache folder.
std::optional<std::filesystem::path> cache_dir();

/// "korvel/logs" in the state folder, or else "logs"; worked out once.
const std::filesystem::path& log_dir();

/// Moves the log and the recovery file from where earlier versions kept them, once: what is already in the state
/// folder stays, and so does what cannot be moved. Gives what went wrong, for the log that is not open yet.
std::vector<std::string> move_earlier_state();

} // namespace korvel::inline base
