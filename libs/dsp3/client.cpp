#include "dsp3/client.h"

namespace korvel::dsp3 {

Dsp3Status Dsp3::check_permission(ProtectionItem item) {
    if (!current_status()) {
        if (auto status = read_status(); !status)
            return fail(status.error());
    }
    const StatusReport& status = *current_status();
    // A module without a password has nothing to lock, whatever its mask says.
    if (!status.is_protected || status.unlocked || (status.allowed & protection_bit(item)) != 0)
        return {};
    return fail(Dsp3Error::locked(item));
}

} // namespace korvel::dsp3
