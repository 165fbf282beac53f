#include "engine/directivity/virtual_driver.h"

#include "base/parallel.h"
#include "dsp/signal/smoothing.h"
#include "dsp/signal/sosfilt.h"
#include "dsp/signal/spectrum.h"

#include <algorithm>

namespace korvel::engine {
namespace {

std::vector<AngleSum> with_samples_on_axis_first(std::span<const AngleSum> responses) {
    std::vector<AngleSum> kept;
    std::ranges::copy_if(responses, std::back_inserter(kept), [](const AngleSum& sum) { return !sum.samples.empty(); });
    project::insert_measurement_by_angle_distance(kept, &AngleSum::angles);
    return kept;
}

} // namespace

VirtualDriver filtered_magnitudes(std::span<const AngleSum> responses, const FilterChain& filters,
                                  const SpectrumSettings& spectrum, const StopToken& stop) {
    const std::vector<AngleSum> sums = with_samples_on_axis_first(responses);
    if (sums.empty())
        return {};

    // The transform holds the whole convolution, so the FIR is applied by multiplying magnitudes.
    const Samples& fir = filters.fir_taps;
    const std::size_t fir_tail = fir.empty() ? 0 : fir.size() - 1;
    std::size_t n_fft = spectrum.fft_len;
    for (const AngleSum& sum : sums)
        n_fft = std::max(n_fft, sum.samples.size() + fir_tail);
    const dsp::Curve fir_magnitude = fir.empty() ? dsp::Curve() : dsp::magnitude_spectrum(fir, spectrum.fs, n_fft);

    VirtualDriver curves = parallel_map(sums.size(), [&](std::size_t i) -> AngleCurve {
        if (stop.is_raised())
            return {};
        dsp::Curve magnitude =
            dsp::magnitude_spectrum(dsp::sosfilt(sums[i].samples, filters.iir_sections), spectrum.fs, n_fft);
        for (std::size_t bin = 0; bin < fir_magnitude.size(); ++bin)
            magnitude[bin].value *= fir_magnitude[bin].value;
        return {sums[i].angles, dsp::smooth_fractional_octave(std::move(magnitude), spectrum.smoothing_oct)};
    });
    return stop.is_raised() ? VirtualDriver() : curves;
}

std::optional<VirtualDriver> build_virtual_driver(std::span<const project::Driver> drivers,
                                                  const GlobalFilterCopy& global_filters,
                                                  const SpectrumSettings& spectrum, const StopToken& stop) {
    VirtualDriver curves =
        filtered_magnitudes(angle_sums(drivers, AngleScope::All, spectrum.fs, stop), global_filters, spectrum, stop);
    return curves.empty() ? std::nullopt : std::optional(std::move(curves));
}

} // namespace korvel::engine
