#pragma once

#include "acoustics/geometry/enclosure_frame.h"
#include "gui/ui.h"
#include "project/splice.h"

#include <span>
#include <string>
#include <vector>

/// An oblique wireframe of the splice's enclosure with its elements and the on-axis microphone: a check of the shape
/// and the positions, drawn to scale except for the microphone, which stands at a fixed distance with its real one
/// written beside it.
namespace korvel::ui {

struct GeometryPreviewMarker {
    acoustics::Vec3 point_mm; ///< In the enclosure frame.
    gui::Color colour;
    std::string label;
};

/// The colour of a kind of element in the preview.
gui::Color element_kind_marker_colour(project::NearFieldElementKind kind);

/// A marker for every element whose position lies on the shape.
std::vector<GeometryPreviewMarker> element_preview_markers(std::span<const project::NearFieldElement> elements,
                                                           const project::EnclosureGeometry& shape);

/// The point of the front that the on-axis microphone aims at (U, V from its centre), on the leaning or tilted face.
acoustics::Vec3 on_axis_reference_point(const project::EnclosureGeometry& shape, double u_mm, double v_mm);

/// The oblique view's screen coordinates of a point, before fitting: x to the right, y down.
gui::Vec2 preview_projection(const acoustics::Vec3& point_mm);

/// Where marker labels go so that none covers another or a label already `taken`: each label, in order, at the
/// place it wants or moved down below the labels it would cover.
std::vector<gui::Rect> stacked_labels(std::span<const gui::Rect> wanted, std::span<const gui::Rect> taken);

/// Draws the preview over the available width, `height_pt` high; it answers only to hovering.
void draw_geometry_preview(gui::Ui& ui, const project::EnclosureGeometry& shape,
                           std::span<const GeometryPreviewMarker> markers, double mic_distance_mm, double aim_u_mm,
                           double aim_v_mm, float height_pt);

} // namespace korvel::ui
