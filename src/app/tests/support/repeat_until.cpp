#include "app/tests/support/repeat_until.h"

#include "base/tests/support/wait_limit.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace korvel::app {

void repeat_until(FunctionRef<bool()> step) {
    const testing_support::WaitLimit limit(std::chrono::seconds(60));
    while (!step()) {
        if (limit.passed())
            throw std::runtime_error("the application does not come to rest");
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
}

} // namespace korvel::app
