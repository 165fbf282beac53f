#include "ui/driver_ir/polar_column.h"

#include "app/editing.h"
#include "app/rotation_table/table_state.h"
#include "gui/gui.h"
#include "project/project.h"
#include "ui/geometry/polar_drawing.h"

#include <algorithm>

namespace korvel::ui {
namespace {

constexpr float least_drawing_height = 220;
constexpr float greatest_drawing_height = 420;

PolarSceneInputs scene_inputs(const app::IrWindow& window) {
    const project::Project& project = window.context.project;
    PolarSceneInputs inputs{.geometry = project.speaker_geometry, .driver_index = window.index};
    for (const project::Driver& driver : project.drivers())
        inputs.drivers.push_back({driver.enclosure_id, driver.radiators});
    inputs.measured_angles_deg = {app::measured_angles(window.driver, app::MeasurementAxis::Horizontal),
                                  app::measured_angles(window.driver, app::MeasurementAxis::Vertical)};
    if (window.session.scan.active && window.context.rotation_table.connected()) {
        const auto plane =
            window.record.selected_axis_is_horizontal ? acoustics::Plane::Horizontal : acoustics::Plane::Vertical;
        inputs.scan_table_deg = std::pair{plane, double(window.context.rotation_table.position_deg)};
    }
    return inputs;
}

} // namespace

void polar_column(gui::Ui& ui, const app::IrWindow& window, PolarColumnView& view) {
    const float height = std::clamp(ui.available_height() * 0.45F, least_drawing_height, greatest_drawing_height);
    ui.titled_card(tr("Enclosure on the Turntable", "Enceinte sur le plateau"),
                   [&] { polar_drawing(ui, view.scene.scene(scene_inputs(window)), height); });
    ui.scroll_area("enclosure_editor", {.keep_gutter = true}, [&] {
        enclosure_editor(ui, {window.context.project, window.context.toasts, window.context.editing.changed},
                         window.index, view.editor);
    });
}

} // namespace korvel::ui
