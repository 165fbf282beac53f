#include "app/exports/file_exports.h"

#include "app/exports/export_dialogs.h"
#include "app/exports/file_places.h"
#include "app/notices.h"
#include "app/state/app_state.h"
#include "base/files.h"
#include "base/log.h"
#include "base/system_words.h"
#include "base/unicode.h"
#include "engine/engine.h"
#include "io/convolver.h"
#include "io/fir_export.h"
#include "io/iir_export.h"
#include "io/report/pdf_report.h"
#include "io/report/text_report.h"
#include "io/total_impulse.h"
#include "platform/file_dialogs.h"
#include "project/project.h"
#include "view/toasts.h"

#include <functional>
#include <memory>

namespace korvel::app {
namespace {

using std::filesystem::path;
using Chosen = std::function<void(const path&)>;

/// Asks where to save; `chosen` is not called when the dialog is cancelled, and `cancelled` is.
void ask_where(const FileExports& exporting, std::string_view file_type, std::string_view extension,
               std::string file_name, Chosen chosen, std::function<void()> cancelled = {}) {
    // The first export starts beside the project's file; the next ones where the last was saved.
    const path project_folder = exporting.session.project_path ? exporting.session.project_path->parent_path() : path();
    exporting.file_dialogs.save_file(
        {.filters = {{std::string(file_type), {std::string(extension)}}},
         .folder = project_folder,
         .file_name = std::move(file_name)},
        [chosen = std::move(chosen), cancelled = std::move(cancelled)](platform::FileDialogs::OnePath where) {
            if (where)
                chosen(*where);
            else if (cancelled)
                cancelled();
        });
}

void show_error(const FileExports& exporting, Phrase text) {
    report_failure(exporting.toasts, fail(std::move(text)));
}

/// The files of an export of several, written in turn, and how many failed.
struct WrittenFiles {
    std::vector<path> written;
    std::size_t failed = 0;

    /// Where the export wrote what; empty when it wrote nothing.
    std::string text() const { return written.empty() ? "" : written_files_text(written); }

    /// Logs how the export of `what` ended: a file that failed was shown as it failed, and one skipped is no success.
    void log_end(std::string_view source, std::string_view what) const {
        if (failed != 0)
            log::warn("[{}] {} export failed: {} file(s) written, and at least one write failed.", source, what,
                      written.size());
        else if (written.empty())
            log::info("[{}] {} export wrote nothing: every file was cancelled.", source, what);
        else
            log::info("[{}] {} exported successfully.", source, what);
    }

    /// Ends the export of `what`: logs it, and tells the user where it wrote, as `done` says, when it wrote anything.
    /// Each failed write was shown as it failed: the end is then a warning that counts them, and no success.
    void tell_end(view::Toasts& toasts, std::string_view source, std::string_view what, const Phrase& done) const {
        log_end(source, what);
        if (written.empty())
            return;
        if (failed == 0)
            toasts.success(done);
        else
            toasts.warning(phrase("{}, but {} write(s) failed", "{}, mais {} écriture(s) ont échoué", done, failed));
    }
};

/// The FIR filters that remain to be saved, the drivers' before the global one.
struct FirBatch : WrittenFiles {
    std::vector<io::FirExportItem> drivers;
    std::optional<io::FirExportItem> global;
    io::FirExportFormat format;
};

void save_next_fir(const FileExports& exporting, std::shared_ptr<FirBatch> batch, std::size_t next);

void save_fir(const FileExports& exporting, std::shared_ptr<FirBatch> batch, std::size_t next, const path& where) {
    const io::FirExportItem& item = next < batch->drivers.size() ? batch->drivers[next] : *batch->global;
    log::info("Exporting {} FIR to: {}", item.driver_index ? item.label : "global", where);
    if (const PhraseStatus written = io::write_fir_file(where, item.coefficients, batch->format, item.info); !written) {
        show_error(exporting, phrase("Error writing the FIR filter: {}", "Erreur d'écriture du filtre FIR\u00a0: {}",
                                     failed_write_text(where, written.error())));
        ++batch->failed;
    } else {
        batch->written.push_back(where);
    }
    save_next_fir(exporting, std::move(batch), next + 1);
}

/// Asks for the file of the item at `next`, and so on until the last. A cancelled driver skips the other drivers.
void save_next_fir(const FileExports& exporting, std::shared_ptr<FirBatch> batch, std::size_t next) {
    const std::size_t count = batch->drivers.size() + batch->global.has_value();
    if (next >= count) {
        batch->tell_end(exporting.toasts, "KorvelApp::export_filters", "FIR filters",
                        phrase("FIR filters exported to {}", "Filtres FIR exportés dans {}",
                               in_both_languages([&] { return batch->text(); })));
        return;
    }
    const io::FirExportItem& item = next < batch->drivers.size() ? batch->drivers[next] : *batch->global;
    const bool driver = next < batch->drivers.size();
    ask_where(
        exporting, batch->format.file_type, batch->format.extension, item.file_name,
        [exporting, batch, next](const path& where) { save_fir(exporting, batch, next, where); },
        [exporting, batch, next, driver, label = item.label] {
            log::warn("Export cancelled for {}", driver ? label : "global FIR");
            save_next_fir(exporting, batch, driver ? batch->drivers.size() : next + 1);
        });
}

/// The IIR lists that remain to be saved.
struct IirBatch : WrittenFiles {
    std::vector<io::IirExportItem> items;
    io::IirFormatInfo format;
};

/// Ends an IIR export, after its last list or at the first that was cancelled.
void end_iir_batch(const FileExports& exporting, const IirBatch& batch) {
    batch.tell_end(exporting.toasts, "KorvelApp::export_iir_filters", "IIR filters",
                   phrase("IIR filters exported to {}", "Filtres IIR exportés dans {}",
                          in_both_languages([&] { return batch.text(); })));
}

void save_next_iir(const FileExports& exporting, std::shared_ptr<IirBatch> batch, std::size_t next) {
    if (next >= batch->items.size()) {
        end_iir_batch(exporting, *batch);
        return;
    }
    const io::IirExportItem& item = batch->items[next];
    ask_where(
        exporting, batch->format.file_type, batch->format.extension, item.file_name,
        [exporting, batch, next](const path& where) {
            const io::IirExportItem& list = batch->items[next];
            log::info("Exporting {} IIR filters to: {}", list.label, where);
            if (const PhraseStatus written = in_systems_words(io::export_iir_filter_list(
                    exporting.project, list.filters, where, list.label, batch->format.value));
                !written) {
                show_error(exporting,
                           phrase("Error writing the IIR filters: {}", "Erreur d'écriture des filtres IIR\u00a0: {}",
                                  failed_write_text(where, written.error())));
                ++batch->failed;
            } else {
                batch->written.push_back(where);
            }
            save_next_iir(exporting, batch, next + 1);
        },
        [exporting, batch, label = item.label] {
            log::warn("[KorvelApp::export_iir_filters] Export cancelled for {}", label);
            end_iir_batch(exporting, *batch);
        });
}

/// Whether there is a total impulse response to save; a message says so when there is none.
bool total_impulse_ready(const FileExports& exporting) {
    if (!exporting.engine.totals().tot_spk.ir.empty())
        return true;
    show_message(
        exporting.notices,
        Phrase(
            "No total impulse response available to export.\nPlease load/capture IRs and compute the total response first.",
            "Aucune réponse impulsionnelle totale à exporter.\nChargez/capturez des RI et calculez d'abord la réponse totale."));
    return false;
}

/// Asks where to save the total impulse response, once it is computed.
void ask_for_total_impulse(const FileExports& exporting, std::string_view file_type, std::string_view extension,
                           std::uint32_t sample_rate, Chosen chosen) {
    log::info("[KorvelApp::export_total_impulse_{}_with_fs] begin (target_fs={})", extension, sample_rate);
    exporting.when_computed([file_type = std::string(file_type), extension = std::string(extension), sample_rate,
                             chosen = std::move(chosen), exporting] {
        if (!total_impulse_ready(exporting))
            return;
        ask_where(exporting, file_type, extension, io::total_impulse_file_name(sample_rate, extension), chosen,
                  [extension] {
                      log::warn("[KorvelApp::export_total_impulse_{}_with_fs] Export cancelled - no file selected",
                                extension);
                  });
    });
}

void tell_total_impulse_written(const FileExports& exporting, const path& where) {
    exporting.toasts.success(phrase("Total impulse response exported to {}",
                                    "Réponse impulsionnelle totale exportée dans {}", written_files_text({&where, 1})));
}

void tell_report_written(const FileExports& exporting, const path& where) {
    exporting.toasts.success(
        phrase("Report saved to {}", "Rapport enregistré dans {}", written_files_text({&where, 1})));
}

bool knows_fir_format(const project::Project& project) {
    return project.fmt_type_idx < io::fir_export_formats().size();
}

/// The FIR filters that the project exports in its format, which must be known; none, and a warning, when it has none.
std::shared_ptr<FirBatch> fir_filters_to_export(const FileExports& exporting) {
    auto batch = std::make_shared<FirBatch>();
    batch->format = io::fir_export_format(exporting.project.fmt_type_idx);
    batch->drivers = io::export_driver_fir_filters(exporting.project, batch->format);
    batch->global = io::global_fir_export_item(exporting.project, exporting.engine.totals(), batch->format);
    if (!batch->drivers.empty() || batch->global)
        return batch;
    log::warn("[KorvelApp::export_filters] No FIR filters to export");
    exporting.toasts.warning(Phrase("No FIR filters to export", "Aucun filtre FIR à exporter"));
    return nullptr;
}

void save_fir_filters(const FileExports& exporting) {
    const project::Project& project = exporting.project;
    if (!knows_fir_format(project)) {
        // A project file can name a format that this version does not have; writing another one would go unnoticed.
        log::warn("Unknown format type index: {}", project.fmt_type_idx);
        show_error(exporting,
                   phrase("Unknown FIR file format {}: choose a format in the FIR export window.",
                          "Format de fichier FIR inconnu {}\u00a0: choisissez un format dans la fenêtre d'export FIR.",
                          project.fmt_type_idx));
        return;
    }
    std::shared_ptr<FirBatch> batch = fir_filters_to_export(exporting);
    if (!batch)
        return;
    log::info("Exporting {} FIR filter(s)", batch->drivers.size() + batch->global.has_value());
    log::debug("[KorvelApp::export_filters] exporting with n_speakers={}, n_taps={}, fs={}, fmt={}, use_indiv_taps={}",
               project.n_speakers, project.n_taps, project.sample_rate(), project.fmt_type_idx, project.use_indiv_taps);
    save_next_fir(exporting, std::move(batch), 0);
}

void save_iir_filters(const FileExports& exporting) {
    auto batch = std::make_shared<IirBatch>();
    batch->format = io::iir_format_info(exporting.exports.iir_export_format);
    batch->items = io::export_iir_filters(exporting.project, batch->format.value);
    if (batch->items.empty()) {
        log::warn("[KorvelApp::export_iir_filters] No IIR filters to export");
        exporting.toasts.warning(Phrase("No IIR filters to export", "Aucun filtre IIR à exporter"));
        return;
    }
    save_next_iir(exporting, std::move(batch), 0);
}

void save_convolver_zip(const FileExports& exporting, bool stereo) {
    std::optional<io::ConvolverPackage> package = io::collect_convolver_filters(exporting.project, stereo);
    if (!package) {
        exporting.toasts.warning(Phrase("No driver filter to export", "Aucun filtre de haut-parleur à exporter"));
        return;
    }
    ask_where(exporting, "Zip", "zip", "Convolver.zip", [exporting, package = std::move(*package)](const path& where) {
        const std::string place = written_files_text({&where, 1});
        if (const PhraseStatus written = io::write_convolver_zip(package, where); !written)
            exporting.toasts.error(phrase("Convolver export failed: {}", "Échec de l'export Convolver\u00a0: {}",
                                          failed_write_text(where, written.error())));
        else if (package.is_lowered())
            exporting.toasts.success(
                phrase("Convolver export done: every driver lowered by {:.1} dB, exported to {}",
                       "Export Convolver terminé\u00a0: tous les haut-parleurs baissés de {:.1} dB, exporté dans {}",
                       package.lowering_db, place));
        else
            exporting.toasts.success(phrase("Convolver export done: exported to {}",
                                            "Export Convolver terminé\u00a0: exporté dans {}", place));
    });
}

void ask_for_text_report(const FileExports& exporting) {
    ask_where(exporting, tr("Text Files", "Fichiers texte"), "txt", "Korvel report.txt",
              [exporting](const path& where) {
                  if (const PhraseStatus written =
                          in_systems_words(write_file_atomically(where, io::build_text_report(exporting.project)));
                      !written)
                      show_error(exporting, phrase("Error saving configuration file: {}",
                                                   "Erreur d'enregistrement du fichier de configuration\u00a0: {}",
                                                   failed_write_text(where, written.error())));
                  else
                      tell_report_written(exporting, where);
              });
}

void ask_for_pdf_report(const FileExports& exporting) {
    ask_where(exporting, tr("PDF Files", "Fichiers PDF"), "pdf", "Korvel report.pdf", [exporting](const path& where) {
        if (const PhraseStatus written = io::generate_pdf_report(exporting.project, where); !written)
            show_error(exporting, phrase("Error saving PDF configuration file: {}",
                                         "Erreur d'enregistrement du fichier de configuration PDF\u00a0: {}",
                                         failed_write_text(where, written.error())));
        else
            tell_report_written(exporting, where);
    });
}

} // namespace

void open_fir_export(const FileExports& exporting) {
    exporting.when_computed([exporting] {
        // With a format that it does not know, the export says what is wrong with it.
        if (!knows_fir_format(exporting.project) || fir_filters_to_export(exporting))
            exporting.exports.export_fir_format_open = true;
    });
}

void export_filters(const FileExports& exporting) {
    log::info("[KorvelApp::export_filters] begin");
    log::info("Starting filter export dialog");
    exporting.when_computed([exporting] { save_fir_filters(exporting); });
}

void export_iir_filters(const FileExports& exporting) {
    log::info("[KorvelApp::export_iir_filters] begin");
    exporting.when_computed([exporting] { save_iir_filters(exporting); });
}

void export_convolver_zip(const FileExports& exporting, bool stereo) {
    exporting.when_computed([exporting, stereo] { save_convolver_zip(exporting, stereo); });
}

void export_total_impulse_txt_with_fs(const FileExports& exporting, std::uint32_t sample_rate) {
    ask_for_total_impulse(
        exporting, tr("Text (decimal)", "Texte (décimal)"), "txt", sample_rate,
        [exporting, sample_rate](const path& where) {
            if (const auto written =
                    io::write_total_impulse_txt(exporting.project, exporting.engine.totals(), where, sample_rate);
                !written) {
                log::error("[KorvelApp::export_total_impulse_txt_with_fs] Failed writing TXT {}: {}", where,
                           written.error().en);
                show_error(exporting, phrase("Error writing TXT: {}", "Erreur d'écriture du TXT\u00a0: {}",
                                             failed_write_text(where, written.error())));
            } else {
                tell_total_impulse_written(exporting, where);
            }
        });
}

void export_total_impulse_wav_with_fs(const FileExports& exporting, std::uint32_t sample_rate, bool normalize) {
    ask_for_total_impulse(
        exporting, tr("WAV (32-bit float)", "WAV (32 bits flottant)"), "wav", sample_rate,
        [exporting, sample_rate, normalize](const path& where) {
            if (const auto written = io::write_total_impulse_wav(exporting.project, exporting.engine.totals(), where,
                                                                 sample_rate, normalize);
                !written) {
                log::error("[KorvelApp::export_total_impulse_wav_with_fs] Failed writing WAV: {}", written.error().en);
                show_error(exporting, phrase("Error writing WAV: {}", "Erreur d'écriture du WAV\u00a0: {}",
                                             failed_write_text(where, written.error())));
            } else {
                tell_total_impulse_written(exporting, where);
            }
        });
}

void save_text_report(const FileExports& exporting) {
    exporting.when_computed([exporting] { ask_for_text_report(exporting); });
}

void export_pdf_report(const FileExports& exporting) {
    exporting.when_computed([exporting] { ask_for_pdf_report(exporting); });
}

} // namespace korvel::app
