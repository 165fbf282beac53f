#include "ui/splice/finish_preview.h"

#include "base/stop_token.h"
#include "dsp/signal/spectrum.h"
#include "ui/splice/curve_points.h"

namespace korvel::ui {
namespace {

constexpr std::size_t preview_transform = 8192;

gui::PlotCurveRef magnitude_points(const Samples& ir, double fs) {
    return plot_curve(magnitude_db_points(dsp::ir_to_frequency_response(ir.span(), fs, preview_transform)));
}

} // namespace

std::optional<FinishPreviewCurves> finish_preview_curves(const Samples& raw, const Samples& spliced, double fs) {
    FinishPreviewCurves out;
    for (auto [ir, curve] : {std::pair{&raw, &out.raw}, std::pair{&spliced, &out.spliced}}) {
        if (stop_requested())
            return std::nullopt;
        *curve = magnitude_points(*ir, fs);
    }
    if (stop_requested())
        return std::nullopt;
    return out;
}

} // namespace korvel::ui
