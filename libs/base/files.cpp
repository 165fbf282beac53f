#include "base/files.h"

#include "base/language.h"
#include "base/unicode.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <tuple>

namespace korvel::inline base {
namespace {

constexpr std::size_t n_random_characters = 6;

/// Whether `file` is still the file that `path` names.
bool names_file(const std::filesystem::path& path, int file) {
    struct stat named {
    }, opened{};
    return stat(path.c_str(), &named) == 0 && fstat(file, &opened) == 0 && named.st_dev == opened.st_dev &&
           named.st_ino == opened.st_ino;
}

std::string random_characters() {
    constexpr std::string_view choices = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string text(n_random_characters, '\0');
    std::ranges::generate(text, [&] { return choices[random() % choices.size()]; });
    return text;
}

/// What a file written over another takes over from it, as far as its owner may set them.
struct Replaced {
    mode_t permissions;
    gid_t group;
};

/// What a file written over `target` takes from it, when it is not a new file.
std::optional<Replaced> replaced_file(const std::filesystem::path& target, unsigned allowed) {
    struct stat status {};
    if (stat(target.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return Replaced{.permissions = status.st_mode & allowed & 07777, .group = status.st_gid};
}

/// The process's umask, read without changing it where the system tells it.
mode_t current_umask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Umask:"))
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    }
    const mode_t mask = umask(077);
    umask(mask);
    return mask;
}

bool is_random_part(std::string_view text) {
    return text.size() == n_random_characters && std::ranges::all_of(text, [](char character) {
               return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
                      (character >= '0' && character <= '9');
           });
}

Status check_regular(mode_t mode) {
    if (S_ISDIR(mode))
        return fail(tr("it is a folder, not a file", "c'est un dossier, pas un fichier"));
    if (S_ISFIFO(mode))
        return fail(tr("it is a named pipe, not a file", "c'est un tube nommé, pas un fichier"));
    if (S_ISSOCK(mode))
        return fail(tr("it is a socket, not a file", "c'est une socket, pas un fichier"));
    if (!S_ISREG(mode))
        return fail(tr("it is a device, not a file", "c'est un périphérique, pas un fichier"));
    return {};
}

} // namespace

Result<bool> regular_file_exists(const std::filesystem::path& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return false;
        return fail(os_error_text(errno));
    }
    if (const Status regular = check_regular(status.st_mode); !regular)
        return fail(regular.error());
    return true;
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (a == b)
        return true;
    std::error_code unknown;
    return std::filesystem::equivalent(a, b, unknown) && !unknown;
}

Result<Descriptor> open_file_to_read(const std::filesystem::path& path, std::uint64_t max_bytes) {
    // Without O_NONBLOCK, opening a pipe waits for a writer.
    Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (!file || fstat(file.get(), &status) != 0)
        return fail(os_error_text(errno));
    if (const Status regular = check_regular(status.st_mode); !regular)
        return fail(regular.error());
    if (static_cast<std::uint64_t>(status.st_size) > max_bytes) {
        return fail(trf("it holds {}, more than the {} that such a file can",
                        "il fait {}, plus que les {} que peut faire un tel fichier",
                        byte_count_text(static_cast<std::uint64_t>(status.st_size)), byte_count_text(max_bytes)));
    }
    // Reads of a regular file wait for the disk whatever the flag says; clearing it keeps that plain.
    if (fcntl(file.get(), F_SETFL, 0) != 0)
        return fail(os_error_text(errno));
    return file;
}

Result<std::string> read_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    const Result<Descriptor> file = open_file_to_read(path, max_bytes);
    if (!file)
        return fail(file.error());
    struct stat status {};
    if (fstat(file->get(), &status) != 0)
        return fail(os_error_text(errno));

    constexpr std::size_t piece = 4096;
    std::string bytes;
    try {
        bytes.reserve(static_cast<std::size_t>(status.st_size) + piece);
        while (true) {
            // A file that grows while it is read stops at its limit too.
            const std::size_t room = std::max(bytes.capacity() - bytes.size(), piece);
            const Result<std::size_t> count = file->read_some(bytes, room);
            if (!count)
                return fail(count.error());
            if (*count == 0)
                return bytes;
            if (bytes.size() > max_bytes) {
                return fail(trf("it holds more than the {} that such a file can",
                                "il fait plus que les {} que peut faire un tel fichier", byte_count_text(max_bytes)));
            }
        }
    } catch (const std::bad_alloc&) {
        return fail(os_error_text(ENOMEM));
    }
}

Result<std::string> read_text_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    Result<std::string> text = read_file(path, max_bytes);
    if (text && !is_valid_utf8(*text))
        return fail("stream did not contain valid UTF-8");
    return text;
}

std::string byte_count_text(std::uint64_t bytes) {
    const double megabytes = static_cast<double>(bytes) / 1e6;
    if (megabytes < 1000)
        return trf("{:.0} MB", "{:.0} Mo", std::max(megabytes, 1.0));
    return trf("{:.1} GB", "{:.1} Go", megabytes / 1000);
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
        file.file_ =
            Descriptor(open(file.temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR));
        if (!file.file_) {
            error = errno;
            continue;
        }
        // The lock says that a live process writes this file; it goes with the descriptor, at the rename or at the
        // writer's end, however it ends. Between the creation and the lock another process may have taken the file
        // for one left by a kill: it is then given up for another name. A file system without locks writes unlocked.
        if (flock(file.file_.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            file.file_ = Descriptor();
            continue;
        }
        if (names_file(file.temporary_, file.file_.get()))
            break;
        file.file_ = Descriptor();
    }
    if (!file.file_)
        return fail(os_error_text(error));
    // The temporary file stays its owner's alone while it is written; it takes its final permissions just before
    // the rename. A new file follows the umask; one that replaces another takes over what its owner had chosen,
    // and its group where the user belongs to it (POSIX lets an owner give a file only such a group).
    if (const std::optional<Replaced> kept = replaced_file(target, options.mode)) {
        file.permissions_ = kept->permissions;
        file.group_ = kept->group;
    } else {
        file.permissions_ = options.mode & 07777 & ~current_umask();
    }
    return file;
}

void AtomicFile::give_final_permissions() {
    // The group goes first, since changing it may clear permission bits. Where the file cannot have the kept group,
    // that group's rights are not handed to its own one: its group gets no more than others had. A file system that
    // cannot change them (vfat, some network shares) leaves those it gives.
    mode_t permissions = permissions_;
    if (group_ && fchown(file_.get(), static_cast<uid_t>(-1), *group_) != 0) {
        struct stat status {};
        if (fstat(file_.get(), &status) != 0 || status.st_gid != *group_)
            permissions &= ~(S_IRWXG & ~((permissions & S_IRWXO) << 3));
    }
    std::ignore = fchmod(file_.get(), permissions);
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
    give_final_permissions();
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

namespace {

/// Removes `path` when it is a regular file that no live process holds for writing.
void remove_if_abandoned(const std::filesystem::path& path) {
    const Descriptor file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return;
    // Holding the lock, no writer can take the file back: its own writer has ended, renamed it or been killed. The
    // name is checked again in case that writer renamed it before it let go.
    if (flock(file.get(), LOCK_EX | LOCK_NB) == 0 && names_file(path, file.get()))
        unlink(path.c_str());
}

void remove_stale_files_named(const std::filesystem::path& folder, FunctionRef<bool(std::string_view)> temporary) {
    std::error_code error;
    std::filesystem::directory_iterator entry(folder.empty() ? std::filesystem::path(".") : folder, error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        if (temporary(entry->path().filename().native()))
            remove_if_abandoned(entry->path());
    }
}

} // namespace

void remove_stale_temporary_files(const std::filesystem::path& folder, std::string_view prefix,
                                  std::string_view suffix) {
    remove_stale_files_named(folder, [prefix, suffix](std::string_view name) {
        return name.size() == prefix.size() + n_random_characters + suffix.size() && name.starts_with(prefix) &&
               name.ends_with(suffix) && is_random_part(name.substr(prefix.size(), n_random_characters));
    });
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
