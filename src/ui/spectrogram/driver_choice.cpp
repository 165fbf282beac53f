#include "ui/spectrogram/driver_choice.h"

#include "gui/gui.h"

namespace korvel::ui {

bool analysis_driver_choice(gui::Ui& ui, gui::Id id, const project::Project& project, std::size_t& index) {
    const bool room = project.is_room_calibration();
    const std::size_t n_drivers = project.drivers().size();
    ui.label(room ? tr("Measurement:", "Mesure\u00a0:") : tr("Driver:", "HP\u00a0:"));
    bool changed = false;
    const std::string shown = index < n_drivers ? project::driver_display_name(project, index) : "";
    gui::combo_box(ui, id, shown, [&] {
        for (std::size_t i = 0; i < n_drivers; ++i)
            if (gui::selectable(ui, i == index, project::driver_display_name(project, i)).clicked && i != index) {
                index = i;
                changed = true;
            }
    });
    return changed;
}

} // namespace korvel::ui
