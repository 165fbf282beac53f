#include "platform/launcher.h"

#include "base/process.h"

namespace korvel::platform {

Status open_on_desktop(std::string_view target) {
    if (target.empty() || target.starts_with('-'))
        return fail("{:?} is not an address", target);
    for (Command launcher : {Command{{"xdg-open"}}, Command{{"gio", "open"}}, Command{{"kde-open"}}}) {
        launcher.arguments.emplace_back(target);
        if (start_detached(launcher))
            return {};
    }
    return fail("no launcher was found: install xdg-utils");
}

} // namespace korvel::platform
