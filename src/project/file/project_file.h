#pragma once

#include "base/language.h"
#include "project/file/compression.h"
#include "project/project.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

/// A project on disk: one zstd frame around its JSON text. Nothing here touches the open project, on any thread.
namespace korvel::project {

/// The whole JSON text of a project file, which may also be uncompressed.
PhraseResult<std::string> read_project_file(const std::filesystem::path& path,
                                            FileDecompressor::Checksum checksum = FileDecompressor::Checksum::Checked);

/// A project as its file holds it; repair_project() makes it fit for use.
struct LoadedProject {
    Project project;

    /// The project was read key by key. Show compatibility_notice(), and do not save over the file until the user
    /// asks for it.
    bool compatibility_mode = false;

    /// What the user must know of the file: what it holds and the project cannot, or that it is damaged. Such a file
    /// is not saved over unasked either.
    std::vector<Phrase> warnings;
};

/// Reads a project strictly or, failing that, key by key, each key with its own default as its fallback.
/// A failure is logged, and its text is the one to show, in both languages.
PhraseResult<LoadedProject> load_project_file(const std::filesystem::path& path);

/// What to tell the user about a project loaded in compatibility mode.
Phrase compatibility_notice();

/// The record that a save writes: the project under this program's version, with the settings of its two analysis
/// windows as they are now. No samples are copied.
Project build_project_for_save(Project project, const SpectrogramSettings& spectrogram,
                               const DirectivitySonogramSettings& directivity_sonogram);

/// Makes the room-source section of a project about to be written; nothing leaves the section out of the file.
using RoomSourcesBuilder = std::function<std::optional<RoomSources>(const Project&)>;

/// Removes from a folder the temporary files of saves that no live process is writing any more.
void remove_stale_saves(const std::filesystem::path& folder);

/// Replaces the file in one step, or else leaves it as it was. Distortion data that can be computed again is left out;
/// the room-source section is the one that `room_sources` makes now, none without it. A failure says why in both
/// languages.
PhraseStatus write_project_file(const std::filesystem::path& path, Project project,
                                const RoomSourcesBuilder& room_sources = {});

} // namespace korvel::project
