#include "project/file/project_file.h"

#include "base/channel.h"
#include "base/files.h"
#include "base/language.h"
#include "base/log.h"
#include "base/scope_exit.h"
#include "base/thread.h"
#include "project/file/compression.h"
#include "project/file/tolerant_loader.h"
#include "project/limits.h"
#include "project/tables.h"
#include "records/json.h"

#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

namespace korvel::project {
namespace {

namespace fs = std::filesystem;

/// The sync is a step of its own, with its own message.
constexpr AtomicFileOptions temporary_file{.mode = 0600, .durable = false};

Failure unreadable(const std::string& reason) {
    log::error("[methods::load_project] Failed to read project file: {}", reason);
    return fail(trf("Error reading file: {}", "Erreur de lecture du fichier\u00A0: {}", reason));
}

Failure unsupported(const std::string& version) {
    log::error("Project version {} not supported (app version: {})", version, app_version);
    return fail("{}\n\n{}", unsupported_version_message(version),
                tr("Please use a compatible Korvel version or recreate the project.",
                   "Utilisez une version compatible de Korvel ou recréez le projet."));
}

Result<std::string> read_whole_file(const fs::path& path, FileDecompressor::Checksum checksum) {
    Result<FileDecompressor> file = FileDecompressor::open(path, checksum);
    if (!file)
        return fail(file.error());
    try {
        std::vector<char> piece(256 << 10);
        for (std::string text;;) {
            const Result<std::size_t> count = file->read(piece);
            if (!count)
                return fail(count.error());
            if (*count == 0)
                return text;
            text.append(piece.data(), *count);
        }
    } catch (const std::bad_alloc&) {
        return fail(os_error_text(ENOMEM));
    }
}

/// How a strict reading ended.
struct StrictReading {
    Result<Project> project;
    std::optional<std::string> unreadable; ///< The file itself failed, and no other reading can do better.
    bool damaged = false;                  ///< Its content is not what was written: the checksum does not match.
};

StrictReading read_strictly(FileDecompressor file) {
    std::optional<std::string> unreadable;
    const auto read = [&](std::span<char> buffer) {
        Result<std::size_t> count = file.read(buffer);
        if (!count)
            unreadable = count.error();
        return count;
    };
    try {
        Result<Project> project = records::read_json<Project>(read);
        return {std::move(project), unreadable, file.checksum_wrong()};
    } catch (const std::bad_alloc&) {
        return {fail(os_error_text(ENOMEM)), unreadable};
    }
}

std::string damage_notice() {
    return tr("This file is damaged: what it holds differs from what was saved, so some of it may be wrong. Korvel "
              "read what it could, and does not save over the file without asking.",
              "Ce fichier est endommagé\u00A0: son contenu diffère de ce qui a été enregistré, une partie peut donc "
              "être fausse. Korvel en a lu ce qu'il pouvait, et ne l'enregistre pas par-dessus sans demander.");
}

/// Reads the file a second time: only this rare case needs the whole text in memory.
Result<LoadedProject> load_in_compatibility_mode(const fs::path& path, const Project& current,
                                                 FileDecompressor::Checksum checksum) {
    const Result<std::string> text = read_whole_file(path, checksum);
    if (!text)
        return unreadable(text.error());
    Result<SalvagedProject> salvaged = load_project_resilient(*text, current);
    if (!salvaged) {
        log::error("[methods::load_project_from_path] Failed to load project in compatibility mode: {}",
                   salvaged.error());
        return fail(trf("Error loading project: {}", "Erreur de chargement du projet\u00A0: {}", salvaged.error()));
    }
    log::warn("[methods::load_project_from_path] Project loaded in compatibility mode");
    LoadedProject loaded{std::move(salvaged->project), true};
    if (std::string notice = salvage_notice(*salvaged); !notice.empty())
        loaded.warnings.push_back(std::move(notice));
    return loaded;
}

Result<LoadedProject> load_damaged(const fs::path& path, const Project& current) {
    log::warn("[load_project_from_path] {} does not match its checksum - trying resilient load", path.string());
    Result<LoadedProject> loaded = load_in_compatibility_mode(path, current, FileDecompressor::Checksum::Ignored);
    if (loaded)
        loaded->warnings.push_back(damage_notice());
    return loaded;
}

void strip_derived_distortion(OffAxisMeasurement& measurement) {
    if (measurement.dist_spk_ir.empty())
        return;
    measurement.thd_raw = measurement.thd_curve = {};
    measurement.hdn_raw = measurement.hd_curves = {};
    measurement.harmonic_spectra = measurement.harmonic_slices = {};
    measurement.harmonic_peak_samples = {};
}

/// Hands the compressed bytes to a thread of its own, so that encoding and compressing the next ones need not wait
/// for the system to take these into its cache. A few buffers go back and forth, which bounds the memory.
class WriteBehind {
public:
    static Result<std::unique_ptr<WriteBehind>> start(AtomicFile& file) {
        auto writer = std::unique_ptr<WriteBehind>(new WriteBehind(file));
        Result<std::jthread> thread = start_thread("file-writer", [&self = *writer] { self.run(); });
        if (!thread)
            return fail(thread.error());
        writer->thread_ = std::move(*thread);
        return writer;
    }

    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;
    ~WriteBehind() { static_cast<void>(finish()); }

    /// Queues the bytes, leaving an empty buffer in their place, or returns the failure that ended the writing.
    Status write(std::string& bytes) {
        if (failed_.load(std::memory_order_acquire))
            return finish();
        std::optional<std::string> buffer = spare_.try_receive();
        if (!buffer && n_buffers_ < max_buffers) {
            ++n_buffers_;
            buffer.emplace();
        }
        if (!buffer && !(buffer = spare_.receive()))
            return finish();
        buffer->swap(bytes);
        pending_.send(std::move(*buffer));
        return {};
    }

    /// Waits until every queued byte is written, and says whether all were.
    Status finish() {
        if (thread_.joinable()) {
            pending_.close();
            thread_.join();
        }
        if (!status_)
            return status_;
        if (!finished_)
            return fail("the thread that writes the file stopped");
        return {};
    }

private:
    static constexpr std::size_t max_buffers = 8;
    /// The disk takes a large project's file while it is being compressed, not all of it at the end.
    static constexpr std::size_t bytes_per_sync = 16 << 20;

    explicit WriteBehind(AtomicFile& file) : file_(file) {}

    void run() {
        // Whatever ends the thread, a writer that waits for a buffer is woken.
        const ScopeExit wake([&] { spare_.close(); });
        while (std::optional<std::string> bytes = pending_.receive()) {
            if (status_) {
                status_ = file_.write(*bytes);
                failed_.store(!status_, std::memory_order_release);
                n_unsynced_ += bytes->size();
            }
            if (n_unsynced_ >= bytes_per_sync) {
                file_.start_sync();
                n_unsynced_ = 0;
            }
            bytes->clear();
            spare_.send(std::move(*bytes));
        }
        finished_ = true;
    }

    AtomicFile& file_;
    Channel<std::string> pending_;
    Channel<std::string> spare_;
    std::size_t n_buffers_ = 0;
    std::size_t n_unsynced_ = 0;
    Status status_;         ///< Written by the thread, read once it has ended.
    bool finished_ = false; ///< Likewise.
    std::atomic<bool> failed_ = false;
    std::jthread thread_;
};

Status write_compressed_json(const Project& project, AtomicFile& file) {
    Result<std::unique_ptr<WriteBehind>> writer = WriteBehind::start(file);
    if (!writer)
        return fail("Failed to start writing temp file: {}", writer.error());
    const auto to_file = [&](std::string& bytes) { return (*writer)->write(bytes); };
    Result<Compressor> compressor = Compressor::create();
    if (!compressor)
        return fail("Failed to create compressor: {}", compressor.error());
    const auto compress = [&](std::string_view piece) { return compressor->write(piece, to_file); };
    if (const Status written = records::write_json(project, compress); !written)
        return fail("Failed to serialize project: {}", written.error());
    if (const Status finished = compressor->finish(to_file); !finished)
        return fail("Failed to finish compression: {}", finished.error());
    if (const Status flushed = compressor->flush(to_file); !flushed)
        return fail("Failed to flush temp file: {}", flushed.error());
    if (const Status written = (*writer)->finish(); !written)
        return fail("Failed to flush temp file: {}", written.error());
    return {};
}

Result<LoadedProject> read_project_record(const fs::path& path, const Project& current) {
    Result<FileDecompressor> file = FileDecompressor::open(path);
    if (!file)
        return unreadable(file.error());

    StrictReading reading = read_strictly(std::move(*file));
    if (reading.damaged)
        return load_damaged(path, current);
    if (reading.unreadable)
        return unreadable(*reading.unreadable);
    Result<Project>& project = reading.project;
    if (!project) {
        log::info("[load_project_from_path] Failed to parse as Project format: {} - trying resilient load",
                  project.error());
        return load_in_compatibility_mode(path, current, FileDecompressor::Checksum::Checked);
    }
    if (!project_version_supported(project->version))
        return unsupported(project->version);
    return LoadedProject{std::move(*project)};
}

/// Keeps the drivers that a project can hold, and says which the file held beyond them. Reading stops one past the
/// most, so a file shows its excess whatever its `n_speakers` claims; only that count can say how many there were.
std::optional<std::string> leave_out_extra_drivers(Project& project) {
    if (project.speakers.size() <= max_drivers)
        return std::nullopt;
    project.speakers.resize(max_drivers);
    const std::size_t counted = project.n_speakers;
    project.n_speakers = static_cast<std::uint32_t>(max_drivers);
    if (counted <= max_drivers) {
        log::warn("[load_project_from_path] The file holds more than {} drivers, though it counts {}: those after the "
                  "first {} are left out",
                  max_drivers, counted, max_drivers);
        return trf("This file holds more than {} drivers, a project's most: those after the {}th were left out. "
                   "Saving over the file would lose them, so it is not saved without asking: File > Save As keeps "
                   "it whole.",
                   "Ce fichier contient plus de {} HP, le maximum d'un projet : ceux après le {}e ont été laissés "
                   "de côté. L'enregistrer par-dessus les perdrait, aussi n'est-il pas enregistré sans demander : "
                   "Fichier > Enregistrer sous le garde entier.",
                   max_drivers, max_drivers);
    }
    log::warn("[load_project_from_path] The file holds {} drivers: those after the first {} are left out", counted,
              max_drivers);
    return trf("This file holds {} drivers, and a project at most {}: drivers {} to {} were left out. Saving over the "
               "file would lose them, so it is not saved without asking: File > Save As keeps it whole.",
               "Ce fichier contient {} HP, et un projet au plus {} : les HP {} à {} ont été laissés de côté. "
               "L'enregistrer par-dessus les perdrait, aussi n'est-il pas enregistré sans demander : Fichier > "
               "Enregistrer sous le garde entier.",
               counted, max_drivers, max_drivers + 1, counted);
}

} // namespace

Result<std::string> read_project_file(const fs::path& path) {
    return read_whole_file(path, FileDecompressor::Checksum::Checked);
}

Result<LoadedProject> load_project_file(const fs::path& path, const Project& current) {
    log::debug("Loading project from path: {}", path.string());
    Result<LoadedProject> loaded = read_project_record(path, current);
    if (!loaded)
        return loaded;
    if (std::optional<std::string> left_out = leave_out_extra_drivers(loaded->project))
        loaded->warnings.push_back(std::move(*left_out));
    return loaded;
}

std::string compatibility_notice() {
    return tr("Project loaded in compatibility mode!\n\n"
              "Some settings may have been reset to defaults due to format changes.",
              "Projet chargé en mode compatibilité\u00A0!\n\n"
              "Certains réglages ont pu être réinitialisés suite à des changements de format.");
}

Project build_project_for_save(Project project, const SpectrogramSettings& spectrogram,
                               const DirectivitySonogramSettings& directivity_sonogram) {
    project.version = app_version;
    project.spectrogram = spectrogram;
    project.directivity_sonogram = directivity_sonogram;
    return project;
}

Status write_project_file(const fs::path& path, Project project, const RoomSourcesBuilder& room_sources) {
    project.tolvane_room = room_sources ? room_sources(project) : std::nullopt;
    for (Driver& driver : project.speakers) {
        for (OffAxisMeasurement& measurement : driver.measurements)
            strip_derived_distortion(measurement);
    }
    if (!path.has_relative_path())
        return fail("Invalid project path");

    Result<AtomicFile> file = AtomicFile::create(path, temporary_file);
    if (!file)
        return fail("Failed to create temp file: {}", file.error());
    if (Status written = write_compressed_json(project, *file); !written)
        return written;
    if (const Status synced = file->sync(); !synced)
        return fail("Failed to sync temp file: {}", synced.error());
    if (const Status renamed = file->commit(); !renamed)
        return fail("Failed to persist temp file: {}", renamed.error());
    return {};
}

} // namespace korvel::project
