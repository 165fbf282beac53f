#include "app/notices.h"

#include "base/files.h"
#include "base/format.h"
#include "base/language.h"

#include <algorithm>

namespace korvel::app {

double StatusMessage::opacity(Instant now) const {
    constexpr double fading_share = 0.4;
    const double share_left = to_seconds(shown_at + lifetime - now) / to_seconds(lifetime);
    return std::clamp(share_left / fading_share, 0.0, 1.0);
}

void show_message(Notices& notices, const Phrase& text) {
    notices.message = {escape_message(text.en), escape_message(text.fr)};
}

bool report_failure(view::Toasts& toasts, const PhraseStatus& status) {
    if (!status)
        toasts.error(status.error(), view::until_closed);
    return status.has_value();
}

view::Id set_aside_recovery_notice(const std::filesystem::path& file) {
    return view::Id("set aside recovery " + file.string());
}

void follow_set_aside_recoveries(view::Toasts& toasts, Notices& notices,
                                 const std::optional<std::filesystem::path>& open_file,
                                 std::vector<std::filesystem::path>& dismissed) {
    std::erase_if(notices.set_aside_recoveries, [&](const std::filesystem::path& aside) {
        const view::Id notice = set_aside_recovery_notice(aside);
        if (!toasts.take_closed_by_user(notice) && !(open_file && same_file(*open_file, aside)))
            return false;
        toasts.dismiss(notice);
        if (std::ranges::find(dismissed, aside) == dismissed.end())
            dismissed.push_back(aside);
        return true;
    });
}

void tell_unopened_address(view::Toasts& toasts, std::string_view address) {
    constexpr double notice_seconds = 20.0; // Long enough to read the address out.
    constexpr std::string_view mail_scheme = "mailto:";
    if (address.starts_with(mail_scheme)) {
        toasts.about_korvel().warning(
            phrase("No email client could be opened. You can write to this address yourself:\n{}",
                   "Aucun client de messagerie n'a pu être ouvert. Vous pouvez écrire vous-même à cette "
                   "adresse\u00a0:\n{}",
                   address.substr(mail_scheme.size())),
            notice_seconds);
        return;
    }
    toasts.about_korvel().warning(
        phrase("No web browser could be opened. You can open this address yourself:\n{}",
               "Aucun navigateur web n'a pu être ouvert. Vous pouvez ouvrir vous-même cette adresse\u00a0:\n{}",
               address),
        notice_seconds);
}

} // namespace korvel::app
