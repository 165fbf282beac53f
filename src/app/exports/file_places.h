#pragma once

#include "base/language.h"

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

/// How the messages of the exports and saves name their files.
namespace korvel::app {

/// Where an export wrote what: the whole path of one file, "/exports: low.f32, high.f32" for several in one folder,
/// and their whole paths when they lie in several folders.
std::string written_files_text(std::span<const std::filesystem::path> files);

/// Where a write failed and why, as in "/exports/low.f32: Read-only file system", in both languages.
Phrase failed_write_text(const std::filesystem::path& file, const Phrase& error);

} // namespace korvel::app
