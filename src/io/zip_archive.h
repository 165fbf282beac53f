#pragma once

#include "base/result.h"

#include <filesystem>
#include <span>

namespace korvel::io {

/// A file inside an archive.
struct ZipEntry {
    std::string name;
    std::string bytes;
};

/// Writes the entries in order, deflated and dated 1980-01-01; a failure leaves an existing file as it was.
Status write_zip_archive(const std::filesystem::path& path, std::span<const ZipEntry> entries);

} // namespace korvel::io
