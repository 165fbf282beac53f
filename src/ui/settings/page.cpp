#include "ui/settings/page.h"

#include <algorithm>

namespace korvel::ui {

gui::Response SettingsPage::toggle(const app::Setting& setting, std::string_view label) const {
    bool on = setting.get(context.table) != 0.0;
    const gui::Response response = gui::labelled_toggle(ui, on, label);
    if (response)
        setting.set(context.table, on);
    return response;
}

gui::Response SettingsPage::number(const app::Setting& setting, gui::FieldOptions options) const {
    options.min = std::max(options.min, setting.range.min);
    options.max = std::min(options.max, setting.range.max);
    if (!options.format)
        options.suffix = setting.unit;
    if (setting.step == 1.0)
        options.decimals = 0;
    double value = setting.get(context.table);
    const gui::Response response = gui::numeric_field(ui, value, options);
    if (response)
        setting.set(context.table, value);
    return response;
}

gui::Response SettingsPage::choice(const app::Setting& setting, std::span<const app::SettingChoice> choices) const {
    std::vector<gui::Option<double>> options;
    for (const app::SettingChoice& entry : choices.empty() ? setting.choices : choices)
        options.push_back({entry.value, entry.label});
    double value = setting.get(context.table);
    const gui::Response response = gui::choice(ui, setting.key, value, options);
    if (response)
        setting.set(context.table, value);
    return response;
}

void SettingsPage::form(gui::Id id, std::span<const Text> labels, gui::BodyOf<gui::Form&> rows) const {
    constexpr float field_width = 110;
    const std::vector<std::string_view> texts(labels.begin(), labels.end());
    ui.grid(id, {.min_column_width = gui::max_trimmed_text_width(ui, texts)}, [&] {
        ui.style().field_width = field_width;
        gui::Form form(ui);
        rows(form);
    });
}

} // namespace korvel::ui
