#include "app/notices.h"

#include <algorithm>

namespace korvel::app {

double StatusMessage::opacity(Instant now) const {
    constexpr double fading_share = 0.4;
    const double share_left = to_seconds(shown_at + lifetime - now) / to_seconds(lifetime);
    return std::clamp(share_left / fading_share, 0.0, 1.0);
}

bool report_failure(gui::Toasts& toasts, const Status& status) {
    if (!status)
        toasts.error(status.error(), gui::until_closed);
    return status.has_value();
}

} // namespace korvel::app
