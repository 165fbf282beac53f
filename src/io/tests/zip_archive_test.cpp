#include "io/zip_archive.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>
#include <zip.h>

namespace korvel::io {
namespace {

namespace fs = std::filesystem;

/// The entries of the archive, read back by name.
std::vector<ZipEntry> read_archive(const fs::path& path) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    EXPECT_NE(archive, nullptr) << code;
    std::vector<ZipEntry> entries;
    for (zip_int64_t index = 0; archive && index < zip_get_num_entries(archive, 0); ++index) {
        zip_stat_t status;
        zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &status);
        ZipEntry& entry = entries.emplace_back(status.name, std::string(status.size, '\0'));
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
        EXPECT_EQ(zip_fread(file, entry.bytes.data(), status.size), static_cast<zip_int64_t>(status.size));
        zip_fclose(file);
    }
    if (archive)
        zip_discard(archive);
    return entries;
}

TEST(ZipArchive, ReplacesAnArchiveWholeKeepingItsPermissions) {
    const TemporaryFolder folder;
    const fs::path path = folder / "package.zip";
    const std::vector<ZipEntry> entries = {{"left.wav", std::string(100'000, 'l')}, {"right.wav", "r"}};
    ASSERT_TRUE(write_zip_archive(path, std::vector<ZipEntry>{{"old.txt", "old"}}));
    fs::permissions(path, fs::perms(0664));
    ASSERT_TRUE(write_zip_archive(path, entries));
    const std::vector<ZipEntry> read = read_archive(path);
    ASSERT_EQ(read.size(), 2U);
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].name, entries[i].name);
        EXPECT_EQ(read[i].bytes, entries[i].bytes);
    }
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0664));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), {}), 1);
}

} // namespace
} // namespace korvel::io
