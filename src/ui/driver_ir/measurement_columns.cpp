#include "ui/driver_ir/sections.h"

#include "app/editing.h"
#include "gui/gui.h"
#include "project/project.h"
#include "ui/driver_ir/axis_choice.h"

#include <algorithm>

namespace korvel::ui {
namespace {

using app::AnglePair;
using app::IrWindow;
using app::MeasurementAxis;

constexpr gui::Vec2 angle_box{38, 20};

void measurement_row(gui::Ui& ui, const IrWindow& window, std::int32_t angle_deg, AnglePair angles) {
    project::Driver& driver = window.driver;
    ui.container({.flow = gui::Flow::Left, .width = angle_box.x, .height = angle_box.y},
                 [&] { ui.label(sformat("{}°", angle_deg), {.tabular = true}); });
    ui.label("ℹ", {.color = ui.themed_text_style().info}).tooltip([&] {
        if (const project::MeasuredInput* measurement = driver.find_measurement(angles.horizontal, angles.vertical))
            ui.label(app::measurement_info_text(driver, *measurement));
    });
    if (gui::icon_button(ui, "⬇").on_hover_help(tr("Export measurement", "Exporter la mesure"),
                                                "ir-management#export-button-v"))
        app::open_measurement_export(window.context.project, window.context.sessions, window.context.toasts,
                                     window.index, angles);

    const bool deletable = app::can_delete_measurement(driver, angles);
    if (gui::danger_icon_button(ui, "❌", deletable)
            .on_hover_help(deletable ? tr("Delete measurement", "Supprimer la mesure")
                                     : tr("Delete all off-axis measurements first",
                                          "Supprimez d'abord toutes les mesures hors axe"),
                           "ir-management#delete-button-x")) {
        window.context.editing.changed |=
            app::delete_measurement(driver, angles) |
            app::mark_measurements_changed({window.context.project, window.context.settings});
    }
}

void complete_by_symmetry(const IrWindow& window, MeasurementAxis axis) {
    const std::size_t added = app::mirror_measurements_by_symmetry(window.driver, axis);
    if (added == 0)
        return window.context.toasts.info(Phrase("No symmetry to complete (all angles already present)",
                                                 "Aucune symétrie à compléter (tous les angles sont déjà présents)"));
    window.context.toasts.success(
        phrase("✅ Added {} symmetric measurement(s)", "✅ {} mesure(s) symétrique(s) ajoutée(s)", added));
    window.context.editing.changed |= app::mark_measurements_changed({window.context.project, window.context.settings});
}

void axis_column_body(gui::Ui& ui, const IrWindow& window, const gui::Option<MeasurementAxis>& axis) {
    gui::small_accent_label(ui, axis.name);
    const std::vector<std::int32_t> angles = app::measured_angles(window.driver, axis.value);
    if (angles.empty())
        gui::ui_hint_label(ui, "—");
    ui.container({.spacing = gui::Vec2{4, 1}}, [&] {
        for (const std::int32_t angle : angles)
            ui.with_id(gui::Id("angle").at(std::uint32_t(angle)),
                       [&] { ui.row([&] { measurement_row(ui, window, angle, app::angles_on(axis.value, angle)); }); });
    });
    ui.space(4);
    if (ui.button(tr("⚖ Symmetry", "⚖ Symétrie"))
            .on_hover_help(tr("Duplicate measurements to opposite angles (e.g., 15° -> -15°)",
                              "Dupliquer les mesures aux angles opposés (par ex. 15° -> -15°)"),
                           "ir-management#symmetry-tool"))
        complete_by_symmetry(window, axis.value);
}

} // namespace

void measurements_section(gui::Ui& ui, const IrWindow& window) {
    ui.columns(std::size(measurement_axes),
               [&](std::size_t column) { axis_column_body(ui, window, measurement_axes[column]); });
    if (!app::has_ir(window.driver))
        return;
    ui.separator();
    if (ui.button(tr("⬇ Export All", "⬇ Tout exporter"))
            .on_hover_help(tr("Export all measurements", "Exporter toutes les mesures"),
                           "ir-management#export-all-button"))
        app::open_measurement_export(window.context.project, window.context.sessions, window.context.toasts,
                                     window.index, std::nullopt);
}

void polar_mode_row(gui::Ui& ui, const IrWindow& window) {
    const auto off_axis = std::ranges::count(window.driver.measurements, false, &project::MeasuredInput::is_on_axis);
    ui.row([&] {
        gui::ui_hint_label(ui, trf("{} off-axis measurements", "{} mesures hors axe", off_axis));
        window.session.polar_mode |= ui.button(tr("Polar mode", "Mode polaire"));
    });
}

} // namespace korvel::ui
