#pragma once

#include "base/result.h"

#include <filesystem>
#include <optional>

// A program that runs as an AppImage puts itself into the user's applications menu, and registers the project file
// type, on the user's word; a program installed by `cmake --install` or a package has both already.

namespace korvel::platform {

/// The MIME type of project files.
inline constexpr std::string_view project_mime_type = "application/x-korvel-project";

/// The AppImage that this program runs from: `APPIMAGE`, when `APPDIR` is set too, the running program lies inside
/// `APPDIR` and `APPIMAGE` names a regular file.
std::optional<std::filesystem::path> is_running_from_appimage();

/// Whether the user's desktop entry of Korvel already starts this program file. It only reads.
bool write_desktop_entry(const std::filesystem::path& program);

/// The desktop entry that starts this program.
std::string desktop_entry_text(const std::filesystem::path& program);

/// Writes the desktop entry, the project file type and the icons into the user's data folder, then brings the
/// desktop's caches up to date.
Status install_desktop_integration(const std::filesystem::path& appimage);

} // namespace korvel::platform
