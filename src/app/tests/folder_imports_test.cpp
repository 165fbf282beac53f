#include "app/calibration/libraries.h"
#include "app/filters/target_files.h"
#include "app/measurements/ir_file.h"
#include "base/format.h"
#include "base/language.h"
#include "project/file/project_file.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

#include <functional>

/// Every import that reads a file says that a folder given to it is one, whatever the folder is called.
namespace korvel::app {
namespace {

using testing::HasSubstr;

TEST(FolderImports, EveryImportOfAFileSaysThatAFolderIsOne) {
    const TemporaryFolder folder;
    const struct {
        const char* what;
        std::function<std::string(const std::filesystem::path&)> reason;
    } imports[] = {
        {"a measurement",
         [](const std::filesystem::path& path) { return tr(apply_imported_ir(path, "x", {}).error()); }},
        {"a target curve",
         [](const std::filesystem::path& path) {
             dsp::TargetCurveConfig config;
             return tr(import_target_curve(config, path).error());
         }},
        {"a microphone calibration",
         [](const std::filesystem::path& path) { return read_calibration_file(path).error().text; }},
        {"a project", [](const std::filesystem::path& path) { return tr(project::read_project_file(path).error()); }},
    };
    const std::pair<Language, const char*> languages[] = {{Language::English, "it is a folder, not a file"},
                                                          {Language::French, "c'est un dossier, pas un fichier"}};
    for (const char* name : {"woofer", "woofer.wav", "woofer.txt", "woofer.frd", "curve.cal", "room.kvl"}) {
        const std::filesystem::path path = folder.path() / name;
        std::filesystem::create_directory(path);
        for (const auto& [what, reason] : imports) {
            for (const auto& [language, said] : languages) {
                SCOPED_TRACE(sformat("{} from {}", what, name));
                set_language(language);
                EXPECT_THAT(reason(path), HasSubstr(said));
            }
        }
    }
    set_language(Language::English);
}

} // namespace
} // namespace korvel::app
