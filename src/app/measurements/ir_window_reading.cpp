#include "app/measurements/ir_window_reading.h"

#include "base/language.h"
#include "dsp/signal/noise_floor.h"
#include "engine/rebuild/windowing.h"

namespace korvel::app {

bool ir_window_reads_response(const project::Driver& driver) {
    if (!driver.ir_window_enabled || driver.measurements.empty() || driver.init_fs == 0)
        return true;
    const project::OffAxisMeasurement& on_axis = driver.measurements.front();
    const Samples& response = on_axis.source_ir();
    if (response.empty())
        return true;
    const Samples windowed = engine::window_and_truncate_ir(driver, response, on_axis.raw_spk_ir.size());
    return dsp::window_lets_response_through(response.span(), windowed.span());
}

std::string ir_window_over_noise_text() {
    return tr("The window lets nothing of the on-axis response through, only noise or silence: move it over the "
              "direct sound.",
              "La fenêtre ne laisse rien passer de la réponse dans l'axe, seulement du bruit ou du silence\u00a0: "
              "placez-la sur le son direct.");
}

} // namespace korvel::app
