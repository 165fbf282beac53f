#include "app/notices.h"

#include "base/language.h"

#include <algorithm>

namespace korvel::app {

double StatusMessage::opacity(Instant now) const {
    constexpr double fading_share = 0.4;
    const double share_left = to_seconds(shown_at + lifetime - now) / to_seconds(lifetime);
    return std::clamp(share_left / fading_share, 0.0, 1.0);
}

bool report_failure(view::Toasts& toasts, const Status& status) {
    if (!status)
        toasts.error(status.error(), view::until_closed);
    return status.has_value();
}

void tell_unopened_address(view::Toasts& toasts, std::string_view address) {
    constexpr double notice_seconds = 20.0; // Long enough to read the address out.
    constexpr std::string_view mail_scheme = "mailto:";
    if (address.starts_with(mail_scheme)) {
        toasts.warning(trf("No email client could be opened. You can write to this address yourself:\n{}",
                           "Aucun client de messagerie n'a pu être ouvert. Vous pouvez écrire vous-même à cette "
                           "adresse\u00a0:\n{}",
                           address.substr(mail_scheme.size())),
                       notice_seconds);
        return;
    }
    toasts.warning(trf("No web browser could be opened. You can open this address yourself:\n{}",
                       "Aucun navigateur web n'a pu être ouvert. Vous pouvez ouvrir vous-même cette adresse\u00a0:\n{}",
                       address),
                   notice_seconds);
}

} // namespace korvel::app
