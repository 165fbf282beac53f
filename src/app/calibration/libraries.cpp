#include "app/calibration/libraries.h"

#include "app/names.h"

#include "app/measurements/measurement_list.h"
#include "base/files.h"
#include "base/language.h"
#include "base/log.h"
#include "base/unicode.h"
#include "dsp/signal/mic_calibration_text.h"
#include "platform/file_dialogs.h"
#include "project/limits.h"
#include "project/settings/settings.h"
#include "view/toasts.h"

#include <algorithm>

namespace korvel::app {
namespace {

constexpr double removal_notice_seconds = 5.0;

std::string name_of_file(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    return name.empty() || name == ".." || !is_valid_utf8(name) ? tr("Unknown", "Inconnu") : name_from_file(name);
}

bool uses(const project::Driver& driver, CalibrationKind kind, std::string_view name) {
    const auto is_it = [&](const auto& copy) { return copy && copy->name == name; };
    return kind == CalibrationKind::Microphone ? is_it(driver.mic_calibration_full)
                                               : is_it(driver.soundcard_calibration_full);
}

std::string removal_notice(CalibrationKind kind, std::string_view name, const std::vector<std::string>& users) {
    const char* what = kind == CalibrationKind::Microphone ? tr("Calibration", "La calibration")
                                                           : tr("Soundcard calibration", "La calibration de carte son");
    if (users.size() == 1)
        return trf("{} '{}' was used by '{}' and has been removed",
                   "{} «\u00a0{}\u00a0» était utilisée par «\u00a0{}\u00a0» et a été supprimée", what, name, users[0]);
    return trf("{} '{}' was used by {} drivers and has been removed: {}",
               "{} «\u00a0{}\u00a0» était utilisée par {} haut-parleurs et a été supprimée\u00a0: {}", what, name,
               users.size(), join(users, ", "));
}

template <class Calibration>
void remove_from(std::vector<Calibration>& library, std::optional<std::string>& default_name, std::string_view name) {
    std::erase_if(library, [&](const Calibration& calibration) { return calibration.name == name; });
    if (default_name == name)
        default_name.reset();
}

} // namespace

std::expected<project::MicCalibration, CalibrationReadError> read_calibration_file(const std::filesystem::path& path,
                                                                                   std::optional<std::string> name) {
    const Result<std::string> text = read_text_file(path, project::max_curve_file_bytes);
    if (!text) {
        log::error("[MicCalibrationSettings] ❌ Failed to read calibration file: {}", text.error());
        return std::unexpected(CalibrationReadError{CalibrationReadError::Kind::Read, text.error()});
    }
    Result<dsp::ParsedMicCalibration> parsed = dsp::parse_mic_calibration_text(*text);
    if (!parsed) {
        log::error("[MicCalibrationSettings] ❌ Failed to parse calibration file: {}", parsed.error());
        return std::unexpected(CalibrationReadError{CalibrationReadError::Kind::Parse, parsed.error()});
    }
    project::MicCalibration calibration{.name = name.value_or(name_of_file(path)),
                                        .sens_factor_db = parsed->sens_factor_db,
                                        .frequency_error_pairs = std::move(parsed->frequency_error_pairs),
                                        .serial_number = parsed->serial_number};
    log::info("[MicCalibrationSettings] ✅ Loaded calibration: {} - sens_factor={:.3} dB, {} frequency points, SERNO={}",
              calibration.name, calibration.sens_factor_db, calibration.frequency_error_pairs.size(),
              calibration.serial_number.value_or("N/A"));
    return calibration;
}

bool has_calibration(const project::CalibrationLibraries& libraries, CalibrationKind kind, std::string_view name) {
    const auto is_it = [&](const auto& calibration) { return calibration.name == name; };
    return kind == CalibrationKind::Microphone ? std::ranges::any_of(libraries.mic_calibrations, is_it)
                                               : std::ranges::any_of(libraries.soundcard_calibrations, is_it);
}

project::Change add_mic_calibration(project::CalibrationLibraries& libraries, project::MicCalibration calibration) {
    libraries.mic_calibrations.push_back(std::move(calibration));
    return project::Change::Filters;
}

void import_mic_calibration_file(platform::FileDialogs& dialogs, const LibraryImport& into) {
    dialogs.pick_file({.filters = {{tr("Text files", "Fichiers texte"), {"txt"}}}},
                      [into](platform::FileDialogs::OnePath path) {
                          if (path)
                              import_mic_calibration(into, *path);
                      });
}

void import_mic_calibration(const LibraryImport& into, const std::filesystem::path& path) {
    auto calibration = read_calibration_file(path);
    if (!calibration) {
        const auto& [kind, text] = calibration.error();
        into.toasts.about_korvel().error(
            kind == CalibrationReadError::Kind::Read
                ? phrase("Failed to read file: {}", "Impossible de lire le fichier\u00a0: {}", text)
                : phrase("Failed to parse calibration: {}", "Impossible d'analyser la calibration\u00a0: {}", text));
    } else if (has_calibration(into.libraries, CalibrationKind::Microphone, calibration->name)) {
        log::warn("[MicCalibrationSettings] Calibration '{}' already imported", calibration->name);
        into.toasts.about_korvel().warning(phrase("Calibration '{}' already imported",
                                                  "Calibration «\u00a0{}\u00a0» déjà importée", calibration->name));
    } else {
        into.changed |= add_mic_calibration(into.libraries, std::move(*calibration));
        into.toasts.about_korvel().success(Phrase("Calibration imported successfully", "Calibration importée"));
    }
}

std::vector<std::string> calibration_users(const project::Project& project, CalibrationKind kind,
                                           std::string_view name) {
    std::vector<std::string> users;
    for (std::size_t index = 0; index < project.drivers().size(); ++index)
        if (uses(project.speakers[index], kind, name))
            users.push_back(project::driver_display_name(project, index));
    return users;
}

project::Change delete_calibration(const MeasurementChange& change, view::Toasts& toasts, CalibrationKind kind,
                                   std::string name) {
    const bool microphone = kind == CalibrationKind::Microphone;
    if (microphone)
        remove_from(change.settings.mic_calibrations, change.settings.default_mic_calibration, name);
    else
        remove_from(change.settings.soundcard_calibrations, change.settings.default_soundcard_calibration, name);

    const std::vector<std::string> users = calibration_users(change.project, kind, name);
    if (users.empty())
        return project::Change::Filters;
    toasts.warning(in_both_languages([&] { return removal_notice(kind, name, users); }), removal_notice_seconds);
    for (const std::string& user : users)
        log::info("[{}] Calibration '{}' was deleted, clearing selection for driver {}",
                  microphone ? "MicCalibrationSettings" : "SoundcardCalibrationSettings", name, user);
    for (project::Driver& driver : change.project.drivers()) {
        if (!uses(driver, kind, name))
            continue;
        if (microphone)
            driver.mic_calibration_full.reset();
        else
            driver.soundcard_calibration_full.reset();
    }
    return project::Change::Filters | mark_measurements_changed(change);
}

} // namespace korvel::app
