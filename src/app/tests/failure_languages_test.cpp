#include "app/lifecycle.h"
#include "app/project_files/opening.h"
#include "app/project_files/saving.h"
#include "app/tests/support/test_app.h"
#include "base/files.h"
#include "base/language.h"
#include "base/scope_exit.h"
#include "project/file/project_file.h"
#include "project/file/project_paths.h"
#include "project/tables.h"
#include "project/tests/support/sample_projects.h"
#include "records/json.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <gmock/gmock.h>

#include <csignal>
#include <functional>

// Every way in which a project file fails to open or a save fails, as the user is told it: in the language in use,
// whichever language the file was read or written in, and in the other once the user switches.
namespace korvel::app {
namespace {

using std::filesystem::path;
using testing::HasSubstr;
using testing::Not;

/// The words that a failure of a project file or of a save may hold, in both languages: Korvel's own, and the system's
/// that Korvel translates.
const Phrase korvel_words[] = {
    {"No such file or directory", "Fichier ou dossier introuvable"},
    {"Permission denied", "Permission refusée"},
    {"File too large", "Fichier trop volumineux"},
    {"Is a directory", "C'est un dossier"},
    {"Error reading file: ", "Erreur de lecture du fichier\u00a0: "},
    {"Error loading project: ", "Erreur de chargement du projet\u00a0: "},
    {"Failed to open file: ", "Impossible d'ouvrir le fichier\u00a0: "},
    {"Failed to decompress file: ", "Impossible de décompresser le fichier\u00a0: "},
    {"the file ends too early: it was cut short", "le fichier s'arrête trop tôt\u00a0: il a été tronqué"},
    {"Invalid JSON: ", "JSON invalide\u00a0: "},
    {"the file is not a Korvel project", "ce fichier n'est pas un projet Korvel"},
    {"the file is damaged at line ", "le fichier est endommagé à la ligne "},
    {"Project file is not a JSON object", "Le fichier projet n'est pas un objet JSON"},
    {"Missing or invalid \"version\" field", "Champ «\u00a0version\u00a0» manquant ou invalide"},
    {"Cannot open project created with Korvel v", "Impossible d'ouvrir un projet créé avec Korvel v"},
    {"Please use a compatible Korvel version", "Utilisez une version compatible de Korvel"},
    {"it is a folder, not a file", "c'est un dossier, pas un fichier"},
    {"it is a named pipe, not a file", "c'est un tube nommé, pas un fichier"},
    {"it is a device, not a file", "c'est un périphérique, pas un fichier"},
    {"Error saving file: ", "Erreur d'enregistrement du fichier\u00a0: "},
    {"Failed to create temp file: ", "Impossible de créer le fichier temporaire\u00a0: "},
    {"Failed to flush temp file: ", "Impossible de vider le fichier temporaire\u00a0: "},
    {"Failed to persist temp file: ", "Impossible de mettre le fichier temporaire à sa place\u00a0: "},
    {"Invalid project path", "Chemin de projet invalide"},
};

/// A failure as the error notice shows it in English, then in French, then in English again.
struct Shown {
    std::string en;
    std::string fr;
    std::string en_again;
};

Shown shown_in_each_language(const TestApp& app) {
    const ScopeExit english([] { set_language(Language::English); });
    const auto last_error = [&] {
        std::string text;
        for (const view::Toast& toast : app.toasts.list())
            if (toast.kind == view::ToastKind::Error)
                text = toast.shown_text();
        return text;
    };
    Shown shown;
    set_language(Language::English);
    shown.en = last_error();
    set_language(Language::French);
    shown.fr = last_error();
    set_language(Language::English);
    shown.en_again = last_error();
    return shown;
}

/// Each of Korvel's words that the English says, the French says in its own words, and the English again as before.
void expect_each_language(const Shown& shown, std::string_view must_say) {
    ASSERT_THAT(shown.en, HasSubstr(must_say));
    EXPECT_EQ(shown.en_again, shown.en);
    for (const Phrase& words : korvel_words) {
        if (!shown.en.contains(words.en))
            continue;
        EXPECT_THAT(shown.fr, HasSubstr(words.fr)) << shown.en;
        EXPECT_THAT(shown.fr, Not(HasSubstr(words.en))) << shown.fr;
    }
}

struct ReaderCase {
    std::string name;
    path file;
    std::string must_say; ///< In English.
};

/// Writes `bytes` as a file of the case's folder.
path file_of(const path& folder, const std::string& name, std::string_view bytes) {
    const path file = folder / (name + ".kvl");
    EXPECT_TRUE(write_file_atomically(file, bytes, {.durable = false}));
    return file;
}

/// Every failure kind of the reader: no file, what is no file, a compressed file and its text cut anywhere, the
/// text broken after every key, what is no project object, and every version that does not open.
std::vector<ReaderCase> reader_cases(const path& folder) {
    const path sound = folder / "sound.kvl";
    EXPECT_TRUE(project::write_project_file(sound, project::project_of(2)));
    const std::string frame = read_file(sound).value();
    const std::string text = project::read_project_file(sound).value();

    std::vector<ReaderCase> cases{
        {"no file", folder / "gone.kvl", "Failed to open file: No such file or directory"},
        {"a folder", folder, "it is a folder, not a file"},
        {"a device", "/dev/null", "it is a device, not a file"},
        {"an archive", file_of(folder, "archive", "PK\x03\x04"), "the file is not a Korvel project"},
        {"a list", file_of(folder, "list", "[1, 2]"), "Project file is not a JSON object"},
        {"no version", file_of(folder, "unversioned", R"({"mode": "LoudspeakerDesign"})"),
         "Missing or invalid \"version\" field"},
        {"a number for its version", file_of(folder, "numbered", R"({"version": 1.7})"),
         "Missing or invalid \"version\" field"},
    };
    const path pipe = folder / "pipe.kvl";
    EXPECT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    cases.push_back({"a named pipe", pipe, "it is a named pipe, not a file"});
    for (int eighth = 1; eighth < 8; ++eighth) {
        const std::string name = sformat("cut at {}/8", eighth);
        cases.push_back({name + " of its frame",
                         file_of(folder, sformat("frame{}", eighth), frame.substr(0, frame.size() * eighth / 8)),
                         "Error reading file: Failed to decompress file: "});
        cases.push_back({name + " of its text",
                         file_of(folder, sformat("text{}", eighth), text.substr(0, text.size() * eighth / 8)),
                         "Error loading project: Invalid JSON: "});
    }
    // Every key of the file, its colon lost.
    std::size_t n_keys = 0;
    for (std::size_t at = text.find("\":"); at != std::string::npos; at = text.find("\":", at + 1), ++n_keys) {
        std::string broken = text;
        broken[at + 1] = ' ';
        cases.push_back({sformat("key {} without its colon", n_keys), file_of(folder, sformat("key{}", n_keys), broken),
                         "Invalid JSON: the file is damaged at line 1, column "});
    }
    EXPECT_GT(n_keys, 100U);
    for (const char* version : {"1.1.9", "1.7.2", "2.0.0", "1.7.1-beta"}) {
        project::Project project = project::project_of(1);
        project.version = version;
        cases.push_back({sformat("version {}", version),
                         file_of(folder, sformat("v{}", version), records::to_json(project).value()),
                         "Cannot open project created with Korvel v"});
    }
    return cases;
}

TEST(FailureLanguages, EveryFailureToOpenAProjectFileIsToldInTheLanguageInUseWhicheverItWasReadIn) {
    TestApp app;
    const std::vector<ReaderCase> cases = reader_cases(app.folder.path());
    for (const ReaderCase& row : cases)
        for (const Language read_in : {Language::English, Language::French}) {
            SCOPED_TRACE(sformat("{}, read in {}", row.name, read_in == Language::French ? "French" : "English"));
            app.toasts.dismiss_all();
            set_language(read_in);
            ASSERT_TRUE(open_project_file(app.project_replacement(), row.file));
            app.run_until_at_rest();
            set_language(Language::English);
            expect_each_language(shown_in_each_language(app), row.must_say);
            EXPECT_FALSE(app.session.project_path) << "the open project stays";
        }
}

/// What the window tells of the file that the project was read from, as it draws it in the language in use: the
/// "Message" box, and the question that a Save as over the file asks.
struct Told {
    std::string message;
    std::string replace_question;
};

Told told(const TestApp& app) {
    return {tr(app.notices.message), tr(join(app.saving.file.losses_told, "\n"))};
}

struct WarnedCase {
    std::string name;
    path file;
    std::string must_say; ///< In English.
};

/// A file of each kind that opens with a warning: read key by key, with a value that does not read and a key that
/// this version does not know; more drivers than a project holds, by its count or beyond it; damaged behind its
/// checksum; with a measurement given twice; with values that the project cannot hold, of a driver without a name.
std::vector<WarnedCase> warned_cases(const path& folder) {
    std::vector<WarnedCase> cases{
        {"read key by key",
         file_of(folder, "old", R"({"version":"1.5.0","n_speakers":1,"speakers":[{"gain":"loud"}],"precious":1})"),
         "compatibility mode"},
    };
    const auto written = [&](const std::string& name, const project::Project& project) {
        const path file = folder / (name + ".kvl");
        EXPECT_TRUE(project::write_project_file(file, project));
        return file;
    };
    cases.push_back({"crowded", written("crowded", project::project_of(project::max_drivers + 10)),
                     "drivers 51 to 60 were left out"});
    project::Project miscounted = project::project_of(project::max_drivers + 20);
    miscounted.n_speakers = 1;
    cases.push_back({"miscounted", written("miscounted", miscounted), "a project's most"});
    std::string frame = read_file(written("sound", project::project_of(2))).value();
    frame.back() = static_cast<char>(frame.back() ^ 1); // The frame's checksum, its last bytes.
    cases.push_back({"damaged", file_of(folder, "damaged", frame), "This file is damaged"});
    project::Project doubled = project::project_of(2);
    for (project::Driver& driver : doubled.speakers) {
        driver.measurements[0].raw_spk_ir = Samples(std::vector<double>{0.0, 1.0, 0.5});
        driver.init_fs = 48000;
    }
    doubled.speakers[1].measurements.push_back(doubled.speakers[1].measurements[0]);
    cases.push_back({"a measurement given twice", written("doubled", doubled), "the first in the file is kept"});
    project::Project absurd = project::project_of(2);
    absurd.speakers[0].gain = 1e9;
    absurd.fs_idx = 999;
    cases.push_back({"values out of range", written("absurd", absurd), "Values that the project cannot hold"});
    return cases;
}

TEST(FailureLanguages, EveryWarningOfAFileIsShownInTheLanguageInUseWhicheverItWasReadIn) {
    const ScopeExit english([] { set_language(Language::English); });
    TestApp app;
    const auto open_in = [&](const path& file, Language language) {
        set_language(language);
        app.notices.message = {};
        EXPECT_TRUE(load_project_from_path(app.project_replacement(), file));
        return told(app);
    };
    for (const WarnedCase& row : warned_cases(app.folder.path())) {
        SCOPED_TRACE(row.name);
        // What a user who reads each language sees when the file is opened in it.
        const Told in_english = open_in(row.file, Language::English);
        const Told in_french = open_in(row.file, Language::French);
        ASSERT_THAT(in_english.message, HasSubstr(row.must_say));
        EXPECT_THAT(in_english.replace_question, HasSubstr(row.must_say));
        EXPECT_THAT(in_french.message, Not(HasSubstr(row.must_say)));
        EXPECT_THAT(in_french.replace_question, Not(HasSubstr(row.must_say)));
        for (const Language read_in : {Language::English, Language::French}) {
            open_in(row.file, read_in);
            for (const Language shown_in : {Language::French, Language::English, Language::French}) {
                set_language(shown_in);
                const Told& expected = shown_in == Language::French ? in_french : in_english;
                const Told shown = told(app);
                EXPECT_EQ(shown.message, expected.message) << "read in " << static_cast<int>(read_in);
                EXPECT_EQ(shown.replace_question, expected.replace_question) << "read in " << static_cast<int>(read_in);
            }
        }
    }
}

TEST(FailureLanguages, TheStartsMessageThatTheLastProjectIsNotBackIsShownInTheLanguageInUse) {
    const ScopeExit english([] { set_language(Language::English); });
    const ScopeExit no_recovery([] { std::filesystem::remove_all(project::recovered_session_path()->parent_path()); });
    TemporaryFolder folder;
    const path state = folder / "app.ron";
    const path file = folder / "box.kvl";
    {
        TestApp app(state);
        ASSERT_TRUE(save_as_path(app.save_context(), file));
        on_exit(app);
    }
    const struct {
        std::string name;
        std::function<void()> spoil;
        Phrase must_say;
    } cases[] = {
        {"gone",
         [&] { std::filesystem::remove(file); },
         {"Previous project not found:\n" + file.string(), "Projet précédent introuvable\u00a0:\n" + file.string()}},
        {"no project",
         [&] { ASSERT_TRUE(write_file_atomically(file, "[1, 2]", {.durable = false})); },
         {"Project file is not a JSON object", "Le fichier projet n'est pas un objet JSON"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        row.spoil();
        const TestApp app(state); // It starts in the language of its settings.
        for (const Language shown_in : {Language::French, Language::English, Language::French}) {
            set_language(shown_in);
            const bool french = shown_in == Language::French;
            EXPECT_THAT(tr(app.notices.message), HasSubstr(french ? row.must_say.fr : row.must_say.en));
            EXPECT_THAT(tr(app.notices.message), Not(HasSubstr(french ? row.must_say.en : row.must_say.fr)));
        }
    }
}

/// Writes only this many bytes into any file for as long as it lives, as a disk that is full.
class FullDisk {
public:
    explicit FullDisk(rlim_t bytes) : handler_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &usual_);
        const rlimit small{bytes, usual_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &small);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
    ~FullDisk() {
        setrlimit(RLIMIT_FSIZE, &usual_);
        std::signal(SIGXFSZ, handler_);
    }

private:
    rlimit usual_{};
    void (*handler_)(int);
};

struct SaveCase {
    std::string name;
    path file;
    std::string must_say;
    std::function<void()> before = {}; ///< What happens to the file's place just before the save.
    rlim_t disk_bytes = RLIM_INFINITY;
};

/// The three roads of a save that tells its failure: Save As, Save over the project's file, and auto-save.
enum class Road { SaveAs, Save, AutoSave };

void save_by(TestApp& app, Road road, const path& file) {
    SaveContext files = app.save_context();
    switch (road) {
    case Road::SaveAs:
        app.dialogs.answer({file});
        save_as_new_project(files);
        return;
    case Road::Save:
        app.session.project_path = file;
        save_project_blocking(files, [] {});
        return;
    case Road::AutoSave:
        app.session.project_path = file;
        save_project_now(files);
        finish_queued_saves(files);
        return;
    }
}

TEST(FailureLanguages, EveryFailedSaveIsToldInTheLanguageInUseWhicheverItWasWrittenIn) {
    TestApp app;
    app.saving.file.save_failed = false;
    const path folder = app.folder.path();
    const SaveCase cases[] = {
        {"into a folder that is gone", folder / "gone" / "box.kvl", "Failed to create temp file: No such file"},
        {"into a folder that takes no file", "/sys/box.kvl", "Failed to create temp file: "},
        {"onto a full disk", folder / "full.kvl", "Failed to flush temp file: File too large", {}, 64},
        {"over a file replaced by a folder", folder / "replaced.kvl", "Failed to persist temp file: ",
         [file = folder / "replaced.kvl"] { std::filesystem::create_directory(file); }},
    };
    for (const SaveCase& row : cases)
        for (const Road road : {Road::SaveAs, Road::Save, Road::AutoSave})
            for (const Language written_in : {Language::English, Language::French}) {
                SCOPED_TRACE(sformat("{}, by road {}, written in {}", row.name, static_cast<int>(road),
                                     written_in == Language::French ? "French" : "English"));
                app.toasts.dismiss_all();
                app.saving.file.save_failed = false;
                if (row.before)
                    row.before();
                set_language(written_in);
                {
                    const FullDisk disk(row.disk_bytes);
                    save_by(app, road, row.file);
                }
                set_language(Language::English);
                const Shown shown = shown_in_each_language(app);
                expect_each_language(shown, row.must_say);
                if (road == Road::Save)
                    continue; // A save over the project's own file tells the write's failure as it stands.
                EXPECT_THAT(shown.en, HasSubstr("Error saving file: " + row.file.string() + ": "));
                EXPECT_THAT(shown.fr,
                            HasSubstr("Erreur d'enregistrement du fichier\u00a0: " + row.file.string() + "\u00a0: "));
            }
    // A project whose own path is no file's.
    app.toasts.dismiss_all();
    save_by(app, Road::Save, "/");
    expect_each_language(shown_in_each_language(app), "Invalid project path");
}

} // namespace
} // namespace korvel::app
