#include "ui/spectrogram/spectrogram_texture.h"

#include "gui/image.h"

#include <mutex>

namespace korvel::ui {
namespace {

static_assert(sizeof(gui::Color) == sizeof(engine::Rgba), "a texture's pixels take the picture's bytes as they are");

/// The pixels of the last texture that nobody shows any more. A new texture of that size takes them, since a picture
/// of 8192 × 8192 on fresh pages costs more than drawing it. They come back when the texture's last holder lets it
/// go, under the shelf's lock, so that a worker taking them sees every write of the thread that showed them.
class PixelShelf {
public:
    std::vector<gui::Color> take(std::size_t count) {
        std::vector<gui::Color> pixels;
        {
            const std::scoped_lock lock(mutex_);
            if (spare_.size() == count)
                pixels = std::move(spare_);
            spare_ = {};
        }
        pixels.resize(count);
        return pixels;
    }

    void give_back(std::vector<gui::Color> pixels) {
        const std::scoped_lock lock(mutex_);
        spare_ = std::move(pixels);
    }

private:
    std::mutex mutex_;
    std::vector<gui::Color> spare_;
};

PixelShelf& pixel_shelf() {
    static auto& shelf = *new PixelShelf; // Never destroyed: a worker may still draw while the process exits.
    return shelf;
}

std::shared_ptr<gui::Image> make_texture(std::size_t side) {
    auto texture = std::make_unique<gui::Image>();
    texture->width = static_cast<int>(side);
    texture->height = static_cast<int>(side);
    texture->pixels = pixel_shelf().take(side * side);
    return {texture.release(), [](gui::Image* done) {
                pixel_shelf().give_back(std::move(done->pixels));
                delete done;
            }};
}

} // namespace

engine::PictureMaker spectrogram_texture_maker() {
    return [](std::size_t side) {
        std::shared_ptr<gui::Image> texture = make_texture(side);
        const std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(texture->pixels.data()),
                                            texture->pixels.size() * sizeof(gui::Color));
        return engine::PictureCanvas{std::move(texture), bytes};
    };
}

} // namespace korvel::ui
