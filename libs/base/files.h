#pragma once

#include "base/descriptor.h"
#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>

// Failures are the system's own descriptions; the caller says which file and what for.

namespace korvel::inline base {

/// The most bytes that `read_file` takes unless it is told otherwise.
inline constexpr std::uint64_t default_max_file_bytes = std::uint64_t{1} << 30;

/// Opens a file to read it, at once: refuses what is not a regular file (a folder, a pipe, a device), which could keep
/// the reader waiting or never end, and a file larger than `max_bytes`, each with a text of its own.
Result<Descriptor> open_file_to_read(const std::filesystem::path& path, std::uint64_t max_bytes);

/// Whether a regular file is at `path` (links followed), for a check before reading it. What `open_file_to_read`
/// refuses whatever its size (a folder, a pipe, a device, a path the system cannot look at) is an error with the same
/// text, so that only a path with nothing there reads as missing.
Result<bool> regular_file_exists(const std::filesystem::path& path);

/// Whether two paths name one file, however each is spelt (`..`, links); a path that names nothing is no other's.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

/// The bytes of a file of at most `max_bytes`.
Result<std::string> read_file(const std::filesystem::path& path, std::uint64_t max_bytes = default_max_file_bytes);

/// The text of a file of at most `max_bytes`, which must be valid UTF-8.
Result<std::string> read_text_file(const std::filesystem::path& path, std::uint64_t max_bytes = default_max_file_bytes);

/// A number of bytes for the user: "870 MB", "8.6 GB".
std::string byte_count_text(std::uint64_t bytes);

/// Creates a folder and those above it that are missing.
Status create_folders(const std::filesystem::path& path);

/// How a file is written through a temporary one.
struct AtomicFileOptions {
    /// The temporary file is named by this prefix, six random characters and this suffix.
    std::string_view prefix = ".korvel_tmp_";
    std::string_view suffix = "";
    /// The permissions of a new file, less the user's umask. A file that replaces another keeps those of the one it
    /// replaces, as far as these allow, and its group where the user may give it that group.
    unsigned mode = 0666;
    /// Whether the bytes reach the disk before the rename; a cache can do without.
    bool durable = true;
};

/// A file that appears whole or not at all: written beside its target and renamed over it by `commit`.
/// Dropping it before that removes the temporary file.
class AtomicFile {
public:
    static Result<AtomicFile> create(const std::filesystem::path& target, const AtomicFileOptions& options = {});

    AtomicFile(AtomicFile&&) = default;
    ~AtomicFile();

    /// Writes the bytes, unbuffered.
    Status write(std::string_view bytes) { return file_.write_all(bytes); }

    /// Forces what was written to the disk; `commit` does so by itself for a durable file.
    Status sync();

    /// Puts the file in its target's place.
    Status commit();

private:
    AtomicFile() = default;

    /// Gives the temporary file, written as its owner's alone, the permissions and group of the target.
    void give_final_permissions();

    Descriptor file_;
    std::filesystem::path temporary_;
    std::filesystem::path target_;
    bool durable_ = true;
    unsigned permissions_ = 0600;
    std::optional<unsigned> group_;
};

/// Removes from `folder` the temporary files of an `AtomicFile` named by `prefix`, six random characters and `suffix`
/// that no live process is writing (each holds a lock on its own while it writes): those that a kill, a crash or a
/// power cut left behind, whoever wrote them.
void remove_stale_temporary_files(const std::filesystem::path& folder,
                                  std::string_view prefix = AtomicFileOptions().prefix, std::string_view suffix = "");

/// Replaces a file's contents, leaving either the old or the new ones.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                             const AtomicFileOptions& options = {});

/// The name as one path component: "/", "\" and control characters become "_", as do the dots of "." and "..".
std::string safe_file_name(std::string_view name);

} // namespace korvel::inline base
