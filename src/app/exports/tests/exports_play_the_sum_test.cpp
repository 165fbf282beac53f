#include "dsp/signal/units.h"
#include "engine/tests/support/headless_engine.h"
#include "engine/tests/support/loudspeakers.h"
#include "io/convolver.h"
#include "io/fir_export.h"
#include "io/tests/support/export_projects.h"

#include <gmock/gmock.h>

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

/// A loudspeaker whose drivers are each crossed in one of the ways, with a gain, a polarity and a delay drawn for each,
/// and computed as the window computes it.
struct DrawnLoudspeaker {
    std::vector<Kind> drawn;
    fixtures::HeadlessEngine engine;

    explicit DrawnLoudspeaker(std::vector<Kind> kinds_drawn, unsigned seed)
        : drawn(std::move(kinds_drawn)), engine(design(drawn, seed)) {
        engine.settle();
    }

    static project::Project design(std::span<const Kind> drawn, unsigned seed) {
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
        return project;
    }

    const project::Project& project() const { return engine.project; }

    /// The sum on screen.
    dsp::SignalView simulated() const { return engine.totals().tot_spk.ir; }

    /// What the driver's measurement is before the exported files act on it: its IIR filters, which the Convolver
    /// leaves to its host and which the IIR lists hold.
    dsp::Signal before_files(const project::Driver& driver) const {
        return through_sections(driver.measurements.front().rebuilt_ir.to_vector(), driver.active_iir_sections());
    }
};

std::string described(std::span<const Kind> drawn, unsigned seed) {
    std::string text = sformat("seed {}:", seed);
    for (const Kind kind : drawn)
        text += sformat(" {}", static_cast<int>(kind));
    return text;
}

/// Every draw of two drivers over every pair of kinds, and of three over some: the Convolver's WAVs, and the FIR files
/// with what the export says is left to set by hand, each played after the IIR filters, sum to the sum on screen.
TEST(ExportsPlayTheSum, ForEveryKindOfDriver) {
    std::vector<std::vector<Kind>> draws;
    for (const Kind first : kinds)
        for (const Kind second : kinds)
            draws.push_back({first, second});
    for (const Kind middle : kinds)
        draws.push_back({Kind::LinearFir, middle, Kind::IirOnly});
    draws.push_back({Kind::NoFilter});
    for (unsigned seed = 0; seed < draws.size(); ++seed) {
        const DrawnLoudspeaker speaker(draws[seed], seed);
        const project::Project& project = speaker.project();
        const std::string name = described(speaker.drawn, seed);
        const dsp::SignalView simulated = speaker.simulated();
        ASSERT_FALSE(simulated.empty()) << name;
        const double peak = std::ranges::max(simulated, {}, [](double x) { return std::abs(x); });
        const double tolerance = 1e-9 * std::abs(peak);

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
}

} // namespace
} // namespace korvel::app
