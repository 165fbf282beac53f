#include "acoustics/room/room_texts.h"

#include "base/format.h"
#include "dsp/signal/units.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace korvel::acoustics {
namespace {

/// Why a response is too short for a clarity figure, after its direct sound.
Phrase cut_short_reason(double after_direct_s) {
    return phrase(
        "the response runs only {:.0} ms after the direct sound; C50, D50 and Ts need 50 ms, C80 80 ms.",
        "la réponse ne dure que {:.0} ms après le son direct\u00a0; C50, D50 et Ts demandent 50 ms, C80 80 ms.",
        std::max(0.0, 1000.0 * after_direct_s));
}

/// Why a band whose decay lies outside it has no decay time.
constexpr Text outside_band_reason{
    "what follows the direct sound lies mostly outside the band: its filter reads there what its skirts pass of other "
    "frequencies, no decay of its own",
    "ce qui suit le son direct tombe surtout hors de la bande\u00a0: son filtre n'y lit que ce que ses flancs laissent "
    "passer d'autres fréquences, pas une décroissance propre"};

/// "4.2 dB over", or "1.7 dB under" where the margin is negative: how far one level stands from another. In French,
/// `of` words it before a noun that takes "du" ("au-dessus du bruit"), else before "ce que".
Phrase margin_words(double margin_db, bool of = false) {
    if (margin_db < 0.0)
        return of ? phrase("{:.1} dB under", "{:.1} dB en dessous", -margin_db)
                  : phrase("{:.1} dB under", "{:.1} dB en dessous de", -margin_db);
    return of ? phrase("{:.1} dB over", "{:.1} dB au-dessus", margin_db)
              : phrase("{:.1} dB over", "{:.1} dB au-dessus de", margin_db);
}

constexpr std::array<const char*, 3> metric_names{"EDT", "T20", "T30"};

/// Names gathered under what they share, in the order each first comes.
using Gathered = std::vector<std::pair<Phrase, std::vector<std::string>>>;

void gather(Gathered& groups, const Phrase& shared, std::string name) {
    const auto same = std::ranges::find(groups, shared, [](const auto& group) { return group.first; });
    if (same == groups.end())
        groups.push_back({shared, {std::move(name)}});
    else
        same->second.push_back(std::move(name));
}

/// A band's label in each language, as `band_label` writes it in the current one.
Phrase band_phrase(double freq_hz) {
    if (freq_hz >= 1000.0)
        return phrase("{:.0} kHz", "{:.0} kHz", freq_hz / 1000.0);
    return freq_hz == std::floor(freq_hz) ? phrase("{:.0} Hz", "{:.0} Hz", freq_hz)
                                          : phrase("{:.1} Hz", "{:.1} Hz", freq_hz);
}

} // namespace

Phrase clarity_range_rule() {
    return phrase(
        "where the band stands {:.0} dB over the noise, and further where the noise's scatter would move C50 "
        "or C80 by more than {:.1} dB, D50 by {:.3} or Ts by 5 % (10 dB further for each tenfold of that "
        "move)",
        "là où la bande dépasse le bruit de {:.0} dB, et davantage là où la dispersion du bruit changerait C50 "
        "ou C80 de plus de {:.1} dB, D50 de {:.3} ou Ts de 5 % (10 dB de plus pour chaque décuple de ce "
        "changement)",
        clarity_range_db, clarity_accuracy_db, definition_accuracy);
}

namespace {

/// The reasons of gathered positions: one that every position gives stands alone, else each after its positions, as
/// each does where `named`, since some positions are told elsewhere.
Phrase positions_reasons(const Gathered& at, bool named = false) {
    if (at.size() == 1 && !named)
        return at.front().first;
    Phrase joined;
    for (std::size_t i = 0; i < at.size(); ++i) {
        const Phrase part = phrase("at {}, {}", "à {}, {}", Phrase::same(join(at[i].second, ", ")), at[i].first);
        joined = i == 0 ? part : phrase("{}; {}", "{}\u00a0; {}", joined, part);
    }
    return joined;
}

/// Where a band lacks its `missing` times at a position for one margin only, short of the range each needs: that margin
/// and those ranges in one reason. None where some time lacks for another reason, or the noise's scatter, and where
/// the band's noise is the rounding of the file's samples, whose margins are told time by time.
std::optional<Phrase> range_reason(const BandResult* band, std::span<const DecayMetric> missing) {
    if (!band || band->noise_is_rounding)
        return std::nullopt;
    const DecayTime& first = band->metric(missing.front());
    std::vector<std::string> en, fr;
    for (const DecayMetric metric : missing) {
        const DecayTime& time = band->metric(metric);
        if (time.status != DecayStatus::TooLittleRange || time.needed_for != RangeNeed::Range ||
            time.shown_margin_db() != first.shown_margin_db())
            return std::nullopt;
        const bool last = metric == missing.back();
        const Phrase name = Phrase::same(metric_names[static_cast<std::size_t>(metric)]);
        const Phrase need = last ? phrase("{:.0} dB ({})", "{:.0} dB ({})", time.needed_db, name)
                                 : phrase("{:.0} ({})", "{:.0} ({})", time.needed_db, name);
        en.push_back(need.en);
        fr.push_back(need.fr);
    }
    const auto listed = [](const std::vector<std::string>& needs, std::string_view word) {
        return needs.size() == 1
                   ? needs.front()
                   : join(std::span(needs).first(needs.size() - 1), ", ") + std::string(word) + needs.back();
    };
    return phrase("the band is {} the noise, {} needed", "la bande est {} du bruit, {} nécessaires",
                  margin_words(first.shown_margin_db(), true), Phrase{listed(en, " or "), listed(fr, " ou ")});
}

/// A band's margins to its rounding, one time's after another.
Phrase margins_of(const std::vector<Phrase>& margins) {
    Phrase joined = margins.front();
    for (std::size_t i = 1; i < margins.size(); ++i)
        joined = phrase("{}; {}", "{}\u00a0; {}", joined, margins[i]);
    return joined;
}

/// Why times limited by the rounding of the file's samples lack, where the band and its margins come before it.
constexpr Text rounding_margins_reason{
    "how far the decay stands from what the rounding of the file's samples, without dither, may put into the band past "
    "its fit, and how far it would need to for that rounding to move the time by less than 5 %",
    "l'écart entre la décroissance et ce que l'arrondi des échantillons du fichier, sans tramage, peut mettre dans la "
    "bande après son ajustement, et celui qu'il lui faudrait pour que cet arrondi change le temps de moins de 5 %"};

/// Why times lack for their range over a noise that is the rounding of the file's samples, where the band and its
/// margins come before it.
constexpr Text rounding_range_reason{
    "how far the band stands over the rounding of the file's samples, its noise, and how far the time needs it to",
    "l'écart entre la bande et l'arrondi des échantillons du fichier, son bruit, et celui qu'il faut au temps"};

/// A band's time that some positions lack for the rounding of the file's samples: why, as `rounding_margins_reason`
/// or `rounding_range_reason` says it, and its margins ("T30 13.3 dB under, 3 dB under at most"), each position's
/// after its name where there are several.
struct RoundingMargins {
    Text reason;
    Phrase margins;
};

/// A band's `metric` split between the positions that lack it for the rounding of the file's samples, whose margins
/// join the sentence of the way that rounding withholds it, and the others, whose reasons are their own.
struct RoundingShare {
    std::vector<RoundingMargins> margins;
    std::vector<const PositionAnalysis*> others;
};

RoundingShare rounding_share(const RoomAnalysis& analysis, double centre_hz, DecayMetric metric) {
    RoundingShare share;
    const bool named = analysis.positions.size() > 1;
    for (const PositionAnalysis& position : analysis.positions) {
        const BandResult* band = position.band(centre_hz);
        const DecayTime* time = band ? &band->metric(metric) : nullptr;
        const bool lacks = time && time->status == DecayStatus::TooLittleRange;
        const bool rounding_need = lacks && time->needed_for == RangeNeed::Rounding;
        const bool rounding_range = lacks && time->needed_for == RangeNeed::Range && band->noise_is_rounding;
        if (!rounding_need && !rounding_range) {
            share.others.push_back(&position);
            continue;
        }
        const Text& reason = rounding_need ? rounding_margins_reason : rounding_range_reason;
        auto same = std::ranges::find_if(
            share.margins, [&](const RoundingMargins& m) { return std::string_view(m.reason.en) == reason.en; });
        const bool first = same == share.margins.end();
        if (first)
            same = share.margins.insert(share.margins.end(),
                                        {reason, Phrase::same(metric_names[static_cast<std::size_t>(metric)])});
        const Phrase need = rounding_range ? phrase("{:.0} dB needed", "{:.0} dB nécessaires", time->needed_db)
                            : time->needed_db < -0.5 ? phrase("{:.0} dB under at most", "{:.0} dB en dessous au plus",
                                                              -std::round(time->needed_db))
                                                     : phrase("{:.0} dB over needed", "{:.0} dB au-dessus nécessaires",
                                                              std::max(0.0, std::round(time->needed_db)));
        const Phrase these = phrase("{}, {}", "{}, {}", margin_words(time->shown_margin_db(), true), need);
        same->margins = named ? phrase("{}{} at {} {}", "{}{} à {} {}", same->margins, Phrase::same(first ? "" : ","),
                                       Phrase::same(position.name), these)
                              : phrase("{} {}", "{} {}", same->margins, these);
    }
    return share;
}

} // namespace

std::optional<Phrase> decay_mean_note(const RoomAnalysis& analysis, std::string_view mark) {
    // Each band's times that lack a mean, in the order they first come: where every position lacks them for one
    // margin short of their ranges, in one reason; else those alike in their reasons together. Bands that share a
    // reason share its sentence.
    struct Where {
        Phrase band;
        std::string metrics;         // empty where the reason names them
        std::vector<Phrase> margins; // each time's margins, where the reason leaves them to the band
    };
    std::vector<std::pair<Phrase, std::vector<Where>>> items;
    const auto add = [&](const Phrase& reason, Where where) {
        const auto same = std::ranges::find(items, reason, [](const auto& item) { return item.first; });
        if (same == items.end())
            items.push_back({reason, {std::move(where)}});
        else if (!where.margins.empty() && same->second.back().band == where.band)
            std::ranges::move(where.margins, std::back_inserter(same->second.back().margins));
        else
            same->second.push_back(std::move(where));
    };
    for (const BandSummary& summary : analysis.bands) {
        std::vector<DecayMetric> missing;
        for (const DecayMetric metric : decay_metrics)
            if (!summary.metric(metric))
                missing.push_back(metric);
        if (missing.empty())
            continue;
        Gathered ranges;
        for (const PositionAnalysis& position : analysis.positions)
            if (const std::optional<Phrase> reason = range_reason(position.band(summary.centre_hz), missing))
                gather(ranges, *reason, position.name);
            else {
                ranges.clear();
                break;
            }
        if (!ranges.empty()) {
            add(positions_reasons(ranges), {band_phrase(summary.centre_hz), {}});
            continue;
        }
        Gathered reasons;
        for (const DecayMetric metric : missing) {
            // Positions that lack the time for the rounding give their margins to its sentence; the others keep
            // their own reasons, each after its positions where the rounding took some.
            RoundingShare share = rounding_share(analysis, summary.centre_hz, metric);
            for (RoundingMargins& rounding : share.margins)
                add(rounding.reason, {band_phrase(summary.centre_hz), {}, {std::move(rounding.margins)}});
            if (share.others.empty())
                continue;
            Gathered at;
            for (const PositionAnalysis* position : share.others) {
                const BandResult* band = position->band(summary.centre_hz);
                gather(at, band ? decay_time_reason(*band, metric) : Phrase(band_empty_reason), position->name);
            }
            gather(reasons, positions_reasons(at, !share.margins.empty()),
                   metric_names[static_cast<std::size_t>(metric)]);
        }
        for (const auto& [reason, metrics] : reasons)
            add(reason, {band_phrase(summary.centre_hz), join(metrics, ", ")});
    }
    if (items.empty())
        return std::nullopt;
    Phrase note = phrase("{}:", "{}\u00a0:", Phrase::same(std::string(mark)));
    for (const auto& [reason, wheres] : items) {
        // "250 Hz, 500 Hz (T30)" where the bands lack the same times, else each band with its own.
        const bool alike = std::ranges::all_of(wheres, [&](const Where& w) { return w.metrics == wheres[0].metrics; });
        Phrase bands;
        for (std::size_t i = 0; i < wheres.size(); ++i) {
            const Where& w = wheres[i];
            const Phrase one = !w.margins.empty() ? phrase("{} ({})", "{} ({})", w.band, margins_of(w.margins))
                               : alike || w.metrics.empty()
                                   ? w.band
                                   : phrase("{} ({})", "{} ({})", w.band, Phrase::same(w.metrics));
            bands = i == 0 ? one : phrase("{}, {}", "{}, {}", bands, one);
        }
        if (alike && !wheres[0].metrics.empty())
            bands = phrase("{} ({})", "{} ({})", bands, Phrase::same(wheres[0].metrics));
        note = phrase("{} {}: {}.", "{} {}\u00a0: {}.", note, bands, reason);
    }
    return note;
}

std::string band_label(double freq_hz) {
    return tr(band_phrase(freq_hz));
}

double farther_m(double delay_s) {
    return delay_s * dsp::speed_of_sound_m_per_s;
}

namespace {

/// What a band's noise is: the measurement's, or the rounding of the file's own samples.
enum class BandNoise { Measured, Rounding };

/// How far from the rounding a decay would need to stand: "6 dB over it needed", or "3 dB under it at most" where the
/// rounding is weak against the band and the decay may even stand under it by some dB.
Phrase rounding_need(const DecayTime& time) {
    if (time.needed_db < -0.5)
        return phrase("{:.0} dB under it at most", "{:.0} dB en dessous au plus", -std::round(time.needed_db));
    return phrase("{:.0} dB over it needed", "{:.0} dB au-dessus nécessaires",
                  std::max(0.0, std::round(time.needed_db)));
}

Phrase time_reason(const DecayTime& time, BandNoise noise) {
    switch (time.status) {
    case DecayStatus::Valid: break;
    case DecayStatus::Lengthened: return lengthened_reason;
    case DecayStatus::TooLittleRange: {
        if (time.needed_for == RangeNeed::Rounding)
            return phrase("the decay stands {} what the rounding of the file's samples, without dither, may put into "
                          "the band past its fit, {} for that rounding to move the time by less than 5 %",
                          "la décroissance se tient {} ce que l'arrondi des échantillons du fichier, sans tramage, "
                          "peut mettre dans la bande après son ajustement, {} pour que cet arrondi change le temps "
                          "de moins de 5 %",
                          margin_words(time.shown_margin_db()), rounding_need(time));
        // Where the band's noise is the rounding of the file's samples, that rounding is what it stands over.
        if (noise == BandNoise::Rounding) {
            const Phrase range = phrase("the band is {} the rounding of the file's samples, {:.0} dB needed",
                                        "la bande est {} l'arrondi des échantillons du fichier, {:.0} dB "
                                        "nécessaires",
                                        margin_words(time.shown_margin_db()), time.needed_db);
            if (time.needed_for == RangeNeed::Range)
                return range;
            return phrase("{} for its scatter to move the time by less than 5 %",
                          "{} pour que sa dispersion change le temps de moins de 5 %", range);
        }
        const Phrase range = phrase("the band is {} the noise, {:.0} dB needed",
                                    "la bande est {} du bruit, {:.0} dB "
                                    "nécessaires",
                                    margin_words(time.shown_margin_db(), true), time.needed_db);
        if (time.needed_for == RangeNeed::Range)
            return range;
        return phrase("{} for the noise's scatter to move the time by less than 5 %",
                      "{} pour que la dispersion du bruit change le temps de moins de 5 %", range);
    }
    case DecayStatus::ResponseEnds:
        return phrase("the response ends before the decay reaches {:.0} dB",
                      "la réponse s'arrête avant que la décroissance n'atteigne {:.0} dB", time.reached_db);
    case DecayStatus::MeetsNoise:
        if (noise == BandNoise::Rounding)
            return phrase("the decay meets the rounding of the file's samples, its noise, before it reaches {:.0} dB",
                          "la décroissance rejoint l'arrondi des échantillons du fichier, son bruit, avant d'atteindre "
                          "{:.0} dB",
                          time.reached_db);
        return phrase("the decay meets its noise before it reaches {:.0} dB",
                      "la décroissance rejoint son bruit avant d'atteindre {:.0} dB", time.reached_db);
    case DecayStatus::CutTooSoon:
        return {"the response is cut too early in its decay: what the cut took off, guessed from its late slope, would "
                "move it by more than 5 %",
                "la réponse est coupée trop tôt dans sa décroissance\u00a0: ce que la coupure a ôté, estimé d'après sa "
                "pente tardive, le changerait de plus de 5 %"};
    case DecayStatus::LateSlopeUnknown:
        return {
            "the response is cut too early in its decay: its late decay falls too little before the cut to tell its "
            "slope, and so what the cut took off",
            "la réponse est coupée trop tôt dans sa décroissance\u00a0: sa décroissance tardive tombe trop peu avant "
            "la coupure pour en dire la pente, ni donc ce que la coupure a ôté"};
    case DecayStatus::OutsideBand: return outside_band_reason;
    case DecayStatus::NothingFollows:
        return {"nothing follows the direct sound but its band filter's ringing: the response has no decay",
                "rien ne suit le son direct que la résonance de son filtre de bande\u00a0: la réponse n'a pas de "
                "décroissance"};
    case DecayStatus::EmptyBand:
        return {
            "the response holds too little between the band's edges: its filter would read mostly what its skirts "
            "pass of the bands beside it",
            "la réponse contient trop peu entre les bords de la bande\u00a0: son filtre y lirait surtout ce que ses "
            "flancs laissent passer des bandes voisines"};
    }
    return {};
}

} // namespace

Phrase decay_time_reason(const DecayTime& time) {
    return time_reason(time, BandNoise::Measured);
}

Phrase decay_time_reason(const BandResult& band, DecayMetric metric) {
    return time_reason(band.metric(metric), band.noise_is_rounding ? BandNoise::Rounding : BandNoise::Measured);
}

std::optional<Phrase> lengthened_mean_note(const RoomAnalysis& analysis) {
    const auto lengthened = [](const std::optional<MeanDecay>& mean) { return mean && mean->lengthened; };
    for (const BandSummary& band : analysis.bands)
        if (std::ranges::any_of(band.decay, lengthened))
            return Phrase{std::string("*: ") + lengthened_reason.en, std::string("*\u00a0: ") + lengthened_reason.fr};
    return std::nullopt;
}

namespace {

/// Whether the rounding of the file's samples sets what the band keeps: its noise is that rounding, or a time lacks
/// for what that rounding puts into the band past its fit, as the band's reasons say.
bool rounding_sets_floor(const BandResult& band) {
    return band.noise_is_rounding || std::ranges::any_of(band.decay, [](const DecayTime& time) {
               return time.status == DecayStatus::TooLittleRange && time.needed_for == RangeNeed::Rounding;
           });
}

} // namespace

std::optional<Phrase> rounding_noise_note(const RoomAnalysis& analysis) {
    std::vector<std::string> bands_en, bands_fr, names;
    for (const BandSummary& summary : analysis.bands) {
        bool any = false;
        for (const PositionAnalysis& position : analysis.positions) {
            const BandResult* band = position.band(summary.centre_hz);
            if (!band || !rounding_sets_floor(*band))
                continue;
            any = true;
            if (std::ranges::find(names, position.name) == names.end())
                names.push_back(position.name);
        }
        if (any) {
            const Phrase band = band_phrase(summary.centre_hz);
            bands_en.push_back(band.en);
            bands_fr.push_back(band.fr);
        }
    }
    if (bands_en.empty())
        return std::nullopt;
    const Phrase reason = phrase("at {} the noise is the rounding of the file's own samples, with its dither if it "
                                 "has one, not the measurement's: a file with finer samples (24 bits, floats) keeps "
                                 "more of the decay.",
                                 "à {}, le bruit est l'arrondi des échantillons du fichier lui-même, avec son "
                                 "tramage s'il en a un, non celui de la mesure : un fichier aux échantillons plus "
                                 "fins (24 bits, virgule flottante) garde davantage de la décroissance.",
                                 Phrase{join(bands_en, ", "), join(bands_fr, ", ")});
    if (analysis.positions.size() < 2)
        return phrase("Noise: {}", "Bruit : {}", reason);
    return phrase("Noise at {}: {}", "Bruit à {} : {}", join(names, ", "), reason);
}

std::optional<Phrase> no_decay_time_text(const RoomAnalysis& analysis, DecayMetric metric) {
    std::optional<Phrase> shared;
    bool alike = true;
    for (const PositionAnalysis& position : analysis.positions)
        for (const BandResult& band : position.bands) {
            const DecayTime& time = band.metric(metric);
            if (time.has_time())
                return std::nullopt;
            const Phrase reason = decay_time_reason(band, metric);
            if (!shared)
                shared = reason;
            alike = alike && reason.en == shared->en;
        }
    const Phrase name = Phrase::same(metric_names[static_cast<std::size_t>(metric)]);
    if (shared && alike)
        return phrase("No {} in any band: {}.", "Aucun {} dans aucune bande\u00a0: {}.", name, *shared);
    return phrase("No {} in any band: choose a band to read why at each position.",
                  "Aucun {} dans aucune bande\u00a0: choisissez une bande pour lire pourquoi à chaque position.", name);
}

bool clarity_has_no_figure(const RoomAnalysis& analysis) {
    return std::ranges::none_of(analysis.clarity, [](const ClarityRow& row) { return row.mean.has_value(); });
}

bool clarity_leaves_no_band(const RoomAnalysis& analysis) {
    return clarity_has_no_figure(analysis) &&
           (analysis.clarity.empty() || std::ranges::all_of(analysis.positions, [](const PositionAnalysis& position) {
                return position.after_direct_s < c50_limit_s;
            }));
}

Phrase no_clarity_text(const RoomAnalysis& analysis) {
    const bool all_short = std::ranges::all_of(
        analysis.positions, [](const PositionAnalysis& position) { return position.after_direct_s < c50_limit_s; });
    if (const std::optional<double> cut_short_s = clarity_cut_short_s(analysis);
        cut_short_s && (analysis.clarity.empty() || all_short))
        return phrase("No clarity: {}", "Aucune clarté\u00a0: {}", cut_short_reason(*cut_short_s));
    // Each band's reason, as the notes under the table give them, with no table for their mark to stand in.
    const std::vector<Phrase> en = clarity_table_notes(analysis, "No figure");
    const std::vector<Phrase> fr = clarity_table_notes(analysis, "Aucun chiffre");
    if (en.empty() || en.size() != fr.size())
        return {"No band from 125 Hz stands 20 dB over the noise.",
                "Aucune bande à partir de 125 Hz ne dépasse le bruit de 20 dB."};
    const auto joined = [](const std::vector<Phrase>& notes, auto language) {
        std::vector<std::string> texts;
        for (const Phrase& note : notes)
            texts.emplace_back(note.*language);
        return join(texts, " ");
    };
    return phrase("No clarity in any band. {}", "Aucune clarté dans aucune bande. {}",
                  Phrase{joined(en, &Phrase::en), joined(fr, &Phrase::fr)});
}

std::optional<Phrase> clarity_cut_short_note(const RoomAnalysis& analysis, std::string_view mark) {
    const std::optional<double> cut_short_s = clarity_cut_short_s(analysis);
    if (!cut_short_s)
        return std::nullopt;
    const Phrase reason = cut_short_reason(*cut_short_s);
    const std::string sign(mark);
    if (analysis.positions.size() < 2)
        return phrase("{}: {}", "{}\u00a0: {}", sign, reason);
    return phrase("{} or fewer positions: at {}, {}", "{} ou moins de positions\u00a0: à {}, {}", sign,
                  join(clarity_cut_short_positions(analysis), ", "), reason);
}

namespace {

/// The bands where some position withholds a clarity figure for `withheld` and the names of those positions.
struct WithheldBands {
    std::vector<std::string> bands, names;
};

template <typename Withheld>
WithheldBands withheld_bands(const RoomAnalysis& analysis, Withheld withheld) {
    WithheldBands found;
    for (const ClarityRow& row : analysis.clarity) {
        bool any = false;
        for (const PositionAnalysis& position : analysis.positions) {
            const BandResult* band = position.band(row.centre_hz);
            if (!band || !withheld(*band))
                continue;
            any = true;
            if (std::ranges::find(found.names, position.name) == found.names.end())
                found.names.push_back(position.name);
        }
        if (any)
            found.bands.push_back(band_label(row.centre_hz));
    }
    return found;
}

/// `reason` after `mark`, naming the positions where there are several.
Phrase withheld_note(const RoomAnalysis& analysis, std::string_view mark, const WithheldBands& found,
                     const Phrase& reason) {
    const std::string sign(mark);
    if (analysis.positions.size() < 2)
        return phrase("{}: {}", "{}\u00a0: {}", sign, reason);
    return phrase("{} or fewer positions: at {}, {}", "{} ou moins de positions\u00a0: à {}, {}", sign,
                  join(found.names, ", "), reason);
}

} // namespace

namespace {

constexpr std::array<std::string_view, 4> clarity_figures{"C50", "C80", "D50", "Ts"};

/// The clarity figures that a band lacks, in the table's order: all where it has none, else those missing beside the
/// others. C80 counts only where 80 ms follow the direct sound and some energy follows them: else the note of a short
/// response, or of a band with nothing after 80 ms, says why.
std::vector<std::string_view> lacking_figures(const BandResult& band) {
    const bool c80_read = band.after_direct_s >= c80_limit_s && band.clarity_empty_after_s != c80_limit_s;
    if (!band.clarity) {
        if (c80_read)
            return {"C50", "C80", "D50", "Ts"};
        return {"C50", "D50", "Ts"};
    }
    std::vector<std::string_view> lacking;
    if (c80_read && !band.clarity->c80_db)
        lacking.push_back("C80");
    if (!band.clarity->ts_s)
        lacking.push_back("Ts");
    return lacking;
}

/// The figures that a band lacks for its noise, and those it lacks for another reason: where it keeps C50 and D50, its
/// C80 and Ts each have their own; else one reason withholds them all.
std::vector<std::string_view> lacking_for(const BandResult& band, bool for_noise) {
    std::vector<std::string_view> lacking = lacking_figures(band);
    if (!band.clarity)
        return lacking;
    std::erase_if(lacking, [&](std::string_view figure) {
        const bool noise = figure == "C80" ? band.c80_withheld_for_noise : band.ts_withheld_for_noise;
        return noise != for_noise;
    });
    return lacking;
}

/// "C50, D50 and Ts": `figures` in words.
Phrase figure_list(std::span<const std::string_view> figures) {
    const auto listed = [&](std::string_view word) {
        std::string text;
        for (std::size_t i = 0; i < figures.size(); ++i)
            text += std::string(i == 0 ? "" : i + 1 == figures.size() ? word : ", ") + std::string(figures[i]);
        return text;
    };
    return {listed(" and "), listed(" et ")};
}

} // namespace

std::optional<Phrase> clarity_cut_in_decay_note(const RoomAnalysis& analysis, std::string_view mark) {
    const auto withheld = [](const BandResult& band) { return band.clarity_cut_short; };
    const WithheldBands found = withheld_bands(analysis, withheld);
    if (found.bands.empty())
        return std::nullopt;
    // Each band under the figures that the cut withholds there at some position: a band that keeps C50 and loses Ts
    // is named for Ts alone.
    std::vector<std::pair<std::vector<std::string_view>, std::vector<std::string>>> groups;
    for (const ClarityRow& row : analysis.clarity) {
        std::vector<const BandResult*> cut;
        for (const PositionAnalysis& position : analysis.positions)
            if (const BandResult* band = position.band(row.centre_hz); band && withheld(*band))
                cut.push_back(band);
        if (cut.empty())
            continue;
        std::vector<std::string_view> figures;
        for (const std::string_view figure : clarity_figures)
            if (std::ranges::any_of(cut, [&](const BandResult* band) {
                    const std::vector<std::string_view> lacking = lacking_for(*band, false);
                    return std::ranges::find(lacking, figure) != lacking.end();
                }))
                figures.push_back(figure);
        const auto same = std::ranges::find(groups, figures, [](const auto& group) { return group.first; });
        if (same == groups.end())
            groups.push_back({std::move(figures), {band_label(row.centre_hz)}});
        else
            same->second.push_back(band_label(row.centre_hz));
    }
    Phrase where;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const auto& [figures, bands] = groups[i];
        const Phrase part = figures.empty()
                                ? phrase("at {}", "à {}", join(bands, ", "))
                                : phrase("for {} at {}", "pour {} à {}", figure_list(figures), join(bands, ", "));
        where = i == 0                   ? part
                : i + 1 == groups.size() ? phrase("{} and {}", "{} et {}", where, part)
                                         : phrase("{}, {}", "{}, {}", where, part);
    }
    return withheld_note(
        analysis, mark, found,
        phrase("the response ends in its decay too soon {}: what the cut took off, guessed from its late slope, "
               "would move the figure by more than 0.5 dB (D50 0.012, Ts 5 %).",
               "la réponse s'arrête trop tôt dans sa décroissance {}\u00a0: ce que la coupure a ôté, estimé d'après "
               "sa pente tardive, changerait le chiffre de plus de 0,5 dB (D50 0,012, Ts 5 %).",
               where));
}

std::optional<Phrase> clarity_without_late_energy_note(const RoomAnalysis& analysis, std::string_view mark) {
    std::vector<Phrase> notes;
    for (const double limit_s : {c50_limit_s, c80_limit_s}) {
        const WithheldBands found =
            withheld_bands(analysis, [&](const BandResult& band) { return band.clarity_empty_after_s == limit_s; });
        if (found.bands.empty())
            continue;
        const std::string figures = limit_s == c50_limit_s ? "C50, C80, D50, Ts" : "C80";
        notes.push_back(withheld_note(analysis, mark, found,
                                      phrase("no energy after {:.0} ms at {}: nothing follows to weigh the early "
                                             "energy against ({}).",
                                             "aucune énergie après {:.0} ms à {}\u00a0: rien ne suit à quoi comparer "
                                             "l'énergie précoce ({}).",
                                             1000.0 * limit_s, join(found.bands, ", "), figures)));
    }
    if (notes.empty())
        return std::nullopt;
    return notes.size() == 1 ? notes.front() : phrase("{} {}", "{} {}", notes[0], notes[1]);
}

std::optional<Phrase> clarity_outside_band_note(const RoomAnalysis& analysis, std::string_view mark) {
    const WithheldBands found =
        withheld_bands(analysis, [](const BandResult& band) { return band.clarity_outside_band; });
    if (found.bands.empty())
        return std::nullopt;
    return withheld_note(
        analysis, mark, found,
        phrase("at {}: {}; its late energy is no room's (C50, C80, D50, Ts).",
               "à {}\u00a0: {}\u00a0; son énergie tardive n'est celle d'aucune pièce (C50, C80, D50, Ts).",
               join(found.bands, ", "), Phrase(outside_band_reason)));
}

Phrase clarity_noise_reason(const BandResult& band) {
    const Phrase range = time_reason({DecayStatus::TooLittleRange, 0.0, band.margin_db, band.clarity_needed_db},
                                     band.noise_is_rounding ? BandNoise::Rounding : BandNoise::Measured);
    if (!(band.clarity_needed_db > clarity_range_db))
        return range;
    return phrase("{} for the noise's scatter to move each figure by less than {:.1} dB (D50 {:.3}, Ts 5 %)",
                  "{} pour que la dispersion du bruit change chaque chiffre de moins de {:.1} dB (D50 {:.3}, Ts 5 %)",
                  range, clarity_accuracy_db, definition_accuracy);
}

std::optional<Phrase> clarity_noise_note(const RoomAnalysis& analysis, std::string_view mark) {
    const WithheldBands found =
        withheld_bands(analysis, [](const BandResult& band) { return band.clarity_needed_db > 0.0; });
    if (found.bands.empty())
        return std::nullopt;
    // Each band's reason as its decay times give it, from the position that stands least over its noise; a band that
    // keeps C50 and D50 and lacks Ts or C80 for the noise is named for those alone.
    std::vector<std::string> en, fr;
    for (const ClarityRow& row : analysis.clarity) {
        const BandResult* least = nullptr;
        bool keeps_some = true;
        std::vector<std::string_view> figures;
        for (const PositionAnalysis& position : analysis.positions)
            if (const BandResult* band = position.band(row.centre_hz); band && band->clarity_needed_db > 0.0) {
                if (!least || band->margin_db < least->margin_db)
                    least = band;
                keeps_some = keeps_some && band->clarity.has_value();
                const std::vector<std::string_view> lacking = lacking_for(*band, true);
                figures.insert(figures.end(), lacking.begin(), lacking.end());
            }
        if (!least)
            continue;
        std::vector<std::string_view> in_order;
        std::ranges::copy_if(clarity_figures, std::back_inserter(in_order), [&](std::string_view figure) {
            return std::ranges::find(figures, figure) != figures.end();
        });
        const Phrase band = keeps_some && !in_order.empty()
                                ? phrase("{} for {}", "{} pour {}", band_label(row.centre_hz), figure_list(in_order))
                                : Phrase::same(band_label(row.centre_hz));
        const Phrase reason = phrase("at {}, {}", "à {}, {}", band, clarity_noise_reason(*least));
        en.push_back(reason.en);
        fr.push_back(reason.fr);
    }
    const std::string figures = ".";
    return withheld_note(analysis, mark, found, Phrase{join(en, "; ") + figures, join(fr, " ; ") + figures});
}

std::vector<Phrase> clarity_table_notes(const RoomAnalysis& analysis, std::string_view mark) {
    std::vector<Phrase> notes;
    for (const auto note : {clarity_cut_short_note, clarity_cut_in_decay_note, clarity_without_late_energy_note,
                            clarity_outside_band_note, clarity_noise_note})
        if (std::optional<Phrase> text = note(analysis, mark))
            notes.push_back(std::move(*text));
    return notes;
}

Phrase reflection_reading_text(ReflectionReading reading) {
    switch (reading) {
    case ReflectionReading::Read: break;
    case ReflectionReading::TooShort:
        return {"No reflection read: the response is too short (60 ms after the direct sound needed).",
                "Aucune réflexion lue\u00a0: la réponse est trop courte (il faut 60 ms après le son direct)."};
    case ReflectionReading::LacksHighs:
        return {"No reflection read: the direct sound holds almost nothing above 4 kHz, and is too long to tell its "
                "copies from it.",
                "Aucune réflexion lue\u00a0: le son direct ne contient presque rien au-dessus de 4\u00a0kHz, et il est "
                "trop long pour en distinguer les copies."};
    case ReflectionReading::NothingFollows:
        return {"No reflection read: nothing follows the direct sound, the response ends at its peak.",
                "Aucune réflexion lue\u00a0: rien ne suit le son direct, la réponse s'arrête à son pic."};
    case ReflectionReading::EndsAtALouderArrival:
        return {
            "No reflection read: the response ends at its loudest sample, which comes after the direct sound, and "
            "nothing follows that peak to read copies of it in.",
            "Aucune réflexion lue\u00a0: la réponse s'arrête à son échantillon le plus fort, qui vient après le son "
            "direct, et rien ne suit ce pic où en lire des copies."};
    case ReflectionReading::DriverPastReach:
        return {
            "No reflection read: a driver arrives more than 10 ms after the direct sound's peak, and the direct sound "
            "runs on longer than its copies can be told from it.",
            "Aucune réflexion lue\u00a0: une voie arrive plus de 10\u00a0ms après le pic du son direct, et le son "
            "direct dure plus longtemps que ses copies ne peuvent en être distinguées."};
    case ReflectionReading::NoDirectSound:
        return {"No reflection read: the direct sound does not stand out of the decay that follows it.",
                "Aucune réflexion lue\u00a0: le son direct ne se détache pas de la décroissance qui le suit."};
    }
    return {};
}

Phrase reflection_free_zone_line(const PositionAnalysis& position) {
    const Phrase name = Phrase::same(position.name);
    if (position.reflection_reading != ReflectionReading::Read)
        return phrase("{}: {}", "{}\u00a0: {}", name, reflection_reading_text(position.reflection_reading));
    if (!position.first_reflection)
        return phrase("{}: none within 20 dB in 20 ms", "{}\u00a0: aucune à 20 dB près en 20 ms", name);
    const Reflection& first = *position.first_reflection;
    const double delay_ms = first.delay_s * 1000.0;
    // Two images that arrive together can make a copy as loud as the direct sound or louder. Within 1 dB of it, a
    // whole dB would read 0 whichever side it lies: a tenth tells.
    if (std::abs(first.level_db) < 0.05)
        return phrase("{}: {:.2} ms, as loud as the direct sound, {:.2} m farther",
                      "{}\u00a0: {:.2} ms, aussi fort que le son direct, {:.2} m plus loin", name, delay_ms,
                      farther_m(first.delay_s));
    if (first.level_db > 0.0)
        return phrase("{}: {:.2} ms, {:.1} dB over the direct sound, {:.2} m farther",
                      "{}\u00a0: {:.2} ms, {:.1} dB au-dessus du son direct, {:.2} m plus loin", name, delay_ms,
                      first.level_db, farther_m(first.delay_s));
    if (first.level_db > -0.95)
        return phrase("{}: {:.2} ms, {:.1} dB under the direct sound, {:.2} m farther",
                      "{}\u00a0: {:.2} ms, {:.1} dB sous le son direct, {:.2} m plus loin", name, delay_ms,
                      -first.level_db, farther_m(first.delay_s));
    return phrase("{}: {:.2} ms, {:.0} dB under the direct sound, {:.2} m farther",
                  "{}\u00a0: {:.2} ms, {:.0} dB sous le son direct, {:.2} m plus loin", name, delay_ms, -first.level_db,
                  farther_m(first.delay_s));
}

Phrase mode_line_text(const RoomMode& mode, std::optional<double> room_t20_s) {
    if (room_t20_s)
        return phrase("Room mode {:.1} Hz: T60 {:.2} s (the room {:.2} s)",
                      "Mode de la pièce {:.1} Hz\u00a0: T60 {:.2} s (la pièce {:.2} s)", mode.freq_hz, mode.t60_s,
                      *room_t20_s);
    return phrase("Room mode {:.1} Hz: T60 {:.2} s", "Mode de la pièce {:.1} Hz\u00a0: T60 {:.2} s", mode.freq_hz,
                  mode.t60_s);
}

Phrase schroeder_line_text(double freq_hz) {
    return phrase("Schroeder frequency {:.0} Hz: the room's modes under it, a diffuse field above",
                  "Fréquence de Schroeder {:.0} Hz\u00a0: les modes de la pièce en dessous, un champ diffus au-dessus",
                  freq_hz);
}

} // namespace korvel::acoustics
