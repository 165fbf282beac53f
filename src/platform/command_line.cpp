#include "platform/command_line.h"

#include "base/format.h"
#include "base/language.h"
#include "platform/startup_guard.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace korvel::platform {
namespace {

constexpr std::string_view help_option = "--help";
constexpr std::string_view short_help_option = "-h";
constexpr std::string_view version_option = "--version";
constexpr std::string_view end_of_options = "--";

std::string usage_error(std::string_view problem) {
    return trf("korvel: {}\nTry 'korvel --help' for more information.\n",
               "korvel\u00a0: {}\nEssayez «\u00a0korvel --help\u00a0» pour en savoir plus.\n", problem);
}

bool is_option(std::string_view argument) {
    // A lone "-" is a file name, as for most programs.
    return argument.size() > 1 && argument.front() == '-';
}

std::filesystem::path absolute_path(std::string_view argument) {
    std::error_code ignored;
    std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(argument), ignored);
    // "./-weird.kvl" and "a/../b.kvl" name the file as the title and the recent projects show it.
    return path.empty() ? std::filesystem::path(argument) : path.lexically_normal();
}

} // namespace

std::expected<CommandLine, std::string> read_command_line(std::span<const std::string_view> arguments) {
    // The assistant's clients put their argument first; what they add after it is theirs, and is not read.
    if (!arguments.empty() && arguments.front() == mcp_argument)
        return CommandLine{.start = Start::McpServer};
    // The start-up guard puts its argument first, and may add others of its own.
    if (!arguments.empty() && arguments.front() == watch_start_argument)
        return CommandLine{.start = Start::StartWatcher};

    CommandLine read;
    std::vector<std::string_view> files;
    bool options_ended = false;
    for (const std::string_view argument : arguments) {
        if (options_ended || !is_option(argument))
            files.push_back(argument);
        else if (argument == end_of_options)
            options_ended = true;
        else if (argument == help_option || argument == short_help_option)
            return CommandLine{.start = Start::Help};
        else if (argument == version_option)
            read.start = Start::Version;
        else if (argument == mcp_argument)
            return std::unexpected(
                usage_error(tr("--mcp must be the first argument", "--mcp doit être le premier argument")));
        else
            return std::unexpected(usage_error(
                trf("unknown option '{}'", "option inconnue «\u00a0{}\u00a0»", escape_invisible(argument))));
    }
    if (read.start == Start::Version)
        return read;
    if (files.size() > 1)
        return std::unexpected(usage_error(
            tr("one project at a time: give a single file", "un projet à la fois\u00a0: donnez un seul fichier")));
    if (!files.empty() && !files.front().empty())
        read.project = absolute_path(files.front());
    return read;
}

int write_command_output(std::string_view text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (std::fflush(stdout) == 0 && written && !std::ferror(stdout))
        return 0;
    const int error = errno;
    std::fputs(trf("korvel: cannot write the output: {}\n", "korvel\u00a0: impossible d'écrire la sortie\u00a0: {}\n",
                   std::strerror(error))
                   .c_str(),
               stderr);
    return 1;
}

std::string help_text() {
    return tr(
        "Usage: korvel [FILE.kvl]\n"
        "       korvel --mcp\n"
        "Measure loudspeakers and rooms, and design their filters.\n"
        "\n"
        "  FILE.kvl     the project to open; a window already running opens it instead\n"
        "  --mcp        serve the Model Context Protocol on standard input and output, for an AI assistant\n"
        "  -h, --help   show this help and exit\n"
        "  --version    show the version and exit\n"
        "  --           end the options: the next argument is a file, even if it starts with '-'\n"
        "\n"
        "The manual is under Help > Documentation, and 'man korvel' describes these options.\n",
        "Usage\u00a0: korvel [FICHIER.kvl]\n"
        "        korvel --mcp\n"
        "Mesurer enceintes et salles, et concevoir leurs filtres.\n"
        "\n"
        "  FICHIER.kvl  le projet à ouvrir\u00a0; une fenêtre déjà ouverte l'ouvre à sa place\n"
        "  --mcp        servir le Model Context Protocol sur l'entrée et la sortie standard, pour un assistant IA\n"
        "  -h, --help   afficher cette aide et quitter\n"
        "  --version    afficher la version et quitter\n"
        "  --           fin des options\u00a0: l'argument suivant est un fichier, même s'il commence par «\u00a0-\u00a0»\n"
        "\n"
        "Le manuel est sous Aide > Documentation, et «\u00a0man korvel\u00a0» décrit ces options.\n");
}

std::string version_text(std::string_view version) {
    return sformat("korvel {}\n", version);
}

} // namespace korvel::platform
