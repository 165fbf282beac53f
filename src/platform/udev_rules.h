#pragma once

#include "base/language.h"
#include "base/result.h"

#include <filesystem>
#include <string>

// The udev rules that let the user at the seat open the turntables' controllers and the amplifier modules without
// administrator rights.

namespace korvel::platform {

/// Where `install_udev_rule` puts the rules.
inline const std::filesystem::path installed_udev_rules = "/etc/udev/rules.d/70-korvel.rules";

/// The text of "70-korvel.rules".
std::string udev_rules_text();

/// Installs the rules through pkexec (the system asks for the administrator password), then reloads the rules and
/// triggers udev, so that devices already plugged in are opened too. Runs a few seconds or more: call it on a thread.
PhraseStatus install_udev_rule();

} // namespace korvel::platform
