#include "agent/files/export_params.h"
#include "agent/files/file_tools.h"
#include "agent/tools/change.h"
#include "app/calibration/libraries.h"
#include "base/files.h"
#include "dsp/signal/mic_calibration_text.h"
#include "project/project.h"
#include "project/settings/settings.h"
#include "view/toasts.h"

#include <cmath>

namespace korvel::agent {
namespace {

using project::MicCalibration;
using std::filesystem::path;

std::string serial_number_text(const MicCalibration& calibration) {
    return calibration.serial_number ? sformat(", serial number {}", *calibration.serial_number) : "";
}

std::string range_text(const MicCalibration& calibration) {
    const project::SharedCurve& points = calibration.frequency_error_pairs;
    return points.empty() ? "" : sformat(", from {:.0} Hz to {:.0} Hz", points.front().freq_hz, points.back().freq_hz);
}

std::string library_line(const project::Project& project, const project::Settings& settings,
                         const MicCalibration& calibration) {
    const std::vector<std::string> users =
        app::calibration_users(project, app::CalibrationKind::Microphone, calibration.name);
    return sformat("- {}{}: sensitivity factor {:.2} dB, {} points{}{}\n", calibration.name,
                   settings.default_mic_calibration == calibration.name ? " (the default for new drivers)" : "",
                   calibration.sens_factor_db, calibration.frequency_error_pairs.size(),
                   serial_number_text(calibration), users.empty() ? "" : sformat(", used by {}", join(users, ", ")));
}

Result<MicCalibration> read_new_calibration(const project::Settings& settings, const path& file,
                                            std::optional<std::string> name) {
    auto calibration = app::read_calibration_file(file, std::move(name));
    if (!calibration && calibration.error().kind == app::CalibrationReadError::Kind::Parse)
        return fail("{} is not a calibration file Korvel reads: {}", file, calibration.error().text);
    if (!calibration)
        return fail("{} could not be read: {}", file, calibration.error().text);
    if (app::has_calibration(settings, app::CalibrationKind::Microphone, calibration->name))
        return fail("Korvel already has a microphone calibration named {}: give another name (name).",
                    calibration->name);
    return std::move(*calibration);
}

} // namespace

ToolOutcome list_mic_calibrations(const FileToolCall& call) {
    const project::Settings& settings = call.slice.settings;
    if (settings.mic_calibrations.empty())
        return "Korvel has no microphone calibration. Import one with import_mic_calibration (the calibration file as "
               "supplied with the microphone, never inverted: frequency and error in dB per line, the sensitivity "
               "factor in its header).";
    std::string answer = "Microphone calibrations in Korvel:\n";
    for (const MicCalibration& calibration : settings.mic_calibrations)
        answer += library_line(call.slice.project, settings, calibration);
    return answer;
}

ToolOutcome import_mic_calibration(const FileToolCall& call) {
    ParamReader read(call.params, wording::files);
    const std::optional<path> file = read.path("path", PathKind::File);
    if (!file)
        read.refuse(fail("Give the calibration file's path (path)."));
    else if (const Result<bool> found = regular_file_exists(*file); !found)
        read.refuse(fail("{}: {}", *file, found.error()));
    else if (!*found)
        read.refuse(fail("There is no file at {}.", *file));
    const std::optional<double> sensitivity_db = read.number("sensitivity_db");
    if (sensitivity_db && !(std::abs(*sensitivity_db) <= dsp::max_sens_factor_db))
        read.refuse(fail("sensitivity_db {}: -{} to {} dB.", *sensitivity_db, dsp::max_sens_factor_db,
                         dsp::max_sens_factor_db));
    std::optional<std::string> name = read.name("name");
    if (name == "")
        name.reset();
    if (read.failed())
        return read.refusal();
    Result<MicCalibration> calibration = read_new_calibration(call.slice.settings, *file, name);
    if (!calibration)
        return fail(calibration.error());

    const std::string source = sensitivity_db ? sformat(" (given; the file says {:.2} dB)", calibration->sens_factor_db)
                                              : " (from the file's header)";
    calibration->sens_factor_db = sensitivity_db.value_or(calibration->sens_factor_db);
    call.slice.toasts.info(phrase("{}: microphone calibration {} imported",
                                  "{}\u00a0: calibration de micro {} importée", call.client, calibration->name));
    call.slice.commits.report(app::add_mic_calibration(call.slice.settings, *calibration));
    const std::optional<std::string> unsaved = settings_kept_for_this_run_only(call.slice.save_state);
    return sformat(
        "Imported the microphone calibration {} from {}: {} points{}, sensitivity factor {:.2} dB{}{}. It is "
        "in Korvel's microphone calibrations (Settings), ready to be chosen for a measurement.{}",
        calibration->name, *file, calibration->frequency_error_pairs.size(), range_text(*calibration),
        calibration->sens_factor_db, source, serial_number_text(*calibration), unsaved ? " " + *unsaved : "");
}

} // namespace korvel::agent
