#pragma once

#include "devices/dsp3/link_records.h"

#include <optional>
#include <string>

/// The Change password dialog: what the user typed, and the request it makes of the module.
namespace korvel::app {

using devices::dsp3::Dsp3Device;
using devices::dsp3::ProtectionRequest;

enum class EmailRead : std::uint8_t { NotAsked, Asked, Read, Failed };

struct PasswordDialogState {
    std::string key; ///< The module's path.
    std::string password;
    std::string repeat;
    std::string email;
    std::optional<std::string> stored_email;
    std::uint16_t allowed = 0;
    bool clear_open = false;
    bool in_flight = false;
    EmailRead email_read = EmailRead::NotAsked;
};

/// The dialog for the module, its mask the module's with the three items that are always free.
PasswordDialogState open_password_dialog(const Dsp3Device& device);

/// The bits of the items that stay changeable without the password whatever the mask: input, volume, preset.
inline constexpr std::uint16_t always_allowed_items = dsp3::protection_bit(dsp3::ProtectionItem::InputSource) |
                                                      dsp3::protection_bit(dsp3::ProtectionItem::VolumeMute) |
                                                      dsp3::protection_bit(dsp3::ProtectionItem::Preset);

/// The rows of the Enabled items grid for the model.
std::vector<dsp3::ProtectionItem> protection_items_for_model(dsp3::Dsp3Model model);

/// What the form would save: a request, or the first check that failed, and whether to warn of a missing e-mail.
struct PasswordForm {
    std::optional<ProtectionRequest> request;
    std::optional<std::string> error;
    bool no_email_hint = false;
};

PasswordForm check_password_form(const PasswordDialogState& state, const Dsp3Device& device);

} // namespace korvel::app
