#include "project/file/project_paths.h"

#include "base/files.h"
#include "base/folders.h"
#include "base/format.h"
#include "base/log.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace korvel::project {

namespace fs = std::filesystem;

fs::path with_project_extension(fs::path path) {
    const std::string suffix = "." + std::string(project_extension);
    if (strcasecmp(path.extension().c_str(), suffix.c_str()) != 0)
        path += suffix;
    return path;
}

SaveTarget project_save_target(const fs::path& chosen) {
    SaveTarget target{with_project_extension(chosen)};
    std::error_code error;
    target.ask_again = target.path != chosen && fs::exists(target.path, error);
    if (target.ask_again)
        log::info("[pick_project_save_path] {} exists: asking again", target.path.string());
    return target;
}

namespace {

/// More windows than anyone runs at once; past them, the last one is shared.
constexpr int recovery_slots = 64;

/// The name of the recovery file of a slot, or of the file beside it that holds the slot (`extension` ".lock").
std::string slot_file_name(int slot, std::string_view extension = ".kvl") {
    return slot == 0 ? sformat("{}{}", recovery_stem, extension)
                     : sformat("{}-{}{}", recovery_stem, slot + 1, extension);
}

std::vector<fs::path> slot_places(int slot, bool make_folders);

/// Holds a slot for as long as this process runs; the system lets it go when the process ends, however it ends.
bool hold_slot(const fs::path& folder, int slot) {
    const int line = open((folder / slot_file_name(slot, ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (line < 0)
        return false;
    if (flock(line, LOCK_EX | LOCK_NB) != 0) {
        close(line);
        return false;
    }
    return true; // The line stays open: it is the hold.
}

/// The slot of this process in `folder`: the first that a window now gone left work in, else the first free one.
std::optional<int> claim_slot(const fs::path& folder) {
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    const int probe = open((folder / slot_file_name(0, ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (probe < 0)
        return std::nullopt;
    close(probe);
    for (int slot = 0; slot < recovery_slots; ++slot)
        if (std::ranges::any_of(slot_places(slot, false),
                                [&](const fs::path& place) { return fs::exists(place, ignored); }) &&
            hold_slot(folder, slot))
            return slot;
    for (int slot = 0; slot < recovery_slots; ++slot)
        if (hold_slot(folder, slot))
            return slot;
    return recovery_slots - 1;
}

/// This process's slot in the recovery folder, claimed at the first call for each folder.
int own_slot() {
    const std::optional<fs::path> folder = recovery_dir();
    if (!folder)
        return 0;
    static std::mutex guard;
    static std::vector<std::pair<fs::path, int>> claimed;
    const std::scoped_lock lock(guard);
    for (const auto& [held, slot] : claimed)
        if (held == *folder)
            return slot;
    const std::optional<int> slot = claim_slot(*folder);
    if (!slot)
        return 0; // No claim can be made where no file can be written: the first name serves.
    claimed.emplace_back(*folder, *slot);
    if (*slot > 0)
        log::info("[recovery] another window holds the first recovery file: this one keeps its work in {}",
                  *folder / slot_file_name(*slot));
    return *slot;
}

/// A folder of this user's own in the shared temporary folder: made with no access for others, and taken only when it
/// is a real folder that this user owns and others cannot enter.
std::optional<fs::path> private_temporary_folder(bool make) {
    std::error_code error;
    const fs::path folder = fs::temp_directory_path(error) / ("korvel-" + std::to_string(geteuid()));
    if (error)
        return std::nullopt;
    if (make)
        mkdir(folder.c_str(), 0700);
    struct stat found {};
    if (lstat(folder.c_str(), &found) != 0 || !S_ISDIR(found.st_mode) || found.st_uid != geteuid() ||
        (found.st_mode & 0077) != 0)
        return std::nullopt;
    return folder;
}

} // namespace

namespace {

std::vector<fs::path> slot_places(int slot, bool make_folders) {
    const std::string name = slot_file_name(slot);
    std::vector<fs::path> places;
    if (const std::optional<fs::path> folder = recovery_dir())
        places.push_back(*folder / name);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && fs::path(runtime).is_absolute())
        places.push_back(fs::path(runtime) / "korvel" / name);
    if (std::optional<fs::path> temporary = private_temporary_folder(make_folders))
        places.push_back(*temporary / name);
    return places;
}

} // namespace

std::optional<fs::path> recovered_session_path() {
    const std::optional<fs::path> folder = recovery_dir();
    return folder ? std::optional(*folder / slot_file_name(own_slot())) : std::nullopt;
}

std::vector<fs::path> recovery_places(bool make_folders) {
    return slot_places(own_slot(), make_folders);
}

std::optional<fs::path> find_recovered_session() {
    std::optional<fs::path> usual = recovered_session_path();
    std::error_code ignored;
    if (usual && fs::exists(*usual, ignored))
        return usual;
    for (const fs::path& place : recovery_places(false))
        if (fs::exists(place, ignored))
            return place;
    return std::nullopt;
}

fs::path recovery_owner_file(const fs::path& recovery) {
    return fs::path(recovery).replace_extension(".owner");
}

std::optional<fs::path> recovery_owner(const fs::path& recovery) {
    const Result<std::string> text = read_file(recovery_owner_file(recovery));
    if (!text || text->empty())
        return std::nullopt;
    return fs::path(*text);
}

void add_recent_project(std::vector<fs::path>& recent_projects, fs::path path) {
    remove_path_entries(recent_projects, path);
    recent_projects.insert(recent_projects.begin(), std::move(path));
    if (recent_projects.size() > max_recent_projects)
        recent_projects.resize(max_recent_projects);
}

void remove_path_entries(std::vector<fs::path>& paths, fs::path path) {
    std::erase_if(paths, [&](const fs::path& entry) { return entry.native() == path.native(); });
}

} // namespace korvel::project
