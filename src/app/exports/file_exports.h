#pragma once

#include "app/editing.h"
#include "app/parts.h"

#include <cstdint>
#include <functional>

/// The exports that the user starts. Each waits for the edits made so far to be computed off the interface's thread
/// (`when_computed`, "app/commit.h"), then asks where to save, and says where it wrote what, or why it did not.
namespace korvel::app {

struct ExportDialogs;
struct Notices;

/// What the exports read and change; the application builds it (`KorvelApp::file_exports`). Its references outlive
/// the file dialogs.
struct FileExports {
    const project::Project& project;
    const engine::Engine& engine;
    const SessionState& session;
    ExportDialogs& exports;
    platform::FileDialogs& file_dialogs;
    Notices& notices;
    view::Toasts& toasts;
    WhenComputed when_computed;
};

/// Opens the FIR export window once the filters are computed, if it has something to write; else a toast says so.
void open_fir_export(const FileExports& exporting);

/// Saves each driver's FIR, then the global one, in the project's format. A cancelled dialog skips the other drivers.
void export_filters(const FileExports& exporting);

/// Saves the global IIR list, then each driver's, in the format chosen last. A cancelled dialog ends the export.
void export_iir_filters(const FileExports& exporting);

/// Saves the convolver package.
void export_convolver_zip(const FileExports& exporting, bool stereo);

/// Saves the predicted total impulse response at a sample rate.
void export_total_impulse_txt_with_fs(const FileExports& exporting, std::uint32_t sample_rate);
void export_total_impulse_wav_with_fs(const FileExports& exporting, std::uint32_t sample_rate, bool normalize);

/// Saves the detailed report.
void save_text_report(const FileExports& exporting);
void export_pdf_report(const FileExports& exporting);

} // namespace korvel::app
