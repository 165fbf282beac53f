#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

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

/// Points the process at a temporary home, away from the user's files, sound server and running window.
class Sandbox {
public:
    Sandbox() {
        setenv("HOME", home_.path().c_str(), 1);
        for (const char* variable :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            std::filesystem::create_directory(home_ / variable);
            setenv(variable, (home_ / variable).c_str(), 1);
        }
        for (const char* variable : {"KORVEL_LIVE", "PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"})
            unsetenv(variable);
        unsetenv("LANGUAGE");
        setenv("LC_ALL", "C.UTF-8", 1);
    }

private:
    TemporaryFolder home_;
};

/// The root of the source tree, for the GoogleTest cases that inspect it.
std::filesystem::path source_dir();

} // namespace korvel::testing_support

namespace korvel {
using testing_support::TemporaryFolder;
}
