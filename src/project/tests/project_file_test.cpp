#include "base/files.h"
#include "base/language.h"
#include "base/scope_exit.h"
#include "project/file/compression.h"
#include "project/file/project_file.h"
#include "project/file/save_worker.h"
#include "project/file/tolerant_loader.h"
#include "project/tables.h"
#include "project/tests/support/loaded_file.h"
#include "project/tests/support/sample_projects.h"
#include "records/json.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

#include <cmath>
#include <csignal>
#include <optional>
#include <random>
#include <regex>
#include <semaphore>

namespace korvel::project {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

Project with_taps(std::uint32_t n_taps) {
    Project project;
    project.n_taps = n_taps;
    return project;
}

/// A project whose samples hardly compress, and span several of the compressor's buffers.
Project noisy_project(std::size_t n_samples = 400'000, std::uint64_t seed = 1) {
    std::mt19937_64 random(seed);
    std::vector<double> noise(n_samples);
    std::ranges::generate(noise, [&] { return std::generate_canonical<double, 53>(random); });
    Project project;
    project.speakers[0].measurements[0].raw_spk_ir = std::move(noise);
    return project;
}

struct ProjectFile : testing::Test {
    PhraseResult<LoadedProject> load_bytes(std::string_view bytes) {
        EXPECT_TRUE(write_file_atomically(path, bytes, {.durable = false}));
        return load_project_file(path);
    }

    static Project load(const fs::path& file) { return load_project_file(file).value().project; }

    std::ptrdiff_t n_files() const { return std::distance(fs::directory_iterator(folder.path()), {}); }

    TemporaryFolder folder;
    fs::path path = folder / "speaker.kvl";
};

TEST_F(ProjectFile, KeepsEverySample) {
    ASSERT_TRUE(write_file_atomically(path, "old"));
    // Some 20 MB of file, handed to the disk in many buffers, each while the next is being compressed.
    const Project project = noisy_project(2'500'000);
    ASSERT_TRUE(write_project_file(path, project));

    const LoadedProject loaded = load_project_file(path).value();
    EXPECT_FALSE(loaded.compatibility_mode);
    EXPECT_TRUE(eq_driver_records(loaded.project.speakers, project.speakers));
    EXPECT_EQ(read_project_file(path).value(), records::to_json(project).value());
    EXPECT_EQ(n_files(), 1);
}

/// A group other than the process's own that it may give its files: any one for the superuser, else one that the
/// user belongs to.
std::optional<gid_t> other_group() {
    if (geteuid() == 0)
        return getegid() + 1;
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    groups.resize(static_cast<std::size_t>(std::max(getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    const auto other = std::ranges::find_if(groups, [](gid_t group) { return group != getegid(); });
    return other == groups.end() ? std::nullopt : std::optional(*other);
}

/// Another program that has begun to save a project into a folder, and goes on until it is killed.
class OtherSave {
public:
    explicit OtherSave(const fs::path& target) {
        int started[2];
        EXPECT_EQ(pipe(started), 0);
        EXPECT_EQ(pipe(hold_), 0);
        process_ = fork();
        if (process_ == 0) {
            close(started[0]);
            close(hold_[1]);
            Result<AtomicFile> file = AtomicFile::create(target, {.prefix = "korvel_tmp_", .suffix = ".kvl"});
            const bool writing = file && file->write("half");
            char ready = writing ? 'y' : 'n';
            std::ignore = ::write(started[1], &ready, 1);
            std::ignore = ::read(hold_[0], &ready, 1); // Writes until it is killed.
            _exit(0);
        }
        close(started[1]);
        close(hold_[0]);
        char ready = 'n';
        EXPECT_EQ(::read(started[0], &ready, 1), 1);
        EXPECT_EQ(ready, 'y');
        close(started[0]);
    }
    ~OtherSave() {
        if (process_ > 0)
            kill();
        close(hold_[1]);
    }

    void kill() {
        ::kill(process_, SIGKILL);
        waitpid(process_, nullptr, 0);
        process_ = -1;
    }

private:
    int hold_[2] = {-1, -1};
    pid_t process_ = -1;
};

/// The temporary files of saves in a folder, this version's and earlier ones'.
std::vector<fs::path> temporary_files(const fs::path& folder) {
    const std::regex temporary(R"(korvel_tmp_[A-Za-z0-9]{6}\.kvl|\.korvel_tmp_[A-Za-z0-9]{6})");
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (std::regex_match(entry.path().filename().string(), temporary))
            found.push_back(entry.path());
    }
    return found;
}

TEST_F(ProjectFile, ASaveRemovesTheSavesThatAKillCutShortAndNoneThatALiveProgramWrites) {
    // Left by earlier kills, however recent: nothing writes them.
    const std::vector<fs::path> left = {folder / "korvel_tmp_Ab12Cd.kvl", folder / ".korvel_tmp_Zz9Yy8"};
    for (const fs::path& name : left)
        ASSERT_TRUE(write_file_atomically(name, "cut short"));
    // Named otherwise: not ours to remove.
    const std::vector<fs::path> others = {folder / "korvel_tmp_mine.kvl", folder / "korvel_tmp_Ab12Cd.kvl.bak",
                                          folder / "korvel_tmp_Ab12Cd"};
    for (const fs::path& name : others)
        ASSERT_TRUE(write_file_atomically(name, "not ours"));
    Result<AtomicFile> this_one = AtomicFile::create(folder / "third.kvl", {.prefix = "korvel_tmp_", .suffix = ".kvl"});
    ASSERT_TRUE(this_one);
    std::optional<OtherSave> other(std::in_place, folder / "other.kvl");
    ASSERT_EQ(temporary_files(folder.path()).size(), 4U);

    ASSERT_TRUE(write_project_file(path, with_taps(512)));
    EXPECT_EQ(temporary_files(folder.path()).size(), 2U) << "a save of this program and one of another, both live";
    for (const fs::path& name : left)
        EXPECT_FALSE(fs::exists(name)) << name;
    for (const fs::path& name : others)
        EXPECT_TRUE(fs::exists(name)) << name;

    other->kill();
    ASSERT_TRUE(write_project_file(path, with_taps(1024)));
    EXPECT_EQ(temporary_files(folder.path()).size(), 1U) << "the killed one goes";
    ASSERT_TRUE(this_one->write("whole"));
    ASSERT_TRUE(this_one->commit()) << "the live one was never taken away";
    EXPECT_EQ(read_file(folder / "third.kvl"), "whole");
    EXPECT_TRUE(temporary_files(folder.path()).empty());
}

TEST_F(ProjectFile, ANewFileTakesTheUmaskAndOneSavedOverKeepsItsModeAndGroup) {
    const std::optional<gid_t> shared_group = other_group();
    for (const mode_t mask : {022, 002}) {
        SCOPED_TRACE(mask);
        const mode_t earlier_mask = umask(mask);
        const ScopeExit restore([&] { umask(earlier_mask); });
        fs::remove(path);
        ASSERT_TRUE(write_project_file(path, with_taps(512)));
        EXPECT_EQ(fs::status(path).permissions(), fs::perms(0666 & ~mask));
        for (const unsigned mode : {0600, 0640, 0644, 0664}) {
            fs::permissions(path, fs::perms(mode));
            if (shared_group) {
                ASSERT_EQ(chown(path.c_str(), static_cast<uid_t>(-1), *shared_group), 0);
            }
            ASSERT_TRUE(write_project_file(path, with_taps(1024)));
            EXPECT_EQ(fs::status(path).permissions(), fs::perms(mode)) << std::oct << mode;
            struct stat status {};
            ASSERT_EQ(stat(path.c_str(), &status), 0);
            if (shared_group) {
                EXPECT_EQ(status.st_gid, *shared_group);
            }
            EXPECT_EQ(load(path).n_taps, 1024U);
        }
    }
    EXPECT_EQ(n_files(), 1);
}

TEST_F(ProjectFile, LeavesOutOnlyTheDistortionThatCanBeComputedAgain) {
    Project project;
    project.speakers[0].measurements = {full_measurement(), full_measurement()};
    project.speakers[0].measurements[1].dist_spk_ir = {};
    ASSERT_TRUE(write_project_file(path, project));

    const auto read = load(path).speakers[0].measurements;
    const auto n_lists = [](const OffAxisMeasurement& m) {
        return !m.thd_raw.empty() + !m.thd_curve.empty() + !m.hdn_raw.empty() + !m.hd_curves.empty() +
               !m.harmonic_spectra.empty() + !m.harmonic_slices.empty() + !m.harmonic_peak_samples.empty();
    };
    EXPECT_EQ(n_lists(read[0]), 0);
    EXPECT_EQ(read[0].input(), full_measurement().input());
    EXPECT_EQ(n_lists(read[1]), 7);
}

TEST_F(ProjectFile, IsSavedUnderThisVersionWithItsWindows) {
    Project project;
    project.version = "1.2.0";
    ASSERT_TRUE(write_project_file(path, build_project_for_save(project, {.wf_slices = 7}, {.freq_min_hz = 50.0})));
    project = load(path);
    EXPECT_EQ(project.version, "1.7.1");
    EXPECT_EQ(project.spectrogram.value().wf_slices, 7U);
    EXPECT_EQ(project.directivity_sonogram.value().freq_min_hz, 50.0);
}

TEST_F(ProjectFile, CarriesTheRoomSourcesThatTheWriterMakesLastAndReadsWithoutThem) {
    Project project;
    ASSERT_TRUE(write_project_file(path, project));
    EXPECT_THAT(read_project_file(path).value(), Not(HasSubstr("tolvane_room")));

    const RoomSourcesBuilder build = [](const Project&) {
        return RoomSources{.frequencies = {5.0, 2000.0},
                           .global = {{1.0, 0.0}, {std::nan(""), 0.0}},
                           .ways = {{.uid = 3, .name = "Woofer", .elements = {{.kind = "vent"}}}}};
    };
    ASSERT_TRUE(write_project_file(path, project, build));
    const std::string json = read_project_file(path).value();
    EXPECT_THAT(json, EndsWith(R"("_format_version":"project-v1","tolvane_room":{"version":1,)"
                               R"("frequencies":[5.0,2000.0],"calibrated":false,"enclosures":[],)"
                               R"("global":[[1.0,0.0],[null,0.0]],"ways":[{"uid":3,"name":"Woofer","enabled":true,)"
                               R"("enclosure":null,"chain":[],"elements":[{"kind":"vent","label":"","face":null,)"
                               R"("u":0.0,"v":0.0,"position":[0.0,0.0,0.0],"normal":[0.0,0.0,0.0],"area":0.0,)"
                               R"("rectangle":null,"flow":[],"separated":false}]}]}})"));
    const LoadedProject loaded = load_project_file(path).value();
    EXPECT_FALSE(read_in_part(loaded));
    EXPECT_FALSE(loaded.project.tolvane_room);
}

TEST_F(ProjectFile, OpensOnlyTheSupportedVersions) {
    const auto load_version = [&](const char* version) {
        Project project;
        project.version = version;
        return load_bytes(records::to_json(project).value());
    };
    for (const char* version : {"1.2.0", "1.7.1", "1.7", "+1.+7.1", "1.7.1.9", "1.6.99"})
        EXPECT_TRUE(load_version(version)) << version;
    for (const char* version :
         {"1.1.9", "1.7.2", "1.10.0", "1.7.1-beta", "", "1", "1..2", "1.7.", " 1.7", "4294967297.7"})
        EXPECT_FALSE(load_version(version)) << version;
    EXPECT_EQ(load_version("2.0.0").error().en, "Cannot open project created with Korvel v2.0.0.\n\n"
                                                "Supported project versions: v1.2.0 to v1.7.1 (this app: v1.7.1).\n\n"
                                                "Please use a compatible Korvel version or recreate the project.");
}

TEST_F(ProjectFile, SaysWhatIsWrongWithABrokenFile) {
    ASSERT_TRUE(write_project_file(path, full_project()));
    const std::string frame = read_file(path).value();
    const std::pair<std::string, const char*> cases[] = {
        {"", "Error loading project: Invalid JSON: the file is not a Korvel project"},
        {"Just a text", "Error loading project: Invalid JSON: the file is not a Korvel project"},
        {frame.substr(0, 3), "Error loading project: Invalid JSON: the file is not a Korvel project"},
        {frame.substr(0, 4), "Error reading file: Failed to decompress file: "},
        {frame.substr(0, frame.size() - 1), "Error reading file: Failed to decompress file: "},
        {frame + "garbage", "Error reading file: Failed to decompress file: "},
        {R"({"version":"1.7.1",)", "Error loading project: Invalid JSON: the file ends too early: it was cut short"},
        {R"({"version":"1.7.1",]})", "Error loading project: Invalid JSON: the file is damaged at line 1, column 20"},
        {"{\n  \"version\": \"1.7.1\",\n  \"speakers\": [}",
         "Error loading project: Invalid JSON: the file is damaged at line 3, column 16"},
        {"[]", "Error loading project: Project file is not a JSON object"},
        {"{}", "Error loading project: Missing or invalid \"version\" field - not a supported project file"},
        {R"({"version":1.7})", "Error loading project: Missing or invalid \"version\" field"},
        {R"({"version":"1.1.9"})", "Error loading project: Cannot open project created with Korvel v1.1.9.\n\n"},
    };
    for (const auto& [bytes, message] : cases) {
        const auto loaded = load_bytes(bytes);
        EXPECT_THAT(loaded ? "loaded" : loaded.error().en, StartsWith(message));
    }
    EXPECT_EQ(load_project_file(folder / "none.kvl").error().en,
              "Error reading file: Failed to open file: No such file or directory");
}

TEST_F(ProjectFile, RefusesWhatNoProjectCanBeBeforeItTakesTimeOrMemory) {
    const fs::path pipe = folder / "pipe.kvl";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const fs::path exploding = folder / "exploding.kvl";
    {
        // 512 MiB of one letter in 16 kB.
        Result<AtomicFile> file = AtomicFile::create(exploding, {.durable = false});
        Result<Compressor> compressor = Compressor::create();
        const auto to_file = [&](std::string_view bytes) { return file->write(bytes); };
        ASSERT_TRUE(compressor->write(R"({"version":")", to_file));
        const std::string letters(1 << 20, 'a');
        for (int mebibyte = 0; mebibyte < 512; ++mebibyte)
            ASSERT_TRUE(compressor->write(letters, to_file));
        ASSERT_TRUE(compressor->write(R"("})", to_file));
        ASSERT_TRUE(compressor->finish(to_file) && compressor->flush(to_file) && file->commit());
    }
    const std::pair<fs::path, std::string> cases[] = {
        {folder.path(), "Error reading file: Failed to open file: it is a folder, not a file"},
        {pipe, "Error reading file: Failed to open file: it is a named pipe, not a file"},
        {"/dev/zero", "Error reading file: Failed to open file: it is a device, not a file"},
        {exploding, "Error reading file: Failed to decompress file: one of its values is longer than 134 MB, more "
                    "than a project holds"},
    };
    for (const auto& [file, message] : cases) {
        EXPECT_EQ(load_project_file(file).error().en, message);
        EXPECT_EQ(read_project_file(file).error().en, message.substr(std::string_view("Error reading file: ").size()));
    }
}

TEST_F(ProjectFile, ADamagedFileNeverOpensAsSoundAndAnOldOneWithoutChecksumStill) {
    // Small enough to be read forty times under the thread sanitizer, large enough to be mostly samples.
    const Project project = noisy_project(40'000);
    ASSERT_TRUE(write_project_file(path, project));
    const std::string sound = read_file(path).value();
    std::mt19937 random(3);
    int n_opened_damaged = 0;
    for (int flip = 0; flip < 40; ++flip) {
        std::string damaged = sound;
        const std::size_t at = 16 + random() % (damaged.size() - 32); // Almost all of a frame is samples.
        damaged[at] = static_cast<char>(damaged[at] ^ (1 << (random() % 8)));
        const PhraseResult<LoadedProject> loaded = load_bytes(damaged);
        EXPECT_TRUE(!loaded || read_in_part(*loaded)) << "a flip at byte " << at << " opened as sound";
        n_opened_damaged += loaded && std::ranges::count_if(loaded->warnings, [](const Phrase& warning) {
                                          return warning.en.starts_with("This file is damaged:");
                                      }) == 1;
    }
    EXPECT_GT(n_opened_damaged, 0);

    const std::string text = records::to_json(project).value();
    std::string frame(ZSTD_compressBound(text.size()), '\0');
    frame.resize(ZSTD_compress(frame.data(), frame.size(), text.data(), text.size(), 3));
    const PhraseResult<LoadedProject> old = load_bytes(frame);
    ASSERT_TRUE(old);
    EXPECT_FALSE(read_in_part(*old));
    EXPECT_TRUE(eq_driver_records(old->project.speakers, project.speakers));
}

TEST_F(ProjectFile, TellsAFrenchUserInFrenchWhyATextIsNoProject) {
    set_language(Language::French);
    const ScopeExit english([] { set_language(Language::English); });
    EXPECT_EQ(load_bytes("PK\x03\x04").error().fr,
              "Erreur de chargement du projet\u00a0: JSON invalide\u00a0: ce fichier n'est pas un projet Korvel");
    EXPECT_EQ(load_bytes("{\"version\" 1}").error().fr, "Erreur de chargement du projet\u00a0: JSON invalide\u00a0: le "
                                                        "fichier est endommagé à la ligne 1, colonne 12");
}

TEST_F(ProjectFile, AFailedWriteLeavesNothingBehind) {
    EXPECT_EQ(write_project_file("", {}).error().en, "Invalid project path");
    EXPECT_EQ(write_project_file("/", {}).error().en, "Invalid project path");
    EXPECT_THAT(write_project_file(folder / "none/a.kvl", {}).error().en, StartsWith("Failed to create temp file: "));
    fs::create_directory(path);
    EXPECT_THAT(write_project_file(path, {}).error().en, StartsWith("Failed to persist temp file: "));
    EXPECT_EQ(n_files(), 1);
}

TEST_F(ProjectFile, AFullDiskKeepsTheOldFile) {
    ASSERT_TRUE(write_project_file(path, with_taps(1024)));
    rlimit usual{};
    getrlimit(RLIMIT_FSIZE, &usual);
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{100, usual.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
    const PhraseStatus short_one = write_project_file(path, {});
    const PhraseStatus long_one = write_project_file(path, noisy_project());
    setrlimit(RLIMIT_FSIZE, &usual);
    std::signal(SIGXFSZ, handler);

    EXPECT_THAT(short_one.error().en, StartsWith("Failed to flush temp file: File too large"));
    EXPECT_THAT(long_one.error().en, HasSubstr("File too large"));
    EXPECT_EQ(load(path).n_taps, 1024U);
    EXPECT_EQ(n_files(), 1);
}

TEST_F(ProjectFile, EachSaveOverALargeFileHoldsItsOwnProjectWholeAfterOneThatFailed) {
    // Each file is some 20 MB, more than is put on the disk at a time, and replaces one as large.
    const Project first = noisy_project(2'500'000, 1);
    const Project second = noisy_project(2'600'000, 2);
    ASSERT_TRUE(write_project_file(path, first));
    ASSERT_TRUE(write_project_file(path, second));
    EXPECT_EQ(read_project_file(path).value(), records::to_json(second).value());

    // Cut off mid-way, leaving the compressor and the writer's buffers with a frame they never finished.
    rlimit usual{};
    getrlimit(RLIMIT_FSIZE, &usual);
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{4 << 20, usual.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
    const PhraseStatus cut = write_project_file(folder / "other.kvl", first);
    setrlimit(RLIMIT_FSIZE, &usual);
    std::signal(SIGXFSZ, handler);
    EXPECT_THAT(cut.error().en, HasSubstr("File too large"));

    ASSERT_TRUE(write_project_file(path, first));
    const LoadedProject loaded = load_project_file(path).value();
    EXPECT_FALSE(read_in_part(loaded));
    EXPECT_TRUE(eq_driver_records(loaded.project.speakers, first.speakers));
    EXPECT_EQ(n_files(), 1);
}

TEST_F(ProjectFile, ANonFiniteValueCostsNoDriver) {
    Project project = full_project();
    project.speakers[0].gain = NAN;
    project.speakers[0].cor.strength = INFINITY;
    project.speakers[0].lp.freq = NAN;
    ASSERT_TRUE(write_project_file(path, project));

    const LoadedProject loaded = load_project_file(path).value();
    EXPECT_TRUE(loaded.compatibility_mode);
    // Each is one damaged value: it takes its default, and is named.
    project.speakers[0].gain = Driver{}.gain;
    project.speakers[0].lp.freq = dsp::LP{}.freq;
    project.speakers[0].cor.strength = 0.5;
    EXPECT_TRUE(eq_driver_records(loaded.project.speakers, project.speakers));
    ASSERT_THAT(loaded.warnings, testing::SizeIs(1));
    EXPECT_THAT(loaded.warnings[0].en, testing::HasSubstr("gain (dB) could not be read and has its default"));
    EXPECT_THAT(loaded.warnings[0].en, testing::HasSubstr("low-pass: cutoff could not be read"));
}

TEST(TolerantLoader, ReadsEveryKeyAndFallsBackOnDefaultsOnly) {
    const SalvagedProject salvaged = load_project_resilient(R"({"version":"1.7.1","mode":"RoomCalibration"})").value();
    EXPECT_THAT(salvaged.loaded, ElementsAre("mode"));
    EXPECT_THAT(salvaged.defaulted,
                testing::IsSupersetOf(
                    {"n_speakers (defaulted to 1)", "n_taps (defaulted to INIT_TAPS)", "pad_taps (defaulted to 0)",
                     "fs_idx (defaulted to 0)", "speakers (field missing, created defaults)",
                     "display_mode (field missing, default used)", "smooth_idx (default used)",
                     "norm_irs (default used)", "auto_bounds (default used)", "show_freq (default used)",
                     "show_thd (default used)", "show_gd (default used)", "show_impulse (default used)",
                     "global_iir (field missing, default used)", "global_cor (field missing, default used)"}));
    EXPECT_EQ(salvaged.told.size(), salvaged.defaulted.size());

    Project expected = default_project();
    expected.fs_idx = 0;
    expected.mode = RoomCalibration{};
    // What a strict reading gives these keys when they are absent.
    expected.speaker_geometry = SpeakerGeometry{};
    expected._format_version = "";
    EXPECT_TRUE(records::to_json(salvaged.project).value() == records::to_json(expected).value());
}

TEST(TolerantLoader, TakesEachKeyOnItsOwn) {
    const auto salvage = [](std::string_view members) {
        return load_project_resilient(sformat(R"({{"version":"1.5",{}}})", members)).value();
    };
    const SalvagedProject mixed = salvage(R"("n_speakers":3,"n_taps":1024.0,"pad_taps":4294967303,"fs_idx":9,)"
                                          R"("speakers":[{},7],"display_mode":{"Speakers":null},"show_phase":true)");
    EXPECT_THAT(mixed.loaded, ElementsAre("n_speakers", "pad_taps", "fs_idx", "speakers", "display_mode",
                                          "show_phase (mapped to show_thd)", "show_phase"));
    EXPECT_EQ(mixed.defaulted.at(1), "speakers[1] (unreadable, left out)");
    EXPECT_EQ(mixed.project.speakers.size(), 1U);
    EXPECT_EQ(mixed.project.n_taps, 512U);
    EXPECT_EQ(mixed.project.pad_taps, 7U);
    EXPECT_EQ(mixed.project.fs_idx, 6U);
    const SalvagedProject no_list = salvage(R"("n_speakers":3,"speakers":7)");
    EXPECT_EQ(no_list.defaulted.at(3), "speakers (created defaults due to parsing error)");
    EXPECT_TRUE(eq_driver_record(no_list.project.speakers.at(2), new_driver(2)));
    EXPECT_EQ(mixed.project.display_mode, DisplayMode::Speakers);
    EXPECT_TRUE(mixed.project.show_thd);

    EXPECT_EQ(salvage(R"("n_speakers":4294967295)").project.speakers.size(), max_drivers);
    std::string many_drivers = R"("speakers":[[])";
    for (int i = 0; i < 10'000; ++i)
        many_drivers += ",[]";
    // One past the most, which tells the file's reader that drivers were left out.
    EXPECT_EQ(salvage(many_drivers + "]").project.speakers.size(), max_drivers + 1);
    EXPECT_EQ(salvage(R"("n_taps":1,"n_taps":2)").project.n_taps, 2U);
    EXPECT_THAT(salvage(R"("show_thd":"yes","show_phase":true)").loaded, ElementsAre("show_thd", "show_phase"));
    EXPECT_FALSE(salvage(R"("show_thd":false,"show_phase":true)").project.show_thd);
    EXPECT_EQ(salvage(R"("display_mode":"speakers")").defaulted.at(5), "display_mode (invalid value, default used)");
}

using SaveWorkerTest = ProjectFile;

TEST_F(SaveWorkerTest, DropsAWaitingSaveOnlyForANewerOneOfTheSameFile) {
    std::counting_semaphore<> saved(0), go_on(0);
    SaveWorker worker([&] {
        saved.release();
        go_on.acquire();
    });
    worker.queue(with_taps(1), path);
    saved.acquire();
    worker.queue(with_taps(2), path);
    worker.queue(with_taps(3), folder / "other.kvl");
    worker.queue(with_taps(4), folder / "none/a.kvl");
    worker.queue(with_taps(5), path);
    EXPECT_EQ(worker.take_results().size(), 1U);
    EXPECT_TRUE(worker.in_flight());

    go_on.release(5);
    worker.wait();
    std::vector<std::pair<std::uint64_t, bool>> outcomes;
    for (const SaveResult& result : worker.take_results())
        outcomes.emplace_back(result.sequence, result.ok());
    EXPECT_THAT(outcomes, ElementsAre(std::pair{3U, true}, std::pair{4U, false}, std::pair{5U, true}));
    EXPECT_FALSE(worker.in_flight());
    EXPECT_EQ(load(path).n_taps, 5U);
    EXPECT_EQ(load(folder / "other.kvl").n_taps, 3U);
}

TEST_F(SaveWorkerTest, AnOlderSaveNeverReplacesANewerOne) {
    {
        SaveWorker worker;
        worker.queue(noisy_project(), path);
        ASSERT_TRUE(worker.save_now(with_taps(64), path));
        EXPECT_EQ(worker.take_results().size(), 1U);
        worker.queue(with_taps(128), folder / "at_exit.kvl");
    }
    EXPECT_EQ(load(path).n_taps, 64U);
    EXPECT_EQ(load(folder / "at_exit.kvl").n_taps, 128U);
}

} // namespace
} // namespace korvel::project
