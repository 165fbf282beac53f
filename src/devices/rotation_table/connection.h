#pragma once

#include "devices/rotation_table/comxim.h"
#include "devices/rotation_table/ports.h"
#include "devices/rotation_table/table_link.h"
#include "devices/rotation_table/tic.h"

/// What a connection to a rotation table is made of, and the machine's hardware behind it, which tests replace.
namespace korvel::devices {

struct GrblConnection {
    std::string path;
    std::uint32_t baud = 115200;
};
struct TicConnection {
    TablePort port;
    std::int32_t min_steps;
    std::int32_t max_steps;
};
struct ComXimSerialConnection {
    std::string path;
    project::ComXimSettings settings;
};
struct ComXimWifiConnection {
    std::string host;
    std::uint16_t port;
    project::ComXimSettings settings;
};
struct SplTurntableConnection {
    std::string path;
    project::SplTurntableSettings settings;
};

using TableConnection =
    std::variant<GrblConnection, TicConnection, ComXimSerialConnection, ComXimWifiConnection, SplTurntableConnection>;

/// The controller that a connection is made to.
RotationTableKind kind_of(const TableConnection& connection);

/// The ports, the rules and the USB devices of the machine.
struct TableHardware {
    std::function<std::vector<TablePort>()> list_ports = list_rotation_table_ports;
    std::function<bool()> rules_installed = [] { return udev_rules_installed(); };
    std::function<PhraseResult<std::unique_ptr<UsbTransport>>(const TablePort&)> open_tic;
    /// Opens a GRBL board's or a ComXim table's serial port at a baud rate.
    std::function<PhraseResult<std::unique_ptr<ByteLink>>(const std::string&, std::uint32_t)> open_serial =
        &devices::open_serial_port;
    /// How long the fastest ComXim table takes for a turn: no rotation of any ends sooner.
    double comxim_fastest_seconds_a_turn = devices::comxim_fastest_seconds_a_turn;
    /// What the workers' time-outs run on; it outlives every table connected.
    const Clock* clock = &real_clock();

    /// The machine's own.
    static TableHardware system();
};

/// Starts the worker of the connection, which reports when the table answers. The SPL Turntable is refused: Korvel
/// does not speak its protocol yet, and writes nothing to its port.
PhraseResult<std::unique_ptr<RotationTable>> connect_rotation_table(const TableConnection& connection,
                                                                    const TableHardware& hardware, WakeUp wake_up);

} // namespace korvel::devices
