#include "base/files.h"

#include "base/unicode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <random>
#include <tuple>

namespace korvel::inline base {
namespace {

std::string random_characters() {
    constexpr std::string_view choices = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string text(6, '\0');
    std::ranges::generate(text, [&] { return choices[random() % choices.size()]; });
    return text;
}

/// The permissions that a file written over `target` should have, when they are not those of a new file.
std::optional<mode_t> replaced_permissions(const std::filesystem::path& target, unsigned allowed) {
    struct stat status {};
    if (stat(target.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return status.st_mode & allowed & 07777;
}

} // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
    const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (!file || fstat(file.get(), &status) != 0)
        return fail(os_error_text(errno));
    // A device such as /dev/zero never ends.
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        return fail(os_error_text(EINVAL));

    constexpr std::size_t piece = 4096;
    std::string bytes;
    try {
        bytes.reserve(static_cast<std::size_t>(status.st_size) + piece);
        while (true) {
            const Result<std::size_t> count = file.read_some(bytes, std::max(bytes.capacity() - bytes.size(), piece));
            if (!count)
                return fail(count.error());
            if (*count == 0)
                return bytes;
        }
    } catch (const std::bad_alloc&) {
        return fail(os_error_text(ENOMEM));
    }
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
    Result<std::string> text = read_file(path);
    if (text && !is_valid_utf8(*text))
        return fail("stream did not contain valid UTF-8");
    return text;
}

Status create_folders(const std::filesystem::path& path) {
    std::error_code error;
    if (!path.empty())
        std::filesystem::create_directories(path, error);
    if (error)
        return fail(os_error_text(error.value()));
    return {};
}

Result<AtomicFile> AtomicFile::create(const std::filesystem::path& target, const AtomicFileOptions& options) {
    AtomicFile file;
    file.target_ = target;
    file.durable_ = options.durable;
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        file.temporary_ = target.parent_path() / sformat("{}{}{}", options.prefix, random_characters(), options.suffix);
        file.file_ = Descriptor(open(file.temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.mode));
        if (file.file_)
            break;
        error = errno;
    }
    if (!file.file_)
        return fail(os_error_text(error));
    // The umask gave the new file its permissions; one that replaces another takes over what its owner had chosen.
    // A file system that cannot change them (vfat, some network shares) leaves those of a new file.
    if (const std::optional<mode_t> kept = replaced_permissions(target, options.mode))
        std::ignore = fchmod(file.file_.get(), *kept);
    return file;
}

AtomicFile::~AtomicFile() {
    if (file_)
        unlink(temporary_.c_str());
}

Status AtomicFile::sync() {
    // Some file systems cannot synchronise, and say so with EINVAL.
    if (fdatasync(file_.get()) != 0 && errno != EINVAL)
        return fail(os_error_text(errno));
    return {};
}

Status AtomicFile::commit() {
    if (Status synced = durable_ ? sync() : Status(); !synced)
        return synced;
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0)
        return fail(os_error_text(errno));
    file_ = Descriptor();
    return {};
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                             const AtomicFileOptions& options) {
    Result<AtomicFile> file = AtomicFile::create(path, options);
    if (!file)
        return fail(file.error());
    const Status written = file->write(bytes);
    return written ? file->commit() : written;
}

std::string safe_file_name(std::string_view name) {
    if (name == "." || name == "..")
        return std::string(name.size(), '_');
    std::string safe = replace_controls(name, '_');
    std::ranges::replace_if(
        safe, [](char character) { return character == '/' || character == '\\'; }, '_');
    return safe;
}

} // namespace korvel::inline base
