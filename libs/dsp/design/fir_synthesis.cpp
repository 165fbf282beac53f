#include "dsp/design/fir_synthesis.h"

#include "dsp/signal/fft.h"

namespace korvel::dsp {

Signal centred_fir_from_bins(std::vector<Complex> bins, std::size_t fft_len, SignalView window) {
    const Signal cycle = irfft(std::move(bins), fft_len);
    const std::size_t centre = window.size() / 2;
    Signal taps(window.size());
    for (std::size_t i = 0; i < taps.size(); ++i) {
        taps[i] = cycle[i < centre ? fft_len + i - centre : i - centre] * window[i];
    }
    return taps;
}

} // namespace korvel::dsp
