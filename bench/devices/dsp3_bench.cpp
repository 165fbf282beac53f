#include "base/format.h"
#include "bench/support/goal.h"
#include "devices/dsp3/upload_plan.h"
#include "dsp3/tests/support/simulated_module.h"

#include <cmath>

namespace korvel::devices::dsp3 {
namespace {

Dsp3Device module_entry(std::size_t n) {
    const SimulatedModule sim =
        simulated_module(Dsp3Model::Dsp3_213, sformat("2130A{:04}", n), sformat("/dev/hidraw{}", n));
    return {.info = sim.info, .identity = sim.identity, .status = sim.status};
}

/// What the send panel and the equalizer's curve compute in one frame: the plans of eight modules that take a global
/// FIR of 4,500 taps, and the responses of nine bands at 240 frequencies, twice.
void upload_plan_and_eq_curves_of_a_frame(benchmark::State& state) {
    project::Project project = project::default_project();
    project.fs_idx = project::fusionamp_fs_idx;
    project.speakers.resize(3);
    project.n_speakers = 3;
    project.has_global_corr_filter = true;
    for (std::size_t i = 0; i < project.speakers.size(); ++i) {
        project::Driver& driver = project.speakers[i];
        driver.has_lp_filter = driver.has_hp_filter = driver.has_corr_filter = false;
        driver.time_delay_ms = 0.5 * static_cast<double>(i);
        driver.iir_filters.enabled = true;
        driver.iir_filters_sos.assign(10, {1.0, -1.8, 0.81, 1.0, -1.7, 0.72});
    }
    const std::vector<double> global(4500, 1e-4);
    std::vector<Dsp3Device> devices;
    UploadOptions options;
    for (std::size_t n = 0; n < 8; ++n) {
        devices.push_back(module_entry(n));
        options.targets[devices.back().info.path] = UploadTarget{true, {0, 1, 2}};
    }
    std::vector<EqBiquad> bands;
    for (std::size_t i = 0; i < eq_section_count; ++i)
        bands.push_back(eq_band_biquad({.freq_hz = default_band_freqs_hz[i], .q = 1.2, .gain_db = 3.0}).value());
    for (auto _ : state) {
        const UploadPlanResult plans = build_upload_plan(options, devices, project, global);
        benchmark::DoNotOptimize(plans);
        double sum = 0.0;
        for (int curve = 0; curve < 2; ++curve)
            for (const EqBiquad& band : bands)
                for (int k = 0; k < 240; ++k)
                    sum += biquad_magnitude_db(band, 10.0 * std::pow(4000.0, k / 239.0));
        benchmark::DoNotOptimize(sum);
    }
    bench::goal_in_t(state, 3.0);
}
BENCHMARK(upload_plan_and_eq_curves_of_a_frame)->Iterations(200);

} // namespace
} // namespace korvel::devices::dsp3
