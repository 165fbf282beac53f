#include "engine/analysis/tests/support/noise_maps.h"

#include "dsp/signal/tests/support/signal_fixtures.h"

#include <cmath>

namespace korvel::engine::fixtures {

SpectrogramData noise_map(std::size_t rows, std::size_t columns, unsigned seed) {
    SpectrogramData data;
    data.map.rows = rows;
    data.map.columns = columns;
    const dsp::Signal noise = dsp::fixtures::white_noise(rows * columns, seed);
    data.map.values.resize(noise.size());
    for (std::size_t i = 0; i < noise.size(); ++i)
        data.map.values[i] = static_cast<float>(std::abs(noise[i]));
    std::tie(data.row_peaks, data.peak) = row_peaks(data.map);
    data.log_freq_min = 1.0;
    data.log_freq_max = 4.0;
    data.time_end = 100.0;
    return data;
}

} // namespace korvel::engine::fixtures
