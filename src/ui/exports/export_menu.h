#pragma once

#include "app/parts.h"
#include "gui/ui.h"

#include <functional>

namespace korvel::app {
struct ExportDialogs;
}

namespace korvel::ui {

/// What File > Export reads and opens, and the exports that start at once.
struct ExportMenuContext {
    app::ExportDialogs& exports;
    const project::Project& project;
    std::function<void()> open_fir_export; ///< Once the filters are computed.
    std::function<void()> save_text_report;
    std::function<void()> export_pdf_report;
};

/// The entries of File > Export that suit the project's mode.
void export_menu(gui::Ui& ui, const ExportMenuContext& context);

} // namespace korvel::ui
