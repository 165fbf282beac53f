#include "io/zip_archive.h"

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

} // namespace

Status write_zip_archive(const std::filesystem::path& path, std::span<const ZipEntry> entries) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const ScopeExit release([&] { zip_error_fini(&error); });
        return failure_of(&error);
    }
    const bool added = std::ranges::all_of(entries, [&](const ZipEntry& entry) { return add_entry(archive, entry); });
    if (added && zip_close(archive) == 0)
        return {};
    const ScopeExit discard([&] { zip_discard(archive); });
    return failure_of(zip_get_error(archive));
}

} // namespace korvel::io
