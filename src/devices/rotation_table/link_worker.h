#pragma once

#include "base/clock.h"
#include "devices/rotation_table/byte_link.h"
#include "devices/rotation_table/table_link.h"

#include <stop_token>

namespace korvel::devices {

/// What the worker of a controller on a byte link holds: the ends of its channels, its stop, the link itself and the
/// clock of its time-outs.
class LinkWorker {
protected:
    LinkWorker(const WorkerEnds& ends, std::stop_token stop, ByteLink& link, const Clock& clock)
        : ends_(ends), stop_(std::move(stop)), link_(link), clock_(clock) {}

    /// What the link brings within `slice`: possibly nothing. A failure means that the link is lost.
    Result<std::string> read(std::chrono::milliseconds slice) {
        arrived_after_ = emptied_at_;
        Result<std::string> bytes = clock_.wait_at_most(slice, [&] { return link_.read(slice); });
        emptied_at_ = clock_.now();
        return bytes;
    }

    /// The time after which the bytes of the last read arrived: when the worker last took what the port held, before
    /// that read. A worker that the machine held up between two reads finds bytes that may have waited since then; the
    /// time that it read them says only that they came before it.
    Instant arrived_after() const { return arrived_after_; }

    /// A lost link is a fault, so that a scan ends on it at once; the reason, returned, ends the connection.
    Phrase report_lost(Phrase reason, bool angle_lost = false) const {
        ends_.report(Fault{reason, angle_lost});
        return reason;
    }

    const WorkerEnds& ends_;
    std::stop_token stop_;
    ByteLink& link_;
    const Clock& clock_;

private:
    Instant emptied_at_ = clock_.now();
    Instant arrived_after_ = emptied_at_;
};

} // namespace korvel::devices
