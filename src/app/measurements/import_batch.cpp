#include "app/measurements/import_batch.h"

#include "app/editing.h"
#include "app/file_reading.h"
#include "app/measurements/import_gate.h"
#include "app/notices.h"
#include "base/format.h"
#include "base/language.h"
#include "base/log.h"
#include "base/numeric.h"
#include "base/parallel.h"
#include "base/unicode.h"
#include "io/ir_text.h"
#include "platform/file_dialogs.h"
#include "project/project.h"
#include "project/settings/settings.h"
#include "view/toasts.h"

#include <array>

namespace korvel::app {
namespace {

using io::AngleAxis;
using io::BatchImportFile;

constexpr AnglePair on_axis{};
constexpr double oblique_notice_seconds = 10.0;
constexpr double fallback_txt_rate_hz = 48000.0;

/// In the order of `ImportKind`.
constexpr std::array<Text, 6> imported_texts{{{"Imported WAV", "WAV importé"},
                                              {"Imported TMD", "TMD importé"},
                                              {"Imported CLIO IR", "RI CLIO importée"},
                                              {"Imported FRD", "FRD importé"},
                                              {"Imported TXT", "TXT importé"},
                                              {"Imported Klippel NFS", "Klippel NFS importé"}}};

/// Where an imported response went, as its toast names it: a room calibration's position by its name, as the project
/// names it everywhere, and a loudspeaker's measurement by its angles.
std::string import_place(const IrWindow& window, AnglePair target) {
    if (window.room_calibration_mode())
        return project::driver_display_name(window.context.project, window.index);
    return sformat("H{}° V{}°", target.horizontal, target.vertical);
}

/// Tells of a file whose response was stored, and of the measurement it replaced, which stays said until closed, or
/// that it was the very one there and nothing changed.
void tell_of_import(const IrWindow& window, ImportKind kind, std::string_view file_name, AnglePair target,
                    bool without_phase, Placement placement) {
    Phrase text = phrase("{}: {} ({})", "{}\u00a0: {} ({})", imported_texts.at(static_cast<std::size_t>(kind)),
                         file_name, in_both_languages([&] { return import_place(window, target); }));
    if (without_phase)
        text = phrase("{} - {}", "{} - {}", text, no_phase_notice);
    text = with_placement(std::move(text), placement);
    const std::optional<double> seconds = placement_seconds(placement, view::default_toast_seconds);
    view::Toasts::Poster toasts = window.context.toasts.owned_by(measurement_notices(window, target));
    if (placement == Placement::Replaced || without_phase)
        toasts.warning(std::move(text), seconds);
    else
        toasts.info(std::move(text), seconds);
}

const char* axis_name(std::optional<MeasurementAxis> axis) {
    return !axis ? "None" : *axis == MeasurementAxis::Horizontal ? "Horizontal" : "Vertical";
}

void drop_oblique_files(view::Toasts& toasts, std::vector<BatchImportFile>& files) {
    std::vector<std::string> names;
    for (const BatchImportFile& file : files)
        if (file.oblique)
            names.push_back(file.name);
    if (names.empty())
        return;
    const std::string list = join(names, ", ");
    log::info("  -> Skipping out-of-plane files: {}", list);
    toasts.warning(phrase("Not imported (oblique angle: H and V both non-zero): {}",
                          "Non importé (angle oblique\u00a0: H et V tous deux non nuls)\u00a0: {}", list),
                   oblique_notice_seconds);
    std::erase_if(files, [](const BatchImportFile& file) { return file.oblique; });
}

/// A near-field scanner exports the point on the axis once with each orbit.
void drop_repeated_klippel_axis(std::vector<BatchImportFile>& files) {
    bool seen = false;
    std::erase_if(files, [&](const BatchImportFile& file) {
        return file.is_klippel && file.has_angle && file.angle_deg == 0 && std::exchange(seen, true);
    });
}

/// What became of the files of a batch, for one toast at its end.
class BatchSummary {
public:
    /// Takes the toasts that the file raised, which go to the log instead; `place` names where the file's response
    /// went, which `placement` says it replaced or found there already.
    void note(const std::string& name, std::optional<Placement> placement, std::string place, view::Toasts& toasts) {
        const bool stored = placement && *placement != Placement::Unchanged;
        if (placement == Placement::Replaced)
            replaced_.push_back(place);
        else if (placement == Placement::Unchanged)
            unchanged_.push_back(sformat("{} ({})", name, place));
        Phrase said;
        for (const view::Toast& toast : toasts.list()) {
            log::info("  -> {}: {}", name, toast.words.en);
            if (toast.kind == view::ToastKind::Warning || toast.kind == view::ToastKind::Error)
                said += said.empty() ? toast.words : Phrase::same(" ") + toast.words;
        }
        toasts.dismiss_all();
        ++files_;
        if (stored || placement) {
            if (stored)
                stored_.push_back(name);
            if (!said.empty())
                notes_.push_back(phrase("{}: {}", "{}\u00a0: {}", name, said));
        } else {
            refused_.push_back(said.empty()
                                   ? phrase("{}: waits for your answer", "{}\u00a0: attend votre réponse", name)
                                   : phrase("{}: {}", "{}\u00a0: {}", name, said));
        }
    }

    void tell(view::Toasts& toasts) const {
        Phrase text = summary();
        if (refused_.empty() && notes_.empty() && replaced_.empty() && stored_.empty())
            toasts.info(std::move(text));
        else if (refused_.empty() && notes_.empty() && replaced_.empty())
            toasts.success(std::move(text));
        else if (refused_.empty() && notes_.empty())
            toasts.warning(std::move(text), placement_seconds(Placement::Replaced, view::default_toast_seconds));
        else
            toasts.warning(std::move(text), view::until_closed);
    }

private:
    /// What the batch came to.
    Phrase summary() const {
        Phrase text = phrase("Imported {} of {} files.", "{} fichiers importés sur {}.", stored_.size(), files_);
        if (!refused_.empty())
            text += phrase("\nNot imported:\n{}", "\nNon importés\u00a0:\n{}", lines(refused_));
        if (!notes_.empty())
            text += phrase("\nNotes:\n{}", "\nRemarques\u00a0:\n{}", lines(notes_));
        if (!replaced_.empty())
            text += phrase("\nReplaced the measurements that were at {}: Edit > Undo brings them back.",
                           "\nRemplacé les mesures qui se trouvaient en {}\u00a0: Édition > Annuler les rétablit.",
                           join(replaced_, ", "));
        if (!unchanged_.empty())
            text +=
                phrase("\nUnchanged, the same as the measurements that were there: {}.",
                       "\nInchangées, identiques aux mesures qui s'y trouvaient\u00a0: {}.", join(unchanged_, ", "));
        return text;
    }

    /// The phrases one a line, in each language.
    static Phrase lines(const std::vector<Phrase>& phrases) {
        Phrase joined;
        for (const Phrase& line : phrases)
            joined += joined.empty() ? line : Phrase::same("\n") + line;
        return joined;
    }

    std::size_t files_ = 0;
    std::vector<std::string> stored_;
    std::vector<Phrase> refused_;
    std::vector<Phrase> notes_;
    std::vector<std::string> replaced_;
    std::vector<std::string> unchanged_;
};

/// What the files of a batch gave, read off the interface thread.
struct BatchReading {
    /// The frequency response to convert under the user's eye, as the file at this place of the batch gives it.
    std::optional<std::pair<std::size_t, std::vector<dsp::FrdPoint>>> to_convert;
    std::vector<PhraseResult<ImportedIr>> irs;
    std::vector<FrdConversionOptions> read_with; ///< What each file was read with.
};

/// How the files of a batch are read: all that it needs of the project is copied in.
struct BatchReader {
    std::vector<BatchImportFile> files;
    std::optional<FrdConversionOptions> chosen_options; ///< The converter's, for the rest of a batch.
    FrdConversionOptions usual_options;                 ///< Otherwise, the driver's.
    bool driver_has_rate = false;
    std::vector<std::size_t> convertible; ///< The files that the converter may open for, in order.

    BatchReading operator()() const {
        BatchReading reading;
        if (!chosen_options) {
            for (const std::size_t index : convertible) {
                std::vector<dsp::FrdPoint> rows = read_frd_rows(files[index].path);
                if (!rows.empty()) {
                    reading.to_convert.emplace(index, std::move(rows));
                    return reading;
                }
            }
        }
        const FrdConversionOptions options = chosen_options.value_or(usual_options);
        reading.read_with.assign(files.size(), options);
        reading.irs = parallel_map(files.size(), [&](std::size_t i) { return read(i, options); });
        if (!chosen_options && !driver_has_rate)
            reread_at_first_rate(reading);
        return reading;
    }

private:
    PhraseResult<ImportedIr> read(std::size_t index, const FrdConversionOptions& options) const {
        return apply_imported_ir(files[index].path, files[index].name, options);
    }

    /// The first file that the driver takes gives it its rate, which the frequency responses after it follow.
    void reread_at_first_rate(BatchReading& reading) const {
        const auto first = std::ranges::find_if(
            reading.irs, [](const PhraseResult<ImportedIr>& ir) { return ir && ir->sample_rate != 0; });
        if (first == reading.irs.end())
            return;
        FrdConversionOptions options = usual_options;
        options.sample_rate = static_cast<double>((*first)->sample_rate);
        for (auto later = std::next(first); later != reading.irs.end(); ++later) {
            const auto index = static_cast<std::size_t>(later - reading.irs.begin());
            if (*later && (*later)->kind == ImportKind::Frd && options != usual_options) {
                *later = read(index, options);
                reading.read_with[index] = options;
            }
        }
    }
};

/// One pass over the files of a batch: read off the interface thread, then stored in their order.
class BatchRun {
public:
    BatchRun(const IrWindow& window, ImportBatch batch)
        : window_(window), batch_(std::move(batch)), alone_(batch_.pending_import_files.size() == 1),
          forced_on_axis_(window.room_calibration_mode() || (alone_ && !has_on_axis(window.driver))) {}

    void run() {
        log::info("Default axis: {}", axis_name(batch_.batch_default_axis));
        log::info("Batch FRD params present: {}", batch_.frd_options.has_value());
        const IrWindowContext& context = window_.context;
        const std::size_t count = batch_.pending_import_files.size();
        Phrase subject = count == 1 ? Phrase::same(batch_.pending_import_files.front().name)
                                    : phrase("{} files", "{} fichiers", count);
        BatchReader read = reader();
        const auto land = [context, batch = std::move(batch_), index = window_.index,
                           uid = window_.driver.uid](BatchReading reading) mutable {
            if (index >= context.project.speakers.size() || context.project.speakers[index].uid != uid)
                return log::warn("[import] The driver went while its files were read");
            BatchRun(IrWindow(context, index), std::move(batch)).land(std::move(reading));
        };
        report_failure(context.toasts,
                       context.reading.start(std::move(subject), context.wake_up, std::move(read), land));
    }

private:
    BatchReader reader() const {
        BatchReader reader{.files = batch_.pending_import_files,
                           .chosen_options = batch_.frd_options,
                           .usual_options = default_frd_options(window_.driver),
                           .driver_has_rate = has_ir(window_.driver)};
        // A frequency response that comes alone, or that is the on-axis one of several, is converted under the
        // user's eye.
        for (std::size_t index = 0; index < reader.files.size(); ++index)
            if (alone_ || angles_by_name(reader.files[index]) == on_axis)
                reader.convertible.push_back(index);
        return reader;
    }

    void land(BatchReading reading) {
        if (reading.to_convert) {
            open_converter(reading.to_convert->first, std::move(reading.to_convert->second));
            window_.session.batch = std::move(batch_);
            return;
        }
        log::info("Processing {} files...", batch_.pending_import_files.size());
        if (forced_on_axis_)
            log::info("Single file import with no on-axis, or Room Calibration: forcing import to (0,0)");
        import_files(std::move(reading));
        window_.context.editing.changed |= validate_angle_selector(window_.context.project, window_.context.settings);
        log::info("=== BATCH IMPORT COMPLETE ===");
    }

    AnglePair angles_by_name(const BatchImportFile& file) const {
        return named_angles(file, batch_.batch_default_axis).value_or(on_axis);
    }

    AnglePair target_of(const BatchImportFile& file) const {
        if (forced_on_axis_)
            return on_axis;
        return alone_ && !file.has_angle ? window_.chosen_angles() : angles_by_name(file);
    }

    void open_converter(std::size_t index, std::vector<dsp::FrdPoint> rows) const {
        const BatchImportFile& file = batch_.pending_import_files.at(index);
        const AnglePair target = target_of(file);
        log::info("{} {}",
                  alone_ ? "Single FRD file import: opening converter for" : "Opening FRD converter for on-axis file:",
                  file.name);
        log::info("  -> Will import at H{}° V{}°", target.horizontal, target.vertical);
        window_.session.frd_converter =
            make_frd_converter(window_.context.project, window_.driver, std::move(rows), file.name, target);
        window_.session.frd_converter->source_file_name = to_valid_utf8(file.path.filename().native());
    }

    FrdConversionOptions frd_options() const {
        return batch_.frd_options.value_or(default_frd_options(window_.driver));
    }

    /// A file alone tells of itself; a batch of several sums up in one toast, and each file's own words go to the log.
    void import_files(BatchReading reading) const {
        const std::vector<BatchImportFile>& files = batch_.pending_import_files;
        view::Toasts& toasts = window_.context.toasts;
        view::Toasts shown = alone_ ? view::Toasts() : std::exchange(toasts, view::Toasts::gathering());
        BatchSummary summary;
        for (std::size_t i = 0; i < files.size(); ++i) {
            PhraseResult<ImportedIr>& ir = reading.irs[i];
            // The driver may have taken another rate than the reading foresaw.
            if (ir && ir->kind == ImportKind::Frd && frd_options() != reading.read_with[i])
                ir = apply_imported_ir(files[i].path, files[i].name, frd_options());
            const std::optional<StoredLength> stored = import_file(files[i], std::move(ir));
            if (!alone_)
                summary.note(files[i].name, stored ? std::optional(stored->placement) : std::nullopt,
                             import_place(window_, target_of(files[i])), toasts);
        }
        if (alone_)
            return;
        toasts = std::move(shown);
        summary.tell(toasts);
    }

    /// What of the file's measurement was stored, and whether it replaced another; nothing when it was not. A batch
    /// sums up what it replaced; a file alone tells of it.
    std::optional<StoredLength> import_file(const BatchImportFile& file, PhraseResult<ImportedIr> ir) const {
        const AnglePair target = target_of(file);
        log::info("File: {} => H{}° V{}°", file.name, target.horizontal, target.vertical);
        if (batch_.frd_options && (alone_ || target == on_axis) && ir && ir->kind == ImportKind::Frd) {
            log::info("  -> Skipping FRD (already processed by converter)");
            return StoredLength{};
        }

        log::info("process_single_file: {} at H{}° V{}°", file.name, target.horizontal, target.vertical);
        view::Toasts& toasts = window_.context.toasts;
        if (!ir) {
            log::warn("  -> Not imported: {}", ir.error().en);
            window_.session.import_failures.push_back(import_failure(file.name, ir.error()));
            // A batch's summary names each file before what it says of it.
            toasts.warning(alone_ ? import_failure(file.name, ir.error()) : ir.error());
            return std::nullopt;
        }
        if (ir->sample_rate == 0) {
            ask_for_rate(file, target, std::move(*ir));
            return std::nullopt;
        }
        const ImportKind kind = ir->kind;
        const bool without_phase = ir->read_without_phase;
        std::optional<StoredLength> stored = pass_import_gate(
            window_, target, std::move(*ir), alone_ ? std::string_view(file.name) : std::string_view());
        if (stored)
            tell_of_import(window_, kind, file.name, target, without_phase,
                           alone_ ? stored->placement : Placement::Added);
        return stored;
    }

    void ask_for_rate(const BatchImportFile& file, AnglePair target, ImportedIr ir) const {
        if (!alone_)
            return window_.context.toasts.warning(
                phrase("TXT file {} has no sample rate metadata - skipped in batch mode",
                       "Le fichier TXT {} n'indique pas de fréquence d'échantillonnage - ignoré en import par lot",
                       file.name));
        window_.session.pending_txt = {std::move(ir), file.name, target};
        window_.record.pending_txt_name_angle = file.has_angle ? std::optional(name_angle_text(file)) : std::nullopt;
        double& proposed_hz = window_.session.txt_dialog_sample_rate;
        if (has_ir(window_.driver))
            proposed_hz = default_frd_options(window_.driver).sample_rate;
        if (!(proposed_hz >= min_import_rate_hz && proposed_hz <= max_import_rate_hz))
            proposed_hz = fallback_txt_rate_hz;
    }

    const IrWindow& window_;
    ImportBatch batch_;
    bool alone_;
    bool forced_on_axis_;
};

void batch_import_irs(const IrWindow& window) {
    ImportBatch batch = std::exchange(window.session.batch, {});
    std::vector<BatchImportFile>& files = batch.pending_import_files;
    if (files.empty())
        return;
    log::info("=== BATCH IMPORT START ===");
    window.session.import_began();
    log::info("Files to process: {}", files.size());
    for (const BatchImportFile& file : files)
        log::info("  - {} (angle={})", file.name, file.has_angle ? name_angle_text(file) : "None");
    if (!window.room_calibration_mode())
        drop_oblique_files(window.context.toasts, files);
    drop_repeated_klippel_axis(files);
    BatchRun(window, std::move(batch)).run();
}

} // namespace

std::optional<AnglePair> named_angles(const BatchImportFile& file, std::optional<MeasurementAxis> default_axis) {
    if (!file.has_angle)
        return on_axis;
    if (file.axis != AngleAxis::Unspecified)
        default_axis = file.axis == AngleAxis::Horizontal ? MeasurementAxis::Horizontal : MeasurementAxis::Vertical;
    return default_axis ? std::optional(angles_on(*default_axis, file.angle_deg)) : std::nullopt;
}

std::string name_angle_text(const BatchImportFile& file) {
    const char* axis = file.axis == AngleAxis::Horizontal ? "H" : file.axis == AngleAxis::Vertical ? "V" : "";
    return sformat("{}{}°", axis, file.angle_deg);
}

void pick_ir_files(const IrWindow& window) {
    platform::FileDialog dialog;
    dialog.filters.push_back({tr("IR Files", "Fichiers RI"), {"wav", "frd", "txt", "tmd"}});
    const auto import = [context = window.context, index = window.index](platform::FileDialogs::Paths paths) {
        if (!paths.empty() && index < context.project.speakers.size())
            import_ir_files(IrWindow(context, index), paths);
    };
    // A room position holds one measurement, so its dialog takes one file.
    if (window.room_calibration_mode())
        window.context.file_dialogs.pick_file(dialog, [import](platform::FileDialogs::OnePath path) {
            import(path ? platform::FileDialogs::Paths{*path} : platform::FileDialogs::Paths{});
        });
    else
        window.context.file_dialogs.pick_files(dialog, import);
}

void import_ir_files(const IrWindow& window, std::span<const std::filesystem::path> paths) {
    if (!report_failure(window.context.toasts, window.context.reading.refuse_while_busy()))
        return;
    abandon_import_batch(window);
    ImportBatch& batch = window.session.batch;
    for (const std::filesystem::path& path : paths) {
        BatchImportFile& file = batch.pending_import_files.emplace_back(io::batch_import(path));
        // The window speaks of "woofer_h30", as its angle is read from that part of the name.
        if (const std::size_t dot = file.name.rfind('.'); dot != std::string::npos && dot > 0)
            file.name.resize(dot);
    }
    const auto lacks_axis = [](const BatchImportFile& file) { return !named_angles(file, std::nullopt); };
    batch.axis_dialog_open =
        !window.room_calibration_mode() && std::ranges::any_of(batch.pending_import_files, lacks_axis);
    if (!batch.axis_dialog_open)
        batch_import_irs(window);
}

void confirm_import_axis(const IrWindow& window) {
    ImportBatch& batch = window.session.batch;
    batch.batch_default_axis = window.session.axis_dialog_choice;
    batch.axis_dialog_open = false;
    log::info("Axis dialog: Selected axis {}, saved to batch_default_axis", axis_name(batch.batch_default_axis));
    batch_import_irs(window);
}

void abandon_import_batch(const IrWindow& window) {
    window.session.batch = {};
    window.session.frd_converter.reset();
}

void use_converted_ir(const IrWindow& window) {
    std::optional<FrdConverter>& converter = window.session.frd_converter;
    if (!converter)
        return;
    land_frd_conversion(*converter, true); // The options that the user sees are those that the response is made with.
    follow_driver_rate(*converter, window.driver);
    if (converter->failed)
        return;
    if (const Placement placement = store_converted_ir(window.driver, *converter); placement != Placement::Added)
        tell_of_import(window, ImportKind::Frd, converter->file_name, converter->angles, false, placement);
    window.context.editing.changed |= mark_measurements_changed({window.context.project, window.context.settings});
    window.session.batch.frd_options = converter->options;
    converter.reset();
    batch_import_irs(window);
}

void import_pending_txt(const IrWindow& window) {
    std::optional<PendingTxt> pending = std::move(window.session.pending_txt);
    cancel_pending_txt(window);
    if (!pending)
        return log::warn("[TXT Import Dialog] No pending_txt_ir data!");
    const double rate_hz = window.session.txt_dialog_sample_rate;
    log::info("[TXT Import Dialog] Applying sample rate: {} Hz, {} samples", rate_hz, pending->ir.samples.size());
    pending->ir.sample_rate = static_cast<std::size_t>(min_of(max_of(rate_hz, 1.0), io::max_text_sample_rate));
    const ImportKind kind = pending->ir.kind;
    const bool without_phase = pending->ir.read_without_phase;
    if (const std::optional<StoredLength> stored =
            pass_import_gate(window, pending->angles, std::move(pending->ir), pending->file_name)) {
        tell_of_import(window, kind, pending->file_name, pending->angles, without_phase, stored->placement);
        window.context.editing.changed |= validate_angle_selector(window.context.project, window.context.settings);
        log::info("[TXT Import Dialog] Import complete, changed=true");
    } else
        log::info("[TXT Import Dialog] Import refused or deferred pending low-SNR confirmation");
}

void cancel_pending_txt(const IrWindow& window) {
    window.session.pending_txt.reset();
    window.record.pending_txt_name_angle.reset();
}

} // namespace korvel::app
