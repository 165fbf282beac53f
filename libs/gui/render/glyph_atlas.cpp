#include "gui/render/glyph_atlas.h"

#include <array>

namespace korvel::gui {
namespace {

constexpr int first_side = 512;
constexpr int largest_side = 4096;
constexpr int opaque_side = 2;

/// Blending in sRGB thins strokes; a little more coverage gives them their weight back.
const std::array<std::uint8_t, 256> weighted_coverage = [] {
    std::array<std::uint8_t, 256> table{};
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = std::uint8_t(255 * std::pow(double(i) / 255, 0.85) + 0.5);
    return table;
}();

} // namespace

GlyphAtlas::GlyphAtlas(Fonts& fonts) : fonts_(fonts) {
    reset(first_side);
}

void GlyphAtlas::make_room() {
    reset(std::min(2 * image_.width, largest_side));
}

void GlyphAtlas::reset(int side) {
    image_ = {.width = side, .height = side, .pixels = std::vector<Color>(std::size_t(side * side))};
    sprites_.clear();
    shelf_top_ = shelf_used_ = shelf_height_ = 0;
    full_ = false;
    constexpr std::uint8_t opaque[] = {255, 255, 255, 255};
    add({.width = opaque_side, .height = opaque_side, .coverage = opaque});
}

const GlyphAtlas::Sprite& GlyphAtlas::sprite(std::uint32_t shape, float size_px, int subpixel_step) {
    const auto size_key = std::uint64_t(std::lround(16 * size_px));
    const auto [entry, added] =
        sprites_.try_emplace((size_key * subpixel_steps + unsigned(subpixel_step)) << 32 | shape);
    if (added)
        entry->second = add(fonts_.rasterise(shape, size_px, float(subpixel_step) / subpixel_steps));
    return entry->second;
}

GlyphAtlas::Sprite GlyphAtlas::add(const GlyphBitmap& bitmap) {
    if (shelf_used_ + bitmap.width > image_.width) {
        shelf_top_ += shelf_height_ + 1;
        shelf_used_ = shelf_height_ = 0;
    }
    full_ |= shelf_top_ + bitmap.height > image_.height || bitmap.width > image_.width;
    if (full_)
        return {};
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) {
            const std::uint8_t alpha = weighted_coverage[bitmap.coverage[std::size_t(y * bitmap.width + x)]];
            image_.pixels[std::size_t((shelf_top_ + y) * image_.width + shelf_used_ + x)] = {alpha, alpha, alpha,
                                                                                             alpha};
        }
    }
    const Vec2 size{float(bitmap.width), float(bitmap.height)};
    const auto side = float(image_.width);
    const Sprite sprite{Rect::from_size({float(bitmap.left), float(bitmap.top)}, size),
                        Rect::from_size(Vec2{float(shelf_used_), float(shelf_top_)} / side, size / side)};
    shelf_used_ += bitmap.width + 1;
    shelf_height_ = std::max(shelf_height_, bitmap.height);
    ++revision_;
    return sprite;
}

} // namespace korvel::gui
