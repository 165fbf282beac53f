#include "gui/text/icons.h"

#include <algorithm>
#include <iterator>

namespace korvel::gui {
namespace {

struct Icon {
    char32_t character;
    char32_t in_icon_font;
};

// The comments give the names in Material Design Icons.
constexpr Icon icons[] = {
    {U'ℹ', 0xf2fd},    // information-outline
    {U'↩', 0xf54c},    // undo
    {U'↪', 0xf44e},    // redo
    {U'↺', 0xf06f},    // backup-restore
    {U'↻', 0xf450},    // refresh
    {U'⏱', 0xf51b},    // timer
    {U'⏳', 0xf51f},    // timer-sand
    {U'⏸', 0xf3e4},  // pause
    {U'⏹', 0xf4db},  // stop
    {U'⏺', 0xf44a},  // record
    {U'☀', 0xf5a8},    // white-balance-sunny
    {U'☰', 0xf35c},    // menu
    {U'⚖', 0xf5d1},    // scale-balance
    {U'⚙', 0xf493},    // settings
    {U'⚠', 0xf026},    // alert
    {U'⚡', 0xf241},    // flash
    {U'✅', 0xf5e0},    // check-circle
    {U'✏', 0xf3eb},    // pencil
    {U'✔', 0xf12c},    // check
    {U'✕', 0xf156},    // close
    {U'✖', 0xf156},    // close
    {U'❌', 0xf159},    // close-circle
    {U'❓', 0xf625},    // help-circle-outline
    {U'➕', 0xf415},    // plus
    {U'➖', 0xf374},    // minus
    {U'➡', 0xf054},    // arrow-right
    {U'⬅', 0xf04d},    // arrow-left
    {U'⬆', 0xf05d},    // arrow-up
    {U'⬇', 0xf045},    // arrow-down
    {U'〰', 0xf430},   // pulse
    {U'🌐', 0xf59f},    // web
    {U'🌙', 0xf594},    // weather-night
    {U'🎙', 0xf370}, // microphone-variant
    {U'🎚', 0xf66a}, // tune-vertical
    {U'🎛', 0xf62e}, // tune
    {U'🎤', 0xf36c},    // microphone
    {U'🎧', 0xf2cb},    // headphones
    {U'🎯', 0xf4fe},    // target
    {U'🎵', 0xf387},    // music-note
    {U'🏠', 0xf2dc},    // home
    {U'🐞', 0xf0e4},    // bug
    {U'👁', 0xf208}, // eye
    {U'💡', 0xf336},    // lightbulb-outline
    {U'💤', 0xf4b2},    // sleep
    {U'💻', 0xf322},    // laptop
    {U'💾', 0xf193},    // content-save
    {U'📁', 0xf24b},    // folder
    {U'📂', 0xf256},    // folder-outline
    {U'📄', 0xf224},    // file-outline
    {U'📈', 0xf12a},    // chart-line
    {U'📉', 0xf533},    // trending-down
    {U'📊', 0xf128},    // chart-bar
    {U'📋', 0xf192},    // content-paste
    {U'📌', 0xf403},    // pin
    {U'📏', 0xf46d},    // ruler
    {U'📖', 0xf0be},    // book-open-variant
    {U'📤', 0xf552},    // upload
    {U'📥', 0xf1da},    // download
    {U'🔄', 0xf4e6},    // sync
    {U'🔇', 0xf581},    // volume-off
    {U'🔊', 0xf57e},    // volume-high
    {U'🔌', 0xf427},    // power-socket
    {U'🔍', 0xf349},    // magnify
    {U'🔒', 0xf33e},    // lock
    {U'🔓', 0xf340},    // lock-open-outline
    {U'🔗', 0xf339},    // link-variant
    {U'🔧', 0xf5b7},    // wrench
    {U'🗐', 0xf18f}, // content-copy
    {U'🗑', 0xf1c0}, // delete
    {U'🗖', 0xf3cc}, // open-in-new
    {U'🗙', 0xf156}, // close
    {U'🚀', 0xf463},    // rocket
    {U'🚨', 0xf029},    // alert-octagon
    {U'🛑', 0xf3c3}, // octagon
};
static_assert(std::ranges::is_sorted(icons, {}, &Icon::character));

} // namespace

std::optional<char32_t> icon_for(char32_t character) {
    const Icon* found = std::ranges::lower_bound(icons, character, {}, &Icon::character);
    if (found == std::end(icons) || found->character != character)
        return std::nullopt;
    return found->in_icon_font;
}

} // namespace korvel::gui
