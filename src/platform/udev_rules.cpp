#include "platform/udev_rules.h"

#include "base/files.h"
#include "base/language.h"
#include "base/log.h"
#include "base/process.h"
#include "base/scope_exit.h"

#include <unistd.h>

#include <cstdlib>
#include <ranges>

namespace korvel::platform {
namespace {

// pkexec's own statuses: the request was dismissed, or no agent could ask.
constexpr int pkexec_dismissed = 126;
constexpr int pkexec_not_authorised = 127;

/// The system's own folders of programs. What runs as root is looked up only there: a folder of the user's early in
/// PATH would otherwise let any program of theirs have its own `install` run with the administrator's password.
constexpr std::string_view system_programs = "/usr/sbin:/usr/bin:/sbin:/bin";

/// A program's absolute path, which pkexec wants, by a list of folders in the form of PATH.
std::optional<std::filesystem::path> find_program(std::string_view name, std::string_view folders) {
    for (const auto folder : std::views::split(folders, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(std::string_view(folder)) / name;
        if (!std::string_view(folder).empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

PhraseStatus as_administrator(const std::filesystem::path& pkexec, std::vector<std::string> command) {
    command.insert(command.begin(), pkexec.string());
    log::info("[udev] running {}", command.front());
    const Result<ProcessOutput> ran = run_process({command});
    if (!ran)
        return fail(phrase("pkexec could not run: {}", "pkexec n'a pas pu être lancé\u00a0: {}", ran.error()));
    if (ran->status == pkexec_dismissed || ran->status == pkexec_not_authorised)
        return fail(Phrase("The administrator password was not entered: nothing was changed.",
                           "Le mot de passe administrateur n'a pas été saisi\u00a0: rien n'a été modifié."));
    if (ran->status != 0)
        return fail(phrase("{} ended with status {}: {}", "{} s'est terminé avec le statut {}\u00a0: {}", command[1],
                           ran->status, ran->err));
    return {};
}

} // namespace

std::string udev_rules_text() {
    return "# Korvel: lets the user at the seat open the devices that it drives, without administrator rights.\n"
           "\n"
           "# Serial adapters of the turntables' controllers (GRBL boards, ComXim and SPL turntables), which\n"
           "# otherwise only the group dialout may open.\n"
           "SUBSYSTEM==\"tty\", KERNEL==\"ttyUSB[0-9]*|ttyACM[0-9]*\", TAG+=\"uaccess\"\n"
           "\n"
           "# Pololu Tic stepper controllers, on USB.\n"
           "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"1ffb\", TAG+=\"uaccess\"\n"
           "\n"
           "# Hypex DSP3 amplifier modules, through hidraw.\n"
           "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"345e\", TAG+=\"uaccess\"\n"
           "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"345e\", TAG+=\"uaccess\"\n";
}

PhraseStatus install_udev_rule() {
    const char* path = std::getenv("PATH");
    const std::optional<std::filesystem::path> pkexec = find_program("pkexec", path ? path : "/usr/bin:/bin");
    if (!pkexec)
        return fail(
            Phrase("pkexec is not installed: install the rules by hand (see the Rotation Table page of the "
                   "documentation).",
                   "pkexec n'est pas installé\u00a0: installez la règle à la main (voir la page Table tournante "
                   "de la documentation)."));
    const std::optional<std::filesystem::path> install = find_program("install", system_programs);
    const std::optional<std::filesystem::path> udevadm = find_program("udevadm", system_programs);
    if (!install || !udevadm)
        return fail(phrase("{} is not installed: install the rules by hand (see the Rotation Table page of the "
                           "documentation).",
                           "{} n'est pas installé\u00a0: installez la règle à la main (voir la page Table tournante de "
                           "la documentation).",
                           !install ? "install" : "udevadm"));

    // The rules go through a file of this user's, which only they can change before root copies it.
    std::string folder_template = (std::filesystem::temp_directory_path() / "korvel-udev-XXXXXX").string();
    if (::mkdtemp(folder_template.data()) == nullptr)
        return fail(phrase("the rules could not be written: {}", "les règles n'ont pas pu être écrites\u00a0: {}",
                           os_error_text(errno)));
    const std::filesystem::path folder = folder_template;
    const ScopeExit remove_folder([&] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    const std::filesystem::path rules = folder / installed_udev_rules.filename();
    if (const Status written = write_file_atomically(rules, udev_rules_text(), {.mode = 0644}); !written)
        return fail(phrase("the rules could not be written: {}", "les règles n'ont pas pu être écrites\u00a0: {}",
                           written.error()));

    if (const PhraseStatus copied = as_administrator(
            *pkexec, {install->string(), "-D", "-m", "0644", rules.string(), installed_udev_rules.string()});
        !copied)
        return copied;
    if (const PhraseStatus reloaded = as_administrator(*pkexec, {udevadm->string(), "control", "--reload-rules"});
        !reloaded)
        return reloaded;
    if (const PhraseStatus triggered = as_administrator(*pkexec, {udevadm->string(), "trigger", "--action=add"});
        !triggered)
        return triggered;
    log::info("[udev] the rules are installed at {}", installed_udev_rules.string());
    return {};
}

} // namespace korvel::platform
