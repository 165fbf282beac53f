#include "project/repair.h"

#include "base/format.h"
#include "base/language.h"
#include "base/log.h"
#include "base/numeric.h"
#include "base/unicode.h"
#include "project/enclosures.h"
#include "project/field_names.h"
#include "project/linking.h"
#include "project/tables.h"
#include "records/compare.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <ranges>

namespace korvel::project {
namespace {

constexpr double longest_stored_response_s = 5.5;

using Repairs = std::vector<Repair>;

/// The most repairs that the user is told of one by one.
constexpr std::size_t n_repairs_told = 4;

/// Bounds the values that size buffers and loops, so that no file can exhaust memory or time, and those that would
/// make a response that is not a number.
class Limiter {
public:
    /// `owner` says whose values these are.
    Limiter(Phrase owner, Repairs& repairs) : owner_(std::move(owner)), repairs_(repairs) {}

    void gain(const char* key, double& gain_db) const { limit(key, gain_db, min_driver_gain_db, max_driver_gain_db); }

    /// Samples that are not numbers, or beyond any measurement, become 0.
    void samples(const char* key, Samples& samples) const {
        const auto broken = [](double sample) { return !(std::abs(sample) <= max_sample_magnitude); };
        const auto n_broken = std::ranges::count_if(samples, broken);
        if (n_broken == 0)
            return;
        std::vector<double> repaired = samples.to_vector();
        std::ranges::replace_if(repaired, broken, 0.0);
        samples = Samples(std::move(repaired));
        log::warn("[repair_read_project] {}: {} {} samples that are not numbers or beyond ±{:.0}, set to 0", owner_.en,
                  key, n_broken, max_sample_magnitude);
        report(in_both_languages([&] {
            const std::string whose = tr(owner_), what = told_field(key).name;
            return n_broken == 1
                       ? trf("{}: {}: 1 sample that is not a number or beyond ±{:.0}, set to 0",
                             "{}\u00A0: {}\u00A0: 1 échantillon qui n'est pas un nombre ou au-delà de ±{:.0}, mis à 0",
                             whose, what, max_sample_magnitude)
                       : trf("{}: {}: {} samples that are not numbers or beyond ±{:.0}, set to 0",
                             "{}\u00A0: {}\u00A0: {} échantillons qui ne sont pas des nombres ou au-delà de ±{:.0}, mis à 0",
                             whose, what, n_broken, max_sample_magnitude);
        }));
    }

    /// A stored curve with a point that is not a number or beyond any measurement is dropped: it holds no response
    /// that a repair could keep.
    void curve(const char* key, SharedCurve& curve) const {
        const auto broken = [](const dsp::CurvePoint& point) {
            return !(std::abs(point.value) <= max_sample_magnitude) ||
                   !(point.freq_hz >= 0 && point.freq_hz <= max_sample_magnitude);
        };
        if (std::ranges::none_of(curve, broken))
            return;
        curve = {};
        log::warn("[repair_read_project] {}: {} holds values that are not numbers or beyond ±{:.0}, dropped", owner_.en,
                  key, max_sample_magnitude);
        report(in_both_languages([&] {
            const NamedValue what = told_field(key);
            return what.feminine
                       ? trf("{}: {} holds values that are not numbers or beyond ±{:.0}, dropped",
                             "{}\u00A0: {} contient des valeurs qui ne sont pas des nombres ou au-delà de ±{:.0}, supprimée",
                             tr(owner_), what.name, max_sample_magnitude)
                       : trf("{}: {} holds values that are not numbers or beyond ±{:.0}, dropped",
                             "{}\u00A0: {} contient des valeurs qui ne sont pas des nombres ou au-delà de ±{:.0}, supprimé",
                             tr(owner_), what.name, max_sample_magnitude);
        }));
    }

    template <class Count>
    void taps(std::string_view key, Count& count) const {
        limit(key, count, Count{0}, Count{max_taps});
    }

    void delay(const char* key, double& delay_ms) const { limit(key, delay_ms, -max_delay_ms, max_delay_ms); }

    /// The orders of the filters of `list`, named as the user edits them ("iir[1].order").
    void orders(std::string_view list, std::vector<dsp::IIRFilter>& filters) const {
        for (std::size_t i = 0; i < filters.size(); ++i)
            limit(sformat("{}[{}].order", list, i + 1), filters[i].order, 0U, max_filter_order);
    }

    /// `side` names the crossover's side ("lp."), or its link ("crossover_links[1].").
    void crossover(std::string_view side, dsp::CrossoverSettings& settings) const {
        limit(sformat("{}order", side), settings.order, 0U, max_filter_order);
        taps(sformat("{}n_taps", side), settings.n_taps);
    }

    void auto_eq(dsp::AutoEqFilters& eq) const {
        orders("auto_eq.filters", eq.filters);
        orders("auto_eq.target", eq.params.target_curve_config.filters);
    }

    /// A correction's lengths; `padding` names its export padding as the user edits it.
    void correction_lengths(dsp::COR& cor, std::string_view padding) const {
        taps("mag_n_taps", cor.mag_n_taps);
        taps("phase_n_taps", cor.phase_n_taps);
        taps(padding, cor.pad_taps);
    }

    void correction_filters(dsp::COR& cor) const {
        orders("cor.target", cor.target_curve_config.filters);
        orders("cor.phase_target", cor.phase_target_config.filters);
    }

    template <class T>
    void limit(std::string_view key, T& value, T low, T high) const {
        if (!(value < low || value > high))
            return;
        const T limited = std::clamp(value, low, high);
        log::warn("[repair_read_project] {}: {}={:?} is out of range, using {}", owner_.en, key, value, limited);
        note_held(repairs_, owner_, key, static_cast<double>(value), static_cast<double>(limited));
        value = limited;
    }

private:
    /// Tells the user of a repair that `limit()` does not word; the log has had it in the file's keys.
    void report(Phrase repair) const { repairs_.push_back({.owner = owner_, .text = std::move(repair)}); }

    Phrase owner_;
    Repairs& repairs_;
};

bool holds_response(const OffAxisMeasurement& measurement) {
    return !measurement.raw_spk_ir.empty() || !measurement.dist_spk_ir.empty() || !measurement.spliced_ir.empty();
}

bool holds_responses(const Driver& driver) {
    return std::ranges::any_of(driver.measurements, holds_response);
}

void limit_driver(Driver& driver, Phrase name, Repairs& repairs) {
    const Limiter limit(std::move(name), repairs);
    limit.gain("gain", driver.gain);
    // The rate sizes every resampling: a driver that holds responses keeps one that an import would accept.
    if (holds_responses(driver))
        limit.limit("init_fs", driver.init_fs, std::size_t{min_measurement_rate_hz},
                    std::size_t{max_measurement_rate_hz});
    for (OffAxisMeasurement& measurement : driver.measurements) {
        limit.samples("raw_spk_ir", measurement.raw_spk_ir);
        limit.samples("dist_spk_ir", measurement.dist_spk_ir);
        limit.samples("spliced_ir", measurement.spliced_ir);
        // The distortion kept from the file when it holds no distortion response to compute it from.
        limit.curve("thd_raw", measurement.thd_raw);
        limit.curve("thd_curve", measurement.thd_curve);
        for (SharedCurve& harmonic : measurement.hdn_raw)
            limit.curve("hdn_raw", harmonic);
        for (SharedCurve& harmonic : measurement.hd_curves)
            limit.curve("hd_curves", harmonic);
        for (Samples& spectrum : measurement.harmonic_spectra)
            limit.samples("harmonic_spectra", spectrum);
        for (Samples& slice : measurement.harmonic_slices)
            limit.samples("harmonic_slices", slice);
    }
    limit.taps("n_taps", driver.n_taps);
    limit.taps("pad_taps", driver.pad_taps);
    // The names by which the user edits them: a later hold to the edit's range tells the same repair.
    limit.delay("delay_ms", driver.time_delay_ms);
    limit.delay("fir_offset_delay_ms", driver.fir_comp_delay_ms);
    limit.delay("delay_compensation_ms", driver.delay_compensation_ms);
    limit.crossover("lp.", driver.lp);
    limit.crossover("hp.", driver.hp);
    limit.correction_lengths(driver.cor, "cor.pad_taps");
    limit.delay("cor.fir_comp_delay_ms", driver.cor.fir_comp_delay_ms);
    limit.correction_filters(driver.cor);
    limit.orders("iir", driver.iir_filters.filters);
    limit.auto_eq(driver.auto_eq);
}

/// The file keeps the rate as its place in Korvel's list, where the user knows the rate itself.
void limit_sample_rate(Project& project, Repairs& repairs) {
    if (project.fs_idx <= max_fs_idx)
        return;
    const std::uint32_t rate_hz = sample_rate_at(max_fs_idx);
    log::warn("[repair_read_project] project: fs_idx={} names no sampling frequency, using {} Hz", project.fs_idx,
              rate_hz);
    repairs.push_back(
        {.owner = project_owner,
         .text = in_both_languages([&] {
             return trf(
                 "project: sampling frequency unknown (entry {} of its list), using {} Hz",
                 "projet\u00A0: fréquence d'échantillonnage inconnue (entrée {} de sa liste), {}\u00A0Hz utilisés",
                 static_cast<double>(project.fs_idx) + 1, rate_hz);
         })});
    project.fs_idx = max_fs_idx;
}

void limit_values(Project& project, Repairs& repairs) {
    const Limiter limit(project_owner, repairs);
    limit_sample_rate(project, repairs);
    limit.limit("smooth_idx", project.smooth_idx, std::size_t{0}, max_smooth_idx);
    limit.limit("fmt_type_idx", project.fmt_type_idx, std::size_t{0}, max_fmt_type_idx);
    // The names by which the user edits them: a later hold to the edit's range tells the same repair.
    limit.taps("fir_taps", project.n_taps);
    limit.taps("export_padding", project.pad_taps);
    limit.taps("global_fir_taps", project.global_fir_n_taps);
    const Limiter global_fir(global_correction_owner, repairs);
    global_fir.correction_lengths(project.global_cor, "export_padding");
    global_fir.delay("fir_offset_delay_ms", project.global_cor.fir_comp_delay_ms);
    const Limiter global(global_filters_owner, repairs);
    global.correction_filters(project.global_cor);
    global.orders("iir", project.global_iir.filters);
    global.orders("phase_target", project.phase_target.filters);
    global.auto_eq(project.auto_eq);
    for (std::size_t i = 0; i < project.crossover_links.size(); ++i)
        limit.crossover(sformat("crossover_links[{}].", i + 1), project.crossover_links[i].values);
    for (std::size_t i = 0; i < project.speakers.size(); ++i)
        limit_driver(project.speakers[i], driver_owner(project, i), repairs);
}

/// A filter of a list, or a crossover link, as its window numbers it: "IIR filter 2".
std::string filter_of_list(std::string_view list, std::size_t number) {
    if (list == "iir")
        return trf("IIR filter {}", "filtre IIR {}", number);
    if (list == "auto_eq.filters")
        return trf("Auto EQ filter {}", "filtre {} de l'Auto EQ", number);
    if (list == "cor.target")
        return trf("target curve's filter {}", "filtre {} de la courbe cible", number);
    if (list == "cor.phase_target")
        return trf("correction phase target's filter {}", "filtre {} de la cible de phase de la correction", number);
    if (list == "auto_eq.target")
        return trf("Auto EQ target's filter {}", "filtre {} de la cible de l'Auto EQ", number);
    if (list == "phase_target")
        return trf("phase target's filter {}", "filtre {} de la cible de phase", number);
    if (list == "crossover_links")
        return trf("crossover link {}", "lien de filtres {}", number);
    if (list == "nearfield_splice.elements")
        return trf("near-field element {}", "élément {} du champ proche", number);
    return sformat("{}[{}]", list, number);
}

/// The value that `key` names, in the words of its window: "low-pass, order", "IIR filter 2, Q".
NamedValue value_name(std::string_view key) {
    if (const std::size_t open = key.find('['), close = key.find("].", open);
        open != std::string_view::npos && close != std::string_view::npos) {
        std::size_t number = 0;
        const std::string_view digits = key.substr(open + 1, close - open - 1);
        if (std::from_chars(digits.data(), digits.data() + digits.size(), number).ec == std::errc{}) {
            const std::string_view list = key.substr(0, open), rest = key.substr(close + 2);
            const NamedValue field = list == "crossover_links" ? crossover_field(rest).value_or(told_field(rest))
                                     : list == "nearfield_splice.elements" ? told_field(sformat("element.{}", rest))
                                                                           : told_field(sformat("filter.{}", rest));
            return {sformat("{}, {}", filter_of_list(list, number), field.name), field.feminine};
        }
    }
    if (key.starts_with("lp.") || key.starts_with("hp.")) {
        const NamedValue field = crossover_field(key.substr(3)).value_or(told_field(key.substr(3)));
        return {sformat("{}, {}", key.starts_with("lp.") ? tr("low-pass", "passe-bas") : tr("high-pass", "passe-haut"),
                        field.name),
                field.feminine};
    }
    return told_field(key);
}

/// A number as the user reads it: a whole one whole, others to six significant digits (32, 0.05, 42.6667, 1e308),
/// in the current language. The value held keeps all of its digits.
std::string told_number(double exact) {
    constexpr int told_digits = 6;
    double value = exact;
    if (std::isfinite(exact) && !(exact == std::trunc(exact) && std::abs(exact) < 1e16)) {
        std::array<char, 32> digits{};
        const auto written =
            std::to_chars(digits.data(), digits.data() + digits.size(), exact, std::chars_format::general, told_digits);
        std::from_chars(digits.data(), written.ptr, value);
    }
    const double magnitude = std::abs(value);
    const bool written_out = magnitude < 1e16 && (magnitude >= 1e-4 || magnitude == 0);
    return written_out ? user_format("{}", value) : user_format("{:?}", value);
}

} // namespace

Phrase driver_owner(const Project& project, std::size_t index) {
    return driver_display_phrase(project, index);
}

std::string Repair::told() const {
    if (key.empty())
        return tr(text);
    const NamedValue what = value_name(key);
    const std::string& whose = tr(owner);
    // A place in a list is told as the user counts it, from 1.
    if (key.ends_with("_idx"))
        return what.feminine ? trf("{}: {} unknown (entry {} of its list), using entry {}",
                                   "{}\u00A0: {} inconnue (entrée {} de sa liste), entrée {} utilisée", whose,
                                   what.name, told_number(stored + 1), told_number(used + 1))
                             : trf("{}: {} unknown (entry {} of its list), using entry {}",
                                   "{}\u00A0: {} inconnu (entrée {} de sa liste), entrée {} utilisée", whose, what.name,
                                   told_number(stored + 1), told_number(used + 1));
    return trf("{}: {} = {} is out of range, using {}", "{}\u00A0: {} = {} hors limites, valeur utilisée\u00A0: {}",
               whose, what.name, told_number(stored), told_number(used));
}

void note_held(std::vector<Repair>& repairs, const Phrase& owner, std::string_view key, double stored, double used) {
    const auto same = [&](const Repair& repair) { return repair.owner == owner && repair.key == key; };
    if (const auto earlier = std::ranges::find_if(repairs, same); earlier != repairs.end())
        earlier->used = used;
    else
        repairs.push_back({.owner = owner, .key = std::string(key), .stored = stored, .used = used});
}

std::optional<Phrase> repairs_notice(const std::vector<Repair>& repairs, RepairsNamed named) {
    if (repairs.empty())
        return std::nullopt;
    const std::size_t n_named = named == RepairsNamed::All ? repairs.size() : std::min(repairs.size(), n_repairs_told);
    std::vector<Phrase> told;
    for (const Repair& repair : repairs | std::views::take(n_named))
        told.push_back(in_both_languages([&] { return repair.told(); }));
    if (repairs.size() > n_named)
        told.push_back(phrase("and {} more", "et {} de plus", repairs.size() - n_named));
    return phrase("Values that the project cannot hold were repaired: {}.",
                  "Des valeurs que le projet ne peut contenir ont été corrigées\u00A0: {}.", join(told, "; "));
}

namespace {

void repair_driver_list(Project& project, Repairs& repairs) {
    project.speakers.resize(std::clamp<std::size_t>(project.speakers.size(), 1, max_drivers));
    if (project.n_speakers == project.speakers.size())
        return;
    log::warn("[repair_read_project] project: n_speakers={} does not match the {} drivers, using the driver list",
              project.n_speakers, project.speakers.size());
    repairs.push_back(
        {.owner = project_owner,
         .text = in_both_languages([&] {
             return trf("project: number of drivers = {} does not match the {} drivers, using the driver list",
                        "projet\u00A0: nombre de HP = {} ne correspond pas aux {} HP, la liste des HP est utilisée",
                        project.n_speakers, project.speakers.size());
         })});
    project.n_speakers = static_cast<std::uint32_t>(project.speakers.size());
}

/// The on-axis measurement that a new driver starts with, and keeps while its first measurements are off axis.
bool is_new_drivers_slot(const OffAxisMeasurement& measurement) {
    return measurement.is_on_axis() &&
           records::equal(measurement, OffAxisMeasurement{}, {.nan_equal = true, .buffers_by_content = true});
}

/// The text of the measurements at one pair of angles that were left out for being its second or later.
std::string duplicates_note(std::string_view owner, const OffAxisMeasurement& kept, std::size_t n_left_out) {
    const std::int32_t horizontal = kept.horizontal_angle, vertical = kept.vertical_angle;
    if (n_left_out == 1)
        return trf("{}: two measurements at {}° horizontal, {}° vertical: the first in the file is kept, the second "
                   "was left out",
                   "{}\u00A0: deux mesures à {}° horizontal, {}° vertical\u00A0: la première du fichier est gardée, "
                   "la seconde a été laissée de côté",
                   owner, horizontal, vertical);
    return trf("{}: {} measurements at {}° horizontal, {}° vertical: the first in the file is kept, the {} after it "
               "were left out",
               "{}\u00A0: {} mesures à {}° horizontal, {}° vertical\u00A0: la première du fichier est gardée, les "
               "{} suivantes ont été laissées de côté",
               owner, n_left_out + 1, horizontal, vertical, n_left_out);
}

/// The text of the measurements at one pair of angles that were left out for holding no samples.
std::string empty_note(std::string_view owner, std::pair<std::int32_t, std::int32_t> angles, std::size_t n_left_out) {
    if (n_left_out == 1)
        return trf("{}: the measurement at {}° horizontal, {}° vertical holds no samples and was left out",
                   "{}\u00A0: la mesure à {}° horizontal, {}° vertical ne contient aucun échantillon et a été laissée "
                   "de côté",
                   owner, angles.first, angles.second);
    return trf("{}: {} measurements at {}° horizontal, {}° vertical hold no samples and were left out",
               "{}\u00A0: {} mesures à {}° horizontal, {}° vertical ne contiennent aucun échantillon et ont été "
               "laissées de côté",
               owner, n_left_out, angles.first, angles.second);
}

/// A driver that holds responses shows one measurement for each pair of angles, each with a response: the others are
/// left out, and named once for each pair of angles.
void leave_out_useless_measurements(Project& project, std::vector<Phrase>& left_out) {
    for (std::size_t i = 0; i < project.speakers.size(); ++i) {
        std::vector<OffAxisMeasurement>& measurements = project.speakers[i].measurements;
        if (!holds_responses(project.speakers[i]))
            continue;
        // The new driver's slot makes way for a measurement on axis.
        if (std::ranges::count_if(measurements, &OffAxisMeasurement::is_on_axis) > 1)
            std::erase_if(measurements, is_new_drivers_slot);
        const auto owner = [&] { return driver_display_name(project, i); };
        std::vector<OffAxisMeasurement> kept;
        std::vector<std::size_t> n_duplicates; // Of each kept measurement, in the same order.
        std::vector<std::pair<std::pair<std::int32_t, std::int32_t>, std::size_t>> empty; // Angles, and how many.
        for (OffAxisMeasurement& measurement : measurements) {
            const std::int32_t horizontal = measurement.horizontal_angle, vertical = measurement.vertical_angle;
            if (is_new_drivers_slot(measurement)) {
                kept.push_back(std::move(measurement));
                n_duplicates.push_back(0);
            } else if (!holds_response(measurement)) {
                const std::pair angles(horizontal, vertical);
                const auto same = std::ranges::find(empty, angles, [](const auto& entry) { return entry.first; });
                if (same == empty.end())
                    empty.emplace_back(angles, 1);
                else
                    ++same->second;
            } else if (const auto first = std::ranges::find_if(
                           kept, [&](const OffAxisMeasurement& other) { return other.is_at(horizontal, vertical); });
                       first != kept.end()) {
                ++n_duplicates[static_cast<std::size_t>(first - kept.begin())];
            } else {
                kept.push_back(std::move(measurement));
                n_duplicates.push_back(0);
            }
        }
        for (const auto& [angles, count] : empty) {
            Phrase note = in_both_languages([&] { return empty_note(owner(), angles, count); });
            log::warn("[repair_read_project] {}", note.en);
            left_out.push_back(std::move(note));
        }
        for (std::size_t k = 0; k < kept.size(); ++k) {
            if (n_duplicates[k] == 0)
                continue;
            Phrase note = in_both_languages([&] { return duplicates_note(owner(), kept[k], n_duplicates[k]); });
            log::warn("[repair_read_project] {}", note.en);
            left_out.push_back(std::move(note));
        }
        measurements = std::move(kept);
    }
}

/// A driver without an identifier lost it in a damaged file, or comes from an older one. When it is the only one,
/// and the links and the enclosures name only one identifier that no driver has, that is its own.
void restore_lost_driver_uid(Project& project) {
    if (std::ranges::count(project.speakers, std::uint64_t{0}, &Driver::uid) != 1)
        return;
    std::vector<std::uint64_t> named;
    for (const CrossoverLink& link : project.crossover_links)
        for (const CrossoverFilter& member : link.filters)
            named.push_back(member.driver);
    for (const Enclosure& enclosure : project.speaker_geometry.enclosures)
        if (enclosure.aim_driver)
            named.push_back(*enclosure.aim_driver);
    std::erase_if(named, [&](std::uint64_t uid) { return uid == 0 || project.driver_index(uid); });
    std::ranges::sort(named);
    if (!named.empty() && named.front() == named.back())
        std::ranges::find(project.speakers, std::uint64_t{0}, &Driver::uid)->uid = named.front();
}

/// A driver whose identifier another one has already gets a new one; an older file's drivers have none yet.
void repair_driver_uids(Project& project, Repairs& repairs) {
    restore_lost_driver_uid(project);
    for (std::size_t i = 0; i < project.speakers.size(); ++i) {
        const std::uint64_t uid = project.speakers[i].uid;
        if (uid != 0 && project.driver_index(uid) != i) {
            const Phrase name = driver_owner(project, i);
            repairs.push_back(
                {.owner = name, .text = in_both_languages([&] {
                                    return trf(
                                        "{}: identifier {} is another driver's, a new one is given",
                                        "{}\u00A0: l'identifiant {} est celui d'un autre HP, un nouveau est donné",
                                        driver_display_name(project, i), uid);
                                })});
        }
    }
    ensure_unique_driver_uids(project);
}

/// A linked crossover that a damaged file gave another value than its link's takes the link's back, and says so.
void restore_linked_values(Project& project, Repairs& repairs) {
    for (const StrayLinkedValue& stray : restore_stray_linked_values(project)) {
        const std::string_view key = stray.setting == LinkSetting::Frequency    ? "freq"
                                     : stray.setting == LinkSetting::KaiserBeta ? "kaiser_beta"
                                     : stray.setting == LinkSetting::Causality  ? "causality"
                                     : stray.setting == LinkSetting::Taps       ? "n_taps"
                                                                                : "order";
        const auto field_name = [&] { return crossover_field(key).value_or(NamedValue{std::string(key)}).name; };
        if (!stray.slot) {
            log::warn("[repair_read_project] crossover_links[{}].values.{} differs from its members', which it takes",
                      stray.link, key);
            repairs.push_back(
                {.owner = project_owner,
                 .text = in_both_languages([&] {
                     return trf("crossover link {}: {} differs from its crossovers' and takes theirs",
                                "lien de filtres {}\u00A0: {} diffère de celle de ses filtres et reprend la leur",
                                stray.link + 1, field_name());
                 })});
            continue;
        }
        const Phrase name = driver_owner(project, stray.slot->driver);
        const auto side = [&] {
            return stray.slot->side == CrossoverSide::Lp ? tr("low-pass", "passe-bas") : tr("high-pass", "passe-haut");
        };
        log::warn("[repair_read_project] {}: {}.{} differs from its crossover link, which it takes", name.en,
                  stray.slot->side == CrossoverSide::Lp ? "lp" : "hp", key);
        repairs.push_back(
            {.owner = name, .text = in_both_languages([&] {
                                return trf(
                                    "{}, {}: {} differs from its crossover link's and takes the link's value",
                                    "{}, {}\u00A0: {} diffère de celle de son lien de filtres et reprend celle du lien",
                                    driver_display_name(project, stray.slot->driver), side(), field_name());
                            })});
    }
    for (const StaleLink& stale : stale_crossover_links(project)) {
        log::warn("[repair_read_project] crossover_links[{}] names a crossover twice or one of no driver{}", stale.link,
                  stale.whole ? "; it no longer links both sides, removed" : "");
        repairs.push_back(
            {.owner = project_owner,
             .text = in_both_languages([&] {
                 return stale.whole
                            ? trf("crossover link {} no longer links a low-pass and a high-pass, and was removed",
                                  "le lien de filtres {} ne lie plus un passe-bas et un passe-haut, et a été retiré",
                                  stale.link + 1)
                            : trf("crossover link {}: a crossover named twice, or of no driver, was left out",
                                  "lien de filtres {}\u00A0: un filtre nommé deux fois, ou d'aucun HP, a été laissé de côté",
                                  stale.link + 1);
             })});
    }
}

/// A driver that names an enclosure that the file does not hold is placed in another, and the user is told which.
void note_lost_enclosures(const Project& project, Repairs& repairs) {
    const SpeakerGeometry& geometry = project.speaker_geometry;
    for (std::size_t i = 0; i < project.speakers.size(); ++i) {
        const std::optional<std::uint32_t> id = project.speakers[i].enclosure_id;
        if (project.is_room_calibration() || !id || geometry.find_enclosure(*id))
            continue;
        const Phrase name = driver_owner(project, i);
        log::warn("[repair_read_project] {}: enclosure_id={} names no enclosure of the file", name.en, *id);
        repairs.push_back(
            {.owner = name, .text = in_both_languages([&] {
                                return trf(
                                    "{}: its enclosure is not in the file, and it is placed in another",
                                    "{}\u00A0: son enceinte n'est pas dans le fichier, il est placé dans une autre",
                                    driver_display_name(project, i));
                            })});
    }
}

/// Names each enclosure whose microphone the file aims at a driver that it no longer can follow: one that is not in it,
/// or that has no cone on the front. Its reference point stays where the file put it.
void note_lost_aims(const SpeakerGeometry& before, const Project& after, Repairs& repairs) {
    for (const Enclosure& enclosure : after.speaker_geometry.enclosures) {
        const Enclosure* earlier = before.find_enclosure(enclosure.id);
        if (enclosure.aim_driver || !earlier || !earlier->aim_driver)
            continue;
        const auto enclosure_name = [&] {
            return trim(enclosure.name).empty()
                       ? trf("enclosure {}", "enceinte {}", enclosure.id)
                       : trf("enclosure \u00AB{}\u00BB", "enceinte \u00AB\u00A0{}\u00A0\u00BB", enclosure.name);
        };
        const Phrase name = in_both_languages(enclosure_name);
        log::warn("[repair_read_project] {}: aim_driver={} names no driver of it with a cone on the front", name.en,
                  *earlier->aim_driver);
        repairs.push_back(
            {.owner = name,
             .text = in_both_languages([&] {
                 return trf("{}: the driver that the microphone aims at is not in it or has no cone on the front; the "
                            "reference point stays where it was",
                            "{}\u00A0: le HP que vise le micro n'y est pas ou n'a pas de membrane en façade\u00A0; le "
                            "point de référence reste où il était",
                            enclosure_name());
             })});
    }
}

/// A calculation order that does not name each stage once takes the standard one, and the user is told whose.
void repair_calculation_order(dsp::COR& cor, const Phrase& owner, Repairs& repairs) {
    if (!cor.calculation_order || dsp::normalize_calculation_order(*cor.calculation_order) == *cor.calculation_order)
        return;
    cor.calculation_order = dsp::standard_calculation_order;
    log::warn("[repair_read_project] {}: calculation_order does not name each stage once, using the standard order",
              owner.en);
    repairs.push_back(
        {.owner = owner,
         .text = in_both_languages([&] {
             return trf("{}: calculation order does not name each stage once, using IIR, Magnitude, Phase",
                        "{}\u00A0: l'ordre de calcul ne nomme pas chaque étape une fois, ordre utilisé\u00A0: IIR, "
                        "Magnitude, Phase",
                        tr(owner));
         })});
}

void repair_calculation_orders(Project& project, Repairs& repairs) {
    repair_calculation_order(project.global_cor, global_correction_owner, repairs);
    for (std::size_t i = 0; i < project.speakers.size(); ++i)
        repair_calculation_order(project.speakers[i].cor, driver_owner(project, i), repairs);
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

RepairNotes repair_project(Project& project) {
    const std::vector<Phrase> reordered = migrate_calculation_orders(project);
    if (project._format_version.empty())
        project._format_version = format_version;
    RepairNotes notes;
    repair_driver_list(project, notes.repairs);
    leave_out_useless_measurements(project, notes.measurements_left_out);
    limit_values(project, notes.repairs);
    repair_calculation_orders(project, notes.repairs);
    repair_driver_uids(project, notes.repairs);
    restore_linked_values(project, notes.repairs);
    update_crossover_links(project);
    migrate_legacy_enclosures(project);
    restore_lost_enclosure_id(project);
    note_lost_enclosures(project, notes.repairs);
    const SpeakerGeometry aimed = project.speaker_geometry;
    assign_drivers_to_enclosures(project);
    note_lost_aims(aimed, project, notes.repairs);
    resolve_uncopied_splices(project);
    project.auto_bounds = true;

    if (!reordered.empty()) {
        notes.migration = phrase(
            "The calculation order replaces pre- and post-IIR. The former settings of {} were not an order: the "
            "closest one is set. Check it in their correction window.",
            "L'ordre de calcul remplace avant/après IIR. Les anciens réglages de {} n'étaient pas un ordre\u00A0: le "
            "plus proche a été choisi. Vérifiez-le dans leur fenêtre de correction.",
            join(reordered, ", "));
    }
    return notes;
}

std::optional<Phrase> measurements_left_out_notice(const std::vector<Phrase>& left_out) {
    if (left_out.empty())
        return std::nullopt;
    return phrase("Measurements of the file were left out:\n- {}",
                  "Des mesures du fichier ont été laissées de "
                  "côté\u00A0:\n- {}",
                  join(left_out, "\n- "));
}

std::vector<Phrase> migrate_calculation_orders(Project& project) {
    std::vector<Phrase> names;
    for (std::size_t i = 0; i < project.speakers.size(); ++i) {
        Driver& driver = project.speakers[i];
        if (migrate_order(driver.cor, driver.has_corr_filter, driver.uses_auto_eq())) {
            names.push_back(driver_display_phrase(project, i));
        }
    }
    if (migrate_order(project.global_cor, project.has_global_corr_filter, project.iir_filter_tab == auto_eq_tab)) {
        names.push_back(Phrase::same("Global"));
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
    return shortened;
}

Change migrate_ir_truncation(Project& project) {
    Change stale;
    // A room's positions keep their whole decay.
    if (project.is_room_calibration())
        return stale;
    for (Driver& driver : project.speakers) {
        if (migrate_driver_ir_truncation(driver)) {
            log::info("[load_project_from_path] Migrated driver {} IR truncation", driver.id);
            stale |= stale_results(driver);
        }
    }
    return stale;
}

} // namespace korvel::project
