#include "io/zip_archive.h"

#include "base/files.h"
#include "base/scope_exit.h"

#include <zip.h>

#include <algorithm>

namespace korvel::io {
namespace {

constexpr zip_uint16_t first_dos_date = 1 << 5 | 1;
/// Samples hardly shrink at any level, so the quickest serves.
constexpr zip_uint32_t deflate_level = 1;

Failure failure_of(zip_error_t* error) {
    const bool from_system = zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0;
    return fail(from_system ? os_error_text(zip_error_code_system(error)) : zip_error_strerror(error));
}

bool add_entry(zip_t* archive, const ZipEntry& entry) {
    zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    const zip_int64_t added = source ? zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (added < 0) {
        zip_source_free(source);
        return false;
    }
    const auto index = static_cast<zip_uint64_t>(added);
    return zip_set_file_compression(archive, index, ZIP_CM_DEFLATE, deflate_level) == 0 &&
           zip_file_set_dostime(archive, index, 0, first_dos_date, 0) == 0;
}

/// The bytes of the archive that libzip built in `buffer`.
Result<std::string> archive_bytes(zip_source_t* buffer) {
    zip_stat_t status;
    zip_stat_init(&status);
    if (zip_source_stat(buffer, &status) != 0 || zip_source_open(buffer) != 0)
        return failure_of(zip_source_error(buffer));
    const ScopeExit close([&] { zip_source_close(buffer); });
    std::string bytes(static_cast<std::size_t>(status.size), '\0');
    if (zip_source_read(buffer, bytes.data(), bytes.size()) != static_cast<zip_int64_t>(bytes.size()))
        return failure_of(zip_source_error(buffer));
    return bytes;
}

} // namespace

Status write_zip_archive(const std::filesystem::path& path, std::span<const ZipEntry> entries) {
    // Built in memory and written as every other file is, so that the archive keeps the permissions of one that it
    // replaces and a kill leaves only a temporary file that the next save removes.
    zip_error_t error;
    zip_error_init(&error);
    const ScopeExit release_error([&] { zip_error_fini(&error); });
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer)
        return failure_of(&error);
    const ScopeExit release_buffer([&] { zip_source_free(buffer); });
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive)
        return failure_of(&error);
    zip_source_keep(buffer); // The archive frees its source as it closes, and its bytes are read after.
    const bool added = std::ranges::all_of(entries, [&](const ZipEntry& entry) { return add_entry(archive, entry); });
    if (!added || zip_close(archive) != 0) {
        const Failure failure = failure_of(zip_get_error(archive));
        zip_discard(archive);
        return failure;
    }
    const Result<std::string> bytes = archive_bytes(buffer);
    return bytes ? write_file_atomically(path, *bytes) : fail(bytes.error());
}

} // namespace korvel::io
