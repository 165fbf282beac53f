#include "platform/maker.h"

namespace korvel::platform {

MakerAddresses maker_addresses() {
    return {SITE_URL, DOCUMENTATION_URL, CONTACT};
}

} // namespace korvel::platform
