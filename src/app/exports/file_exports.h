#pragma once

#include <cstdint>

/// The exports that the user starts. Each waits for the edits made so far to be computed off the interface's thread
/// (`when_computed`, "app/commit.h"), then asks where to save, and says where it wrote what, or why it did not.
namespace korvel::app {

struct KorvelApp;

/// Opens the FIR export window once the filters are computed, if it has something to write; else a toast says so.
void open_fir_export(KorvelApp& app);

/// Saves each driver's FIR, then the global one, in the project's format. A cancelled dialog skips the other drivers.
void export_filters(KorvelApp& app);

/// Saves the global IIR list, then each driver's, in the format chosen last. A cancelled dialog ends the export.
void export_iir_filters(KorvelApp& app);

/// Saves the convolver package.
void export_convolver_zip(KorvelApp& app, bool stereo);

/// Saves the predicted total impulse response at a sample rate.
void export_total_impulse_txt_with_fs(KorvelApp& app, std::uint32_t sample_rate);
void export_total_impulse_wav_with_fs(KorvelApp& app, std::uint32_t sample_rate, bool normalize);

/// Saves the detailed report.
void save_text_report(KorvelApp& app);
void export_pdf_report(KorvelApp& app);

} // namespace korvel::app
