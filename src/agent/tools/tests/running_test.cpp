#include "agent/tools/running.h"

#include "base/unicode.h"
#include "engine/engine.h"
#include "project/tests/support/sample_projects.h"

#include <gmock/gmock.h>

#include <functional>
#include <set>

namespace korvel::agent {
namespace {

using engine::WorkUnderWay;

/// Each kind of work that keeps the engine from rest, alone, with the line that names it.
const std::vector<std::pair<std::function<void(WorkUnderWay&)>, std::string_view>> each_kind_of_work = {
    {[](WorkUnderWay& work) { work.enclosure_solve = true; }, "a boundary-element solve of an enclosure"},
    {[](WorkUnderWay& work) { work.solve_landed = true; }, "taking in a boundary-element solve that has landed"},
    {[](WorkUnderWay& work) { work.rebuild = engine::RebuildProgress{.done = 2, .total = 5}; },
     "rebuilding the measurements (2 of 5 done)"},
    {[](WorkUnderWay& work) { work.recompute = true; }, "computing the drivers' filters and curves\n"},
    {[](WorkUnderWay& work) { work.offaxis_requested = true; }, "directivity curves, asked for and starting shortly"},
    {[](WorkUnderWay& work) { work.offaxis = true; }, "the off-axis responses and the directivity curves\n"},
    {[](WorkUnderWay& work) { work.clipping_check = true; }, "checking whether the filters may clip"},
    {[](WorkUnderWay& work) { work.auto_eq_running = 1; }, "1 Auto EQ run(s), 0 waiting"},
    {[](WorkUnderWay& work) { work.auto_eq_waiting = 2; }, "0 Auto EQ run(s), 2 waiting"},
    {[](WorkUnderWay& work) { work.auto_eq_inputs_changed = true; }, "the Auto EQ taking in the new curves"},
    {[](WorkUnderWay& work) { work.modal_filters_waiting = true; }, "the room modes' filters"},
    {[](WorkUnderWay& work) { work.splice_applications = {7}; },
     "applying Woofer's near-field splice to its measurements"},
};

TEST(RunningComputations, EachKindOfWorkIsNamedByALineOfItsOwn) {
    project::Project project = project::project_of(1);
    project.speakers[0].file_name = "Woofer";
    project.speakers[0].uid = 7;
    EXPECT_EQ(running_computations(project, WorkUnderWay{}, true), "") << "nothing runs";
    const std::string asked = running_computations(project, WorkUnderWay{}, false);
    EXPECT_THAT(asked, testing::HasSubstr("asked for by an edit")) << "an edit's recompute, not handed over yet";

    std::set<std::string> lines;
    for (const auto& [set, words] : each_kind_of_work) {
        WorkUnderWay work;
        set(work);
        ASSERT_TRUE(work.any()) << words << ": at rest with it";
        // Whatever curves_final says: this work is what holds them back.
        for (const bool curves_final : {true, false}) {
            const std::string text = running_computations(project, work, curves_final);
            EXPECT_THAT(text, testing::StartsWith("- Running: ")) << words;
            EXPECT_THAT(text, testing::HasSubstr(words));
            EXPECT_EQ(split(text, '\n').size(), 2u) << text << "one line";
            EXPECT_NE(text, asked) << words;
            lines.insert(text);
        }
    }
    EXPECT_EQ(lines.size(), each_kind_of_work.size()) << "two kinds of work share a line";

    WorkUnderWay gone;
    gone.splice_applications = {8};
    EXPECT_THAT(running_computations(project, gone, false), testing::HasSubstr("a driver that is gone"));
}

} // namespace
} // namespace korvel::agent
