#include "base/format.h"
#include "bench/support/goal.h"
#include "gui/tests/support/driver.h"
#include "platform/updates/version.h"
#include "ui/services/release_notes_window.h"

namespace korvel::ui {
namespace {

/// A frame of What's new while it shows 800 KB of release notes, under the 1 MiB that the updater takes: headings,
/// items with bold and code, and paragraphs, as a long-lived program's notes would have.
void whats_new_with_800_kb_of_notes(benchmark::State& state) {
    platform::UpdateInfo info{.version = *platform::parse_semantic_version("1.8.0"), .pub_date = "2026-03-01"};
    std::string notes;
    for (int release = 1; notes.size() < 800'000; ++release) {
        notes += sformat("# Version 1.{}\n", release);
        for (int item = 1; item <= 12; ++item)
            notes += sformat("- **Faster** loading of measurement {} in `project.kvl`, with its filters kept\n", item);
        notes += "The measurements of older projects open as they did, and nothing that they hold is changed.\n\n";
    }
    info.notes = std::move(notes);
    gui::Driver window([&](gui::Ui& ui) { release_notes_window(ui, info); }, {.size = {700, 800}});
    for (auto _ : state)
        window.frame();
    bench::goal_in_t(state, 8);
}
BENCHMARK(whats_new_with_800_kb_of_notes);

} // namespace
} // namespace korvel::ui
