#pragma once

#include "engine/analysis/spectrogram.h"

namespace korvel::engine::fixtures {

/// A map of `rows` × `columns` magnitudes of white noise over 10 Hz to 10 kHz and 100 ms.
SpectrogramData noise_map(std::size_t rows, std::size_t columns, unsigned seed);

} // namespace korvel::engine::fixtures
