#include "base/contract.h"
#include "base/files.h"
#include "project/file/project_file.h"
#include "project/repair.h"
#include "project/tables.h"
#include "project/tests/support/sample_projects.h"
#include "records/json.h"
#include "tests/support/fuzz.h"
#include "tests/support/sandbox.h"

#include <tuple>
#include <zstd.h>

// The project file as it is opened: through its zstd frame, read as a stream, and key by key when that fails.
using namespace korvel;
using namespace korvel::project;

namespace {

constexpr std::string_view frame_magic = "\x28\xB5\x2F\xFD";

std::filesystem::path file() {
    static const TemporaryFolder folder;
    return folder / "fuzz.kvl";
}

Project small_full_project() {
    Project project = full_project();
    for (Driver& driver : project.speakers)
        driver.tot_fir_ir = ramp(2); // Keeps the mutations on the structure.
    return project;
}

} // namespace

std::vector<std::string> fuzz_seeds() {
    require(write_project_file(file(), small_full_project()).has_value(), "the sample project is written");
    const std::string json = records::to_json(small_full_project()).value();
    return {read_file(file()).value(), json, records::to_json(project_of(2)).value()};
}

/// A plain text is compressed, so that its mutations are read through the frame.
void fuzz_reframe(std::string& input) {
    if (input.starts_with(frame_magic))
        return;
    std::string frame(ZSTD_compressBound(input.size()), '\0');
    const std::size_t size = ZSTD_compress(frame.data(), frame.size(), input.data(), input.size(), 1);
    require(!ZSTD_isError(size), "a text compresses");
    frame.resize(size);
    input = std::move(frame);
}

bool fuzz_one(std::string_view input) {
    require(write_file_atomically(file(), input, {.durable = false}).has_value(), "the input is written");
    PhraseResult<LoadedProject> loaded = load_project_file(file());
    if (!loaded)
        return false;
    repair_project(loaded->project);
    std::ignore = migrate_ir_truncation(loaded->project);
    require(records::to_json(loaded->project).has_value(), "whatever opens can be saved");
    return true;
}
