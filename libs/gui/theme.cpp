#include "gui/theme.h"

namespace korvel::gui {
namespace {

constexpr ThemeShadow shadow(std::uint8_t alpha, Vec2 offset, float blur) {
    return {.color = {0, 0, 0, alpha}, .offset = offset, .blur = blur};
}

constexpr ThemePalette LIGHT_PALETTE{
    .background = Color::hex(0xfafafb),
    .panel_fill = Color::hex(0xf2f3f5),
    .central_fill = Color::hex(0xe8eaed),
    .card_fill = Color::hex(0xffffff),
    .surface_alt = Color::hex(0xeeeff2),
    .window_fill = Color::hex(0xffffff),
    .code_fill = Color::hex(0xe6e8ec),
    .extreme_fill = Color::hex(0xf9fafc),
    .text_edit_fill = Color::hex(0xf7f8fa),
    .border = Color::hex(0xd9dce1),
    .divider = Color::hex(0xb4b9c1),
    .text_secondary = Color::hex(0x3a3d44),
    .text = Color::hex(0x16181c),
    .text_muted = Color::hex(0x6f737c),
    .accent_fill = Color::hex(0xc42630),
    .accent = Color::hex(0xb21e28),
    .on_accent = Color::hex(0xffffff),
    .success = Color::hex(0x148040),
    .warning = Color::hex(0xb86e00),
    .error = Color::hex(0xc8323a),
    .info = Color::hex(0x1464be),
    .toggle_knob = Color::hex(0xffffff),
    .plot_cursor = Color::hex(0x50545c),
    .noninteractive = {Color::hex(0xffffff), Color::hex(0xffffff), Color::hex(0xd9dce1), Color::hex(0x3a3d44)},
    .inactive = {Color::hex(0xeeeff2), Color::hex(0xc9cdd4), Color::hex(0xd3d6dc), Color::hex(0x24272c)},
    .hovered = {Color::hex(0xe4e6ea), Color::hex(0xb6bbc3), Color::hex(0xa9aeb7), Color::hex(0x0f1114)},
    .active = {Color::hex(0xd6d9de), Color::hex(0xd6d9de), Color::hex(0x8e949e), Color::hex(0x000000)},
    .open = {Color::hex(0xecedf0), Color::hex(0xecedf0), Color::hex(0xc3c7ce), Color::hex(0x1a1c20)},
    .card_shadow = shadow(22, {0, 1}, 3),
    .window_shadow = shadow(40, {0, 6}, 20),
    .popup_shadow = shadow(34, {0, 3}, 10),
    .column_shadow = shadow(18, {2, 0}, 8),
    .knob_shadow = shadow(60, {0, 1}, 2),
    .dark = false,
};

constexpr ThemePalette DARK_PALETTE{
    .background = Color::hex(0x121316),
    .panel_fill = Color::hex(0x1a1b1f),
    .central_fill = Color::hex(0x141518),
    .card_fill = Color::hex(0x212328),
    .surface_alt = Color::hex(0x18191d),
    .window_fill = Color::hex(0x26282e),
    .code_fill = Color::hex(0x16171a),
    .extreme_fill = Color::hex(0x0d0e10),
    .text_edit_fill = Color::hex(0x111215),
    .border = Color::hex(0x33363d),
    .divider = Color::hex(0x4a4e57),
    .text_secondary = Color::hex(0xb4b7be),
    .text = Color::hex(0xe8e9ec),
    .text_muted = Color::hex(0x80848d),
    .accent_fill = Color::hex(0xb2242e),
    .accent = Color::hex(0xe85058),
    .on_accent = Color::hex(0xffffff),
    .success = Color::hex(0x60c878),
    .warning = Color::hex(0xe8a33a),
    .error = Color::hex(0xe5484d),
    .info = Color::hex(0x6eaff0),
    .toggle_knob = Color::hex(0xc4c7cd),
    .plot_cursor = Color::hex(0x8c9098),
    .noninteractive = {Color::hex(0x212328), Color::hex(0x26282e), Color::hex(0x33363d), Color::hex(0xb4b7be)},
    .inactive = {Color::hex(0x2e3137), Color::hex(0x3e424a), Color::hex(0x3a3d45), Color::hex(0xd6d8de)},
    .hovered = {Color::hex(0x393c44), Color::hex(0x4a4e57), Color::hex(0x5a5f69), Color::hex(0xf0f1f3)},
    .active = {Color::hex(0x444851), Color::hex(0x444851), Color::hex(0x6a707b), Color::hex(0xffffff)},
    .open = {Color::hex(0x2a2d33), Color::hex(0x2a2d33), Color::hex(0x4a4e57), Color::hex(0xe8e9ec)},
    .card_shadow = shadow(80, {0, 1}, 4),
    .window_shadow = shadow(120, {0, 8}, 24),
    .popup_shadow = shadow(110, {0, 4}, 12),
    .column_shadow = shadow(70, {2, 0}, 10),
    .knob_shadow = {},
    .dark = true,
};

} // namespace

Color ThemePalette::of(StatusKind kind) const {
    switch (kind) {
    case StatusKind::Success: return success;
    case StatusKind::Warning: return warning;
    case StatusKind::Danger: return error;
    case StatusKind::Info: return info;
    case StatusKind::Neutral: break;
    }
    return text_muted;
}

ThemePalette theme_style(bool dark, ColorScheme scheme) {
    ThemePalette palette = dark ? DARK_PALETTE : LIGHT_PALETTE;
    if (scheme == ColorScheme::Blue) {
        palette.accent_fill = Color::hex(dark ? 0x1e6e96 : 0x1c70a0);
        palette.accent = Color::hex(dark ? 0x5cb2de : 0x166896);
    }
    return palette;
}

} // namespace korvel::gui
