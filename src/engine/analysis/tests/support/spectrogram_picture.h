#pragma once

#include "engine/analysis/spectrogram_image.h"

#include <atomic>
#include <optional>
#include <vector>

/// The picture of a map drawn in one go, for the tests that look at its colours. The program's job keeps the levels
/// and draws into the display's own canvas (`spectrogram_jobs.cpp`).
namespace korvel::engine {

/// The square colour picture of a map, with what it shows.
struct SpectrogramImage {
    std::vector<Rgba> pixels; ///< `frame.side` × `frame.side`, row by row from the top.
    SpectrogramFrame frame;
};

/// The picture, or nothing when cancelled.
std::optional<SpectrogramImage> render_spectrogram_image(const SpectrogramData& data, const SpectrogramLook& look,
                                                         const std::atomic<bool>& cancel);

} // namespace korvel::engine
