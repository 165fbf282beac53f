#pragma once

#include "acoustics/solve/solve_records.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

// Solved enclosures kept on disk, one file per description, so that a geometry solved once is solved at once in later
// runs and other projects. A file is the key text's length, the key text and one zstd frame of the solved record.

namespace korvel::acoustics {

/// The byte limit of the program's cache folder, which the settings set.
inline std::atomic<std::uint64_t> bem_cache_limit_bytes = 2'000'000'000;

/// "bem" in the program's cache folder; nothing without a home.
std::optional<std::filesystem::path> kept_solves_dir();

/// The text that names a kept solve completely: the format, the solver's version, the frequencies and the description.
std::string kept_solve_key_text(const EnclosureSolveDescription& description);

/// The file of a key text: its FNV-1a hash in 16 hexadecimal digits, then ".bem".
std::filesystem::path kept_solve_path(const std::filesystem::path& folder, std::string_view key_text);

/// The payload of a kept file: the solved record in 64-bit little-endian words.
std::string encode_transfer_payload(const EnclosureTransfer& transfer);

/// The kept solve of a description. A file that does not match or is damaged is deleted and reads as absent.
std::optional<EnclosureTransfer> read_kept_solve(const std::filesystem::path& folder,
                                                 const EnclosureSolveDescription& description);

/// Keeps a solve, then trims the program's cache folder to its limit. Failures are silent.
void write_kept_solve(const std::filesystem::path& folder, const EnclosureSolveDescription& description,
                      const EnclosureTransfer& transfer);

} // namespace korvel::acoustics
