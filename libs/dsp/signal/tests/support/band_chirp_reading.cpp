#include "dsp/signal/tests/support/band_chirp_reading.h"

#include "dsp/signal/band_chirps.h"
#include "dsp/signal/spectrogram.h"

namespace korvel::dsp::fixtures {

void morlet_band_magnitudes_by_chirp_z(std::span<const Complex> analytic, std::size_t n, double rate, double frequency,
                                       double q, std::size_t hop, std::span<float> out) {
    const BandExtent band = band_extent(n, rate, frequency, q);
    if (hop == 0 || band.length > longest_chirped_band) {
        band_magnitudes(morlet_band_signal(analytic, n, rate, frequency, q), n, hop, out);
        return;
    }
    std::vector<double> weights;
    const double scale = band_weights(band, n, rate, frequency, q, weights);
    const HopChirp chirp(n, band.length, hop, out.size(),
                         HopChirp::size_for(n, band.length, hop, out.size(), band.bins()), band.bins());
    chirp.magnitudes(analytic, band, weights, scale, out);
}

} // namespace korvel::dsp::fixtures
