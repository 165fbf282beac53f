#pragma once

#include <cstddef>
#include <cstdint>

/// The near-field captures of the splicing wizard: each measures one element with the splice's sweep, in the wizard's
/// own capture engine, and is handed to that element when it lands.
namespace korvel::app {

struct KorvelApp;
struct SpliceWindow;

/// Starts measuring an element of the window's driver with the splice's sweep and output; nothing while the window
/// measures already.
void start_element_capture(KorvelApp& app, SpliceWindow& window, std::uint32_t element_id);

/// Follows the window's capture, and stores a landed one in the element that asked for it, unless its rate is not the
/// splice's. Tells whether the splice changed.
bool poll_element_capture(KorvelApp& app, SpliceWindow& window);

/// Asks for a measurement file and imports it into the element, as one edit of the splice, with a notice of how it
/// went; nothing when the dialog is cancelled or the element has gone meanwhile.
void import_element_file(KorvelApp& app, std::size_t driver_index, std::uint32_t element_id);

/// Opens the window's SPL calibration panel, set up as the splice's present calibration was made.
void open_splice_spl_panel(KorvelApp& app, SpliceWindow& window);

/// Makes the panel's reading the splice's SPL calibration, in place; tells whether there was one to take.
bool apply_splice_spl_panel(KorvelApp& app, SpliceWindow& window);

} // namespace korvel::app
