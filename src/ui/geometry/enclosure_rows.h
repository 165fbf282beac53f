#pragma once

#include "gui/gui.h"
#include "project/geometry.h"

/// The rows that edit a cabinet's shape and the edges of its front. Each edits the value it is given in place and
/// tells whether it changed it.
namespace korvel::ui {

/// The faces of a box, in their order, by name.
inline constexpr gui::Option<project::EnclosureFace> enclosure_faces[] = {
    {project::EnclosureFace::Front, {"Front", "Avant"}}, {project::EnclosureFace::Back, {"Back", "Arrière"}},
    {project::EnclosureFace::Left, {"Left", "Gauche"}},  {project::EnclosureFace::Right, {"Right", "Droite"}},
    {project::EnclosureFace::Top, {"Top", "Dessus"}},    {project::EnclosureFace::Bottom, {"Bottom", "Dessous"}}};

/// "Parallelepiped" or "Sphere"; a click on the other one puts its default in place: a box of 300 × 500 × 300 mm, or
/// a sphere of 200 mm radius. A free six-sided cabinet shows as a box and is left alone unless "Sphere" is clicked.
bool shape_choice_row(gui::Ui& ui, project::EnclosureGeometry& shape);

/// Width, height and depth, and the switches and angles of the lateral lean and of the baffle tilt.
bool box_dimension_rows(gui::Form& form, project::Parallelepiped& box);

bool sphere_radius_row(gui::Form& form, project::Sphere& sphere);

/// Whether the box leans sideways; turning it on starts from 0°.
bool lateral_lean_toggle(gui::Ui& ui, std::optional<double>& angle_deg);

/// Whether the baffle tilts; turning it on starts from 0°.
bool baffle_tilt_toggle(gui::Ui& ui, std::optional<double>& angle_deg);

/// "Sharp", "Chamfer" or "Round": every click writes that treatment with its defaults, 10 mm at 45° for a chamfer and
/// a radius of 10 mm for a rounding, also on the one already chosen.
bool edge_choice_row(gui::Ui& ui, project::BaffleEdgeTreatment& edge);

bool round_radius_row(gui::Form& form, project::RoundEdge& round);
bool chamfer_rows(gui::Form& form, project::ChamferEdge& chamfer);

/// The whole cabinet: its shape, and for a box the edges of its front.
bool cabinet_rows(gui::Ui& ui, project::EnclosureGeometry& shape, project::BaffleEdgeTreatment& edge);

} // namespace korvel::ui
