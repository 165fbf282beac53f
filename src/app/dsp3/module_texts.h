#pragma once

#include "base/language.h"
#include "devices/dsp3/link_records.h"

#include <optional>
#include <string>

/// What the window and the assistant say about one module: whether it may change an item and why not, and the names
/// of its settings, in the user's language.
namespace korvel::app {

using devices::dsp3::Dsp3Device;

/// Whether the module's firmware is older than the oldest that Korvel writes to.
bool firmware_too_old(const Dsp3Device& device);

/// "Firmware 5.6 is older than 5.7, the oldest Korvel writes to: …"
std::string firmware_too_old_text(const Dsp3Device& device);

/// Whether the module lets the item change now: not protected, unlocked, or the item left free.
bool item_allowed(const Dsp3Device& device, dsp3::ProtectionItem item);

/// Why a control is disabled while the link runs a job.
inline constexpr Text dsp3_job_running{"Wait for the operation in progress to finish.",
                                       "Attendez la fin de l'opération en cours."};

/// Why a control of the item is disabled (firmware too old, locked, a job running), or nothing when it is enabled.
std::optional<std::string> dsp3_firmware_status_text(const Dsp3Device& device, dsp3::ProtectionItem item, bool busy);

/// The oldest firmware with the noise generator that Identify plays: 5.81 on a DSP3-213, 1.21 on a DSP3-224.
dsp3::Version identify_firmware(dsp3::Dsp3Model model);

/// Why Identify is disabled (firmware too old or without the noise generator, the volume locked, a job running), or
/// nothing when it is enabled.
std::optional<std::string> identify_block_reason(const Dsp3Device& device, bool busy);

/// The item's row name in the Enabled items grid: "Volume", "Softclip limiter".
std::string protection_item_label(dsp3::ProtectionItem item);

/// The amplifier modules of the board: "NC252MP, NC252MP", or "—".
std::string amplifier_list_text(const Dsp3Device& device);

/// "Auto detect", "Analogue XLR", … "Unknown (12)".
std::string dsp3_input_label(dsp3::InputCode input);
/// "Off", "100 %", "50 %", "25 %"; another code reads "Off".
std::string standby_led_label(std::uint8_t code);

/// The inputs that a preset of the module may be forced to, in code order: those of its model and boards, and the
/// preset's current one when it is a known input.
std::vector<dsp3::InputCode> offered_inputs(const Dsp3Device& device, dsp3::InputCode current);

/// What codes 3, 7 and 8 are, for a hover text; empty for the others.
std::string input_description(dsp3::InputCode input);

/// "{input}: the module reported no board for this input at power-up …" when the module's input setting needs a board
/// that it did not report, unless its firmware is newer than every known one; else nothing.
std::optional<std::string> input_board_warning(const Dsp3Device& device);

/// One item of a module's health, with how bad it is.
struct HealthItem {
    enum class Kind : std::uint8_t { Ok, Warning, Error };
    Kind kind = Kind::Ok;
    std::string text;
};

/// The module's thermal states and faults; "OK" only when it reports none.
std::vector<HealthItem> health_status(const Dsp3Device& device);

/// "35 °C", "sensor fault", or "—" without a reading.
std::string temperature_text(const dsp3::TemperatureSensor& sensor);

/// The question that "Force defaults…" asks before the factory defaults are written.
std::string factory_defaults_question(const Dsp3Device& device);

} // namespace korvel::app
