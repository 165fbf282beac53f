#pragma once

#include "app/measurements/ir_window.h"
#include "gui/ui.h"
#include "ui/geometry/enclosure_editor.h"
#include "ui/geometry/polar_scene.h"

namespace korvel::ui {

/// What the polar view of a driver's window keeps from frame to frame.
struct PolarColumnView {
    PolarSceneCache scene;
    EnclosureEditorState editor;
};

/// The right-hand column of a window in polar mode: the driver's enclosure on the turntable, with the table's angle
/// during an auto-scan, and below it the enclosure's editor.
void polar_column(gui::Ui& ui, const app::IrWindow& window, PolarColumnView& view);

} // namespace korvel::ui
