#include "platform/file_dialogs.h"

#include "base/language.h"
#include "base/log.h"
#include "base/process.h"
#include "base/unicode.h"
#include "platform/portal.h"

#include <utility>

namespace korvel::platform {
namespace {

using Paths = FileDialogs::Paths;

std::string default_title(FileChoice choice) {
    if (choice == FileChoice::Folder)
        return tr("Choose a folder", "Choisir un dossier");
    return choice == FileChoice::NewFile ? tr("Save", "Enregistrer") : tr("Open", "Ouvrir");
}

/// The X11 window that the dialog belongs to, as the tools take it.
std::optional<std::string> x11_window(const FileDialog& dialog) {
    constexpr std::string_view x11 = "x11:";
    if (!dialog.parent_window.starts_with(x11))
        return std::nullopt;
    return "0x" + dialog.parent_window.substr(x11.size());
}

Command zenity_command(FileChoice choice, const FileDialog& dialog) {
    std::vector<std::string> words = {"zenity", "--file-selection", "--title=" + dialog.title,
                                      "--filename=" + (dialog.folder / dialog.file_name).native()};
    for (const FileFilter& filter : dialog.filters)
        words.push_back(sformat("--file-filter={} | {}", filter.label, join(filter.patterns(), " ")));
    if (choice == FileChoice::Files)
        words.insert(words.end(), {"--multiple", "--separator=\n"});
    else if (choice == FileChoice::Folder)
        words.push_back("--directory");
    else if (choice == FileChoice::NewFile)
        words.insert(words.end(), {"--save", "--confirm-overwrite"});
    if (const std::optional<std::string> window = x11_window(dialog))
        words.push_back("--attach=" + *window);
    return {words};
}

Command kdialog_command(FileChoice choice, const FileDialog& dialog) {
    const char* kind = choice == FileChoice::Folder    ? "--getexistingdirectory"
                       : choice == FileChoice::NewFile ? "--getsavefilename"
                                                       : "--getopenfilename";
    std::vector<std::string> filters;
    for (const FileFilter& filter : dialog.filters)
        filters.push_back(sformat("{} ({})", filter.label, join(filter.patterns(), " ")));
    std::vector<std::string> words = {"kdialog", "--title=" + dialog.title, kind, dialog.folder / dialog.file_name};
    if (!filters.empty())
        words.push_back(join(filters, "|"));
    if (choice == FileChoice::Files)
        words.insert(words.end(), {"--multiple", "--separate-output"});
    if (const std::optional<std::string> window = x11_window(dialog))
        words.insert(words.end(), {"--attach", *window});
    return {words};
}

/// Both tools print one path on each line, and end with status 1 when they are cancelled.
Result<Paths> run_dialog_tool(const Command& command) {
    const Result<ProcessOutput> output = run_process(command);
    if (!output)
        return fail(output.error());
    if (output->status > 1)
        return fail("{} ended with status {}: {}", command.arguments[0], output->status, trim(output->err));
    Paths paths;
    for (const std::string_view line : split_lines(output->out))
        if (output->status == 0 && line.starts_with('/'))
            paths.emplace_back(line);
    return paths;
}

Result<Paths> show_first_available(FileChoice choice, const FileDialog& dialog, const StopToken& stop) {
    Result<Paths> paths = show_portal_dialog(choice, dialog, stop);
    for (const auto command : {zenity_command, kdialog_command}) {
        if (paths || stop.is_raised())
            break;
        log::debug("[file_dialogs] {}", paths.error());
        paths = run_dialog_tool(command(choice, dialog));
    }
    return paths;
}

} // namespace

std::vector<std::string> FileFilter::patterns() const {
    std::vector<std::string> all;
    for (const std::string& extension : extensions) {
        std::string pattern = "*.";
        for (const char character : to_lower(extension)) {
            const std::string upper = to_upper({&character, 1});
            pattern += upper[0] == character ? upper : sformat("[{}{}]", character, upper);
        }
        all.push_back(extension == "*" ? extension : pattern);
    }
    return all;
}

std::function<void(FileDialogs::Paths)> FileDialogs::first_of(std::function<void(OnePath)> chosen) {
    return [chosen = std::move(chosen)](Paths paths) {
        chosen(paths.empty() ? std::nullopt : OnePath(std::move(paths.front())));
    };
}

DesktopFileDialogs::DesktopFileDialogs(WakeUp wake_up) : wake_up_(std::move(wake_up)) {}

// A dialog that is still open at the end is the desktop's to close.
DesktopFileDialogs::~DesktopFileDialogs() {
    open_.abandon();
}

void DesktopFileDialogs::show(FileChoice choice, const FileDialog& asked, std::function<void(Paths)> chosen) {
    if (showing()) {
        log::warn("[file_dialogs] A dialog is open already: \"{}\" is not shown", asked.title);
        return;
    }
    FileDialog dialog = asked;
    if (dialog.title.empty())
        dialog.title = default_title(choice);
    const std::filesystem::path& last = choice == FileChoice::NewFile ? last_save_folder_ : last_open_folder_;
    if (!last.empty() && (choice == FileChoice::NewFile || dialog.folder.empty()))
        dialog.folder = last;
    std::error_code ignored;
    dialog.folder = std::filesystem::absolute(dialog.folder.empty() ? "." : dialog.folder, ignored).lexically_normal();
    dialog.parent_window = parent_window;

    choice_ = choice;
    chosen_ = std::move(chosen);
    open_ = Job<Result<Paths>>(
        "file-dialog", [=](const StopToken& stop) { return show_first_available(choice, dialog, stop); }, wake_up_);
}

bool DesktopFileDialogs::deliver() {
    std::optional<Result<Result<Paths>>> outcome = open_.poll();
    if (!outcome)
        return false;
    open_ = {};
    Result<Paths> paths = *outcome ? std::move(**outcome) : fail(outcome->error());
    if (!paths) {
        log::error("[file_dialogs] No file dialog could be shown: {}", paths.error());
        if (on_failure)
            on_failure(Phrase("No file dialog could be shown: install xdg-desktop-portal, zenity or kdialog.",
                              "Impossible d'afficher le sélecteur de fichiers\u00a0: installez xdg-desktop-portal, "
                              "zenity ou kdialog."));
        paths = Paths();
    }
    if (!paths->empty())
        (choice_ == FileChoice::NewFile ? last_save_folder_ : last_open_folder_) =
            choice_ == FileChoice::Folder ? paths->front() : paths->front().parent_path();
    std::exchange(chosen_, {})(std::move(*paths));
    return true;
}

} // namespace korvel::platform
