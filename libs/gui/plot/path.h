#pragma once

#include "base/function_ref.h"
#include "gui/plot/items.h"

// From the points of a line to what a painter strokes.

namespace korvel::gui {

/// Calls `visit` with each unbroken stretch of the line that lies in or just outside the frame, in window coordinates.
/// The line is cut in double precision, so its slope stays true however far away its points lie.
void for_each_visible_stretch(std::span<const PlotPoint> points, const PlotTransform& transform,
                              FunctionRef<void(std::span<const Vec2>)> visit);

/// Reduces a path to what its pixel columns can show, and calls `visit` with each unbroken piece that is left. With
/// `bars`, a column in which it goes up and down is taken out and appended there as its top and its bottom: that is
/// several times cheaper to draw than a scribble, and crisper.
void merge_columns(std::span<const Vec2> path, float pixels_per_point, std::vector<Vec2>* bars,
                   FunctionRef<void(std::vector<Vec2>&)> visit);

/// Removes the points of a path that lie within `tolerance`, vertically, of the straight line that replaces them.
void drop_collinear(std::vector<Vec2>& path, float tolerance);

/// Calls `visit` with each dash or dot of a path; a dot is as long as the line is wide.
void for_each_dash(std::span<const Vec2> path, LineStyle style, float width,
                   FunctionRef<void(std::span<const Vec2>)> visit);

} // namespace korvel::gui
