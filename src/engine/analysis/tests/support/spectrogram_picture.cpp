#include "engine/analysis/tests/support/spectrogram_picture.h"

#include <cstdint>
#include <span>

namespace korvel::engine {

std::optional<SpectrogramImage> render_spectrogram_image(const SpectrogramData& data, const SpectrogramLook& look,
                                                         const std::atomic<bool>& cancel) {
    const std::optional<SpectrogramLevels> levels = spectrogram_levels(data, look.per_band_reference, cancel);
    if (!levels)
        return std::nullopt;
    const SpectrogramLayout layout = spectrogram_layout(data, look);
    SpectrogramImage image{.frame = layout.frame};
    image.pixels.resize(image.frame.side * image.frame.side);
    const std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(image.pixels.data()),
                                        image.pixels.size() * sizeof(Rgba));
    if (!draw_spectrogram_image(*levels, look, layout, bytes, cancel))
        return std::nullopt;
    return image;
}

} // namespace korvel::engine
