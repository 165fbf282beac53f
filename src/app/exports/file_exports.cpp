#include "app/exports/file_exports.h"

#include "app/commit.h"
#include "app/korvel_app.h"
#include "base/files.h"
#include "base/log.h"
#include "io/convolver.h"
#include "io/fir_export.h"
#include "io/iir_export.h"
#include "io/report/pdf_report.h"
#include "io/report/text_report.h"
#include "io/total_impulse.h"

namespace korvel::app {
namespace {

using OptionalPath = std::optional<std::filesystem::path>;

OptionalPath ask_where(KorvelApp& app, std::string_view file_type, std::string_view extension, std::string file_name) {
    return app.file_dialogs.save_file(
        {.filters = {{std::string(file_type), {std::string(extension)}}}, .file_name = std::move(file_name)});
}

void show_error(KorvelApp& app, std::string_view text) {
    report_failure(app.toasts, fail(text));
}

enum class Saved { Written, Cancelled, Failed };

Saved save_fir(KorvelApp& app, const io::FirExportItem& item, const io::FirExportFormat& format) {
    const OptionalPath path = ask_where(app, format.file_type, format.extension, item.file_name);
    if (!path) {
        log::warn("Export cancelled for {}", item.driver_index ? item.label : "global FIR");
        return Saved::Cancelled;
    }
    log::info("Exporting {} FIR to: {}", item.driver_index ? item.label : "global", *path);
    const Status written = io::write_fir_file(*path, item.coefficients, format, item.info);
    if (!written)
        show_error(app, trf("Error writing the FIR filter to {}: {}", "Erreur d'écriture du filtre FIR dans {} : {}",
                            *path, written.error()));
    return written ? Saved::Written : Saved::Failed;
}

/// Where to save the total impulse response; nowhere when there is none, or the user cancels.
OptionalPath ask_for_total_impulse(KorvelApp& app, std::string_view file_type, std::string_view extension,
                                   std::uint32_t sample_rate) {
    log::info("[KorvelApp::export_total_impulse_{}_with_fs] begin (target_fs={})", extension, sample_rate);
    commit_now(app);
    if (app.engine.totals().tot_spk.ir.empty()) {
        app.notices.message_text = tr(
            "No total impulse response available to export.\nPlease load/capture IRs and compute the total response first.",
            "Aucune réponse impulsionnelle totale à exporter.\nChargez/capturez des RI et calculez d'abord la réponse totale.");
        return std::nullopt;
    }
    const OptionalPath path = ask_where(app, file_type, extension, io::total_impulse_file_name(sample_rate, extension));
    if (!path)
        log::warn("[KorvelApp::export_total_impulse_{}_with_fs] Export cancelled - no file selected", extension);
    return path;
}

} // namespace

void export_filters(KorvelApp& app) {
    log::info("[KorvelApp::export_filters] begin");
    log::info("Starting filter export dialog");
    commit_now(app);
    const project::Project& project = app.project;
    if (project.fmt_type_idx >= io::fir_export_formats().size()) {
        // A project file can name a format that this version does not have; writing another one would go unnoticed.
        log::warn("Unknown format type index: {}", project.fmt_type_idx);
        show_error(app, trf("Unknown FIR file format {}: choose a format in the FIR export window.",
                            "Format de fichier FIR inconnu {} : choisissez un format dans la fenêtre d'export FIR.",
                            project.fmt_type_idx));
        return;
    }
    const io::FirExportFormat& format = io::fir_export_format(project.fmt_type_idx);
    const std::vector<io::FirExportItem> drivers = io::export_driver_fir_filters(project, format);
    const std::optional<io::FirExportItem> global = io::global_fir_export_item(project, app.engine.totals(), format);
    if (drivers.empty() && !global) {
        log::warn("[KorvelApp::export_filters] No FIR filters to export");
        app.toasts.warning(tr("No FIR filters to export", "Aucun filtre FIR à exporter"));
        return;
    }
    log::info("Exporting {} FIR filter(s)", drivers.size() + global.has_value());
    log::debug("[KorvelApp::export_filters] exporting with n_speakers={}, n_taps={}, fs={}, fmt={}, use_indiv_taps={}",
               project.n_speakers, project.n_taps, project.sample_rate(), project.fmt_type_idx, project.use_indiv_taps);

    bool failed = false;
    for (const io::FirExportItem& item : drivers) {
        const Saved saved = save_fir(app, item, format);
        if (saved == Saved::Cancelled)
            break;
        failed |= saved == Saved::Failed;
    }
    failed |= global && save_fir(app, *global, format) == Saved::Failed;
    if (!failed)
        log::info("[KorvelApp::export_filters] FIR filters exported successfully.");
}

void export_iir_filters(KorvelApp& app) {
    log::info("[KorvelApp::export_iir_filters] begin");
    commit_now(app);
    const io::IirFormatInfo& format = io::iir_format_info(app.exports.iir_export_format);
    const std::vector<io::IirExportItem> items = io::export_iir_filters(app.project, format.value);
    if (items.empty()) {
        log::warn("[KorvelApp::export_iir_filters] No IIR filters to export");
        app.toasts.warning(tr("No IIR filters to export", "Aucun filtre IIR à exporter"));
        return;
    }

    bool failed = false;
    for (const io::IirExportItem& item : items) {
        const OptionalPath path = ask_where(app, format.file_type, format.extension, item.file_name);
        if (!path) {
            log::warn("[KorvelApp::export_iir_filters] Export cancelled for {}", item.label);
            return;
        }
        log::info("Exporting {} IIR filters to: {}", item.label, *path);
        const Status written = io::export_iir_filter_list(app.project, item.filters, *path, item.label, format.value);
        if (!written)
            show_error(app, trf("Error writing the IIR filters to {}: {}",
                                "Erreur d'écriture des filtres IIR dans {} : {}", *path, written.error()));
        failed |= !written;
    }
    if (!failed)
        log::info("[KorvelApp::export_iir_filters] IIR filters exported successfully.");
}

void export_convolver_zip(KorvelApp& app, bool stereo) {
    commit_now(app);
    const std::optional<io::ConvolverPackage> package = io::collect_convolver_filters(app.project, stereo);
    if (!package) {
        app.toasts.warning(tr("No driver filter to export", "Aucun filtre de haut-parleur à exporter"));
        return;
    }
    const OptionalPath path = ask_where(app, "Zip", "zip", "Convolver.zip");
    if (!path)
        return;
    if (const Status written = io::write_convolver_zip(*package, *path); !written)
        app.toasts.error(trf("Convolver export failed: {}", "Échec de l'export Convolver : {}", written.error()));
    else if (package->is_lowered())
        app.toasts.success(trf("Convolver export done: every driver lowered by {:.1} dB",
                               "Export Convolver terminé : tous les haut-parleurs baissés de {:.1} dB",
                               package->lowering_db));
    else
        app.toasts.success(tr("Convolver export done", "Export Convolver terminé"));
}

void export_total_impulse_txt_with_fs(KorvelApp& app, std::uint32_t sample_rate) {
    const OptionalPath path = ask_for_total_impulse(app, tr("Text (decimal)", "Texte (décimal)"), "txt", sample_rate);
    if (!path)
        return;
    if (const auto written = io::write_total_impulse_txt(app.project, app.engine.totals(), *path, sample_rate);
        !written) {
        log::error("[KorvelApp::export_total_impulse_txt_with_fs] Failed writing TXT {}: {}", *path, written.error());
        show_error(app, trf("Error writing TXT: {}", "Erreur d'écriture du TXT : {}", written.error()));
    }
}

void export_total_impulse_wav_with_fs(KorvelApp& app, std::uint32_t sample_rate, bool normalize) {
    const OptionalPath path =
        ask_for_total_impulse(app, tr("WAV (32-bit float)", "WAV (32 bits flottant)"), "wav", sample_rate);
    if (!path)
        return;
    if (const auto written =
            io::write_total_impulse_wav(app.project, app.engine.totals(), *path, sample_rate, normalize);
        !written) {
        log::error("[KorvelApp::export_total_impulse_wav_with_fs] Failed writing WAV: {}", written.error());
        show_error(app, trf("Error writing WAV: {}", "Erreur d'écriture du WAV : {}", written.error()));
    }
}

void save_text_report(KorvelApp& app) {
    commit_now(app);
    const OptionalPath path = ask_where(app, tr("Text Files", "Fichiers texte"), "txt", "Korvel report.txt");
    if (const Status written = path ? write_file_atomically(*path, io::build_text_report(app.project)) : Status();
        !written)
        show_error(app, trf("Error saving configuration file: {}",
                            "Erreur d'enregistrement du fichier de configuration : {}", written.error()));
}

void export_pdf_report(KorvelApp& app) {
    commit_now(app);
    const OptionalPath path = ask_where(app, tr("PDF Files", "Fichiers PDF"), "pdf", "Korvel report.pdf");
    if (const Status written = path ? io::generate_pdf_report(app.project, *path) : Status(); !written)
        show_error(app, trf("Error saving PDF configuration file: {}",
                            "Erreur d'enregistrement du fichier de configuration PDF : {}", written.error()));
}

} // namespace korvel::app
