#pragma once

#include "app/calibration/spl_panel.h"
#include "app/driver_companion.h"
#include "app/measurements/auto_scan.h"
#include "app/measurements/ir_export.h"
#include "app/measurements/storing.h"
#include "capture/capture_engine.h"
#include "io/batch_import.h"
#include "project/driver.h"

#include <string>
#include <variant>

namespace korvel::app {

/// Files that wait for the user: for their axis, or for the conversion of the frequency response among them.
struct ImportBatch {
    std::vector<io::BatchImportFile> pending_import_files;
    std::optional<MeasurementAxis> batch_default_axis; ///< For the names that give an angle but no axis.
    std::optional<FrdConversionOptions> frd_options;   ///< Set once the converter has stored its file.
    bool axis_dialog_open = false;
};

/// A text file that waits for its sample rate.
struct PendingTxt {
    ImportedIr ir;
    std::string file_name;
    AnglePair angles;
};

/// A weak response that waits for the user to keep or discard it.
struct DeferredImport {
    std::variant<ImportedIr, CapturedIr> response;
    AnglePair angles;
    double level_db = 0.0;
    std::string file_name; ///< The file that an import came from, which a refusal names; empty for a capture.

    bool is_capture() const { return std::holds_alternative<CapturedIr>(response); }
};

/// When the last capture stored without a timing reference arrived, with the measurement it was stored in.
struct StoredCaptureTiming {
    AnglePair angles;
    std::uint64_t capture_serial = 0; ///< The measurement's `raw_spk_ir` as it was stored.
    Phrase text;

    /// The text while the driver still holds that capture, so that the line follows undo and redo; else nothing.
    const Phrase* shown_for(const project::Driver& driver) const {
        const project::OffAxisMeasurement* held = driver.find_measurement(angles.horizontal, angles.vertical);
        return held && held->raw_spk_ir.serial() == capture_serial ? &text : nullptr;
    }
};

/// The timing of a capture just stored at those angles, kept with the measurement that holds it.
inline std::optional<StoredCaptureTiming> stored_capture_timing(const project::Driver& driver, AnglePair angles,
                                                                std::optional<Phrase> text) {
    const project::OffAxisMeasurement* held = driver.find_measurement(angles.horizontal, angles.vertical);
    if (!text || !held)
        return std::nullopt;
    return StoredCaptureTiming{angles, held->raw_spk_ir.serial(), *std::move(text)};
}

/// What a driver's impulse-response window is doing: its work first, then the question that waits for the user.
enum class IrSessionWork : std::uint8_t {
    None,
    Scan,                    ///< A turntable scan.
    Measurement,             ///< A capture.
    SplCalibration,          ///< The SPL calibration panel holds the audio devices.
    WeakResponse,            ///< A weak response waits for the user to keep or discard it.
    MeasurementConfirmation, ///< A measurement waits for the user's go-ahead.
    TextSampleRate,          ///< A text file waits for its sample rate.
    ImportAxis,              ///< Imported files wait for their axis.
};

/// What is under way in a driver's impulse-response window. What the window keeps between runs is `DriverIRWindow`.
struct IrSession {
    bool polar_mode = false; ///< Off-axis angles can be chosen, and are listed.
    /// Its window's opening has set it up. A fresh session under a window that stays open, over a project that
    /// replaces the last or from the last run, has not: the window opens again on its driver.
    bool opened = false;

    capture::CaptureEngine capture;
    AnglePair pending_capture_angles; ///< Where the capture under way goes.
    /// The rotation table's late arrivals as the capture under way began: one more, and the table turned under it.
    std::uint64_t table_late_arrivals = 0;
    /// Why the last capture was not stored, in English: it was refused, or is held back for its low level.
    std::optional<std::string> capture_rejection;
    /// When the last capture's response arrived, if it was measured without a timing reference.
    std::optional<StoredCaptureTiming> last_capture_timing;
    AutoScan scan;
    bool measurement_confirmation_open = false;
    SplPanel spl_panel;

    ImportBatch batch;
    /// Why files of the last import into the driver were not taken, for the window whose import it was; an import
    /// that comes another way empties it (`import_began`).
    std::vector<Phrase> import_failures;
    MeasurementAxis axis_dialog_choice = MeasurementAxis::Horizontal;
    std::optional<PendingTxt> pending_txt;
    double txt_dialog_sample_rate = 48000.0;
    std::optional<FrdConverter> frd_converter;
    std::optional<DeferredImport> deferred_import;

    std::optional<IrExportRequest> export_request;

    /// Whether it measures, or holds a response back: nothing else may then be measured for the driver.
    bool busy() const { return capture.measuring() || spl_panel.busy() || deferred_import; }

    /// What it is doing, the first that holds in the order of `IrSessionWork`.
    IrSessionWork work() const {
        using enum IrSessionWork;
        if (scan.active)
            return Scan;
        if (capture.measuring())
            return Measurement;
        if (spl_panel.busy())
            return SplCalibration;
        if (deferred_import)
            return WeakResponse;
        if (measurement_confirmation_open)
            return MeasurementConfirmation;
        if (pending_txt)
            return TextSampleRate;
        return batch.axis_dialog_open ? ImportAxis : None;
    }

    /// A new import into the driver, from the window or the assistant: what the window said of the last import or
    /// measurement is no longer of the last one.
    void import_began() {
        import_failures.clear();
        capture.failure_text = {};
        capture.failure_reply.clear();
    }

    /// Whether it is not busy, scans nothing, and no question of an import or a measurement waits for the user.
    bool idle() const { return work() == IrSessionWork::None; }
};

/// The session of each driver position.
class IrSessions : public PerDriver<IrSession> {
public:
    using PerDriver::PerDriver;

    void stop_driver_measurement(std::size_t index) override {
        (*this)[index].capture.reset();
        (*this)[index].spl_panel.close();
        (*this)[index].scan = {};
    }
};

} // namespace korvel::app
