#pragma once

#include "gui/ui.h"
#include "project/geometry.h"

namespace korvel::ui {

/// The room's dimensions and the loudspeaker's distances to the wall behind it, the side wall and the floor, each
/// set or left out; true when the user changed them.
bool room_geometry_editor(gui::Ui& ui, project::RoomGeometry& geometry);

} // namespace korvel::ui
