#include "acoustics/solve/solve_store.h"
#include "agent/tests/support/assistant_app.h"
#include "base/files.h"
#include "engine/tests/support/loudspeakers.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <set>

namespace korvel::agent {
namespace {

using testing::HasSubstr;

/// An edit that starts work in the background, whose end changes the curves and the exports.
struct BackgroundEdit {
    std::string_view tool;
    std::string_view arguments;
};

constexpr BackgroundEdit background_edits[] = {
    // A cone on the box's front face: the boundary elements solve the box again.
    {"set_driver_geometry", R"({"driver":2,"radiators":[{"kind":"cone","face":"front","v_mm":100,"sd_cm2":8}]})"},
    {"set_project", R"({"sample_rate_hz":96000})"},
    {"auto_eq", R"({"driver":1})"},
    {"set_driver_geometry", R"({"driver":1,"radiators":[{"kind":"cone","face":"front","v_mm":-60,"sd_cm2":50}]})"},
};

/// A two-way measured about its axis, in one box.
struct ReadRightAfter : testing::Test, AssistantApp {
    ReadRightAfter() {
        open(engine::fixtures::two_way_with_orbits());
        ok("set_enclosure", R"({"enclosure":"new","drivers":[1,2]})");
        run_until_at_rest();
    }

    /// What the curves read and the exports write now.
    std::vector<std::string> reads(const std::string& round) {
        const std::filesystem::path into = folder / round;
        std::filesystem::create_directory(into);
        std::vector<std::string> answers = {ok("get_curve", R"({"curve":"driver","driver":2})"), ok("get_curve")};
        const std::string where = sformat(R"("folder":"{}")", into);
        ok("export", sformat(R"({{"format":"txt",{}}})", where));
        ok("export_total_ir", sformat(R"({{"as":"txt",{}}})", where));
        std::set<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(into))
            files.insert(entry.path());
        for (const std::filesystem::path& file : files)
            answers.push_back(file.filename().string() + "\n" + read_file(file).value());
        return answers;
    }
};

TEST_F(ReadRightAfter, AReadOrAnExportRightAfterAnEditAnswersWhatItAnswersOnceEverythingHasLanded) {
    for (std::size_t round = 0; round < std::size(background_edits); ++round) {
        const BackgroundEdit& edit = background_edits[round];
        SCOPED_TRACE(sformat("{} {}", edit.tool, edit.arguments));
        ok(edit.tool, edit.arguments);
        const std::string status = ok("get_status");
        if (acoustics::enclosure_solves_under_way()) {
            EXPECT_THAT(status, HasSubstr("- Running: a boundary-element solve"));
        }
        const std::vector<std::string> at_once = reads(sformat("at-once-{}", round));
        app::repeat_until([&] {
            frame();
            return !acoustics::enclosure_solves_under_way();
        });
        run_until_at_rest();
        EXPECT_EQ(reads(sformat("landed-{}", round)), at_once);
    }
}

} // namespace
} // namespace korvel::agent
