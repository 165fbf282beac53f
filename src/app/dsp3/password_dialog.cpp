#include "app/dsp3/password_dialog.h"

#include "base/language.h"

#include <algorithm>

namespace korvel::app {

using namespace dsp3;

PasswordDialogState open_password_dialog(const Dsp3Device& device) {
    const StatusReport& status = device.status;
    return {.key = device.info.path,
            .allowed = status.is_protected ? static_cast<std::uint16_t>(status.allowed | always_allowed_items)
                                           : always_allowed_items};
}

std::vector<ProtectionItem> protection_items_for_model(Dsp3Model model) {
    using enum ProtectionItem;
    std::vector<ProtectionItem> items{InputSource, VolumeMute, Preset,      DeviceSettings, Equalizer,
                                      SoftclipLim, Btl,        MasterSlave, UploadFilters,  UpdateFirmware};
    if (model == Dsp3Model::Dsp3_224)
        items.push_back(Routing);
    else
        items.insert(items.end(), {DacFilter, DigitalLeftRight});
    return items;
}

namespace {

bool printable_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 32 && byte <= 126;
    });
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n\v\f");
    return std::string(text.substr(first, last - first + 1));
}

std::optional<std::string> password_error(const PasswordDialogState& state, bool& incomplete) {
    if (!state.password.empty()) {
        if (!printable_ascii(state.password))
            return std::string(tr("The password takes letters, digits, spaces and punctuation, without accents.",
                                  "Le mot de passe accepte lettres, chiffres, espaces et ponctuation, sans accents."));
        if (state.password.size() > 16)
            return std::string(
                tr("The password has 16 characters at most.", "Le mot de passe a 16 caractères au plus."));
        if (state.repeat.empty()) {
            incomplete = true;
            return std::nullopt;
        }
        if (state.repeat != state.password)
            return std::string(tr("The two passwords differ.", "Les deux mots de passe diffèrent."));
    } else if (!state.repeat.empty()) {
        return std::string(tr("The two passwords differ.", "Les deux mots de passe diffèrent."));
    }
    return std::nullopt;
}

std::optional<std::string> email_error(const std::string& email) {
    if (email.empty())
        return std::nullopt;
    if (!printable_ascii(email))
        return std::string(tr("The e-mail address takes no accents.", "L'adresse e-mail n'accepte pas d'accents."));
    if (email.size() > 55)
        return std::string(
            tr("The e-mail address has 55 characters at most.", "L'adresse e-mail a 55 caractères au plus."));
    if (email.find('@') == std::string::npos)
        return std::string(tr("Not an e-mail address.", "Ce n'est pas une adresse e-mail."));
    return std::nullopt;
}

} // namespace

PasswordForm check_password_form(const PasswordDialogState& state, const Dsp3Device& device) {
    PasswordForm form;
    bool incomplete = false;
    if (auto error = password_error(state, incomplete)) {
        form.error = std::move(error);
        return form;
    }
    if (incomplete)
        return form;
    const std::string email = trimmed(state.email);
    if (auto error = email_error(email)) {
        form.error = std::move(error);
        return form;
    }
    const bool has_password = device.status.is_protected;
    if (state.password.empty() && !has_password)
        return form; // a first protection always needs a password
    ProtectionRequest request;
    if (!state.password.empty())
        request.password = state.password;
    if (state.stored_email ? email != *state.stored_email : !email.empty())
        request.recovery_email = email;
    if (!has_password || state.allowed != device.status.allowed)
        request.allowed = state.allowed;
    if (has_password && !request.password && !request.recovery_email && !request.allowed)
        return form;
    form.no_email_hint = request.password.has_value() && email.empty();
    form.request = std::move(request);
    return form;
}

} // namespace korvel::app
