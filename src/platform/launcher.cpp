#include "platform/launcher.h"

#include "base/log.h"
#include "base/process.h"

#include <mutex>
#include <utility>

namespace korvel::platform {

struct DesktopLauncher::Unopened {
    explicit Unopened(WakeUp wake) : wake_up(std::move(wake)) {}

    WakeUp wake_up;
    std::mutex mutex;
    std::vector<std::string> targets;

    void add(std::string target) {
        {
            const std::scoped_lock lock(mutex);
            targets.push_back(std::move(target));
        }
        if (wake_up)
            wake_up();
    }
};

DesktopLauncher::DesktopLauncher(WakeUp wake_up) : unopened_(std::make_shared<Unopened>(std::move(wake_up))) {}

Status DesktopLauncher::open(std::string_view target) {
    if (target.empty() || target.starts_with('-'))
        return fail("{:?} is not an address", target);
    for (Command launcher : {Command{{"xdg-open"}}, Command{{"gio", "open"}}, Command{{"kde-open"}}}) {
        launcher.arguments.emplace_back(target);
        // The launcher may keep running as long as the program that it started, so its end is awaited elsewhere.
        const auto ended = [unopened = unopened_, program = launcher.arguments[0],
                            target = std::string(target)](int status) {
            if (status == 0)
                return;
            log::warn("[launcher] {} could not open {} (exit status {})", program, target, status);
            unopened->add(target);
        };
        if (start_detached(launcher, -1, ended))
            return {};
    }
    return fail("no launcher was found: install xdg-utils");
}

std::vector<std::string> DesktopLauncher::take_unopened() {
    const std::scoped_lock lock(unopened_->mutex);
    return std::exchange(unopened_->targets, {});
}

} // namespace korvel::platform
