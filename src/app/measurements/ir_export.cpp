#include "app/measurements/ir_export.h"

#include "app/exports/file_places.h"
#include "app/measurements/ir_session.h"
#include "app/state/window_state.h"
#include "base/files.h"
#include "base/language.h"
#include "base/numeric.h"
#include "base/system_words.h"
#include "io/export_name.h"
#include "io/ir_text.h"
#include "io/wav.h"
#include "platform/file_dialogs.h"
#include "view/toasts.h"

namespace korvel::app {
namespace {

using project::Driver;
using project::MeasuredInput;

constexpr double success_seconds = 2.0;
constexpr double partial_seconds = 4.0;

/// The measurement to export; a toast tells of one that is missing, or has no samples.
const MeasuredInput* exportable(view::Toasts& toasts, const Driver& driver, AnglePair angles, const Text& when_empty) {
    const MeasuredInput* measurement = driver.find_measurement(angles.horizontal, angles.vertical);
    if (measurement && !measurement->raw_spk_ir.empty())
        return measurement;
    toasts.error(measurement ? Phrase(when_empty) : Phrase("Measurement not found", "Mesure introuvable"));
    return nullptr;
}

void export_one(const MeasurementExport& exporting, std::size_t driver_index, AnglePair angles,
                const IrExportOptions& options) {
    const Driver& driver = exporting.project.speakers[driver_index];
    const MeasuredInput* measurement =
        exportable(exporting.toasts, driver, angles, Text{"No IR to export", "Aucune RI à exporter"});
    if (!measurement)
        return;
    const bool wav = options.format == IrFileFormat::Wav;
    platform::FileDialog dialog;
    dialog.filters.push_back({wav ? "WAV" : tr("Text Files", "Fichiers texte"), {wav ? "wav" : "txt"}});
    dialog.file_name = export_file_name(exporting.project, driver_index, *measurement, options);
    const project::Project& project = exporting.project;
    view::Toasts& toasts = exporting.toasts;
    exporting.dialogs.save_file(
        dialog, [&project, &toasts, driver_index, angles, options, wav](platform::FileDialogs::OnePath path) {
            if (!path || driver_index >= project.speakers.size())
                return;
            const Driver& chosen_driver = project.speakers[driver_index];
            const MeasuredInput* chosen = chosen_driver.find_measurement(angles.horizontal, angles.vertical);
            if (!chosen)
                return toasts.error(Phrase("Measurement not found", "Mesure introuvable"));
            if (const PhraseStatus written = write_ir_file(*path, chosen_driver, *chosen, options); !written)
                toasts.error(phrase("Export error: {}", "Erreur d'exportation\u00a0: {}", written.error()),
                             view::until_closed);
            else
                toasts.success(phrase("{} export successful: exported to {}", "Export {} réussi\u00a0: exporté dans {}",
                                      wav ? "WAV" : "TXT", written_files_text({&*path, 1})),
                               success_seconds);
        });
}

void write_all_measurements(const project::Project& project, view::Toasts& toasts, std::size_t driver_index,
                            const IrExportOptions& options, const std::filesystem::path& folder) {
    const Driver& driver = project.speakers[driver_index];
    std::size_t written = 0;
    std::size_t failed = 0;
    for (const MeasuredInput& measurement : driver.measurements) {
        if (measurement.raw_spk_ir.empty())
            continue;
        const std::string name = export_file_name(project, driver_index, measurement, options);
        ++(write_ir_file(folder / name, driver, measurement, options) ? written : failed);
    }
    // Every file goes into the chosen folder, under a name that says which measurement it holds.
    const std::string place = written_files_text({&folder, 1});
    if (failed == 0)
        toasts.success(phrase("Exported {} measurements to {}", "{} mesures exportées dans {}", written, place),
                       success_seconds);
    else
        toasts.warning(phrase("Exported {} measurements to {} ({} errors)", "{} mesures exportées dans {} ({} erreurs)",
                              written, place, failed),
                       partial_seconds);
}

void export_all_measurements(const MeasurementExport& exporting, std::size_t driver_index,
                             const IrExportOptions& options) {
    const Driver& driver = exporting.project.speakers[driver_index];
    if (!has_ir(driver))
        return exporting.toasts.error(Phrase("No measurements to export", "Aucune mesure à exporter"));
    platform::FileDialog dialog;
    dialog.title = tr("Select export directory", "Choisir le dossier d'exportation");
    const project::Project& project = exporting.project;
    view::Toasts& toasts = exporting.toasts;
    exporting.dialogs.pick_folder(dialog,
                                  [&project, &toasts, driver_index, options](platform::FileDialogs::OnePath folder) {
                                      if (folder && driver_index < project.speakers.size())
                                          write_all_measurements(project, toasts, driver_index, options, *folder);
                                  });
}

} // namespace

IrExportOptions IrExportOptions::applied_to(const MeasuredInput& measurement) const {
    return {format, spliced && !measurement.spliced_ir.empty(), with_distortion && !measurement.dist_spk_ir.empty()};
}

std::string export_file_name(const project::Project& project, std::size_t driver_index,
                             const MeasuredInput& measurement, const IrExportOptions& options) {
    const bool room = project.is_room_calibration();
    const IrExportOptions applied = options.applied_to(measurement);
    std::string name = io::driver_export_name(project.speakers.at(driver_index).file_name,
                                              sformat("{} {}", room ? "Measurement" : "Driver", driver_index + 1));
    if (applied.spliced)
        name += "_spliced";
    if (applied.with_distortion)
        name += "_dist";
    if (!room)
        sformat_to(name, "_v{}h{}", measurement.vertical_angle, measurement.horizontal_angle);
    return safe_file_name(name + (options.format == IrFileFormat::Wav ? ".wav" : ".txt"));
}

PhraseStatus write_ir_file(const std::filesystem::path& path, const Driver& driver, const MeasuredInput& measurement,
                           const IrExportOptions& options) {
    const IrExportOptions applied = options.applied_to(measurement);
    const Samples& response = applied.spliced ? measurement.spliced_ir : measurement.raw_spk_ir;
    dsp::Signal samples;
    std::optional<io::WavSweepMetadata> sweep;
    if (applied.with_distortion) {
        samples = measurement.dist_spk_ir.to_vector();
        sweep = io::sweep_metadata_of(measurement, true);
        sweep->trunc_offset = samples.size();
    }
    samples.insert(samples.end(), response.begin(), response.end());

    if (options.format == IrFileFormat::Wav)
        return io::write_wav_file(path, samples, {saturate_cast<std::uint32_t>(driver.init_fs)}, sweep);
    return in_systems_words(write_file_atomically(
        path, io::format_ir_text(samples, driver.init_fs, sweep.value_or(io::WavSweepMetadata{}))));
}

IrExportOffers export_offers(const Driver& driver, const std::optional<AnglePair>& angles) {
    IrExportOffers offers;
    for (const MeasuredInput& measurement : driver.measurements) {
        if (angles && engine::angles_of(measurement) != *angles)
            continue;
        offers.spliced |= !measurement.spliced_ir.empty();
        offers.distortion |= measurement.ir_captured_via_software && !measurement.dist_spk_ir.empty();
        if (angles)
            break;
    }
    return offers;
}

void open_measurement_export(const project::Project& project, IrSessions& sessions, view::Toasts& toasts,
                             std::size_t driver_index, std::optional<AnglePair> angles) {
    const Driver& driver = project.speakers.at(driver_index);
    if (!angles || exportable(toasts, driver, *angles, Text{"No data to export", "Aucune donnée à exporter"}))
        sessions[driver_index].export_request = {angles, export_offers(driver, angles).spliced};
}

void run_measurement_export(const MeasurementExport& exporting, std::size_t driver_index, IrFileFormat format) {
    const auto request = std::exchange(exporting.sessions[driver_index].export_request, std::nullopt);
    if (!request)
        return;
    const IrExportOptions options{format, request->spliced,
                                  exporting.windows.speaker_ir_windows.at(driver_index).export_include_distortion};
    // What an edit just asked to rebuild is what the files hold: the export waits for the curves to be final.
    exporting.when_computed([exporting, driver_index, angles = request->angles, options] {
        if (driver_index >= exporting.project.speakers.size())
            return;
        if (angles)
            export_one(exporting, driver_index, *angles, options);
        else
            export_all_measurements(exporting, driver_index, options);
    });
}

} // namespace korvel::app
