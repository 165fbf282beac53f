#include "base/folders.h"

#include "base/files.h"
#include "base/format.h"
#include "base/unicode.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

namespace korvel::inline base {
namespace {

using Folder = std::optional<std::filesystem::path>;

Folder absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? Folder(value) : std::nullopt;
}

Folder inside(const Folder& parent, const char* name) {
    return parent ? Folder(*parent / name) : std::nullopt;
}

Folder xdg_dir(const char* variable, const char* under_home) {
    const Folder chosen = absolute_variable(variable);
    return chosen ? chosen : inside(home_dir(), under_home);
}

} // namespace

Folder home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    passwd entry{};
    passwd* found = nullptr;
    std::array<char, 4096> texts{};
    getpwuid_r(getuid(), &entry, texts.data(), texts.size(), &found);
    return found && *found->pw_dir ? Folder(found->pw_dir) : std::nullopt;
}

Folder user_config_dir() {
    return xdg_dir("XDG_CONFIG_HOME", ".config");
}

Folder user_data_dir() {
    return xdg_dir("XDG_DATA_HOME", ".local/share");
}

Folder user_state_dir() {
    return xdg_dir("XDG_STATE_HOME", ".local/state");
}

Folder user_cache_dir() {
    return xdg_dir("XDG_CACHE_HOME", ".cache");
}

Folder user_documents_dir() {
    constexpr std::string_view assignment = "XDG_DOCUMENTS_DIR=\"";
    constexpr std::string_view in_home = "$HOME/";
    const Folder list = inside(user_config_dir(), "user-dirs.dirs");
    const std::string text = list ? read_file(*list).value_or("") : "";
    for (std::string_view line : split_lines(text)) {
        line = trim(line);
        if (!line.starts_with(assignment) || !line.ends_with('"'))
            continue;
        const std::string value(line.substr(assignment.size(), line.size() - assignment.size() - 1));
        // The home folder itself stands for "none".
        if (value.starts_with(in_home) && value != in_home)
            return inside(home_dir(), value.c_str() + in_home.size());
        if (value.starts_with('/'))
            return value;
    }
    return std::nullopt;
}

Folder state_dir() {
    return inside(user_data_dir(), "Korvel");
}

Folder recovery_dir() {
    return inside(user_state_dir(), "korvel");
}

Folder cache_dir() {
    return inside(user_cache_dir(), "korvel");
}

const std::filesystem::path& log_dir() {
    static const std::filesystem::path folder = inside(user_state_dir(), "korvel/logs").value_or("logs");
    return folder;
}

std::vector<std::string> move_earlier_state() {
    namespace fs = std::filesystem;
    std::vector<std::string> problems;
    const auto move = [&](const fs::path& earlier, const fs::path& now) {
        std::error_code error;
        if (fs::exists(now, error))
            return;
        fs::create_directories(now.parent_path(), error);
        fs::rename(earlier, now, error);
        if (error == std::errc::cross_device_link) {
            error.clear();
            fs::copy(earlier, now, error);
            if (!error)
                fs::remove(earlier, error);
        }
        if (error)
            problems.push_back(sformat("{} could not be moved to {}: {}", earlier, now, error.message()));
    };

    const Folder earlier_logs = inside(user_config_dir(), "Korvel/logs");
    const Folder logs = inside(user_state_dir(), "korvel/logs");
    std::error_code error;
    if (earlier_logs && logs && fs::is_directory(*earlier_logs, error)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(*earlier_logs, error))
            move(entry.path(), *logs / entry.path().filename());
        // Each folder goes only once it is empty.
        fs::remove(*earlier_logs, error);
        fs::remove(earlier_logs->parent_path(), error);
    }
    const Folder earlier_recovery = inside(user_data_dir(), "korvel/recovered_session.kvl");
    const Folder recovery = inside(recovery_dir(), "recovered_session.kvl");
    if (earlier_recovery && recovery && fs::exists(*earlier_recovery, error)) {
        move(*earlier_recovery, *recovery);
        fs::remove(earlier_recovery->parent_path(), error);
    }
    return problems;
}

} // namespace korvel::inline base
