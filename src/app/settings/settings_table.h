#pragma once

#include "app/settings/setting.h"

namespace korvel::app {

/// The frequency axis of every graph, in Hz: its ends at least 1 Hz apart.
inline constexpr OrderedEnds frequency_axis_ends{{1, 96000}, 1};

/// The general and graph settings and the defaults of new projects, in the order in which several changes are made.
std::span<const Setting> preferences();

/// The audio settings whose limits do not depend on the devices; "app/settings/audio_rules.h" has the rules of the
/// rest.
std::span<const Setting> audio_preferences();

/// The row of either list with this key and member; it must exist.
const Setting& setting(std::string_view key, std::string_view member = {});

} // namespace korvel::app
