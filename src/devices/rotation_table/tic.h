#pragma once

#include "base/clock.h"
#include "devices/rotation_table/table_link.h"

#include <functional>
#include <vector>

/// The Pololu Tic stepper controller over USB, through its vendor requests.
namespace korvel::devices {

/// A USB device's control transfers, as the Tic takes them.
class UsbTransport {
public:
    virtual ~UsbTransport() = default;

    /// A vendor request to the device (type 0x40) without data.
    virtual Status control_out(std::uint8_t request, std::uint16_t value, std::uint16_t index) = 0;

    /// A vendor request from the device (type 0xC0) that reads `length` bytes.
    virtual Result<std::vector<std::uint8_t>> control_in(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                                                         std::uint16_t length) = 0;
};

/// The Tic's requests and variables.
namespace tic {
inline constexpr std::uint16_t vendor_id = 0x1FFB;
inline constexpr std::uint16_t product_ids[] = {0x00B3, 0x00B5, 0x00BD, 0x00C3, 0x00C9, 0x00CB};

inline constexpr std::uint8_t set_target_position = 0xE0;
inline constexpr std::uint8_t halt_and_set_position = 0xEC;
inline constexpr std::uint8_t halt_and_hold = 0x89;
inline constexpr std::uint8_t energize = 0x85;
inline constexpr std::uint8_t deenergize = 0x86;
inline constexpr std::uint8_t exit_safe_start = 0x83;
inline constexpr std::uint8_t reset_command_timeout = 0x8C;
inline constexpr std::uint8_t get_variables = 0xA1;
inline constexpr std::uint8_t get_variables_and_clear_errors_occurred = 0xA2;

inline constexpr std::uint16_t operation_state_offset = 0x00; ///< One byte: `OperationState`.
inline constexpr std::uint16_t flags_offset = 0x01;  ///< One byte; bit 0: energized, bit 1: position uncertain.
inline constexpr std::uint16_t errors_offset = 0x02; ///< Two bytes: the errors that stop the motor now.
/// Four bytes: the errors that happened since this variable was last read with
/// `get_variables_and_clear_errors_occurred`.
inline constexpr std::uint16_t errors_occurred_offset = 0x04;
inline constexpr std::uint8_t energized_flag = 0x01;
/// The Tic has no outside confirmation that its current position is right: it was powered up, its motor was released,
/// it halted abruptly, or it started homing.
inline constexpr std::uint8_t position_uncertain_flag = 0x02;
inline constexpr std::uint16_t target_position_offset = 0x0A;
inline constexpr std::uint16_t current_position_offset = 0x22;
inline constexpr std::uint16_t current_velocity_offset = 0x26;

/// The Tic's overall state, as its variable reference lists it.
enum class OperationState : std::uint8_t {
    Reset = 0,
    Deenergized = 2,
    SoftError = 4,
    WaitingForErrLine = 6,
    StartingUp = 8,
    Normal = 10,
};

/// The bits of its error status, in their order.
enum class Error : std::uint8_t {
    IntentionallyDeenergized,
    MotorDriverError,
    LowVin,
    KillSwitchActive,
    RequiredInputInvalid,
    SerialError,
    CommandTimeout,
    SafeStartViolation,
    ErrLineHigh,
};
inline constexpr std::size_t error_count = 9;

constexpr std::uint16_t bit(Error error) {
    return static_cast<std::uint16_t>(1U << static_cast<unsigned>(error));
}

/// The Tic stops a move it hears nothing about for a second; Korvel speaks at least twice as often.
inline constexpr auto keep_alive_period = std::chrono::milliseconds(250);
} // namespace tic

/// The names of the errors set in a Tic's error status, joined by ", ": "motor driver error, low VIN".
Phrase tic_error_names(std::uint16_t errors);

/// The Tic's position for an angle: round(angle × (max − min) / 360), within the two bounds. An angle that is no
/// number, or equal bounds, give 0.
std::int32_t tic_target_steps(float angle_deg, std::int32_t min_steps, std::int32_t max_steps);

/// The angle of a Tic's position.
float tic_angle_deg(std::int32_t steps, std::int32_t min_steps, std::int32_t max_steps);

/// How a Tic's transport is opened, on the worker's thread.
using TransportOpener = std::move_only_function<PhraseResult<std::unique_ptr<UsbTransport>>()>;

/// Connects to a Tic whose full turn spans `min_steps` to `max_steps`, and follows its position and motion. Its
/// time-outs run on `clock`, which outlives the table.
std::unique_ptr<RotationTable> connect_tic(TransportOpener open, std::string name, std::int32_t min_steps,
                                           std::int32_t max_steps, WakeUp wake_up, const Clock& clock = real_clock());

} // namespace korvel::devices
