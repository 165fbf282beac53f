#include "project/file/project_file.h"

#include "base/descriptor.h"
#include "base/files.h"
#include "base/language.h"
#include "base/log.h"
#include "base/system_words.h"
#include "base/thread.h"
#include "project/file/compression.h"
#include "project/file/tolerant_loader.h"
#include "project/file/write_behind.h"
#include "project/limits.h"
#include "project/tables.h"
#include "records/json.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

namespace korvel::project {
namespace {

namespace fs = std::filesystem;

/// The sync is a step of its own, with its own message. A new file's permissions come from the umask, and a file
/// saved over keeps its own, so that a project in a shared folder stays readable to those who shared it.
constexpr AtomicFileOptions temporary_file{.prefix = "korvel_tmp_", .suffix = ".kvl", .durable = false};

/// A replaced file smaller than this is freed in the rename at little cost.
constexpr off_t bytes_worth_freeing_apart = 16 << 20;

std::unexpected<Phrase> unreadable(const Phrase& reason) {
    log::error("[methods::load_project] Failed to read project file: {}", reason.en);
    return fail(phrase("Error reading file: {}", "Erreur de lecture du fichier\u00A0: {}", reason));
}

std::unexpected<Phrase> unsupported(const std::string& version) {
    log::error("Project version {} not supported (app version: {})", version, app_version);
    return fail(phrase("{}\n\n{}", "{}\n\n{}", in_both_languages([&] { return unsupported_version_message(version); }),
                       Phrase("Please use a compatible Korvel version or recreate the project.",
                              "Utilisez une version compatible de Korvel ou recréez le projet.")));
}

/// How a strict reading ended.
struct StrictReading {
    Result<Project> project;
    std::optional<Phrase> unreadable; ///< The file itself failed, and no other reading can do better.
    bool damaged = false;             ///< Its content is not what was written: the checksum does not match.
};

StrictReading read_strictly(FileDecompressor file) {
    std::optional<Phrase> unreadable;
    const auto read = [&](std::span<char> buffer) -> Result<std::size_t> {
        PhraseResult<std::size_t> count = file.read(buffer);
        if (count)
            return *count;
        unreadable = count.error();
        return fail(count.error().en); // For the log: the reading ends with the file's own failure.
    };
    try {
        Result<Project> project = records::read_json<Project>(read, records::UnknownKeys::Refused);
        return {std::move(project), unreadable, file.checksum_wrong()};
    } catch (const std::bad_alloc&) {
        return {fail(os_error_text(ENOMEM)), unreadable};
    }
}

Phrase damage_notice() {
    return Phrase(
        "This file is damaged: what it holds differs from what was saved, so some of it may be wrong. Korvel "
        "read what it could, and does not save over the file without asking.",
        "Ce fichier est endommagé\u00A0: son contenu diffère de ce qui a été enregistré, une partie peut donc "
        "être fausse. Korvel en a lu ce qu'il pouvait, et ne l'enregistre pas par-dessus sans demander.");
}

/// Reads the file a second time: only this rare case needs the whole text in memory.
PhraseResult<LoadedProject> load_in_compatibility_mode(const fs::path& path, FileDecompressor::Checksum checksum) {
    const PhraseResult<std::string> text = read_project_file(path, checksum);
    if (!text)
        return unreadable(text.error());
    PhraseResult<SalvagedProject> salvaged = load_project_resilient(*text);
    if (!salvaged) {
        log::error("[methods::load_project_from_path] Failed to load project in compatibility mode: {}",
                   salvaged.error().en);
        return fail(phrase("Error loading project: {}", "Erreur de chargement du projet\u00A0: {}", salvaged.error()));
    }
    log::warn("[methods::load_project_from_path] Project loaded in compatibility mode");
    LoadedProject loaded{std::move(salvaged->project), true};
    if (Phrase notice = salvage_notice(*salvaged); !notice.empty())
        loaded.warnings.push_back(std::move(notice));
    return loaded;
}

PhraseResult<LoadedProject> load_damaged(const fs::path& path) {
    log::warn("[load_project_from_path] {} does not match its checksum - trying resilient load", path.string());
    PhraseResult<LoadedProject> loaded = load_in_compatibility_mode(path, FileDecompressor::Checksum::Ignored);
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

// The causes that these name are the system's, the compressor's or the writer's own words.
Phrase failed_to_create_temp_file(std::string_view cause) {
    return phrase("Failed to create temp file: {}", "Impossible de créer le fichier temporaire\u00A0: {}",
                  system_phrase(cause));
}
Phrase failed_to_flush(std::string_view cause) {
    return phrase("Failed to flush temp file: {}", "Impossible de vider le fichier temporaire\u00A0: {}",
                  system_phrase(cause));
}
Phrase failed_to_sync(std::string_view cause) {
    return phrase("Failed to sync temp file: {}", "Impossible de synchroniser le fichier temporaire\u00A0: {}",
                  system_phrase(cause));
}

PhraseStatus write_compressed_json(const Project& project, AtomicFile& file) {
    Result<std::unique_ptr<WriteBehind>> writer = WriteBehind::start(file);
    if (!writer)
        return fail(phrase("Failed to start writing temp file: {}",
                           "Impossible de commencer l'écriture du fichier temporaire\u00A0: {}",
                           system_phrase(writer.error())));
    const auto to_file = [&](std::string& bytes) { return (*writer)->write(bytes); };
    Result<Compressor> compressor = Compressor::create();
    if (!compressor)
        return fail(phrase("Failed to create compressor: {}", "Impossible de créer le compresseur\u00A0: {}",
                           system_phrase(compressor.error())));
    const auto compress = [&](std::string_view piece) { return compressor->write(piece, to_file); };
    if (const Status written = records::write_json(project, compress); !written)
        return fail(phrase("Failed to serialize project: {}", "Impossible de sérialiser le projet\u00A0: {}",
                           system_phrase(written.error())));
    if (const Status finished = compressor->finish(to_file); !finished)
        return fail(phrase("Failed to finish compression: {}", "Impossible de terminer la compression\u00A0: {}",
                           system_phrase(finished.error())));
    if (const Status flushed = compressor->flush(to_file); !flushed)
        return fail(failed_to_flush(flushed.error()));
    if (const Status written = (*writer)->finish(); !written)
        return fail(failed_to_flush(written.error()));
    if (const Status& synced = (*writer)->synced(); !synced)
        return fail(failed_to_sync(synced.error()));
    return {};
}

/// The system frees a file's pages and blocks when its last name and descriptor are gone, which for a large project
/// takes longer than the rename that the save waits for. A descriptor of the file about to be replaced moves that work
/// to when it is closed. Only a regular file that has no other name is held, and a failure just leaves the work to
/// the rename.
Descriptor hold_file_to_replace(const fs::path& path) {
    struct stat named {};
    if (lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_nlink != 1 ||
        named.st_size < bytes_worth_freeing_apart)
        return {};
    Descriptor file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!file || fstat(file.get(), &opened) != 0 || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
        return {};
    return file;
}

/// Closes the replaced file on a thread of its own, or here if none can be started.
void free_in_background(Descriptor replaced) {
    if (!replaced)
        return;
    Result<std::jthread> thread =
        start_thread("file-release", [replaced = std::move(replaced)]() mutable { replaced = Descriptor(); });
    if (thread)
        thread->detach();
}

PhraseResult<LoadedProject> read_project_record(const fs::path& path) {
    PhraseResult<FileDecompressor> file = FileDecompressor::open(path);
    if (!file)
        return unreadable(file.error());

    StrictReading reading = read_strictly(std::move(*file));
    if (reading.damaged)
        return load_damaged(path);
    if (reading.unreadable)
        return unreadable(*reading.unreadable);
    Result<Project>& project = reading.project;
    if (!project) {
        log::info("[load_project_from_path] Failed to parse as Project format: {} - trying resilient load",
                  project.error());
        return load_in_compatibility_mode(path, FileDecompressor::Checksum::Checked);
    }
    if (!project_version_supported(project->version))
        return unsupported(project->version);
    return LoadedProject{std::move(*project)};
}

/// Keeps the drivers that a project can hold, and says which the file held beyond them. Reading stops one past the
/// most, so a file shows its excess whatever its `n_speakers` claims; only that count can say how many there were.
std::optional<Phrase> leave_out_extra_drivers(Project& project) {
    if (project.speakers.size() <= max_drivers)
        return std::nullopt;
    project.speakers.resize(max_drivers);
    const std::size_t counted = project.n_speakers;
    project.n_speakers = static_cast<std::uint32_t>(max_drivers);
    if (counted <= max_drivers) {
        log::warn("[load_project_from_path] The file holds more than {} drivers, though it counts {}: those after the "
                  "first {} are left out",
                  max_drivers, counted, max_drivers);
        return phrase("This file holds more than {} drivers, a project's most: those after the {}th were left out. "
                      "Saving over the file would lose them, so it is not saved without asking: File > Save As keeps "
                      "it whole.",
                      "Ce fichier contient plus de {} HP, le maximum d'un projet : ceux après le {}e ont été laissés "
                      "de côté. L'enregistrer par-dessus les perdrait, aussi n'est-il pas enregistré sans demander : "
                      "Fichier > Enregistrer sous le garde entier.",
                      max_drivers, max_drivers);
    }
    log::warn("[load_project_from_path] The file holds {} drivers: those after the first {} are left out", counted,
              max_drivers);
    return phrase(
        "This file holds {} drivers, and a project at most {}: drivers {} to {} were left out. Saving over the "
        "file would lose them, so it is not saved without asking: File > Save As keeps it whole.",
        "Ce fichier contient {} HP, et un projet au plus {} : les HP {} à {} ont été laissés de côté. "
        "L'enregistrer par-dessus les perdrait, aussi n'est-il pas enregistré sans demander : Fichier > "
        "Enregistrer sous le garde entier.",
        counted, max_drivers, max_drivers + 1, counted);
}

} // namespace

PhraseResult<std::string> read_project_file(const fs::path& path, FileDecompressor::Checksum checksum) {
    PhraseResult<FileDecompressor> file = FileDecompressor::open(path, checksum);
    if (!file)
        return fail(file.error());
    try {
        std::vector<char> piece(256 << 10);
        for (std::string text;;) {
            const PhraseResult<std::size_t> count = file->read(piece);
            if (!count)
                return fail(count.error());
            if (*count == 0)
                return text;
            text.append(piece.data(), *count);
        }
    } catch (const std::bad_alloc&) {
        return fail(in_both_languages([] { return os_error_text(ENOMEM); }));
    }
}

PhraseResult<LoadedProject> load_project_file(const fs::path& path) {
    log::debug("Loading project from path: {}", path.string());
    PhraseResult<LoadedProject> loaded = read_project_record(path);
    if (!loaded)
        return loaded;
    if (std::optional<Phrase> left_out = leave_out_extra_drivers(loaded->project))
        loaded->warnings.push_back(std::move(*left_out));
    return loaded;
}

Phrase compatibility_notice() {
    return Phrase("Project loaded in compatibility mode!\n\n"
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

void remove_stale_saves(const fs::path& folder) {
    remove_stale_temporary_files(folder, temporary_file.prefix, temporary_file.suffix);
    // Files written beside a project (exports, reports), and the saves of earlier versions.
    remove_stale_temporary_files(folder);
}

PhraseStatus write_project_file(const fs::path& path, Project project, const RoomSourcesBuilder& room_sources) {
    project.tolvane_room = room_sources ? room_sources(project) : std::nullopt;
    for (Driver& driver : project.speakers) {
        for (OffAxisMeasurement& measurement : driver.measurements)
            strip_derived_distortion(measurement);
    }
    if (!path.has_relative_path())
        return fail(Phrase("Invalid project path", "Chemin de projet invalide"));

    remove_stale_saves(path.parent_path());
    Result<AtomicFile> file = AtomicFile::create(path, temporary_file);
    if (!file)
        return fail(failed_to_create_temp_file(file.error()));
    if (PhraseStatus written = write_compressed_json(project, *file); !written)
        return written;
    if (const Status synced = file->sync(); !synced)
        return fail(failed_to_sync(synced.error()));
    Descriptor replaced = hold_file_to_replace(path);
    if (const Status renamed = file->commit(); !renamed)
        return fail(phrase("Failed to persist temp file: {}",
                           "Impossible de mettre le fichier temporaire à sa place\u00A0: {}",
                           system_phrase(renamed.error())));
    free_in_background(std::move(replaced));
    return {};
}

} // namespace korvel::project
