#include "project/repair.h"

#include "base/format.h"
#include "base/language.h"
#include "base/log.h"
#include "base/numeric.h"
#include "project/enclosures.h"
#include "project/linking.h"

#include <algorithm>
#include <cmath>

namespace korvel::project {
namespace {

constexpr double longest_stored_response_s = 5.5;

/// Bounds the values that size buffers and loops, so that no file can exhaust memory or time.
class Limiter {
public:
    /// `owner` says in the log whose values these are.
    explicit Limiter(std::string owner) : owner_(std::move(owner)) {}

    template <class Count>
    void taps(const char* key, Count& count) const {
        limit(key, count, Count{0}, Count{max_taps});
    }

    void delay(const char* key, double& delay_ms) const { limit(key, delay_ms, -max_delay_ms, max_delay_ms); }

    void orders(std::vector<dsp::IIRFilter>& filters) const {
        for (dsp::IIRFilter& filter : filters)
            limit("order", filter.order, 0U, max_filter_order);
    }

    void crossover(dsp::CrossoverSettings& settings) const {
        limit("order", settings.order, 0U, max_filter_order);
        taps("n_taps", settings.n_taps);
    }

    void auto_eq(dsp::AutoEqFilters& eq) const {
        orders(eq.filters);
        orders(eq.params.target_curve_config.filters);
    }

    void correction(dsp::COR& cor) const {
        taps("mag_n_taps", cor.mag_n_taps);
        taps("phase_n_taps", cor.phase_n_taps);
        taps("pad_taps", cor.pad_taps);
        delay("fir_comp_delay_ms", cor.fir_comp_delay_ms);
        orders(cor.target_curve_config.filters);
        orders(cor.phase_target_config.filters);
    }

private:
    template <class T>
    void limit(const char* key, T& value, T low, T high) const {
        if (!(value < low || value > high))
            return;
        const T limited = std::clamp(value, low, high);
        log::warn("[apply_project_data] {}: {}={} is out of range, using {}", owner_, key, value, limited);
        value = limited;
    }

    std::string owner_;
};

void limit_driver(Driver& driver) {
    const Limiter limit(sformat("driver {}", driver.id));
    limit.taps("n_taps", driver.n_taps);
    limit.taps("pad_taps", driver.pad_taps);
    limit.delay("time_delay_ms", driver.time_delay_ms);
    limit.delay("fir_comp_delay_ms", driver.fir_comp_delay_ms);
    limit.delay("delay_compensation_ms", driver.delay_compensation_ms);
    limit.crossover(driver.lp);
    limit.crossover(driver.hp);
    limit.correction(driver.cor);
    limit.orders(driver.iir_filters.filters);
    limit.auto_eq(driver.auto_eq);
}

void limit_values(Project& project) {
    project.fs_idx = std::min(project.fs_idx, max_fs_idx);
    project.smooth_idx = std::min(project.smooth_idx, max_smooth_idx);
    project.fmt_type_idx = std::min(project.fmt_type_idx, max_fmt_type_idx);

    const Limiter limit("project");
    limit.taps("n_taps", project.n_taps);
    limit.taps("pad_taps", project.pad_taps);
    limit.taps("global_fir_n_taps", project.global_fir_n_taps);
    limit.correction(project.global_cor);
    limit.orders(project.global_iir.filters);
    limit.orders(project.phase_target.filters);
    limit.auto_eq(project.auto_eq);
    for (CrossoverLink& link : project.crossover_links)
        limit.crossover(link.values);
    for (Driver& driver : project.speakers)
        limit_driver(driver);
}

void repair_driver_list(Project& project) {
    project.speakers.resize(std::clamp<std::size_t>(project.speakers.size(), 1, max_drivers));
    if (project.n_speakers == project.speakers.size())
        return;
    log::warn("[apply_project_data] n_speakers={} does not match {} drivers, using the driver list", project.n_speakers,
              project.speakers.size());
    project.n_speakers = static_cast<std::uint32_t>(project.speakers.size());
}

/// Fills an unset order; returns whether the user should look at the outcome.
bool migrate_order(dsp::COR& cor, bool correction_on, bool uses_auto_eq) {
    using dsp::Stage;
    if (cor.calculation_order)
        return false;
    const dsp::DerivedOrder derived = cor.legacy_calculation_order();
    cor.calculation_order = derived.order;

    // The Auto EQ now works on the response through the corrections that precede it.
    const bool precedes_iir = (cor.mag_enabled && stage_runs_before(derived.order, Stage::Magnitude, Stage::Iir)) ||
                              (cor.phase_enabled && stage_runs_before(derived.order, Stage::Phase, Stage::Iir));
    return correction_on && (!derived.exact || (uses_auto_eq && precedes_iir));
}

} // namespace

std::optional<std::string> repair_project(Project& project) {
    const std::vector<std::string> reordered = migrate_calculation_orders(project);
    if (project._format_version.empty())
        project._format_version = format_version;
    repair_driver_list(project);
    limit_values(project);
    ensure_unique_driver_uids(project);
    update_crossover_links(project);
    migrate_legacy_enclosures(project);
    assign_drivers_to_enclosures(project);
    project.auto_bounds = true;
    project.need_update = true;

    if (reordered.empty())
        return std::nullopt;
    return trf(
        "The calculation order replaces pre- and post-IIR. The former settings of {} were not an order: the "
        "closest one is set. Check it in their correction window.",
        "L'ordre de calcul remplace avant/après IIR. Les anciens réglages de {} n'étaient pas un ordre\u00A0: le "
        "plus proche a été choisi. Vérifiez-le dans leur fenêtre de correction.",
        join(reordered, ", "));
}

std::vector<std::string> migrate_calculation_orders(Project& project) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < project.speakers.size(); ++i) {
        Driver& driver = project.speakers[i];
        if (migrate_order(driver.cor, driver.has_corr_filter, driver.uses_auto_eq())) {
            names.push_back(driver_display_name(project, i));
        }
    }
    if (migrate_order(project.global_cor, project.has_global_corr_filter, project.iir_filter_tab == auto_eq_tab)) {
        names.emplace_back("Global");
    }
    return names;
}

bool migrate_driver_ir_truncation(Driver& driver) {
    if (driver.init_fs == 0)
        return false;
    const auto longest = round_to<std::size_t>(static_cast<double>(driver.init_fs) * longest_stored_response_s);
    bool shortened = false;
    for (OffAxisMeasurement& measurement : driver.measurements) {
        const std::size_t length = measurement.raw_spk_ir.size();
        if (length <= longest)
            continue;
        std::vector<double> cut = truncate_ir_after_peak(measurement.raw_spk_ir, driver.init_fs);
        if (cut.size() == length)
            continue;
        log::info("[Driver {}] Migrated raw_spk_ir @ ({}, {}): {} -> {} samples", driver.id,
                  measurement.horizontal_angle, measurement.vertical_angle, length, cut.size());
        measurement.raw_spk_ir = Samples(std::move(cut));
        shortened = true;
    }
    if (shortened) {
        driver.applied_measurement_fingerprint.reset();
        driver.mark_changed();
    }
    return shortened;
}

void migrate_ir_truncation(Project& project) {
    for (Driver& driver : project.speakers) {
        if (migrate_driver_ir_truncation(driver)) {
            log::info("[load_project_from_path] Migrated driver {} IR truncation", driver.id);
        }
    }
}

} // namespace korvel::project
