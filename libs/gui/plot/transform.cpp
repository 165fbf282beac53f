#include "gui/plot/transform.h"

namespace korvel::gui {
namespace {

constexpr double largest_coordinate = 1e30;
constexpr double least_relative_span = 1e-11;
constexpr double least_span = 1e-30;
constexpr double farthest_screen_position = 1e9;

float on_screen(double position) {
    return float(std::clamp(position, -farthest_screen_position, farthest_screen_position));
}

} // namespace

PlotRange PlotRange::held_within(const PlotRange& limits) const {
    if (!limits.valid())
        return *this;
    const double width = std::min(span(), limits.span());
    if (!(width > 0))
        return limits;
    if (min < limits.min)
        return {limits.min, limits.min + width};
    if (max > limits.max)
        return {limits.max - width, limits.max};
    return *this;
}

PlotRange PlotRange::showable() const {
    if (!std::isfinite(min) || !std::isfinite(max))
        return {-1, 1};
    const double low = std::clamp(std::min(min, max), -largest_coordinate, largest_coordinate);
    const double high = std::clamp(std::max(min, max), -largest_coordinate, largest_coordinate);
    const double middle = (low + high) / 2;
    const double narrowest = std::max(std::abs(middle) * least_relative_span, least_span);
    if (high - low >= narrowest)
        return {low, high};
    const double half = low == high ? std::max(0.5, narrowest) : narrowest;
    return {middle - half, middle + half};
}

PlotTransform::PlotTransform(const Rect& frame, const PlotBounds& bounds)
    : frame_(Rect::from_size(frame.min, {std::max(1.0f, frame.width()), std::max(1.0f, frame.height())})),
      bounds_{bounds.x.showable(), bounds.y.showable()}, x_scale_(frame_.width() / bounds_.x.span()),
      y_scale_(frame_.height() / bounds_.y.span()) {}

Vec2 PlotTransform::to_screen(PlotPoint point) const {
    return {on_screen(screen_x(point.x)), on_screen(screen_y(point.y))};
}

PlotPoint PlotTransform::to_plot(Vec2 position) const {
    return {bounds_.x.min + (position.x - frame_.left()) / x_scale_,
            bounds_.y.min + (frame_.bottom() - position.y) / y_scale_};
}

} // namespace korvel::gui
