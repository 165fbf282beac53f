#pragma once

#include "project/driver.h"

#include <string>

/// Whether a driver's time window reads anything of its measurements: the rule that judges every window the splice
/// reads, an element's and the far field's, judges the driver's too.
namespace korvel::app {

/// Whether the driver's time window, as the rebuild applies it, lets anything of its on-axis response (its first
/// measurement) through above the capture's own noise (`dsp::window_lets_response_through`); true while no window is
/// on or there is no response to window.
bool ir_window_reads_response(const project::Driver& driver);

/// What the window section says of a window that lets nothing of the response through.
std::string ir_window_over_noise_text();

} // namespace korvel::app
