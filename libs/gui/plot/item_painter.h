#pragma once

#include "gui/painter.h"
#include "gui/plot/items.h"

namespace korvel::gui {

/// Strokes a path in window coordinates in the colour, width and style of a line.
void paint_path(const Painter& painter, std::span<const Vec2> path, Stroke stroke, LineStyle style);

/// Draws the items of one plot, and finds the point of theirs that the cross-hair snaps to.
class ItemPainter {
public:
    struct Snap {
        const PlotItem* item;
        PlotPoint point;
        double distance; ///< From the pointer, in points.
    };

    ItemPainter(const Painter& painter, const PlotTransform& transform, float pixels_per_point,
                std::optional<Vec2> pointer);

    /// How an item stands out while a legend entry is hovered.
    enum class Emphasis { None, Raised, Dimmed };
    void paint(const PlotItem& item, Emphasis emphasis);

    /// The point of the items drawn so far that is nearest to the pointer, if one is near enough.
    const std::optional<Snap>& snap() const { return snap_; }

private:
    void paint_curve(const PlotItem& item, const Series& points, Stroke stroke);
    void paint_dots(const PlotItem& item, const PlotItem::Dots& dots, Color color, float growth);
    void paint_vertical(const PlotItem& item, double x, Stroke stroke);
    void paint_picture(const PlotItem::Picture& picture) const;
    void snap_to_segments(const PlotItem& item, std::span<const PlotPoint> points);
    void offer_snap(const PlotItem& item, PlotPoint point, double distance);

    Painter painter_;
    PlotTransform transform_;
    float pixels_per_point_;
    std::optional<Vec2> pointer_;
    std::optional<Snap> snap_;
    std::vector<Vec2> bars_;
};

} // namespace korvel::gui
