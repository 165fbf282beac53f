#include "app/state/window_placement.h"

#include "records/state_text.h"
#include "records/table.h"

#include <cmath>

namespace korvel::app {
namespace {

const std::string placement_key = "window";
constexpr double largest_extent = 32767;

struct StoredPlacement {
    double width = 0;
    double height = 0;
    std::optional<double> x;
    std::optional<double> y;
    bool maximized = false;
};

records::Codec<StoredPlacement> describe(records::Of<StoredPlacement>) {
    using records::field;
    return records::record<StoredPlacement>("WindowPlacement", {
                                                                   field("width", &StoredPlacement::width).required(),
                                                                   field("height", &StoredPlacement::height).required(),
                                                                   field("x", &StoredPlacement::x),
                                                                   field("y", &StoredPlacement::y),
                                                                   field("maximized", &StoredPlacement::maximized),
                                                               });
}

std::optional<view::Vec2> point_on_screen(std::optional<double> x, std::optional<double> y) {
    if (x && y && std::abs(*x) <= largest_extent && std::abs(*y) <= largest_extent)
        return view::Vec2{static_cast<float>(*x), static_cast<float>(*y)};
    return std::nullopt;
}

} // namespace

std::optional<WindowPlacement> read_window_placement(const StateFile& file) {
    const std::string* text = file.find(placement_key);
    if (!text)
        return std::nullopt;
    const Result<StoredPlacement> stored = records::from_state_text<StoredPlacement>(*text);
    const std::optional<view::Vec2> size = stored ? point_on_screen(stored->width, stored->height) : std::nullopt;
    if (!size)
        return std::nullopt;
    return WindowPlacement{*size, point_on_screen(stored->x, stored->y), stored->maximized};
}

void write_window_placement(StateFile& file, const WindowPlacement& placement) {
    StoredPlacement stored{.width = placement.size.x, .height = placement.size.y, .maximized = placement.maximized};
    if (placement.position) {
        stored.x = placement.position->x;
        stored.y = placement.position->y;
    }
    if (Result<std::string> text = records::to_state_text(stored))
        file.set(placement_key, std::move(*text));
}

} // namespace korvel::app
