#include "base/result.h"

#include <system_error>

namespace korvel::inline base {

std::string os_error_text(int error_number) {
    return sformat("{} (os error {})", std::generic_category().message(error_number), error_number);
}

} // namespace korvel::inline base
