#pragma once

#include "base/job.h"
#include "base/language.h"

#include <filesystem>
#include <functional>
#include <optional>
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
    /// The folder to start in. A save starts where the last file was saved, when one was; this folder is for the first.
    std::filesystem::path folder;
    /// The name that a save dialog proposes.
    std::string file_name;
    /// The window that it belongs to, as the portal names it: "x11:" and the window's id in hexadecimal.
    std::string parent_window;
};

/// What the user is asked to choose.
enum class FileChoice { File, Files, Folder, NewFile };

/// Asks the user for files. A dialog shows while the windows go on drawing; its answer reaches the caller's function
/// on the interface thread, from `deliver()`, and is empty when the dialog was cancelled. One dialog is open at a time:
/// while it is, the windows take no input, and a further request is dropped.
class FileDialogs {
public:
    using Paths = std::vector<std::filesystem::path>;
    using OnePath = std::optional<std::filesystem::path>;

    virtual ~FileDialogs() = default;

    void pick_file(const FileDialog& dialog, std::function<void(OnePath)> chosen) {
        show(FileChoice::File, dialog, first_of(std::move(chosen)));
    }
    void pick_files(const FileDialog& dialog, std::function<void(Paths)> chosen) {
        show(FileChoice::Files, dialog, std::move(chosen));
    }
    void pick_folder(const FileDialog& dialog, std::function<void(OnePath)> chosen) {
        show(FileChoice::Folder, dialog, first_of(std::move(chosen)));
    }
    /// The dialog itself asks before it gives the name of a file that exists. No extension is added.
    void save_file(const FileDialog& dialog, std::function<void(OnePath)> chosen) {
        show(FileChoice::NewFile, dialog, first_of(std::move(chosen)));
    }

    /// Whether a dialog is open.
    virtual bool showing() const = 0;
    /// Hands the answer of a dialog that has closed to its caller; call it in every frame. True when it did.
    virtual bool deliver() { return false; }

private:
    virtual void show(FileChoice choice, const FileDialog& dialog, std::function<void(Paths)> chosen) = 0;
    static std::function<void(Paths)> first_of(std::function<void(OnePath)> chosen);
};

/// The desktop's own dialogs: those of its portal, else of zenity or kdialog, each waited for on a thread of its own.
class DesktopFileDialogs final : public FileDialogs {
public:
    explicit DesktopFileDialogs(WakeUp wake_up = {});
    ~DesktopFileDialogs() override;

    /// Told what to install when no dialog can be shown.
    std::function<void(Phrase)> on_failure;
    /// The window that a dialog belongs to, as the portal names it ("x11:1a00004"); empty for none.
    std::string parent_window;

    bool showing() const override { return open_.active(); }
    bool deliver() override;

private:
    void show(FileChoice choice, const FileDialog& dialog, std::function<void(Paths)> chosen) override;

    WakeUp wake_up_;
    Job<Result<Paths>> open_;
    FileChoice choice_ = FileChoice::File;
    std::function<void(Paths)> chosen_;
    /// Where the last file or folder was chosen to open, and where the last one was saved: the next dialog of the
    /// same kind starts there, so that an export does not start among the measurements.
    std::filesystem::path last_open_folder_, last_save_folder_;
};

} // namespace korvel::platform
