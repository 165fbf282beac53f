#pragma once

#include "base/job.h"

#include <filesystem>
#include <vector>

namespace korvel::platform {

/// A kind of file that a dialog offers.
struct FileFilter {
    std::string label;
    /// Without their dots; "*" stands for every file.
    std::vector<std::string> extensions;

    /// The shell patterns of the extensions, which match in either case: "*.[wW][aA][vV]".
    std::vector<std::string> patterns() const;
};

/// What a file dialog shows; anything may be left empty.
struct FileDialog {
    std::string title;
    std::vector<FileFilter> filters;
    /// The folder to start in.
    std::filesystem::path folder;
    /// The name that a save dialog proposes.
    std::string file_name;
};

/// What the user is asked to choose.
enum class FileChoice { File, Files, Folder, NewFile };

/// Asks the user for files. Each call returns when the dialog has closed, with nothing if it was cancelled.
class FileDialogs {
public:
    using Paths = std::vector<std::filesystem::path>;

    virtual ~FileDialogs() = default;

    std::optional<std::filesystem::path> pick_file(const FileDialog& dialog) { return one(FileChoice::File, dialog); }
    Paths pick_files(const FileDialog& dialog) { return show(FileChoice::Files, dialog); }
    std::optional<std::filesystem::path> pick_folder(const FileDialog& dialog) {
        return one(FileChoice::Folder, dialog);
    }

    /// The dialog itself asks before it gives the name of a file that exists. No extension is added.
    std::optional<std::filesystem::path> save_file(const FileDialog& dialog) {
        return one(FileChoice::NewFile, dialog);
    }

private:
    virtual Paths show(FileChoice choice, const FileDialog& dialog) = 0;
    std::optional<std::filesystem::path> one(FileChoice choice, const FileDialog& dialog);
};

/// The desktop's own dialogs: those of its portal, else of zenity or kdialog.
class DesktopFileDialogs final : public FileDialogs {
public:
    /// Called many times a second while a dialog is open, so that the desktop does not take the windows for hung.
    std::function<void()> while_open;
    /// Told what to install when no dialog can be shown.
    std::function<void(std::string)> on_failure;

private:
    Paths show(FileChoice choice, const FileDialog& dialog) override;

    /// Where the last choice was made, and so where the next dialog starts.
    std::filesystem::path last_folder_;
};

} // namespace korvel::platform
