#pragma once

#include "io/hfd/export.h"
#include "io/iir_file.h"

namespace korvel::app {

/// The HFD export window.
struct HfdExport {
    io::HfdExportState state;
    bool open = false;
    Result<std::string> outcome; ///< The success message of the last export, if any, or the last error.
};

/// Which export dialogs are up, and the choices in them that last until the program ends.
struct ExportDialogs {
    bool export_fir_format_open = false;
    bool export_iir_format_open = false;
    bool export_convolver_open = false;
    bool export_total_ir_open = false;

    io::IirExportFormat iir_export_format = io::IirExportFormat::FqgText;
    bool export_convolver_stereo = false;
    std::size_t export_total_ir_fs_idx = 0;
    HfdExport hfd;

    /// Closes them all, when the project is replaced.
    void close() {
        export_fir_format_open = export_iir_format_open = export_convolver_open = export_total_ir_open = false;
        hfd.open = false;
        hfd.outcome = {};
    }
};

} // namespace korvel::app
