#pragma once

#include "app/measurements/import_checks.h"
#include "app/measurements/measurement_list.h"
#include "app/splice/splice_application_work.h"
#include "app/splice/splice_ranges.h"
#include "base/result.h"
#include "project/project.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

/// Every edit of a driver's near-field splice, for the splicing wizard and the assistant alike:
///
///   the record      store_nearfield_splice
///   its elements    add_splice_element, remove_splice_element, set_element_window, import_element_capture,
///                   store_element_capture
///   the recipe      check_splice_applicable ("app/splice/splice_applicable.h"), take_splice_application,
///                   run_splice_application and land_splice_application ("app/splice/splice_application.h"),
///                   remove_nearfield_splice, splice_applied_message
///
/// The element edits work on a splice record, the driver's own or a working copy; `store_nearfield_splice` puts a
/// copy in place, brings it in line with the driver's enclosure and radiators and returns the change to report, from
/// which the frame's commit makes one undo step, whichever front end reported it. Applying and removing change the
/// measurements too and mark them changed; an application is computed on a copy and handed over, and the commit lands
/// it.
namespace korvel::app {

/// Appends an element of that kind under the next id, labelled after its kind ("Vent #3" for a third vent); returns
/// its id.
std::uint32_t add_splice_element(project::SpliceProject& splice, project::NearFieldElementKind kind);

/// Removes the element with that id; false when there is none.
bool remove_splice_element(project::SpliceProject& splice, std::uint32_t id);

/// The length of an element's capture in ms; 0 without one.
double element_capture_length_ms(const project::NearFieldElement& element);

/// The start and stop of an element's window, within its capture.
OrderedEnds element_window_ends(const project::NearFieldElement& element);

/// Sets an element's window and rebuilds its windowed capture from it.
void set_element_window(project::NearFieldElement& element, double start_ms, double stop_ms);

/// Why a near-field file was not taken.
struct TxtWithoutRate {};
struct UnreadableFile {
    Phrase reason;
};
struct OtherRate {
    std::size_t file_rate = 0;
    std::size_t expected_rate = 0;
    bool from_elements = false; ///< The other elements' rate, else the far-field measurements'.
};
struct NoSuchElement {};
/// The capture holds no signal, as the measurement imports judge it: the top of its spectrum is this low.
struct SilentCapture {
    double level_db = 0.0;
};
/// The file's samples are refused as every measurement import refuses them (`check_file_samples`).
struct RefusedFile {
    ImportRefusal refusal;
};
using ImportFailure =
    std::variant<TxtWithoutRate, UnreadableFile, OtherRate, NoSuchElement, SilentCapture, RefusedFile>;

/// What a file gave an element.
struct ImportedCapture {
    std::string label;          ///< The element's.
    std::uint16_t channels = 1; ///< The file's, of which the first was read.
};

/// The lowest frequency read of a near-field capture: the bottom of the band that the splice levels each element's
/// prediction over, of which a capture must hold a period.
double near_field_lowest_read_hz(const project::SpliceProject& splice);

/// Reads a near-field measurement file into an element: its capture cut after its peak, at the file's rate, windowed
/// over its whole length and counted as imported. The rate must be the far-field measurements' when the driver has
/// any, else the other elements'; the file's samples must pass `check_file_samples`, and the capture must hold a
/// signal.
std::expected<ImportedCapture, ImportFailure> import_element_capture(project::SpliceProject& splice, std::uint32_t id,
                                                                     const std::filesystem::path& path,
                                                                     const project::Driver& driver);

/// Stores a capture in an element: cut after its peak, at its rate, windowed over its whole length, with the level of
/// the sweep that measured it. The rate must be the far-field measurements' when the driver has any, else the other
/// elements', and the capture must hold a signal. Returns the element's label.
std::expected<std::string, ImportFailure> store_element_capture(project::SpliceProject& splice, std::uint32_t id,
                                                                const Samples& impulse, std::size_t sample_rate,
                                                                double sweep_level_db, const project::Driver& driver);

/// The error toast's text for a capture or file at another rate than the splice's.
std::string element_rate_refusal(const OtherRate& refusal);

/// Whether a capture is too weak to splice: a microphone that heard nothing leaves no bass to predict.
std::optional<SilentCapture> silence_of(const Samples& impulse, std::size_t sample_rate);

/// The error toast's text for a capture without signal.
std::string element_silence_refusal(const SilentCapture& refusal);

/// Puts the splice in place as the driver's, in line with its enclosure and radiators: radiators whose vents or
/// passive radiators were removed with their elements go too. It stores the recipe: whether and how the splice is
/// applied stays as the driver's splice holds it, so that a removal or an application landed since the copy was taken
/// holds, and the spliced measurements stay as last applied until the recipe is applied again. This is the one rule of
/// what an edit of the recipe does, whichever front end made it: only where the edit moved the driver's radiators so
/// that the rotation correction the measurements are rebuilt with moves are they rebuilt, and an applied splice with
/// them, as it stands; an element added with no place or area yet moves none. Returns the change to report, which
/// makes the edit one undo step.
[[nodiscard]] project::Change store_nearfield_splice(project::Project& project, std::size_t driver,
                                                     project::SpliceProject splice);

/// What taking the splice back did.
struct SpliceRemoval {
    std::size_t removed = 0;                         ///< The measurements that it was taken from.
    project::Change changed = project::Change::None; ///< What to report.
};

/// Takes the splice back from every measurement of the driver.
[[nodiscard]] SpliceRemoval remove_nearfield_splice(const MeasurementChange& change, std::size_t driver);

/// How a status line is coloured.
enum class SpliceMessageKind : std::uint8_t { Success, Warning, Info };

struct SpliceMessage {
    std::string text;
    SpliceMessageKind kind = SpliceMessageKind::Success;
};

/// What the wizard says after an application that spliced `count` measurements: only the count, as a warning, for 0.
SpliceMessage splice_applied_message(std::size_t count);

/// What the wizard says of the driver's measurements as they stand: how many the splice overrides, or nothing when
/// none is spliced. Read from the project, it follows undo and redo.
std::optional<std::string> spliced_measurements_text(const project::Driver& driver);

} // namespace korvel::app
