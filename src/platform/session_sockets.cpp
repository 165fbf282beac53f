#include "platform/session_sockets.h"

#include "base/format.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace korvel::platform {
namespace {

constexpr mode_t private_folder = 0700;

std::string_view variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

/// Letters, digits, '.', '_' and '-' stand as they are; anything else becomes '_'.
std::string file_name_safe(std::string_view text) {
    std::string safe(text);
    std::ranges::replace_if(
        safe, [](char c) { return !(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'); },
        '_');
    return safe;
}

/// The folder, made if missing, once it is sure that only this user can enter it.
Result<std::filesystem::path> private_folder_at(const std::filesystem::path& folder) {
    if (mkdir(folder.c_str(), private_folder) != 0 && errno != EEXIST)
        return fail("{}: {}", folder, os_error_text(errno));
    struct stat found {};
    if (lstat(folder.c_str(), &found) != 0)
        return fail("{}: {}", folder, os_error_text(errno));
    if (!S_ISDIR(found.st_mode) || found.st_uid != geteuid())
        return fail("{} is not a folder of this user's", folder);
    // A folder that others could enter would let them reach the window: take their rights away.
    if ((found.st_mode & 077) != 0 && chmod(folder.c_str(), private_folder) != 0)
        return fail("{}: {}", folder, os_error_text(errno));
    return folder;
}

} // namespace

Result<std::filesystem::path> socket_folder() {
    if (const std::string_view runtime = variable("XDG_RUNTIME_DIR"); runtime.starts_with('/'))
        return private_folder_at(std::filesystem::path(runtime) / "korvel");
    const std::string_view temporary = variable("TMPDIR");
    const std::filesystem::path base = temporary.starts_with('/') ? temporary : "/tmp";
    return private_folder_at(base / sformat("korvel-{}", geteuid()));
}

std::string display_key(std::string_view wayland_display, std::string_view x_display) {
    if (!wayland_display.empty()) {
        // A name is a socket in the runtime folder, and a path names one elsewhere.
        const std::string_view name = wayland_display.substr(wayland_display.find_last_of('/') + 1);
        return file_name_safe(name.starts_with("wayland") ? name : sformat("wayland-{}", name));
    }
    const std::size_t colon = x_display.rfind(':');
    if (colon == std::string_view::npos)
        return "nodisplay";
    const std::string_view host = x_display.substr(0, colon);
    std::string_view number = x_display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    return file_name_safe(host.empty() ? sformat("x11-{}", number) : sformat("x11-{}-{}", host, number));
}

std::string display_key() {
    return display_key(variable("WAYLAND_DISPLAY"), variable("DISPLAY"));
}

Result<std::filesystem::path> display_socket(std::string_view name) {
    Result<std::filesystem::path> folder = socket_folder();
    if (!folder)
        return folder;
    return *folder / sformat("{}-{}.sock", name, display_key());
}

} // namespace korvel::platform
