#pragma once

#include "base/descriptor.h"
#include "base/result.h"

#include <filesystem>

// Failures are the system's own descriptions; the caller says which file and what for.

namespace korvel::inline base {

/// The bytes of a file.
Result<std::string> read_file(const std::filesystem::path& path);

/// The text of a file, which must be valid UTF-8.
Result<std::string> read_text_file(const std::filesystem::path& path);

/// Creates a folder and those above it that are missing.
Status create_folders(const std::filesystem::path& path);

/// How a file is written through a temporary one.
struct AtomicFileOptions {
    /// The temporary file is named by this prefix, six random characters and this suffix.
    std::string_view prefix = ".korvel_tmp_";
    std::string_view suffix = "";
    /// The permissions of a new file, less the user's umask. A file that replaces another keeps those of the one it
    /// replaces, as far as these allow.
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

    Descriptor file_;
    std::filesystem::path temporary_;
    std::filesystem::path target_;
    bool durable_ = true;
};

/// Replaces a file's contents, leaving either the old or the new ones.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                             const AtomicFileOptions& options = {});

/// The name as one path component: "/", "\" and control characters become "_", as do the dots of "." and "..".
std::string safe_file_name(std::string_view name);

} // namespace korvel::inline base
