#include "gui/tests/support/gallery.h"

#include "gui/plot/tests/support/plot_page.h"
#include "gui/tests/support/dialog.h"

namespace korvel::gui {
namespace {

constexpr Option<int> slopes[] = {{0, {"Brickwall", "Brickwall"}},
                                  {1, {"Linkwitz-Riley", "Linkwitz-Riley"}},
                                  {2, {"Butterworth", "Butterworth"}},
                                  {3, {"Bessel", "Bessel"}}};
constexpr Option<int> formats[] = {{0, {"Binary - f32", "Binaire - f32"}},    {1, {"Binary - f64", "Binaire - f64"}},
                                   {2, {"Text - f32", "Texte - f32"}},        {3, {"Text - f64", "Texte - f64"}},
                                   {4, {"CSV - f32", "CSV - f32"}},           {5, {"CSV - f64", "CSV - f64"}},
                                   {6, {"WAV - i16", "WAV - i16"}},           {7, {"WAV - i24", "WAV - i24"}},
                                   {8, {"WAV - f32", "WAV - f32"}},           {9, {"C array - f32", "Tableau C - f32"}},
                                   {10, {"C array - f64", "Tableau C - f64"}}};
constexpr Option<ColorScheme> schemes[] = {{ColorScheme::Red, {"Red", "Rouge"}}, {ColorScheme::Blue, {"Blue", "Bleu"}}};
constexpr std::pair<StatusKind, std::string_view> kinds[] = {{StatusKind::Success, "Success"},
                                                             {StatusKind::Warning, "Warning"},
                                                             {StatusKind::Danger, "Danger"},
                                                             {StatusKind::Info, "Info"},
                                                             {StatusKind::Neutral, "Neutral"}};

void typography(Ui& ui) {
    ui.titled_card("TEXT", [&] {
        ui_section_heading(ui, "Impulse Response Management", "A caption under a heading");
        ui_heading_label(ui, "Heading");
        section_heading(ui, "Section heading");
        ui.label(
            "Réponse en fréquence\u00a0: le texte passe à la ligne aux espaces, jamais avant un deux-points\u00a0; "
            "100\u00a0% et ## restent tels quels. AVATAR, To, 1 111,11 ≈ ±3 dB → 45°.");
        rich_label(ui, {{"Mixed "},
                        {"bold ", {.bold = true}},
                        {"italic ", {.italic = true}},
                        {"monospace ", {.monospace = true}},
                        {"large", {.size = 20, .color = ui.themed_text_style().info}}});
        ui_hint_label(ui, "A hint in small muted letters");
        elided_label(ui, "A name that is far too long for the room it was given", {}, 180);
        caption_rule(ui, "CAPTION RULE", "What this group is for.", "page#group");
        ui.label(
            "📊 📉 📈 ⏱ 🔄 ⚡ 〰 🎤 📁 📂 💾 🗑 🔒 🔓 ⚙ 💡 ⚠ ✅ ❌ ✔ 🎯 🐞 🌙 ☀ ⬆ ⬇ ☰ ▶ ■");
        link(ui, "A link");
    });
}

void table(Ui& ui) {
    ui.titled_card("GRID", [&] {
        ui.grid("modes", {.spacing = {24, 4}, .striped = true}, [&] {
            for (const char* title : {"Mode", "Frequency", "Level"})
                ui.label(title, {.bold = true});
            for (int mode = 1; mode <= 4; ++mode) {
                ui.end_row();
                ui.label(sformat("({}, 0, 0)", mode));
                ui.row_from_right([&] { ui.label(sformat("{:.1} Hz", 37.1 * mode), {.tabular = true}); });
                ui.row_from_right([&] { ui.label(sformat("{:+.1} dB", 11.0 - 4.3 * mode), {.tabular = true}); });
            }
        });
        collapsing_header(ui, "details", "Details", true, [&] { ui.label("Shown while the section is open."); });
    });
}

Texture hue_ramp() {
    Image ramp{.width = 64, .height = 16};
    for (int y = 0; y < ramp.height; ++y)
        for (int x = 0; x < ramp.width; ++x)
            ramp.pixels.push_back(Color::from_linear_hsv(float(x) / 64, 0.85f, 1 - float(y) / 16));
    return std::make_shared<Image>(std::move(ramp));
}

} // namespace

const Gallery::Page Gallery::pages[] = {
    {"Controls",
     [](Gallery& gallery, Ui& ui) {
         ui.columns(2, [&](std::size_t column) {
             column == 0 ? gallery.fields(ui) : gallery.buttons(ui);
             column == 0 ? gallery.choices(ui) : gallery.feedback(ui);
         });
     }},
    {"Text and pictures",
     [](Gallery& gallery, Ui& ui) {
         ui.columns(2, [&](std::size_t column) {
             column == 0 ? typography(ui) : table(ui);
             if (column == 1)
                 gallery.pictures(ui);
         });
     }},
    {"Plots", [](Gallery&, Ui& ui) { plot_page(ui); }},
};

std::vector<std::string_view> Gallery::page_titles() {
    std::vector<std::string_view> titles;
    for (const Page& page : pages)
        titles.push_back(page.title);
    return titles;
}

void Gallery::show(Ui& ui) {
    ui.set_theme(dark, scheme_);
    set_help_opener(
        ui, [this](std::string_view anchor) { toasts_.info(Phrase::same(sformat("Opens the manual at {}", anchor))); });
    ui.panel(Side::Top, "menus", {}, [&] { menu_bar(ui, [&] { menus(ui); }); });
    const Frame column{.fill = ui.themed_text_style().panel_fill, .margin = Margin::all(metrics::panel_margin)};
    ui.panel(Side::Left, "side", {.width = 230, .min_width = 180, .max_width = 400, .resizable = true, .frame = column},
             [&] { side_panel(ui); });
    themed_central_panel(ui, [&] {
        tab_bar(ui, page_, page_titles());
        themed_scroll_body(ui, [&] { pages[page_].show(*this, ui); });
    });
    windows(ui);
    for (const std::string& path : ui.input().dropped_files)
        toasts_.info(Phrase::same(path));
    show_toasts(ui, toasts_);
}

void Gallery::menus(Ui& ui) {
    menu(ui, "File", [&] {
        menu(ui, "Export", [&] {
            menu(ui, "Filters", [&] {
                if (menu_item(ui, "FIR..."))
                    open_or_focus_window(ui, "dialog", dialog_open_);
            });
            menu_item(ui, "Report", {.enabled = false}).disabled_tooltip("There is nothing to report yet.");
        });
        if (wait_for_dialog && menu_item(ui, "Open..."))
            wait_for_dialog();
        if (menu_item(ui, "💾 Save", {.shortcut = "Ctrl+S"}))
            toasts_.success(Phrase::same("Saved"));
        ui.separator();
        if (menu_item(ui, "Quit"))
            ui.quit();
    });
    menu(ui, "View", [&] {
        dark ^= bool(menu_item(ui, "Dark theme", {.checked = dark}));
        if (menu_item(ui, "Tool window"))
            open_or_focus_window(ui, "tool", tool_open_);
    });
    ui.row_from_right([&] {
        dark ^= bool(icon_button(ui, dark ? "☀" : "🌙").tooltip("Switch the theme"));
        segmented(ui, scheme_, schemes);
    });
}

void Gallery::side_panel(Ui& ui) {
    ui_section_heading(ui, "Drivers", "Drag to reorder");
    std::vector<Rect> rows;
    for (std::size_t i = 0; i < drivers_.size(); ++i) {
        const Response row =
            themed_card(ui, [&] { drag_handle(ui, "drivers", i, drivers_[i], {.size = 13.5f}); }, {10, 6, 6, 6});
        paint_rect_outline(ui, row.rect, curve_colour(i));
        row.context_menu([&] {
            if (menu_item(ui, "Copy the name"))
                ui.set_clipboard(drivers_[i]);
        });
        rows.push_back(row.rect);
    }
    if (const auto move = drop_target(ui, "drivers", rows)) {
        const std::string moved = drivers_[move->from];
        drivers_.erase(drivers_.begin() + std::ptrdiff_t(move->from));
        drivers_.insert(drivers_.begin() + std::ptrdiff_t(move->to), moved);
    }
}

void Gallery::fields(Ui& ui) {
    ui.titled_card("LOW-PASS", [&] {
        ui.form_grid("fields", [&](Form& form) {
            form.choice("Type:", slope_, slopes);
            form.number("Cutoff:", cutoff_hz_, {.decimals = 1, .min = 10, .max = 20000, .unit = FieldUnit::Hz})
                .on_hover_help("The frequency at which the filter is 6 dB down.", "driver-processing#cutoff-frequency");
            form.row("Gain:", [&] {
                numeric_field(ui, gain_db_, {.decimals = 1, .speed = 0.1, .unit = FieldUnit::Db});
                help_marker(ui, "Drag sideways, or click and type.");
            });
            form.number("Taps:", taps_, {.min = 32, .max = 65536, .speed = 8});
            form.number("Causality:", causality_,
                        {.decimals = 0, .slider_step = 1, .min = 0, .max = 100, .unit = FieldUnit::Percent});
            form.toggle("Invert polarity:", switches_[0]);
            form.text("Name:", name_);
            form.text("Password:", password_, {.password = true});
            form.value("Latency:", "42.667 ms");
        });
        ui.gap();
        text_field(ui, notes_, {.hint = "Notes about this measurement", .width = unbounded, .rows = 3});
    });
}

void Gallery::choices(Ui& ui) {
    ui.titled_card("CHOICES", [&] {
        segmented(ui, slope_, slopes);
        ui.enabled_if(false, [&] { segmented(ui, slope_, slopes); });
        ui.wrapping_row([&] {
            for (const auto& slope : slopes)
                radio_value(ui, slope_, slope.value, slope.name);
        });
    });
    themed_card(ui, [&] {
        toolbar_flow_layout(ui, [&](Toolbar& toolbar) {
            toolbar.item([&] {
                combo_box(ui, "graphs", "Graphs", {.stay_open = true}, [&] {
                    labelled_toggle(ui, switches_[1], "📊 Frequency Response");
                    labelled_toggle(ui, switches_[2], "🔄 Phase");
                });
            });
            toolbar.item([&] { labelled_toggle(ui, switches_[1], "Normalise"); });
            toolbar.item([&] { checkbox(ui, switches_[2], "Unwrapped"); });
            toolbar.item([&] { checkbox(ui, working_, "Animate"); });
        });
    });
}

void Gallery::buttons(Ui& ui) {
    ui.titled_card("BUTTONS", [&] {
        ui.wrapping_row([&] {
            if (tinted_button(ui, "Export..."))
                open_or_focus_window(ui, "dialog", dialog_open_);
            if (outlined_button(ui, "Dismiss all"))
                toasts_.dismiss_all();
            tinted_button(ui, "Disabled", false).disabled_tooltip("Measure a driver first.");
            if (configure_button(ui, true, "Opens a window of its own", "Turn it on first"))
                open_or_focus_window(ui, "tool", tool_open_);
            if (sort_arrow_icon(ui, true))
                ++gain_db_;
            if (sort_arrow_icon(ui, false))
                --gain_db_;
            if (danger_icon_button(ui, "🗑"))
                notes_.clear();
        });
        ui.gap();
        ui.wrapping_row([&] {
            constexpr ToastKind toast_kinds[] = {ToastKind::Success, ToastKind::Warning, ToastKind::Error,
                                                 ToastKind::Info, ToastKind::Info};
            for (const auto& [kind, name] : kinds)
                if (kind_button(ui, kind, name))
                    toasts_.add({.kind = toast_kinds[int(kind)],
                                 .words = Phrase::same(sformat("A toast of the kind {}", name)),
                                 .progress = kind == StatusKind::Neutral});
        });
    });
}

void Gallery::feedback(Ui& ui) {
    ui.titled_card("FEEDBACK", [&] {
        ui.style().item_spacing.y = 8;
        ui.wrapping_row([&] {
            for (const auto& [kind, name] : kinds)
                status_badge(ui, sformat("{} badge", name), ui.themed_text_style().of(kind));
        });
        ui.wrapping_row([&] {
            for (std::size_t i = 0; i < drivers_.size(); ++i)
                status_chip(ui, drivers_[i], curve_colour(i));
        });
        ui.row([&] {
            if (working_)
                spinner(ui);
            themed_progress_bar(ui, causality_ / 100, {.text = sformat("{} %", causality_), .animate = working_});
        });
        for (const auto& [kind, name] : std::span(kinds).subspan(1, 3)) {
            callout_frame(ui, kind, [&] {
                kind_label(ui, kind, sformat("{} {}:", kind == StatusKind::Info ? "💡" : "⚠", name), {.bold = true});
                ui.label("• Sweeps starting below 100 Hz contain high energy bass");
            });
        }
        if (notice_row(ui, "A notice that can be dismissed"))
            toasts_.info(Phrase::same("Dismissed"));
    });
}

void Gallery::pictures(Ui& ui) {
    if (!texture_)
        texture_ = hue_ramp();
    flow_section_card(ui, "A texture and a mesh", [&] {
        picture(ui, texture_, {ui.available_width(), 60});
        const Rect rect = ui.allocate({ui.available_width(), 80});
        ui.painter().mesh(std::make_shared<Mesh>(Mesh{{{rect.at(anchor::bottom_left), curve_colour(0)},
                                                       {rect.at(anchor::top), curve_colour(1)},
                                                       {rect.max, curve_colour(2)}},
                                                      {0, 1, 2}}));
    });
}

void Gallery::windows(Ui& ui) {
    const auto content = [&] {
        ui_section_heading(ui, "Export FIR Filters");
        ui.titled_card([&] {
            ui.form_grid("export", [&](Form& form) {
                form.choice("Format:", format_, formats);
                form.text("File name:", name_, {.width = unbounded});
                form.toggle("Show a warning:", switches_[1]);
            });
        });
        if (switches_[1])
            callout_frame(ui, StatusKind::Warning, [&] { ui.label("The window grows with its contents."); });
    };
    show_dialog_window(ui, dialog_window("dialog", "Export FIR Filters", {340, 140}), dialog_open_, content,
                       [&](bool enter) {
                           if (tinted_button(ui, "Export") || enter) {
                               toasts_.success(Phrase::same(sformat("Exported {}", name_)));
                               dialog_open_ = false;
                           }
                           dialog_open_ &= !outlined_button(ui, "Cancel");
                       });
    const HostedWindow tool{
        "tool",
        {.title = sformat("Low-pass – {}", name_), .size = {420, 760}, .min_size = {320, 200}, .centered = true}};
    show_window(ui, tool, tool_open_,
                [&] { themed_central_panel(ui, [&] { themed_scroll_body(ui, [&] { fields(ui); }); }); });
}

} // namespace korvel::gui
