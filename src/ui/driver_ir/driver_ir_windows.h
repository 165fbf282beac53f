#pragma once

#include "app/driver_companion.h"
#include "gui/edit_settle.h"
#include "ui/driver_ir/frd_plots.h"
#include "ui/driver_ir/polar_column.h"

namespace korvel::app {
struct IrWindow;
}

namespace korvel::ui {

struct WindowHost;

/// Opens a driver's impulse-response window, or brings it to the front.
void open_ir_window(gui::Ui& ui, app::KorvelApp& app, std::size_t driver_index);

/// The impulse-response windows of all drivers, with their dialogs and their FRD converters.
class DriverIrWindows {
public:
    /// The application must outlive them.
    explicit DriverIrWindows(app::KorvelApp& app);

    /// Shows those that are open; call it in every frame.
    void show(gui::Ui& ui, const WindowHost& host);

    /// What a driver's windows keep only to be drawn.
    struct View {
        gui::EditSettle edit_settle;
        FrdPlots frd_plots;
        PolarColumnView polar;
    };

private:
    void check_audio_system(const app::IrWindow& window);

    app::KorvelApp& app_;
    app::PerDriver<View> views_;
    bool audio_checked_ = false;
};

} // namespace korvel::ui
