#include "devices/rotation_table/connection.h"

#include "base/overloaded.h"
#include "devices/rotation_table/comxim.h"
#include "devices/rotation_table/grbl.h"
#include "devices/rotation_table/tic_usb.h"

namespace korvel::devices {
namespace {

using namespace std::chrono_literals;

constexpr auto wifi_connect_timeout = 5s;

} // namespace

RotationTableKind kind_of(const TableConnection& connection) {
    return std::visit(Overloaded{
                          [](const GrblConnection&) { return RotationTableKind::Grbl; },
                          [](const TicConnection&) { return RotationTableKind::PololuTic; },
                          [](const ComXimSerialConnection&) { return RotationTableKind::ComXim; },
                          [](const ComXimWifiConnection&) { return RotationTableKind::ComXim; },
                          [](const SplTurntableConnection&) { return RotationTableKind::SplTurntable; },
                      },
                      connection);
}

TableHardware TableHardware::system() {
    return {.open_tic = [](const TablePort& port) { return open_tic_usb(port.device_path); }};
}

PhraseResult<std::unique_ptr<RotationTable>> connect_rotation_table(const TableConnection& connection,
                                                                    const TableHardware& hardware, WakeUp wake_up) {
    return std::visit(
        Overloaded{
            [&](const GrblConnection& grbl) -> PhraseResult<std::unique_ptr<RotationTable>> {
                return connect_grbl(
                    [grbl, open = hardware.open_serial](std::stop_token) { return open(grbl.path, grbl.baud); },
                    grbl.path, std::move(wake_up), *hardware.clock);
            },
            [&](const TicConnection& tic) -> PhraseResult<std::unique_ptr<RotationTable>> {
                return connect_tic([open = hardware.open_tic, port = tic.port] { return open(port); },
                                   tic.port.display_name, tic.min_steps, tic.max_steps, std::move(wake_up),
                                   *hardware.clock);
            },
            [&](const ComXimSerialConnection& comxim) -> PhraseResult<std::unique_ptr<RotationTable>> {
                return connect_comxim([path = comxim.path, open = hardware.open_serial](
                                          std::stop_token) { return open(path, comxim_baud); },
                                      comxim.path, comxim.settings, hardware.comxim_fastest_seconds_a_turn,
                                      std::move(wake_up), *hardware.clock);
            },
            [&](const ComXimWifiConnection& comxim) -> PhraseResult<std::unique_ptr<RotationTable>> {
                return connect_comxim(
                    [comxim](std::stop_token stop) {
                        return open_tcp_connection(comxim.host, comxim.port, wifi_connect_timeout, std::move(stop));
                    },
                    sformat("{}:{}", comxim.host, comxim.port), comxim.settings, hardware.comxim_fastest_seconds_a_turn,
                    std::move(wake_up), *hardware.clock);
            },
            [](const SplTurntableConnection& spl) -> PhraseResult<std::unique_ptr<RotationTable>> {
                return fail(phrase("The SPL Turntable is not supported yet: Korvel does not speak its protocol, and "
                                   "has written nothing to {}.",
                                   "La SPL Turntable n'est pas encore prise en charge\u00a0: Korvel ne parle pas son "
                                   "protocole, et n'a rien écrit sur {}.",
                                   spl.path));
            },
        },
        connection);
}

} // namespace korvel::devices
