#pragma once

#include "app/driver_companion.h"
#include "app/measurements/ir_window.h"
#include "gui/edit_settle.h"
#include "ui/driver_ir/frd_plots.h"
#include "ui/driver_ir/polar_column.h"

namespace korvel::ui {

struct WindowHost;

/// Opens a driver's impulse-response window, or brings it to the front.
void open_ir_window(gui::Ui& ui, const app::IrWindowContext& context, std::size_t driver_index);

/// What the impulse-response windows read and change, with the splicing wizards that they open.
struct DriverIrContext {
    app::IrWindowContext measurements;
    app::SpliceWindows& splice_windows;
};

/// The impulse-response windows of all drivers, with their dialogs and their FRD converters.
class DriverIrWindows {
public:
    /// The drivers' companions must outlive them.
    explicit DriverIrWindows(app::DriverCompanions& companions);

    /// Shows those that are open; call it in every frame.
    void show(gui::Ui& ui, const WindowHost& host, const DriverIrContext& context);

    /// What a driver's windows keep only to be drawn.
    struct View {
        gui::EditSettle edit_settle;
        FrdPlots frd_plots;
        PolarColumnView polar;
    };

private:
    void check_audio_system(const app::IrWindow& window);

    app::PerDriver<View> views_;
    bool audio_checked_ = false;
};

} // namespace korvel::ui
