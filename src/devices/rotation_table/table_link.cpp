#include "devices/rotation_table/table_link.h"

#include "base/log.h"
#include "base/thread.h"

#include <algorithm>

namespace korvel::devices {

void WorkerEnds::report(TableReport report) const {
    if (reports->send(std::move(report)) && wake_up)
        wake_up();
}

bool WorkerEnds::halt_left() const {
    return std::ranges::any_of(commands->drain(),
                               [](const TableCommand& command) { return std::holds_alternative<Halt>(command); });
}

RotationTable::RotationTable(RotationTableKind kind, std::string_view thread_name, Body body, WakeUp wake_up)
    : kind_(kind), commands_(std::make_shared<Channel<TableCommand>>()),
      reports_(std::make_shared<Channel<TableReport>>()) {
    WorkerEnds ends{commands_, reports_, std::move(wake_up)};
    worker_ =
        std::jthread([ends, body = std::move(body), name = std::string(thread_name)](std::stop_token stop) mutable {
            set_thread_name(name);
            Phrase reason;
            if (const Status ran = run_guarded(name, [&] { reason = body(ends, stop); }); !ran)
                reason = Phrase::same(ran.error());
            // A worker always ends with `Closed`, so that the interface thread lets go of it.
            ends.report(Closed{std::move(reason)});
        });
}

RotationTable::~RotationTable() {
    commands_->close();
    worker_.request_stop();
    worker_.join();
}

void RotationTable::send(TableCommand command) const {
    commands_->send(std::move(command));
}

} // namespace korvel::devices
