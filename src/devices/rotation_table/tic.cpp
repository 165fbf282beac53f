#include "devices/rotation_table/tic.h"

#include "base/numeric.h"

#include <cmath>
#include <cstring>

namespace korvel::devices {
namespace {

using namespace std::chrono_literals;

constexpr auto poll_period = 100ms;

/// The steps of a full turn, which may not fit 32 bits.
std::int64_t turn_steps(std::int32_t min_steps, std::int32_t max_steps) {
    return static_cast<std::int64_t>(max_steps) - static_cast<std::int64_t>(min_steps);
}

/// What the Tic says of itself.
struct TicVariables {
    bool energized = false;
    std::uint16_t errors = 0;
    std::int32_t target = 0;
    std::int32_t position = 0;
    std::int32_t velocity = 0;
};

class TicWorker {
public:
    TicWorker(const WorkerEnds& ends, std::stop_token stop, UsbTransport& usb, std::string name, std::int32_t min_steps,
              std::int32_t max_steps)
        : ends_(ends), stop_(std::move(stop)), usb_(usb), name_(std::move(name)), min_steps_(min_steps),
          max_steps_(max_steps) {}

    Phrase run() {
        Result<TicVariables> first = read_variables();
        if (!first)
            return lost(first.error());
        ends_.report(Ready{});
        report(*first, true);
        auto next_poll = std::chrono::steady_clock::now();
        auto next_keep_alive = next_poll;
        while (!stop_.stop_requested()) {
            const std::optional<TableCommand> command = ends_.commands->receive_for(10ms);
            if (command)
                if (const Status sent = carry_out(*command); !sent)
                    return lost(sent.error());
            if (ends_.commands->exhausted())
                break;
            const auto now = std::chrono::steady_clock::now();
            if (now >= next_keep_alive && last_.energized) {
                next_keep_alive = now + tic::keep_alive_period;
                if (const Status kept = usb_.control_out(tic::reset_command_timeout, 0, 0); !kept)
                    return lost(kept.error());
            }
            if (now >= next_poll || command) {
                next_poll = now + poll_period;
                Result<TicVariables> variables = read_variables();
                if (!variables)
                    return lost(variables.error());
                report(*variables, false);
            }
        }
        if (ends_.halt_left())
            (void)send(tic::halt_and_hold);
        return {};
    }

private:
    Status send(std::uint8_t request, std::int32_t argument = 0) {
        const auto bits = static_cast<std::uint32_t>(argument);
        return usb_.control_out(request, static_cast<std::uint16_t>(bits & 0xFFFFU),
                                static_cast<std::uint16_t>(bits >> 16U));
    }

    Status carry_out(const TableCommand& command) {
        if (const auto* target = std::get_if<SetTargetSteps>(&command))
            return send(tic::set_target_position, target->steps);
        if (std::holds_alternative<Halt>(command))
            return send(tic::halt_and_hold);
        if (std::holds_alternative<SetZero>(command))
            return send(tic::halt_and_set_position, 0);
        if (const auto* energize = std::get_if<Energize>(&command)) {
            if (!energize->on)
                return send(tic::deenergize);
            if (Status on = send(tic::energize); !on)
                return on;
            return send(tic::exit_safe_start);
        }
        return {}; // A position is read after every command.
    }

    Result<std::int32_t> read_number(std::uint16_t offset, std::uint16_t size) {
        Result<std::vector<std::uint8_t>> bytes = usb_.control_in(tic::get_variables, 0, offset, size);
        if (!bytes)
            return fail(bytes.error());
        if (bytes->size() != size)
            return fail("the Tic gave {} bytes for a variable of {}", bytes->size(), size);
        std::uint32_t value = 0;
        for (std::size_t at = 0; at < size; ++at)
            value |= static_cast<std::uint32_t>((*bytes)[at]) << (8U * at);
        return static_cast<std::int32_t>(value);
    }

    Result<TicVariables> read_variables() {
        TicVariables variables;
        const Result<std::int32_t> flags = read_number(tic::flags_offset, 1);
        const Result<std::int32_t> errors = flags ? read_number(tic::errors_offset, 2) : flags;
        const Result<std::int32_t> target = errors ? read_number(tic::target_position_offset, 4) : errors;
        const Result<std::int32_t> position = target ? read_number(tic::current_position_offset, 4) : target;
        const Result<std::int32_t> velocity = position ? read_number(tic::current_velocity_offset, 4) : position;
        if (!velocity)
            return fail(velocity.error());
        variables.energized = (*flags & 1) != 0;
        variables.errors = static_cast<std::uint16_t>(*errors);
        variables.target = *target;
        variables.position = *position;
        variables.velocity = *velocity;
        return variables;
    }

    void report(const TicVariables& now, bool first) {
        if (first || now.position != last_.position)
            ends_.report(Position{tic_angle_deg(now.position, min_steps_, max_steps_)});
        const bool moving = now.velocity != 0 || (now.energized && now.position != now.target);
        const bool was_moving = last_.velocity != 0 || (last_.energized && last_.position != last_.target);
        if (first || moving != was_moving)
            ends_.report(Moving{moving});
        if (first || now.energized != last_.energized)
            ends_.report(Energized{now.energized});
        // Without its motor the Tic counts safe start and the like as errors: only those of a working motor matter.
        if (now.energized && now.errors != 0 && (now.errors != last_.errors || !last_.energized))
            ends_.report(Notice{NoticeKind::Warning,
                                phrase("The Tic reports errors (code 0x{}).", "Le Tic signale des erreurs (code 0x{}).",
                                       sformat("{:04X}", now.errors))});
        last_ = now;
    }

    Phrase lost(std::string_view why) const {
        return phrase("The Pololu Tic {} was lost: {}.", "Le Pololu Tic {} a été perdu\u00a0: {}.", name_, why);
    }

    const WorkerEnds& ends_;
    std::stop_token stop_;
    UsbTransport& usb_;
    std::string name_;
    std::int32_t min_steps_;
    std::int32_t max_steps_;
    TicVariables last_;
};

} // namespace

std::int32_t tic_target_steps(float angle_deg, std::int32_t min_steps, std::int32_t max_steps) {
    const std::int64_t span = turn_steps(min_steps, max_steps);
    if (!std::isfinite(angle_deg) || span == 0)
        return 0;
    const auto steps =
        saturate_cast<std::int32_t>(std::round(static_cast<double>(angle_deg) * static_cast<double>(span) / 360.0));
    return std::clamp(steps, std::min(min_steps, max_steps), std::max(min_steps, max_steps));
}

float tic_angle_deg(std::int32_t steps, std::int32_t min_steps, std::int32_t max_steps) {
    const std::int64_t span = turn_steps(min_steps, max_steps);
    return span == 0 ? 0.0F : static_cast<float>(static_cast<double>(steps) * 360.0 / static_cast<double>(span));
}

std::unique_ptr<RotationTable> connect_tic(TransportOpener open, std::string name, std::int32_t min_steps,
                                           std::int32_t max_steps, WakeUp wake_up) {
    return std::make_unique<RotationTable>(
        RotationTableKind::PololuTic, "korvel-tic",
        [open = std::move(open), name = std::move(name), min_steps, max_steps](const WorkerEnds& ends,
                                                                               std::stop_token stop) mutable {
            PhraseResult<std::unique_ptr<UsbTransport>> usb = open();
            if (!usb)
                return phrase("{} could not be opened: {}", "{} n'a pas pu être ouvert\u00a0: {}", name, usb.error());
            return TicWorker(ends, std::move(stop), **usb, name, min_steps, max_steps).run();
        },
        std::move(wake_up));
}

} // namespace korvel::devices
