#pragma once

#include "agent/descriptions/project_description.h"
#include "app/parts.h"
#include "project/settings/audio_settings.h"

#include <string>
#include <vector>

namespace korvel::agent {

/// Something that the assistant should raise with the user.
struct Problem {
    enum class Severity { Warning, Info };

    Severity severity;
    std::string text;          ///< What is wrong, the remedy and the page to read.
    bool at_crossover = false; ///< It is a dip or a bump of the sum, which alignment may mend.
};

/// The problems that the project, its latest results, the reading of its file and the audio interface that measures it
/// show, the warnings first.
std::vector<Problem> check_project_problems(const DescribedProject& described, const app::FileStanding& file,
                                            const project::AudioSettings& audio);

} // namespace korvel::agent
