#include "app/state/window_state.h"

#include "records/table.h"

namespace korvel::app {

using records::Codec;
using records::field;
using records::Of;

Codec<DriverFlags> driver_flag_list() {
    return records::converted<DriverFlags, std::vector<bool>>(
        [](const DriverFlags& flags) { return std::vector<bool>(flags.begin(), flags.end()); },
        [](const std::vector<bool>& list) {
            DriverFlags flags{};
            std::copy_n(list.begin(), std::min(list.size(), flags.size()), flags.begin());
            return flags;
        });
}

// clang-format off
Codec<TargetCurveWindows> describe(Of<TargetCurveWindows>) {
    using R = TargetCurveWindows;
    return records::record<R>("TargetCurveWindows", {
        field("global_auto_eq_open", &R::global_auto_eq_open),
        field("driver_fir_correction_open", &R::driver_fir_correction_open).with(driver_flag_list()),
        field("driver_auto_eq_open", &R::driver_auto_eq_open).with(driver_flag_list()),
        field("global_fir_correction_open", &R::global_fir_correction_open),
        field("system_phase_open", &R::system_phase_open),
        field("driver_phase_open", &R::driver_phase_open).with(driver_flag_list()),
        field("global_phase_open", &R::global_phase_open),
    });
}

Codec<DriverIRWindow> describe(Of<DriverIRWindow>) {
    using R = DriverIRWindow;
    return records::record<R>("DriverIRWindow", {
        field("is_open", &R::is_open).required(),
        field("driver_index", &R::driver_index).required(),
        field("ir_name", &R::ir_name).required(),
        field("capture", &R::capture),
        field("export_include_distortion", &R::export_include_distortion).required(),
        field("sync_delay_compensation", &R::sync_delay_compensation),
        field("selected_axis_is_horizontal", &R::selected_axis_is_horizontal).required(),
        field("measurement_angle", &R::measurement_angle).required(),
        field("pending_txt_name_angle", &R::pending_txt_name_angle),
        field("auto_sweep_min_angle", &R::auto_sweep_min_angle),
        field("auto_sweep_max_angle", &R::auto_sweep_max_angle),
        field("auto_sweep_step_deg", &R::auto_sweep_step_deg),
    });
}

Codec<BugReportWindow> describe(Of<BugReportWindow>) {
    using R = BugReportWindow;
    return records::record<R>("BugReportWindow", {
        field("reporter_email", &R::reporter_email),
        field("sending", &R::sending).required(),
    });
}

// clang-format on

} // namespace korvel::app
