#pragma once

#include "app/filters/target_rules.h"
#include "base/result.h"
#include "platform/file_dialogs.h"

#include <filesystem>
#include <optional>

/// Target curves as text files.
namespace korvel::app {

/// Replaces the target's points by those of a file, and its filters too if the file has any.
Status import_target_curve(dsp::TargetCurveConfig& config, const std::filesystem::path& path);

/// Writes the target's points and filters.
Status export_target_curve(const dsp::TargetCurveConfig& config, TargetRole role, const std::filesystem::path& path);

/// Asks for a file to import.
std::optional<std::filesystem::path> pick_target_to_import(platform::FileDialogs& dialogs);

/// Asks where to export. A name without extension gets ".txt", and is asked about again if that file exists.
std::optional<std::filesystem::path> pick_target_export_path(platform::FileDialogs& dialogs);

} // namespace korvel::app
