#include "platform/desktop_integration.h"

#include "base/embedded.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/log.h"
#include "base/process.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace korvel::embedded {
std::span<const EmbeddedFile> desktop_files();
}

namespace korvel::platform {
namespace {

constexpr std::string_view entry_name = "applications/Korvel.desktop";
constexpr std::string_view app_id = "org.korvel.Korvel";
constexpr auto tool_timeout = std::chrono::seconds(60);

/// A value of a desktop entry's key: its backslashes doubled, as the format reads them.
std::string entry_string(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

/// The program as the one quoted argument of an Exec line, before the string escaping of the whole value.
std::string exec_argument(std::string_view program) {
    std::string quoted = "\"";
    for (const char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

bool has_control_characters(std::string_view text) {
    return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

Status write_data_file(const std::filesystem::path& path, std::string_view bytes) {
    if (const Status folder = create_folders(path.parent_path()); !folder)
        return fail("{}: {}", path.parent_path().string(), folder.error());
    if (const Status written = write_file_atomically(path, bytes, {.mode = 0644, .durable = false}); !written)
        return fail("{}: {}", path.string(), written.error());
    return {};
}

/// Brings one of the desktop's caches up to date; a desktop without the tool reads the files as they are.
void run_cache_tool(std::string_view tool, const std::filesystem::path& folder) {
    const Result<ProcessOutput> ran = run_process({{std::string(tool), folder.string()}}, tool_timeout);
    if (!ran)
        log::warn("[desktop] {} could not run: {}", tool, ran.error());
    else if (ran->status != 0)
        log::warn("[desktop] {} {} ended with status {}: {}", tool, folder.string(), ran->status, ran->err);
}

} // namespace

std::optional<std::filesystem::path> is_running_from_appimage() {
    const char* image = std::getenv("APPIMAGE");
    const char* folder = std::getenv("APPDIR");
    if (!image || !folder || *image == '\0' || *folder == '\0')
        return std::nullopt;
    const Result<std::filesystem::path> program = current_executable();
    std::error_code error;
    const std::filesystem::path inside = std::filesystem::weakly_canonical(folder, error);
    if (!program || error)
        return std::nullopt;
    const auto [end, _] = std::ranges::mismatch(inside, *program);
    if (end != inside.end() || !std::filesystem::is_regular_file(image, error))
        return std::nullopt;
    return std::filesystem::path(image);
}

std::string desktop_entry_text(const std::filesystem::path& program) {
    return sformat("[Desktop Entry]\n"
                   "Type=Application\n"
                   "Name=Korvel\n"
                   "GenericName=Loudspeaker Designer\n"
                   "GenericName[fr]=Conception d'enceintes\n"
                   "Comment=Measure loudspeakers and rooms, and design their filters\n"
                   "Comment[fr]=Mesurer enceintes et salles, et concevoir leurs filtres\n"
                   "TryExec={}\n"
                   "Exec={} %f\n"
                   "Icon={}\n"
                   "Terminal=false\n"
                   "Categories=AudioVideo;Audio;\n"
                   "Keywords=loudspeaker;crossover;FIR;IIR;measurement;\n"
                   "MimeType={};\n"
                   "StartupWMClass={}\n",
                   entry_string(program.string()), entry_string(exec_argument(program.string())), app_id,
                   project_mime_type, app_id);
}

bool write_desktop_entry(const std::filesystem::path& program) {
    const std::optional<std::filesystem::path> data = user_data_dir();
    if (!data)
        return false;
    std::ifstream entry(*data / entry_name);
    const std::string wanted = "TryExec=" + entry_string(program.string());
    for (std::string line; std::getline(entry, line);)
        if (line == wanted)
            return true;
    return false;
}

Status install_desktop_integration(const std::filesystem::path& appimage) {
    const char* home = std::getenv("HOME");
    const char* data_home = std::getenv("XDG_DATA_HOME");
    const std::optional<std::filesystem::path> data = user_data_dir();
    if (!data || ((!home || *home == '\0') && (!data_home || *data_home != '/')))
        return fail("HOME is not set");
    if (!is_running_from_appimage())
        return fail("not running from an AppImage");
    if (has_control_characters(appimage.string()))
        return fail("the AppImage's path holds a control character, which a desktop entry cannot name");
    const std::string_view mime = find_embedded(embedded::desktop_files(), "org.korvel.Korvel.xml").value();
    const std::string_view icon = find_embedded(embedded::desktop_files(), "org.korvel.Korvel.svg").value();
    const std::filesystem::path icons = *data / "icons/hicolor/scalable";
    const std::string entry = desktop_entry_text(appimage);
    for (const auto& [path, bytes] : {
             std::pair{*data / entry_name, std::string_view(entry)},
             std::pair{*data / "mime/packages/org.korvel.Korvel.xml", mime},
             std::pair{icons / "apps/org.korvel.Korvel.svg", icon},
             std::pair{icons / "mimetypes/application-x-korvel-project.svg", icon},
         })
        if (const Status written = write_data_file(path, bytes); !written)
            return written;
    run_cache_tool("update-mime-database", *data / "mime");
    run_cache_tool("update-desktop-database", *data / "applications");
    log::info("[desktop] Korvel is in the applications menu, started as {}", appimage.string());
    return {};
}

} // namespace korvel::platform
