#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel::testing_support {

/// A fresh folder that is removed with everything in it at the end of its scope.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = std::filesystem::temp_directory_path() / "korvel-test-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder");
        path_ = pattern;
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

/// Sets and clears environment variables for its scope, and then gives each back the value that it had.
class EnvironmentScope {
public:
    EnvironmentScope() = default;
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;
    ~EnvironmentScope() {
        for (auto each = saved_.rbegin(); each != saved_.rend(); ++each)
            if (each->second)
                setenv(each->first.c_str(), each->second->c_str(), 1);
            else
                unsetenv(each->first.c_str());
    }

    void set(const char* name, const std::string& value) {
        save(name);
        setenv(name, value.c_str(), 1);
    }
    void unset(const char* name) {
        save(name);
        unsetenv(name);
    }

private:
    void save(const char* name) {
        const char* const value = std::getenv(name);
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

/// Points the process at a temporary home, away from the user's files, sound server and running window, and at a
/// temporary folder of its own, away from what other programs of the user keep in the shared one. At the end of its
/// scope the environment is as it found it, so that a sandbox of one test leaves nothing behind for the next.
class Sandbox {
public:
    Sandbox() {
        environment_.set("HOME", home_.path());
        for (const char* variable :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
            std::filesystem::create_directory(home_ / variable);
            environment_.set(variable, home_ / variable);
        }
        for (const char* variable : {"KORVEL_LIVE", "KORVEL_BUG_REPORT_SERVICE", "KORVEL_UPDATE_SERVICE",
                                     "PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"})
            environment_.unset(variable);
        environment_.unset("LANGUAGE");
        environment_.set("LC_ALL", "C.UTF-8");
    }

private:
    TemporaryFolder home_;
    EnvironmentScope environment_;
};

/// The root of the source tree, for the GoogleTest cases that inspect it.
std::filesystem::path source_dir();

} // namespace korvel::testing_support

namespace korvel {
using testing_support::TemporaryFolder;
}
