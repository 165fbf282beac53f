#pragma once

#include "app/measurements/import_checks.h"
#include "app/measurements/ir_window.h"

/// The way of a response from a window into its driver, with the toasts and the question that it may raise.
namespace korvel::app {

/// The owner of what an import says of the response it stored in this direction of the window's driver, which the next
/// response stored there makes void.
view::Id measurement_notices(const IrWindow& window, AnglePair angles);

/// Shows why a response was refused: an error toast, which for a late peak stays until closed. It names the file that
/// held it, `file_name`; none for a capture, or where the notice that it goes into names the file already.
void report_import_refusal(view::Toasts& toasts, const ImportRefusal& refusal, std::string_view file_name);

/// A failure of the file `file_name`, its name before it unless the failure ends with it; the failure alone for no
/// name, as for a refusal.
Phrase import_failure(std::string_view file_name, const Phrase& why);

/// Says which channel of a file of several was read; nothing for a file of one.
void report_first_channel(view::Toasts& toasts, std::uint16_t channels);

/// An import's message with what it did to the measurement that was there: replaced it, or left it unchanged.
Phrase with_placement(Phrase text, Placement placement);

/// How long an import's message stays: one that tells of a measurement replaced stays long enough to be read, and then
/// goes like the others, the undo staying in the Edit menu.
std::optional<double> placement_seconds(Placement placement, std::optional<double> seconds);

/// Checks an import and stores it, refuses it, or holds it back for being weak. Returns what was stored, and whether
/// it replaced a response in that direction; nothing when it was not stored. A refusal names `file_name`, as
/// report_import_refusal() does.
std::optional<StoredLength> pass_import_gate(const IrWindow& window, AnglePair angles, ImportedIr ir,
                                             std::string_view file_name);

/// Stores a capture, unless the driver's other measurements have another rate. One whose level was found too low is
/// held back, unless the user always keeps those. Returns why it was not stored, in English.
std::optional<std::string> pass_capture_gate(const IrWindow& window, AnglePair angles, CapturedIr captured,
                                             std::optional<double> low_level_db);

/// Carries out the user's decision on the response that is held back, if there is one.
void check_import_signal_level(const IrWindow& window, bool keep);

} // namespace korvel::app
