#include "ui/spectrogram/spectrogram_texture.h"

#include "gui/image.h"

#include <mutex>

namespace korvel::ui {
namespace {

static_assert(sizeof(gui::Color) == sizeof(engine::Rgba), "a texture's pixels take the picture's bytes as they are");

/// The textures made so far. A new one takes the pixels of one that nobody shows any more, since a picture of
/// 8192 × 8192 on fresh pages costs more than drawing it; a texture no longer shown is kept until the next is made.
class TextureShelf {
public:
    std::shared_ptr<gui::Image> take(std::size_t side) {
        const std::size_t count = side * side;
        std::vector<gui::Color> pixels;
        {
            const std::scoped_lock lock(mutex_);
            // Only the shelf holds a texture that is no longer shown, and nothing can take it from there but this.
            std::erase_if(made_, [&](const std::shared_ptr<gui::Image>& texture) {
                if (texture.use_count() > 1)
                    return false;
                if (pixels.empty() && texture->pixels.size() == count)
                    pixels = std::move(texture->pixels);
                return true;
            });
        }
        if (pixels.size() != count)
            pixels.resize(count);
        auto texture = std::make_shared<gui::Image>();
        texture->width = static_cast<int>(side);
        texture->height = static_cast<int>(side);
        texture->pixels = std::move(pixels);
        const std::scoped_lock lock(mutex_);
        made_.push_back(texture);
        return texture;
    }

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<gui::Image>> made_;
};

TextureShelf& texture_shelf() {
    static auto& shelf = *new TextureShelf; // Never destroyed: a worker may still draw while the process exits.
    return shelf;
}

} // namespace

engine::PictureMaker spectrogram_texture_maker() {
    return [](std::size_t side) {
        std::shared_ptr<gui::Image> texture = texture_shelf().take(side);
        const std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(texture->pixels.data()),
                                            texture->pixels.size() * sizeof(gui::Color));
        return engine::PictureCanvas{std::move(texture), bytes};
    };
}

} // namespace korvel::ui
