#include "engine/driver/on_axis.h"

#include "base/language.h"
#include "base/unicode.h"

namespace korvel::engine {

std::optional<OnAxisResponse> driver_on_axis_response(const project::Driver& driver, std::size_t position) {
    if (driver.measurements.empty() || driver.init_fs == 0)
        return std::nullopt;
    const project::OffAxisMeasurement* on_axis = driver.find_measurement(0, 0);
    const Samples& ir = (on_axis ? *on_axis : driver.measurements.front()).raw_spk_ir;
    if (ir.empty())
        return std::nullopt;

    std::string label(trim(driver.file_name.value_or("")));
    if (label.empty())
        label = trf("Measurement {}", "Mesure {}", position + 1);
    return OnAxisResponse{std::move(label), ir, position, driver.init_fs};
}

} // namespace korvel::engine
