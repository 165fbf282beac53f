#include "dsp/signal/units.h"
#include "engine/tests/support/headless_engine.h"
#include "engine/tests/support/loudspeakers.h"
#include "io/convolver.h"
#include "io/fir_export.h"
#include "io/hfd/constraints.h"
#include "io/hfd/templates.h"
#include "io/hfd/writer.h"
#include "io/tests/support/export_projects.h"

#include <gmock/gmock.h>
#include <pugixml.hpp>

#include <map>
#include <random>

namespace korvel::app {
namespace {

namespace fixtures = engine::fixtures;

/// How a driver's crossover is built.
enum class Kind { LinearFir, MinimumPhaseFir, IirOnly, NoFilter };
constexpr Kind kinds[] = {Kind::LinearFir, Kind::MinimumPhaseFir, Kind::IirOnly, Kind::NoFilter};

/// A driver's response: a decaying noise from its onset on, a different one at each position.
dsp::Signal measured_response(std::size_t position, std::size_t onset) {
    std::mt19937 random(static_cast<unsigned>(position) + 11U);
    std::normal_distribution<double> gauss;
    dsp::Signal ir(2048);
    for (std::size_t i = onset; i < onset + 400; ++i)
        ir[i] = gauss(random) * std::exp(-static_cast<double>(i - onset) / 60.0);
    return ir;
}

/// Crosses the driver at `freq_hz` in the way that `kind` names, as a low-pass or a high-pass.
void cross(project::Driver& driver, Kind kind, bool high_pass, double freq_hz) {
    dsp::CrossoverSettings& side = high_pass ? static_cast<dsp::CrossoverSettings&>(driver.hp) : driver.lp;
    (high_pass ? driver.has_hp_filter : driver.has_lp_filter) =
        kind == Kind::LinearFir || kind == Kind::MinimumPhaseFir;
    side.type_index = dsp::CrossoverType::LinkwitzRiley;
    side.order = 4;
    side.freq = freq_hz;
    side.causality = kind == Kind::MinimumPhaseFir ? 1.0 : 0.0;
    if (kind == Kind::IirOnly) {
        driver.iir_filters = {{dsp::IIRFilter{dsp::FilterType::LinkwitzRiley, freq_hz, 4,
                                              high_pass ? dsp::PassType::HighPass : dsp::PassType::LowPass}},
                              true};
    }
}

/// The signal through the sections, kept at its own length as the sum keeps it (direct form I).
dsp::Signal through_sections(dsp::Signal signal, std::span<const dsp::SecondOrderSection> sections) {
    for (const dsp::SecondOrderSection& s : sections) {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (double& sample : signal) {
            const double y = (s.b0 * sample + s.b1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2) / s.a0;
            x2 = x1;
            x1 = sample;
            y2 = y1;
            y1 = y;
            sample = y;
        }
    }
    return signal;
}

/// Adds `scale` times the full convolution of a and b, from sample `at` on.
void add_convolution(dsp::Signal& sum, dsp::SignalView a, dsp::SignalView b, std::size_t at, double scale) {
    if (a.empty() || b.empty())
        return;
    sum.resize(std::max(sum.size(), at + a.size() + b.size() - 1));
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j)
            sum[at + i + j] += scale * a[i] * b[j];
}

/// The largest difference of two signals, the shorter taken as zeros past its end.
double largest_difference(dsp::SignalView a, dsp::SignalView b) {
    double largest = 0.0;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i)
        largest = std::max(largest, std::abs((i < a.size() ? a[i] : 0.0) - (i < b.size() ? b[i] : 0.0)));
    return largest;
}

/// Where the loudspeaker plays: a design at 48 kHz, or an amplifier at 93.75 kHz with a FIR on each output, or with
/// one at its input, the global correction's, which leaves the drivers their IIR filters alone.
enum class Target { Design, AmplifierOutputs, AmplifierInput };

/// The positions of an amplifier's FIR that the drivers can play with.
std::vector<Target> targets_for(std::span<const Kind> drawn) {
    const bool fir_free =
        std::ranges::all_of(drawn, [](Kind kind) { return kind == Kind::IirOnly || kind == Kind::NoFilter; });
    if (fir_free)
        return {Target::Design, Target::AmplifierOutputs, Target::AmplifierInput};
    return {Target::Design, Target::AmplifierOutputs};
}

/// The amplifier with an output for each driver, or one more for a single driver.
project::DeviceModel amplifier_for(std::size_t drivers) {
    return drivers == 3 ? project::DeviceModel::FA123 : project::DeviceModel::FA122;
}

/// A loudspeaker whose drivers are each crossed in one of the ways, with a gain, a polarity and a delay drawn for each,
/// and computed as the window computes it.
struct DrawnLoudspeaker {
    std::vector<Kind> drawn;
    fixtures::HeadlessEngine engine;

    DrawnLoudspeaker(std::vector<Kind> kinds_drawn, unsigned seed, Target target)
        : drawn(std::move(kinds_drawn)), engine(design(drawn, seed, target)) {
        engine.settle();
    }

    static project::Project design(std::span<const Kind> drawn, unsigned seed, Target target) {
        std::mt19937 random(seed);
        const auto pick = [&](std::initializer_list<double> values) {
            return values.begin()[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(random)];
        };
        std::vector<project::Driver> drivers;
        for (std::size_t k = 0; k < drawn.size(); ++k) {
            project::Driver driver = fixtures::driver_at(k, measured_response(k, 30 + 17 * k));
            if (k > 0)
                cross(driver, drawn[k], true, k == 1 ? 2000.0 : 500.0);
            if (k + 1 < drawn.size())
                cross(driver, drawn[k], false, k == 0 ? 2000.0 : 500.0);
            if (k == 0 && drawn.size() == 1)
                cross(driver, drawn[k], false, 2000.0);
            driver.gain = pick({0.0, -2.2, 1.5});
            driver.has_inverted_polarity = pick({0.0, 1.0}) != 0.0;
            driver.time_delay_ms = pick({0.0, 0.333, 5.396});
            driver.fir_comp_delay_ms = pick({0.0, 0.2});
            drivers.push_back(std::move(driver));
        }
        project::Project project = fixtures::loudspeaker(std::move(drivers));
        project.n_taps = 512;
        if (target != Target::Design) {
            const bool at_input = target == Target::AmplifierInput;
            project.mode = project::HypexFusionAmp{
                amplifier_for(drawn.size()), at_input ? project::FirPosition::Input : project::FirPosition::Output};
            project.has_global_corr_filter = at_input;
            project.fs_idx = project::fusionamp_fs_idx;
            for (project::Driver& driver : project.speakers)
                driver.init_fs = project.sample_rate();
        }
        return project;
    }

    const project::Project& project() const { return engine.project; }

    /// The sum on screen.
    dsp::SignalView simulated() const { return engine.totals().tot_spk.ir; }

    /// The driver's measurement, before any of its filters.
    static dsp::Signal measured(const project::Driver& driver) {
        return driver.measurements.front().rebuilt_ir.to_vector();
    }

    /// What the driver's measurement is before the exported files act on it: its IIR filters, which the Convolver
    /// leaves to its host and which the IIR lists hold.
    static dsp::Signal before_files(const project::Driver& driver) {
        return through_sections(measured(driver), driver.active_iir_sections());
    }
};

/// What one output of an amplifier's configuration plays, as the amplifier reads it: each object that is switched
/// off passes the signal as it is.
struct AmplifierOutput {
    double gain_db = 0.0;
    bool inverted = false;
    std::vector<double> delays_us; ///< Its own and the preset's global one, each in whole microseconds.
    dsp::Cascade sections;
    dsp::Signal fir;
};

/// The first preset of a configuration: its input's FIR, if one is used, and its outputs by their channel.
struct AmplifierPreset {
    dsp::Signal input_fir;
    std::map<std::string, AmplifierOutput> outputs;
};

AmplifierPreset amplifier_preset(const std::string& text) {
    pugi::xml_document document;
    EXPECT_TRUE(document.load_string(text.c_str()));
    AmplifierPreset preset;
    for (const pugi::xml_node object : document.select_node("//preset[@index='1']").node().children("processobj")) {
        const std::string channel = object.attribute("groupid").value();
        const std::string_view type = object.attribute("processtype").value();
        if (!object.attribute("enabled").as_bool() || (channel == "-1" && type != "ptFir"))
            continue;
        const auto value = [&](const char* name) { return object.child(name).attribute("value").as_double(); };
        AmplifierOutput& output = preset.outputs[channel];
        if (type == "ptGain") {
            output.gain_db = value("gain");
            output.inverted = object.child("invert").attribute("value").as_bool();
        } else if (type == "ptDelay") {
            output.delays_us.push_back(value("delay"));
        } else if (type == "ptBiQuad") {
            // The amplifier adds its feedback terms.
            output.sections.push_back({value("b0"), value("b1"), value("b2"), 1.0, -value("a1"), -value("a2")});
        } else if (type == "ptFir" && object.child("firobjectused").attribute("value").as_bool()) {
            for (const pugi::xml_node coefficient : object.children("coefficient"))
                output.fir.push_back(coefficient.attribute("value").as_double());
        }
    }
    preset.input_fir = std::move(preset.outputs["-1"].fir);
    preset.outputs.erase("-1");
    return preset;
}

/// The configuration of the loudspeaker's amplifier for an HFD version, with driver k on output k + 1, written over
/// `base`: the amplifier's template, or a configuration written before.
std::string amplifier_configuration(const DrawnLoudspeaker& speaker, project::HfdVersion version,
                                    std::string_view base) {
    const project::Project& project = speaker.project();
    const project::HypexFusionAmp& amplifier = *project.amplifier();
    io::HfdSettings settings{.fir_position = amplifier.fir_position, .hfd_version = version};
    for (std::size_t k = 0; k < project.drivers().size(); ++k)
        settings.mapping[std::to_string(k + 1)] = k;
    const Samples global_fir = io::global_fir_in_use(project, speaker.engine.totals());
    const Status valid = io::validate_hfd_export(settings, project, global_fir);
    EXPECT_TRUE(valid) << (valid ? "" : valid.error());
    return io::build_hfd_document(base, settings, project, global_fir).value();
}

std::string described(std::span<const Kind> drawn, unsigned seed) {
    std::string text = sformat("seed {}:", seed);
    for (const Kind kind : drawn)
        text += sformat(" {}", static_cast<int>(kind));
    return text;
}

/// The largest sample of the sum on screen, which the differences are measured against.
double peak_of(dsp::SignalView simulated) {
    return std::abs(std::ranges::max(simulated, {}, [](double x) { return std::abs(x); }));
}

/// The Convolver's WAVs, and the FIR files with what the export says is left to set by hand, each played after the
/// IIR filters.
void expect_files_play_the_sum(const DrawnLoudspeaker& speaker, const std::string& name) {
    const project::Project& project = speaker.project();
    const dsp::SignalView simulated = speaker.simulated();
    const double tolerance = 1e-9 * peak_of(simulated);

    const std::optional<io::ConvolverPackage> package = io::collect_convolver_filters(project, false);
    ASSERT_TRUE(package) << name;
    ASSERT_EQ(package->filters.size(), project.drivers().size()) << name;
    dsp::Signal convolver;
    for (std::size_t k = 0; k < project.drivers().size(); ++k)
        add_convolution(convolver, speaker.before_files(project.speakers[k]), package->filters[k].samples, 0,
                        dsp::db_to_amplitude(package->lowering_db));
    EXPECT_LT(largest_difference(convolver, simulated), tolerance) << "Convolver, " << name;

    const std::vector<io::FirExportItem> files = io::export_driver_fir_filters(project, io::fir_export_format(0));
    const std::vector<io::SettingsLeftToSet> left = io::settings_left_to_set(project);
    dsp::Signal by_hand;
    for (std::size_t k = 0; k < project.drivers().size(); ++k) {
        const auto file = std::ranges::find(files, std::optional(k), &io::FirExportItem::driver_index);
        const auto line = std::ranges::find(left, k, &io::SettingsLeftToSet::driver_index);
        const std::string text = line == left.end() ? "" : line->line.en;
        const io::fixtures::SettingsRead set = io::fixtures::read_settings_line(text);
        const dsp::Signal filter = file == files.end() ? dsp::Signal{1.0} : file->coefficients;
        if (!text.empty()) {
            EXPECT_EQ(file == files.end(), text.contains("(no FIR")) << name << ", driver " << k << ": " << text;
        }
        add_convolution(by_hand, speaker.before_files(project.speakers[k]), filter, set.delay_samples,
                        set.sign * dsp::db_to_amplitude(set.gain_db));
    }
    // The drawn gains and delays are what the lines say to their last digit.
    EXPECT_LT(largest_difference(by_hand, simulated), tolerance) << "FIR files by hand, " << name;
}

/// The amplifier's configuration, for each HFD version: every output plays its driver's measurement through its
/// biquads, its FIR, its delays and its gain. The file holds its coefficients in single precision, which the
/// tolerance allows for.
void expect_amplifier_plays_the_sum(const DrawnLoudspeaker& speaker, const std::string& base, const std::string& name) {
    const project::Project& project = speaker.project();
    const dsp::SignalView simulated = speaker.simulated();
    const double tolerance = 1e-5 * peak_of(simulated);
    for (const project::HfdVersion version : {project::HfdVersion::V52, project::HfdVersion::V53}) {
        const std::string label = sformat("{}, {}", io::hfd_version_label(version), name);
        const AmplifierPreset preset = amplifier_preset(amplifier_configuration(speaker, version, base));
        const std::map<std::string, AmplifierOutput>& outputs = preset.outputs;
        dsp::Signal played;
        for (std::size_t k = 0; k < project.drivers().size(); ++k) {
            const auto output = outputs.find(std::to_string(k + 1));
            ASSERT_NE(output, outputs.end()) << label;
            const AmplifierOutput& out = output->second;
            // Whole samples, within the half microsecond to which each is written.
            std::size_t delay_samples = 0;
            for (const double delay_us : out.delays_us) {
                const double samples = delay_us * project.sample_rate() / 1e6;
                EXPECT_NEAR(samples, std::round(samples), 0.05) << label << ", driver " << k;
                delay_samples += static_cast<std::size_t>(std::round(samples));
            }
            add_convolution(played, through_sections(speaker.measured(project.speakers[k]), out.sections),
                            out.fir.empty() ? dsp::Signal{1.0} : out.fir, delay_samples,
                            (out.inverted ? -1.0 : 1.0) * dsp::db_to_amplitude(out.gain_db));
        }
        if (!preset.input_fir.empty()) {
            dsp::Signal through_input;
            add_convolution(through_input, played, preset.input_fir, 0, 1.0);
            played = std::move(through_input);
        }
        EXPECT_LT(largest_difference(played, simulated), tolerance) << label;
    }
}

/// Every draw of two drivers over every pair of kinds, and of three over some, in a design and on an amplifier: each
/// export, played as its target plays it, sums to the sum on screen. An amplifier's configuration is written new, and
/// over the one that the draw before wrote for the same amplifier, whose filters, delays and gains must all give way.
TEST(ExportsPlayTheSum, ForEveryKindOfDriver) {
    std::vector<std::vector<Kind>> draws;
    for (const Kind first : kinds)
        for (const Kind second : kinds)
            draws.push_back({first, second});
    for (const Kind middle : kinds)
        draws.push_back({Kind::LinearFir, middle, Kind::IirOnly});
    draws.push_back({Kind::NoFilter});
    std::map<std::pair<project::DeviceModel, project::FirPosition>, std::string> written_before;
    for (unsigned seed = 0; seed < draws.size(); ++seed) {
        for (const Target target : targets_for(draws[seed])) {
            const DrawnLoudspeaker speaker(draws[seed], seed, target);
            constexpr std::array target_names{"", ", FIR on the amplifier's outputs", ", FIR at the amplifier's input"};
            const std::string name = described(speaker.drawn, seed) + target_names[static_cast<std::size_t>(target)];
            ASSERT_FALSE(speaker.simulated().empty()) << name;
            if (target != Target::AmplifierInput)
                expect_files_play_the_sum(speaker, name);
            if (target == Target::Design)
                continue;
            const project::HypexFusionAmp& amplifier = *speaker.project().amplifier();
            const std::string fresh = io::hfd_template(amplifier.model, amplifier.fir_position);
            expect_amplifier_plays_the_sum(speaker, fresh, name + ", new");
            std::string& before = written_before[{amplifier.model, amplifier.fir_position}];
            if (!before.empty())
                expect_amplifier_plays_the_sum(speaker, before, name + ", over the last");
            before = amplifier_configuration(speaker, project::HfdVersion::V53, fresh);
        }
    }
}

} // namespace
} // namespace korvel::app
