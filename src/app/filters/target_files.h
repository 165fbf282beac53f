#pragma once

#include "app/filters/target_rules.h"
#include "base/language.h"
#include "base/result.h"
#include "platform/file_dialogs.h"

#include <filesystem>
#include <functional>

/// Target curves as text files.
namespace korvel::app {

/// Replaces the target's points by those of a file, and its filters too if the file has any.
PhraseStatus import_target_curve(dsp::TargetCurveConfig& config, const std::filesystem::path& path);

/// Writes the target's points and filters.
PhraseStatus export_target_curve(const dsp::TargetCurveConfig& config, TargetRole role,
                                 const std::filesystem::path& path);

using ChosenFile = std::function<void(std::filesystem::path)>;

/// Asks for a file to import; `chosen` is not called when the dialog is cancelled.
void pick_target_to_import(platform::FileDialogs& dialogs, ChosenFile chosen);

/// Asks where to export. A name without extension gets ".txt", and is asked about again if that file exists.
void pick_target_export_path(platform::FileDialogs& dialogs, ChosenFile chosen);

} // namespace korvel::app
