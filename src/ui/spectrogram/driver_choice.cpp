#include "ui/spectrogram/driver_choice.h"

#include "base/unicode.h"
#include "gui/gui.h"

namespace korvel::ui {

std::string analysis_driver_label(const project::Driver& driver, std::size_t index, bool room) {
    if (driver.file_name) {
        if (const std::string_view name = trim(*driver.file_name); !name.empty())
            return std::string(name);
    }
    return room ? trf("Measurement {}", "Mesure {}", index + 1) : trf("Driver {}", "HP {}", index + 1);
}

bool analysis_driver_choice(gui::Ui& ui, gui::Id id, std::span<const project::Driver> drivers, std::size_t& index,
                            bool room) {
    ui.label(room ? tr("Measurement:", "Mesure\u00a0:") : tr("Driver:", "HP\u00a0:"));
    bool changed = false;
    const std::string shown = index < drivers.size() ? analysis_driver_label(drivers[index], index, room) : "";
    gui::combo_box(ui, id, shown, [&] {
        for (std::size_t i = 0; i < drivers.size(); ++i)
            if (gui::selectable(ui, i == index, analysis_driver_label(drivers[i], i, room)).clicked && i != index) {
                index = i;
                changed = true;
            }
    });
    return changed;
}

} // namespace korvel::ui
