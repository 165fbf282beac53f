#pragma once

#include "app/measurements/frd_conversion.h"
#include "gui/plot/series.h"
#include "gui/ui.h"
#include "ui/graphs/model/graph_line.h"

#include <optional>

namespace korvel::ui {

/// The plots of an FRD converter. Their curves are kept until the conversion or the display parameters change.
class FrdPlots {
public:
    /// Fills the available height with three cards: the file's data, the impulse response, and its spectrum.
    void show(gui::Ui& ui, const app::FrdConverter& converter);

private:
    void refresh(const app::FrdConverter& converter);

    std::uint64_t ir_serial_ = 0;
    app::FrdDisplay display_;
    gui::PlotCurveRef file_mag_, file_phase_, interp_mag_, interp_phase_, recon_mag_, recon_phase_;
    std::optional<GraphLine> ir_;
};

} // namespace korvel::ui
