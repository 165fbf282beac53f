#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace korvel::devices {

/// What a port leads to.
enum class PortKind : std::uint8_t {
    Serial,    ///< A serial port: GRBL, or a ComXim or SPL Turntable, as the settings say.
    PololuTic, ///< A Pololu Tic on USB.
};

/// A place where a rotation table's controller may be plugged in.
struct TablePort {
    std::string display_name;
    std::string device_path; ///< A serial port's device, or "usb:" and a Tic's bus and port numbers.
    PortKind kind = PortKind::Serial;

    bool operator==(const TablePort&) const = default;
};

/// The serial ports of the system, then the Pololu Tic controllers on USB, then the ports named in the variable
/// KORVEL_SERIAL_PORTS (paths separated by ":"), which the system does not list as serial ports (a pseudo-terminal, a
/// port bridged from elsewhere). Never fails: nothing found gives an empty list.
std::vector<TablePort> list_rotation_table_ports();

/// Where the system keeps udev rules.
inline const std::filesystem::path udev_rule_folders[] = {"/usr/lib/udev/rules.d", "/etc/udev/rules.d"};

/// The file of rules that lets the user open the controllers.
inline constexpr std::string_view udev_rules_file = "70-korvel.rules";

/// Whether one of the folders holds the controllers' rules.
bool udev_rules_installed(std::span<const std::filesystem::path> folders = udev_rule_folders);

/// The name of a Pololu Tic model from its USB product id; empty for one that is no Tic.
std::string_view tic_model_name(std::uint16_t product_id);

} // namespace korvel::devices
