#pragma once

#include "base/job.h"
#include "base/result.h"

#include <memory>
#include <string>
#include <vector>

namespace korvel::platform {

/// Opens web addresses and files in the programs that the desktop has for them, and learns which it could not open.
class DesktopLauncher {
public:
    /// `wake_up` is called, from another thread, when a launcher has ended in failure.
    explicit DesktopLauncher(WakeUp wake_up = {});

    /// Opens a web address, a "mailto:" address, or the file or folder at an absolute path. It does not wait for the
    /// program that shows it: a launcher that starts and then fails, as xdg-open does when the desktop has no program
    /// for the target, is told by `take_unopened`.
    Status open(std::string_view target);

    /// The targets whose launcher has ended in failure since the last call, oldest first.
    std::vector<std::string> take_unopened();

private:
    struct Unopened;
    std::shared_ptr<Unopened>
        unopened_; ///< Shared with the threads that wait for the launchers, which may outlast this.
};

} // namespace korvel::platform
