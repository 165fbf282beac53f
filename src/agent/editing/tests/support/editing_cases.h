#pragma once

#include "engine/tests/support/loudspeakers.h"
#include "project/project.h"

#include <gmock/gmock.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace korvel::agent {

/// A two-way whose drivers are named Woofer and Tweeter.
inline project::Project named_two_way() {
    project::Project speaker = engine::fixtures::two_way();
    speaker.speakers[0].file_name = "Woofer";
    speaker.speakers[1].file_name = "Tweeter";
    return speaker;
}

struct Refusal {
    std::string_view tool;
    std::string_view arguments;
    std::string_view reason; ///< How it begins.
};

/// Expects each call to be refused for its reason, leaving the project's settings, its drivers and the undo history
/// as they were: on a tool rig or on the application alike.
template <class Calls>
void expect_refusals(Calls& calls, std::initializer_list<Refusal> refusals) {
    const project::Project before = calls.project;
    const std::size_t steps = calls.history.undo_steps();
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(std::string(refusal.tool) + " " + std::string(refusal.arguments));
        EXPECT_THAT(calls.refused(refusal.tool, refusal.arguments), ::testing::StartsWith(std::string(refusal.reason)));
        EXPECT_TRUE(calls.project.settings() == before.settings());
        EXPECT_TRUE(project::eq_driver_records(calls.project.speakers, before.speakers));
    }
    calls.run_until_at_rest();
    EXPECT_EQ(calls.history.undo_steps(), steps);
}

} // namespace korvel::agent
