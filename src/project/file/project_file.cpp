#include "project/file/project_file.h"

#include "base/files.h"
#include "base/language.h"
#include "base/log.h"
#include "project/file/compression.h"
#include "project/file/tolerant_loader.h"
#include "project/tables.h"
#include "records/json.h"

#include <cerrno>
#include <vector>

namespace korvel::project {
namespace {

namespace fs = std::filesystem;

/// The sync is a step of its own, with its own message.
constexpr AtomicFileOptions temporary_file{.prefix = "korvel_tmp_", .suffix = ".kvl", .mode = 0600, .durable = false};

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

Result<Project> read_strictly(FileDecompressor file) {
    try {
        return records::read_json<Project>([&](std::span<char> buffer) { return file.read(buffer); });
    } catch (const std::bad_alloc&) {
        return fail(os_error_text(ENOMEM));
    }
}

/// Reads the file a second time: only this rare case needs the whole text in memory.
Result<LoadedProject> load_in_compatibility_mode(const fs::path& path, const Project& current) {
    const Result<std::string> text = read_project_file(path);
    if (!text)
        return unreadable(text.error());
    Result<SalvagedProject> salvaged = load_project_resilient(*text, current);
    if (!salvaged) {
        log::error("[methods::load_project_from_path] Failed to load project in compatibility mode: {}",
                   salvaged.error());
        return fail(trf("Error loading project: {}", "Erreur de chargement du projet\u00A0: {}", salvaged.error()));
    }
    log::warn("[methods::load_project_from_path] Project loaded in compatibility mode");
    return LoadedProject{std::move(salvaged->project), true};
}

void strip_derived_distortion(OffAxisMeasurement& measurement) {
    if (measurement.dist_spk_ir.empty())
        return;
    measurement.thd_raw = measurement.thd_curve = {};
    measurement.hdn_raw = measurement.hd_curves = {};
    measurement.harmonic_spectra = measurement.harmonic_slices = {};
    measurement.harmonic_peak_samples = {};
}

Status write_compressed_json(const Project& project, AtomicFile& file) {
    const auto to_file = [&](std::string_view bytes) { return file.write(bytes); };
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
    return {};
}

} // namespace

Result<std::string> read_project_file(const fs::path& path) {
    Result<FileDecompressor> file = FileDecompressor::open(path);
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

Result<LoadedProject> load_project_file(const fs::path& path, const Project& current) {
    log::debug("Loading project from path: {}", path.string());
    Result<FileDecompressor> file = FileDecompressor::open(path);
    if (!file)
        return unreadable(file.error());

    Result<Project> project = read_strictly(std::move(*file));
    if (!project) {
        log::info("[load_project_from_path] Failed to parse as Project format: {} - trying resilient load",
                  project.error());
        return load_in_compatibility_mode(path, current);
    }
    if (!project_version_supported(project->version))
        return unsupported(project->version);
    return LoadedProject{std::move(*project)};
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

Status write_project_file(const fs::path& path, Project project) {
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
