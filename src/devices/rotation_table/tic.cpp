#include "devices/rotation_table/tic.h"

#include "base/numeric.h"

#include <array>
#include <cmath>
#include <cstring>

namespace korvel::devices {
namespace {

using namespace std::chrono_literals;

constexpr auto poll_period = 100ms;
constexpr auto command_wait = 10ms; // The longest a command waits to be carried out.

/// The steps of a full turn, which may not fit 32 bits.
std::int64_t turn_steps(std::int32_t min_steps, std::int32_t max_steps) {
    return static_cast<std::int64_t>(max_steps) - static_cast<std::int64_t>(min_steps);
}

/// The names of the error status' bits, as the Tic's variable reference gives them.
constexpr std::array<Text, tic::error_count> error_names{{
    {"intentionally de-energized", "mis hors tension volontairement"},
    {"motor driver error", "erreur du pilote moteur"},
    {"low VIN", "VIN basse"},
    {"kill switch active", "interrupteur d'arrêt actif"},
    {"required input invalid", "entrée requise invalide"},
    {"serial error", "erreur série"},
    {"command timeout", "délai de commande dépassé"},
    {"safe start violation", "violation du démarrage sécurisé"},
    {"ERR line high", "ligne ERR haute"},
}};

/// The errors that a Tic whose motor Korvel has released, or not yet energized, shows as a matter of course.
constexpr std::uint16_t released_errors =
    tic::bit(tic::Error::IntentionallyDeenergized) | tic::bit(tic::Error::SafeStartViolation);

/// How long a Tic takes to leave them once energized, and its safe start left.
constexpr auto energize_grace = 300ms;

/// What the Tic says of itself.
struct TicVariables {
    bool energized = false;
    bool position_uncertain = false;
    std::uint16_t errors = 0;
    std::uint16_t errors_occurred = 0; ///< Since the last reading: an error that came and went between two.
    std::int32_t target = 0;
    std::int32_t position = 0;
    std::int32_t velocity = 0;
};

class TicWorker {
public:
    TicWorker(const WorkerEnds& ends, std::stop_token stop, UsbTransport& usb, std::string name, std::int32_t min_steps,
              std::int32_t max_steps, const Clock& clock)
        : ends_(ends), stop_(std::move(stop)), usb_(usb), name_(std::move(name)), min_steps_(min_steps),
          max_steps_(max_steps), clock_(clock) {}

    Phrase run() {
        Result<TicVariables> first = read_variables();
        if (!first)
            return lost(first.error());
        energize_asked_ = first->energized;
        // Where it stands first, then ready: whoever takes the reports in finds the table's state told by the time it
        // is ready, however the reports are split between its reads.
        const Status first_told = report(*first, true);
        ends_.report(Ready{});
        if (!first_told)
            return lost(first_told.error());
        Instant next_poll = clock_.now();
        auto next_keep_alive = next_poll;
        while (!stop_.stop_requested()) {
            const std::optional<TableCommand> command =
                clock_.wait_at_most(command_wait, [&] { return ends_.commands->receive_for(command_wait); });
            if (command)
                if (const Status sent = carry_out(*command); !sent)
                    return lost(sent.error());
            if (ends_.commands->exhausted())
                break;
            const Instant now = clock_.now();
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
                if (const Status reported = report(*variables, false); !reported)
                    return lost(reported.error());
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
        if (const auto* target = std::get_if<SetTargetSteps>(&command)) {
            // Decided on how the Tic stands now: a safe start that came since the last reading is left too.
            if (const Status read = read_and_report(); !read)
                return read;
            if (const Status vouched = vouch_for_position(); !vouched)
                return vouched;
            if (const Status left = leave_safe_start(); !left)
                return left;
            move_pending_ = true;
            hold_where_it_stops_ = false;
            return send(tic::set_target_position, target->steps);
        }
        if (std::holds_alternative<Halt>(command)) {
            move_pending_ = false;
            hold_where_it_stops_ = false;
            uncertain_of_korvel_ = true; // An abrupt halt makes the Tic uncertain of its position.
            return send(tic::halt_and_hold);
        }
        if (std::holds_alternative<SetZero>(command)) {
            // The position is told: whatever the Tic says of it until the next reading is of before.
            angle_lost_ = false;
            uncertain_of_korvel_ = true;
            last_.position_uncertain = false;
            const Status zeroed = send(tic::halt_and_set_position, 0);
            ends_.report(Position{0.0F});
            return zeroed;
        }
        if (const auto* energize = std::get_if<Energize>(&command)) {
            energize_asked_ = energize->on;
            if (!energize->on) {
                move_pending_ = false;
                uncertain_of_korvel_ = true; // A released motor leaves the Tic uncertain of its position.
                return send(tic::deenergize);
            }
            energized_at_ = clock_.now();
            started_ = false;
            if (Status on = send(tic::energize); !on)
                return on;
            return send(tic::exit_safe_start);
        }
        return {}; // A position is read after every command.
    }

    /// A Tic in safe start does not move until it is told to leave it, as its guide asks of a program that controls
    /// it: after a soft error, a command time-out, or when it was found energized at connection. A move asked of a
    /// motor that Korvel wants energized leaves it first, and is given the moment that leaving takes.
    Status leave_safe_start() {
        if (!energize_asked_ || (last_.errors & tic::bit(tic::Error::SafeStartViolation)) == 0)
            return {};
        energized_at_ = clock_.now();
        started_ = false;
        return send(tic::exit_safe_start);
    }

    /// The errors that stop the motor against Korvel's wish: any while Korvel wants it energized, once it had its
    /// moment to leave safe start; none of a motor that Korvel released. A Tic found energized in safe start stands
    /// there as a matter of course until Korvel tells it to leave, before its first move.
    std::uint16_t unwanted_errors_of(std::uint16_t errors) const {
        // Once the Tic was seen out of them, they come back only for a cause of the Tic's own, however soon.
        if (!energize_asked_ || (!started_ && (!energized_at_ || clock_.now() - *energized_at_ < energize_grace)))
            return errors & static_cast<std::uint16_t>(~released_errors);
        return errors;
    }
    std::uint16_t unwanted_errors(const TicVariables& now) const { return unwanted_errors_of(now.errors); }

    /// A move that the Tic stopped on an error, or whose motor it released, is given up: its target becomes where it
    /// stands, so that it does not go on by itself once the error clears. A Tic that brakes to a hold on the error
    /// stands further on: its target follows it there once it stands, lest it turn back when it starts again.
    Status give_up_move(const TicVariables& now, Phrase why, bool angle_lost = false) {
        move_pending_ = false;
        hold_where_it_stops_ = now.velocity != 0;
        if (!why.empty())
            ends_.report(Fault{std::move(why), angle_lost});
        return send(tic::set_target_position, now.position);
    }

    /// A motor stopped on a fault is told still moving while it brakes, so that its angle is read where it comes to
    /// stand: the reading that finds its velocity 0 reports the stop.
    void report_stop_once_standing(const TicVariables& now) {
        if (now.velocity == 0)
            ends_.report(Moving{false});
    }

    Status hold_where_it_stopped(const TicVariables& now) {
        if (!hold_where_it_stops_ || now.velocity != 0)
            return {};
        hold_where_it_stops_ = false;
        return now.target == now.position ? Status{} : send(tic::set_target_position, now.position);
    }

    /// The Tic is uncertain of its position for a cause that Korvel knows of (its start, a release or a halt of
    /// Korvel's): before a move, the position where it stands is taken as its own, as at connection, which tells the
    /// Tic that it is right. Its position lost by another cause is not: the move waits for 0° to be set again.
    Status vouch_for_position() {
        if (!last_.position_uncertain || !uncertain_of_korvel_ || angle_lost_ || last_.velocity != 0)
            return {};
        last_.position_uncertain = false;
        return send(tic::halt_and_set_position, last_.position);
    }

    /// The Tic became uncertain of its position by a cause that Korvel did not know of (its own release of the motor on
    /// an error, a reset, a homing started elsewhere): where the table stands is unknown until 0° is set again.
    Status watch_position(const TicVariables& now) {
        if (!now.position_uncertain) {
            uncertain_of_korvel_ = false;
            return {};
        }
        if (uncertain_of_korvel_ || angle_lost_)
            return {};
        angle_lost_ = true;
        const bool was_moving = move_pending_;
        report_stop_once_standing(now);
        ends_.report(Fault{
            phrase("The {} is no longer sure of its position (position uncertain){}: the table's angle "
                   "is unknown. Set 0° where the table stands before turning it again.",
                   "Le {} n'est plus sûr de sa position (position incertaine){} : l'angle de la "
                   "table est inconnu. Définissez 0° là où se trouve la table avant de la tourner de "
                   "nouveau.",
                   name_, was_moving ? phrase(", and gave its move up", ", et a abandonné son mouvement") : Phrase{}),
            true});
        if (!was_moving)
            return {};
        return give_up_move(now, {});
    }

    /// A motor released, or a position the Tic is no longer sure of, leaves the table's angle unknown.
    bool loses_angle(const TicVariables& now) {
        if (angle_lost_ || (now.energized && (!now.position_uncertain || uncertain_of_korvel_)))
            return false;
        angle_lost_ = true;
        return true;
    }

    /// The errors that tell the user why: over USB the Tic violates its safe start whenever it is out of normal
    /// operation, so that bit is named only when it stands alone.
    static std::uint16_t causes(std::uint16_t errors) {
        // Only the listed bits: the occurred errors hold more, of the serial link's framing and the like.
        errors &= static_cast<std::uint16_t>((1U << tic::error_count) - 1U);
        constexpr auto safe_start = tic::bit(tic::Error::SafeStartViolation);
        return errors == safe_start ? errors : static_cast<std::uint16_t>(errors & ~safe_start);
    }

    Status watch_faults(const TicVariables& now, bool first) {
        const std::uint16_t unwanted = unwanted_errors(now);
        if (energize_asked_ && (now.errors & released_errors) == 0)
            started_ = true;
        Phrase condition =
            unwanted ? phrase("errors: {}", "erreurs\u00a0: {}", tic_error_names(causes(unwanted))) : Phrase{};
        if (condition != condition_) {
            condition_ = condition;
            // A move asked of a motor that Korvel wants energized leaves safe start first.
            ends_.report(Condition{condition, unwanted == tic::bit(tic::Error::SafeStartViolation)});
        }
        if (first)
            return tell_found_at_connection(now);
        const std::uint16_t before = unwanted_errors(last_);
        const bool new_errors = (unwanted & static_cast<std::uint16_t>(~before)) != 0;
        // A Tic that stood still and had an error that came and went is left in safe start, which stopped nothing: it
        // is told as the error that came and went, and the next move leaves safe start.
        if (!move_pending_ && new_errors && unwanted == tic::bit(tic::Error::SafeStartViolation)) {
            const std::uint16_t gone = came_and_went(now, now.errors);
            ends_.report(Mishap{phrase("The {} had an error that came and went while it stood: {}. It waits in safe "
                                       "start, which its next move leaves.",
                                       "Le {} a eu une erreur apparue et disparue pendant qu'il était à l'arrêt\u00a0: "
                                       "{}. Il attend en démarrage sécurisé, que son prochain mouvement quitte.",
                                       name_, tic_error_names(gone != 0 ? gone : unwanted))});
            return {};
        }
        if (unwanted && (move_pending_ || new_errors)) {
            // The cause may have come and gone between two readings (a command time-out over a stalled transfer,
            // cleared by the next command), leaving only what followed from it: it is named from the errors that
            // occurred.
            const std::uint16_t named =
                causes(static_cast<std::uint16_t>(unwanted | unwanted_errors_of(now.errors_occurred)));
            report_stop_once_standing(now);
            // A driver error, a low VIN or a de-energize release the motor, as a soft error does when the Tic is set
            // to de-energize on one (by default it decelerates to a hold): a table that turns freely then.
            const Phrase released =
                now.energized ? Phrase{}
                              : phrase(", and de-energized it at {:.1}°", ", et l'a mis hors tension à {:.1}°",
                                       tic_angle_deg(now.position, min_steps_, max_steps_));
            return give_up_move(now,
                                phrase("The {} stopped its motor: {} (error status 0x{}){}.",
                                       "Le {} a arrêté son moteur\u00a0: {} (état d'erreur 0x{}){}.", name_,
                                       tic_error_names(named), sformat("{:04X}", now.errors), released),
                                loses_angle(now));
        }
        tell_flash(now);
        return {};
    }

    /// The errors of the Tic's own causes, among those that came and went, leaving nothing that stands now or stood at
    /// the reading before: nothing, or a safe start violation alone, which follows from any other.
    std::uint16_t came_and_went(const TicVariables& now, std::uint16_t standing) const {
        const std::uint16_t gone =
            causes(static_cast<std::uint16_t>(unwanted_errors_of(now.errors_occurred) & ~standing));
        return gone == tic::bit(tic::Error::SafeStartViolation) ? 0 : gone;
    }

    /// An error that came and went between two readings, left only in the errors that occurred: a command time-out
    /// over a stalled transfer, cleared by the next command, a supply that dipped. Named with the move or the
    /// measurement that it came in, since it may have stopped the motor for a moment; what still stands is named as
    /// the fault it is.
    void tell_flash(const TicVariables& now) const {
        const std::uint16_t flashed = came_and_went(now, static_cast<std::uint16_t>(now.errors | last_.errors));
        if (flashed == 0)
            return;
        ends_.report(Mishap{phrase("The {} had an error that came and went between two readings: {}.",
                                   "Le {} a eu une erreur apparue et disparue entre deux lectures\u00a0: {}.", name_,
                                   tic_error_names(flashed))});
    }

    /// What the first reading finds standing, or come and gone, from before Korvel connected: told as found then, not
    /// as a fault of a move. A move asked while an error stands is refused by it; the target is set where the Tic
    /// stands, so that it does not move by itself once the error is gone.
    Status tell_found_at_connection(const TicVariables& now) {
        const std::uint16_t standing = causes(unwanted_errors(now));
        const std::uint16_t gone = came_and_went(now, now.errors);
        if (standing != 0)
            ends_.report(Notice{NoticeKind::Warning,
                                phrase("The {} stood in error when Korvel connected to it: {} (error status 0x{}).",
                                       "Le {} était en erreur quand Korvel s'y est connecté\u00a0: {} (état "
                                       "d'erreur 0x{}).",
                                       name_, tic_error_names(standing), sformat("{:04X}", now.errors))});
        if (gone != 0)
            ends_.report(Notice{NoticeKind::Warning,
                                phrase("The {} had had an error before Korvel connected to it, gone since: {}.",
                                       "Le {} avait eu une erreur avant que Korvel s'y connecte, disparue "
                                       "depuis\u00a0: {}.",
                                       name_, tic_error_names(gone))});
        return standing != 0 ? give_up_move(now, {}) : Status{};
    }

    Result<std::int32_t> read_number(std::uint16_t offset, std::uint16_t size,
                                     std::uint8_t request = tic::get_variables) {
        Result<std::vector<std::uint8_t>> bytes = usb_.control_in(request, 0, offset, size);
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
        const Result<std::int32_t> occurred =
            errors ? read_number(tic::errors_occurred_offset, 4, tic::get_variables_and_clear_errors_occurred) : errors;
        const Result<std::int32_t> target = occurred ? read_number(tic::target_position_offset, 4) : occurred;
        const Result<std::int32_t> position = target ? read_number(tic::current_position_offset, 4) : target;
        const Result<std::int32_t> velocity = position ? read_number(tic::current_velocity_offset, 4) : position;
        if (!velocity)
            return fail(velocity.error());
        variables.energized = (*flags & tic::energized_flag) != 0;
        variables.position_uncertain = (*flags & tic::position_uncertain_flag) != 0;
        variables.errors = static_cast<std::uint16_t>(*errors);
        variables.errors_occurred = static_cast<std::uint16_t>(*occurred);
        variables.target = *target;
        variables.position = *position;
        variables.velocity = *velocity;
        return variables;
    }

    Status report(const TicVariables& now, bool first) {
        // A position that the Tic is no longer sure of says nothing of where the table stands.
        if ((first || now.position != last_.position) && !angle_lost_)
            ends_.report(Position{tic_angle_deg(now.position, min_steps_, max_steps_)});
        const bool moving = now.velocity != 0 || (now.energized && now.position != now.target);
        const bool was_moving = last_.velocity != 0 || (last_.energized && last_.position != last_.target);
        if (first || moving != was_moving)
            ends_.report(Moving{moving});
        if (first || now.energized != last_.energized)
            ends_.report(Energized{now.energized});
        if (move_pending_ && !moving && now.position == now.target)
            move_pending_ = false;
        const Status watched = watch_faults(now, first);
        const Status placed = watched ? watch_position(now) : watched;
        last_ = now;
        if (!placed)
            return placed;
        return hold_where_it_stopped(now);
    }

    Status read_and_report() {
        Result<TicVariables> variables = read_variables();
        if (!variables)
            return fail(variables.error());
        return report(*variables, false);
    }

    Phrase lost(std::string_view why) const {
        return phrase("The {} was lost: {}.", "Le {} a été perdu\u00a0: {}.", name_, why);
    }

    const WorkerEnds& ends_;
    std::stop_token stop_;
    UsbTransport& usb_;
    std::string name_;
    std::int32_t min_steps_;
    std::int32_t max_steps_;
    TicVariables last_;
    bool move_pending_ = false;        ///< A target was given, and not reached yet.
    bool hold_where_it_stops_ = false; ///< A move given up while the motor still braked.
    bool energize_asked_ = false;      ///< What Korvel last asked of the motor.
    bool started_ = false;             ///< Seen out of its released errors since Korvel last energized it.
    bool uncertain_of_korvel_ = true;  ///< The Tic may be uncertain of its position for a cause Korvel knows of.
    bool angle_lost_ = false;          ///< It became uncertain otherwise: the angle is unknown until 0° is set.
    const Clock& clock_;
    std::optional<Instant> energized_at_; ///< When Korvel last told it to leave safe start.
    Phrase condition_;                    ///< As last reported.
};

} // namespace

Phrase tic_error_names(std::uint16_t errors) {
    Phrase names;
    for (std::size_t at = 0; at < error_names.size(); ++at) {
        if ((errors & (1U << at)) == 0)
            continue;
        if (!names.empty())
            names += Phrase::same(", ");
        names += error_names[at];
    }
    return names;
}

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
                                           std::int32_t max_steps, WakeUp wake_up, const Clock& clock) {
    return std::make_unique<RotationTable>(
        RotationTableKind::PololuTic, "korvel-tic",
        [open = std::move(open), name = std::move(name), min_steps, max_steps, &clock](const WorkerEnds& ends,
                                                                                       std::stop_token stop) mutable {
            PhraseResult<std::unique_ptr<UsbTransport>> usb = open();
            if (!usb)
                return phrase("{} could not be opened: {}", "{} n'a pas pu être ouvert\u00a0: {}", name, usb.error());
            return TicWorker(ends, std::move(stop), **usb, name, min_steps, max_steps, clock).run();
        },
        std::move(wake_up));
}

} // namespace korvel::devices
