#include "base/clock.h"

#include <algorithm>
#include <ctime>

namespace korvel::inline base {
namespace {

struct RealClock final : Clock {
    Instant now() const override { return std::chrono::steady_clock::now(); }
};

std::string time_text(const char* pattern, std::tm* (*to_calendar)(const std::time_t*, std::tm*)) {
    const std::time_t now = std::time(nullptr);
    std::tm calendar{};
    to_calendar(&now, &calendar);
    char text[128];
    return {text, std::strftime(text, sizeof text, pattern, &calendar)};
}

} // namespace

const Clock& real_clock() {
    static const RealClock clock;
    return clock;
}

std::string local_time_text(const char* pattern) {
    return time_text(pattern, localtime_r);
}

std::string utc_time_text(const char* pattern) {
    return time_text(pattern, gmtime_r);
}

} // namespace korvel::inline base
