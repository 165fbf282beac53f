#include "platform/command_line.h"

#include <gmock/gmock.h>

#include <vector>

namespace korvel::platform {
namespace {

using namespace testing;

std::expected<CommandLine, std::string> read(std::vector<std::string_view> arguments) {
    return read_command_line(arguments);
}

TEST(CommandLine, ChoosesWhatToStartFromTheOptions) {
    const struct {
        std::vector<std::string_view> arguments;
        Start start;
    } cases[] = {
        {{}, Start::Window},
        {{"--help"}, Start::Help},
        {{"-h"}, Start::Help},
        {{"project.kvl", "--help"}, Start::Help},
        {{"--version"}, Start::Version},
        {{"--version", "--help"}, Start::Help},
        {{"--mcp"}, Start::McpServer},
        // Only the first argument says so; what follows it is not read.
        {{"--mcp", "x.kvl"}, Start::McpServer},
        {{"--mcp", "--bogus"}, Start::McpServer},
        {{"--watch-start"}, Start::StartWatcher},
    };
    for (const auto& [arguments, start] : cases) {
        const auto read_line = read(arguments);
        ASSERT_TRUE(read_line) << read_line.error();
        EXPECT_EQ(read_line->start, start) << (arguments.empty() ? "" : arguments.front());
        EXPECT_FALSE(read_line->project);
    }
}

TEST(CommandLine, GivesTheProjectAsAnAbsolutePath) {
    const auto relative = read({"two-way.kvl"});
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->start, Start::Window);
    EXPECT_EQ(relative->project, std::filesystem::current_path() / "two-way.kvl");

    // After "--", and alone, a leading hyphen is part of a file's name.
    EXPECT_EQ(read({"--", "-h"})->project, std::filesystem::current_path() / "-h");
    EXPECT_EQ(read({"-"})->project, std::filesystem::current_path() / "-");
    EXPECT_EQ(read({"/srv/a.kvl"})->project, std::filesystem::path("/srv/a.kvl"));
    EXPECT_EQ(read({"./-weird.kvl"})->project, std::filesystem::current_path() / "-weird.kvl");
    EXPECT_EQ(read({"/srv/x/../a.kvl"})->project, std::filesystem::path("/srv/a.kvl"));
}

TEST(CommandLine, RefusesWhatItDoesNotKnowWithTheWayToHelp) {
    const struct {
        std::vector<std::string_view> arguments;
        std::string_view said;
    } cases[] = {
        {{"--frobnicate"}, "korvel: unknown option '--frobnicate'\n"},
        {{"-x", "a.kvl"}, "korvel: unknown option '-x'\n"},
        {{"--MCP"}, "korvel: unknown option '--MCP'\n"},
        {{"--mcp=1"}, "korvel: unknown option '--mcp=1'\n"},
        {{"a.kvl", "--mcp"}, "korvel: --mcp must be the first argument\n"},
        {{"--x\x1b[2J"}, R"(korvel: unknown option '--x\u{1b}[2J')"},
        {{"a.kvl", "b.kvl"}, "korvel: one project at a time: give a single file\n"},
    };
    for (const auto& [arguments, said] : cases) {
        const auto read_line = read(arguments);
        ASSERT_FALSE(read_line) << arguments.front();
        EXPECT_THAT(read_line.error(), StartsWith(std::string(said)));
        EXPECT_THAT(read_line.error(), EndsWith("Try 'korvel --help' for more information.\n"));
    }
}

TEST(CommandLine, HelpNamesEveryOption) {
    for (const std::string_view option : {"--mcp", "--help", "-h", "--version", "FILE.kvl"})
        EXPECT_THAT(help_text(), HasSubstr(option));
    EXPECT_EQ(version_text("1.7.1"), "korvel 1.7.1\n");
}

} // namespace
} // namespace korvel::platform
