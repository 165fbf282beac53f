// resave_project FROM TO [TIMES]: opens a project file and saves it, as it was read, that many times.
// Prints how it was read, then a line after each save.

#include "project/file/project_file.h"

#include <cstdio>
#include <cstdlib>

using namespace korvel;

namespace {

int failed(const std::string& message) {
    std::fputs(message.c_str(), stderr);
    return EXIT_FAILURE;
}

void say(const char* line) {
    std::puts(line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return failed("usage: resave_project FROM TO [TIMES]\n");
    const PhraseResult<project::LoadedProject> loaded = project::load_project_file(argv[1]);
    if (!loaded)
        return failed(loaded.error().en);
    say(loaded->compatibility_mode ? "compatibility" : "strict");

    for (int left = argc > 3 ? std::atoi(argv[3]) : 1; left > 0; --left) {
        if (const PhraseStatus saved = project::write_project_file(argv[2], loaded->project); !saved)
            return failed(saved.error().en);
        say("saved");
    }
}
