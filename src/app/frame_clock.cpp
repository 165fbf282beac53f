#include "app/frame_clock.h"

#include "base/log.h"

#include <string>
#include <utility>

namespace korvel::app {
namespace {

constexpr log::Target frame_log{"korvel::frame_clock"};
constexpr Duration slow_frame = std::chrono::milliseconds(250);
constexpr Duration notable_section = std::chrono::milliseconds(1);

} // namespace

FrameClock::FrameClock(const Clock& clock) : clock_(clock), frame_start_(clock.now()), section_start_(frame_start_) {}

void FrameClock::mark(std::string_view label) {
    const Instant now = clock_.now();
    sections_.push_back({label, now - std::exchange(section_start_, now)});
}

void FrameClock::log_frame_timings() {
    const Duration total = clock_.now() - frame_start_;
    if (total < slow_frame)
        return;
    mark("the rest");
    std::vector<std::string> notable;
    for (const Section& section : sections_)
        if (section.duration >= notable_section)
            notable.push_back(sformat("{} {:.0} ms", section.label, 1e3 * to_seconds(section.duration)));
    log::info(frame_log, "[frame] {:.0} ms on the interface's thread: {}", 1e3 * to_seconds(total),
              join(notable, ", "));
}

} // namespace korvel::app
