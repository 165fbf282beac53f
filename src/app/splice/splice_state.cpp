#include "app/splice/splice_state.h"

#include "acoustics/splice/application.h"
#include "acoustics/splice/splice_keys.h"
#include "app/splice/splice_applicable.h"
#include "app/splice/splice_settling.h"
#include "base/format.h"
#include "base/language.h"
#include "project/enclosures.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

namespace korvel::app {
namespace {

std::string_view input_text(SpliceInput input) {
    switch (input) {
    case SpliceInput::Elements:
        return tr("the near-field elements (captures, windows, places, sizes or gains)",
                  "les éléments en champ proche (captures, fenêtres, positions, surfaces ou gains)");
    case SpliceInput::Measurements: return tr("the far-field measurements", "les mesures en champ lointain");
    case SpliceInput::Enclosure:
        return tr("the enclosure or the microphone's place", "l'enceinte ou la position du micro");
    case SpliceInput::Settings:
        return tr("the predicted level, the time offset, the far-field window or the transition band (unless chosen "
                  "by hand, the level and the offset follow the on-axis measurement and the enclosure)",
                  "le niveau prédit, le décalage temporel, la fenêtre du champ lointain ou la bande de transition (à "
                  "moins d'être choisis à la main, le niveau et le décalage suivent la mesure dans l'axe et "
                  "l'enceinte)");
    }
    return {};
}

/// A side of an element, as a part names it ("element 3 place"), in words.
Phrase element_side_name(std::string_view side, const std::string& label) {
    if (side == "capture")
        return phrase("{}'s capture or its window", "la capture ou la fenêtre de {}", label);
    if (side == "microphone")
        return phrase("{}'s microphone distance", "la distance du micro de {}", label);
    if (side == "size")
        return phrase("{}'s area or opening", "la surface ou l'ouverture de {}", label);
    if (side == "place")
        return phrase("{}'s place", "la position de {}", label);
    return phrase("{}'s gain or sync offset", "le gain ou le décalage de synchronisation de {}", label);
}

/// A setting of the recipe, as a part names it, in words; the level and the offset say what they follow unless they
/// were chosen by hand.
Phrase setting_name(std::string_view part, const project::SpliceProject& splice) {
    if (part == "far_field_window")
        return phrase("the far-field window", "la fenêtre du champ lointain");
    if (part == "reflecting_surface")
        return phrase("the nearest reflecting surface", "la surface réfléchissante la plus proche");
    if (part == "predicted_level")
        return splice.level_chosen_by_hand
                   ? phrase("the predicted level", "le niveau prédit")
                   : phrase("the predicted level (not set by hand: it follows the low-frequency level)",
                            "le niveau prédit (non réglé à la main\u00a0: il suit le niveau des basses fréquences)");
    if (part == "time_offset")
        return splice.offset_chosen_by_hand
                   ? phrase("the time offset", "le décalage temporel")
                   : phrase("the time offset (not set by hand: it follows the matched offset)",
                            "le décalage temporel (non réglé à la main\u00a0: il suit le décalage apparié)");
    return phrase("the transition band", "la bande de transition");
}

/// A part of the enclosure, as a part names it, in words.
std::optional<Phrase> enclosure_part_name(std::string_view part) {
    if (part == "enclosure_shape")
        return phrase("the enclosure's shape", "la forme de l'enceinte");
    if (part == "baffle_edge")
        return phrase("the baffle edge", "l'arête du baffle");
    if (part == "far_field_microphone")
        return phrase("the far-field microphone's place", "la position du micro en champ lointain");
    if (part == "floor")
        return phrase("the floor's height", "la hauteur du sol");
    if (part == "enclosure_stand")
        return phrase("the enclosure's poses on the turntable, its reference point or its place in the system",
                      "les poses de l'enceinte sur la table tournante, son point de référence ou sa place dans le "
                      "système");
    return std::nullopt;
}

/// The two words after `prefix` in a part's name ("element 3 place" after "element "), where it starts so.
std::optional<std::pair<std::string_view, std::string_view>> words_after(std::string_view part,
                                                                         std::string_view prefix) {
    if (!part.starts_with(prefix))
        return std::nullopt;
    part.remove_prefix(prefix.size());
    const std::size_t space = part.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    return std::pair{part.substr(0, space), part.substr(space + 1)};
}

/// The direction of the measurement that a part names: "measurement 30 0" gives 30° horizontal, 0° vertical.
std::optional<std::pair<double, double>> measurement_part(std::string_view part) {
    const auto words = words_after(part, "measurement ");
    if (!words)
        return std::nullopt;
    const std::optional<double> horizontal = parse_double(words->first);
    const std::optional<double> vertical = parse_double(words->second);
    if (!horizontal || !vertical)
        return std::nullopt;
    return std::pair{*horizontal, *vertical};
}

/// A far-field measurement by its direction, in words.
Phrase measurement_name(std::pair<double, double> direction) {
    const auto [horizontal, vertical] = direction;
    if (horizontal != 0.0 && vertical != 0.0)
        return phrase("the measurement at {}° horizontal, {}° vertical",
                      "la mesure à {}° à l'horizontale, {}° à la verticale", horizontal, vertical);
    if (vertical != 0.0)
        return phrase("the measurement at {}° vertical", "la mesure à {}° à la verticale", vertical);
    if (horizontal != 0.0)
        return phrase("the measurement at {}° horizontal", "la mesure à {}° à l'horizontale", horizontal);
    return phrase("the on-axis measurement", "la mesure dans l'axe");
}

/// Where a measurement was moved to, with the words that lead to it: "to 40° horizontal", « à 40° à l'horizontale ».
Phrase moved_to_name(std::pair<double, double> direction) {
    const auto [horizontal, vertical] = direction;
    if (horizontal != 0.0 && vertical != 0.0)
        return phrase("moved to {}° horizontal, {}° vertical", "déplacée à {}° à l'horizontale, {}° à la verticale",
                      horizontal, vertical);
    if (vertical != 0.0)
        return phrase("moved to {}° vertical", "déplacée à {}° à la verticale", vertical);
    if (horizontal != 0.0)
        return phrase("moved to {}° horizontal", "déplacée à {}° à l'horizontale", horizontal);
    return phrase("moved to the axis", "déplacée dans l'axe");
}

/// A measurement whose capture now stands at another direction, by the parts that name it then and now.
struct MovedMeasurement {
    std::string_view from, to;
};

/// The measurements whose captures now stand at another direction: each capture read then at a direction where it is
/// no longer read, paired with a direction where it is read now and was not then, by its fingerprint, one to one.
/// Such a measurement is one that moved, not one removed and another added.
std::vector<MovedMeasurement> moved_measurements(const std::vector<project::SpliceInputPart>& then,
                                                 const std::vector<project::SpliceInputPart>& now) {
    const auto fingerprint_in = [](const std::vector<project::SpliceInputPart>& parts, std::string_view part) {
        const auto found = std::ranges::find(parts, part, &project::SpliceInputPart::part);
        return found == parts.end() ? std::nullopt : std::optional(found->fingerprint);
    };
    std::vector<MovedMeasurement> moved;
    for (const project::SpliceInputPart& to : now) {
        if (!measurement_part(to.part) || fingerprint_in(then, to.part) == to.fingerprint)
            continue;
        const auto from = std::ranges::find_if(then, [&](const project::SpliceInputPart& read) {
            return measurement_part(read.part) && read.fingerprint == to.fingerprint &&
                   fingerprint_in(now, read.part) != read.fingerprint &&
                   std::ranges::find(moved, std::string_view(read.part), &MovedMeasurement::from) == moved.end();
        });
        if (from != then.end())
            moved.push_back({from->part, to.part});
    }
    return moved;
}

/// The element that a part names, and the side of it: "element 3 place" gives 3 and "place".
std::optional<std::pair<std::uint32_t, std::string_view>> element_part(std::string_view part) {
    const auto words = words_after(part, "element ");
    if (!words)
        return std::nullopt;
    std::uint32_t id = 0;
    for (const char digit : words->first) {
        if (digit < '0' || digit > '9')
            return std::nullopt;
        id = id * 10 + static_cast<std::uint32_t>(digit - '0');
    }
    return std::pair{id, words->second};
}

/// The part of what an application reads that a finer part belongs to.
SpliceInput group_of(std::string_view part) {
    if (element_part(part))
        return SpliceInput::Elements;
    if (part == "measurement_rate" || measurement_part(part))
        return SpliceInput::Measurements;
    if (enclosure_part_name(part))
        return SpliceInput::Enclosure;
    return SpliceInput::Settings;
}

/// The parts of a group, in the order read.
std::vector<project::SpliceInputPart> parts_of(const std::vector<project::SpliceInputPart>& parts, SpliceInput group) {
    std::vector<project::SpliceInputPart> of;
    std::ranges::copy_if(parts, std::back_inserter(of),
                         [&](const project::SpliceInputPart& part) { return group_of(part.part) == group; });
    return of;
}

/// What moved between the parts read then and now: each setting, side of an element, measurement and part of the
/// enclosure by its name, an element or a measurement added or removed by its label or direction, a measurement whose
/// capture moved to another direction as one moved, and elements removed once; the rest of the enclosure only when
/// nothing else of it moved. A group of which the record read then holds no part (from a version that kept fewer) is
/// left to its own words.
std::vector<MovedSpliceInput> moved_inputs(const std::vector<project::SpliceInputPart>& then,
                                           const std::vector<project::SpliceInputPart>& now,
                                           const project::SpliceProject& splice) {
    const auto read_then = [&](std::string_view part) {
        const auto found = std::ranges::find(then, part, &project::SpliceInputPart::part);
        return found == then.end() ? std::nullopt : std::optional(found->fingerprint);
    };
    const auto read_now = [&](std::string_view part) {
        return std::ranges::find(now, part, &project::SpliceInputPart::part) != now.end();
    };
    const auto element_then = [&](std::uint32_t id) {
        return std::ranges::any_of(then, [&](const project::SpliceInputPart& read) {
            const auto of = element_part(read.part);
            return of && of->first == id;
        });
    };
    const auto told_then = [&](SpliceInput group) {
        return std::ranges::any_of(then,
                                   [&](const project::SpliceInputPart& read) { return group_of(read.part) == group; });
    };
    const std::vector<MovedMeasurement> moves = moved_measurements(then, now);
    const auto moved_to = [&](std::string_view part) { return std::ranges::find(moves, part, &MovedMeasurement::to); };
    const auto moved_from = [&](std::string_view part) {
        return std::ranges::find(moves, part, &MovedMeasurement::from) != moves.end();
    };
    // A capture read then is gone where it moved nowhere, and no capture stands at its direction now or one moved
    // there.
    const auto gone = [&](std::string_view part) {
        return !moved_from(part) && (!read_now(part) || moved_to(part) != moves.end());
    };
    std::vector<MovedSpliceInput> moved;
    std::vector<std::uint32_t> added;
    bool stand_moved = false;
    for (const project::SpliceInputPart& part : now) {
        const SpliceInput group = group_of(part.part);
        if (read_then(part.part) == part.fingerprint || !told_then(group))
            continue;
        if (const auto direction = measurement_part(part.part)) {
            if (const auto move = moved_to(part.part); move != moves.end())
                moved.push_back({group, measurement_name(*measurement_part(move->from)) + Phrase::same(", ") +
                                            moved_to_name(*direction)});
            else {
                const Phrase name = measurement_name(*direction);
                moved.push_back({group, read_then(part.part) ? name : phrase("{}, added", "{}, ajoutée", name)});
            }
            continue;
        }
        if (part.part == "enclosure_stand") {
            stand_moved = true;
            continue;
        }
        if (const auto name = enclosure_part_name(part.part)) {
            moved.push_back({group, *name});
            continue;
        }
        if (part.part == "measurement_rate") {
            moved.push_back({group, phrase("the far-field measurements' sample rate",
                                           "la fréquence d'échantillonnage des mesures en champ lointain")});
            continue;
        }
        const auto of = element_part(part.part);
        if (!of) {
            moved.push_back({group, setting_name(part.part, splice)});
            continue;
        }
        const auto element = std::ranges::find(splice.elements, of->first, &project::NearFieldElement::id);
        const std::string label = element == splice.elements.end() ? sformat("element {}", of->first)
                                                                   : project::shown_element_label(*element);
        if (element_then(of->first))
            moved.push_back({group, element_side_name(of->second, label)});
        else if (std::ranges::find(added, of->first) == added.end()) {
            added.push_back(of->first);
            moved.push_back({group, phrase("{}, added", "{}, ajouté", label)});
        }
    }
    // The rest of the enclosure moves with any of its other parts (the microphone's places follow them all): it is
    // named only when it moved alone.
    if (stand_moved && std::ranges::none_of(
                           moved, [](const MovedSpliceInput& input) { return input.input == SpliceInput::Enclosure; }))
        moved.push_back({SpliceInput::Enclosure, *enclosure_part_name("enclosure_stand")});
    for (const project::SpliceInputPart& read : then)
        if (const auto direction = measurement_part(read.part); direction && gone(read.part))
            moved.push_back(
                {SpliceInput::Measurements, phrase("{}, removed", "{}, retirée", measurement_name(*direction))});
    const bool removed = std::ranges::any_of(then, [&](const project::SpliceInputPart& read) {
        const auto of = element_part(read.part);
        return of &&
               std::ranges::find(splice.elements, of->first, &project::NearFieldElement::id) == splice.elements.end();
    });
    if (removed)
        moved.push_back({SpliceInput::Elements, phrase("an element removed", "un élément retiré")});
    return moved;
}

} // namespace

SpliceAppliedState splice_applied_state(const project::SpliceProject& settled, const project::Driver& driver) {
    SpliceAppliedState state;
    state.spliced = static_cast<std::size_t>(std::ranges::count_if(
        driver.measurements, [](const auto& measurement) { return !measurement.spliced_ir.empty(); }));
    if (state.spliced == 0 || !driver.nearfield_splice || !driver.nearfield_splice->applied_inputs)
        return state;
    const project::SpliceInputsRead& then = *driver.nearfield_splice->applied_inputs;
    const project::SpliceInputsRead now = acoustics::splice_inputs_read(settled, driver);
    if (then.elements != now.elements)
        state.changed.push_back(SpliceInput::Elements);
    // The measurements and the enclosure by their finer parts where the record holds them, which read all that the
    // application does and no more (not the enclosure's name); by the whole group in a record from before.
    const auto moved = [&](SpliceInput group, std::uint64_t whole_then, std::uint64_t whole_now) {
        const std::vector<project::SpliceInputPart> parts_then = parts_of(then.parts, group);
        return parts_then.empty() ? whole_then != whole_now : parts_then != parts_of(now.parts, group);
    };
    if (moved(SpliceInput::Measurements, then.measurements, now.measurements))
        state.changed.push_back(SpliceInput::Measurements);
    if (moved(SpliceInput::Enclosure, then.enclosure, now.enclosure))
        state.changed.push_back(SpliceInput::Enclosure);
    if (then.settings != now.settings)
        state.changed.push_back(SpliceInput::Settings);
    // A record from before the finer parts names the groups alone.
    if (!state.changed.empty() && !then.parts.empty())
        state.moved = moved_inputs(then.parts, now.parts, settled);
    return state;
}

SpliceAppliedState splice_applied_state(const project::Project& project, std::size_t driver_index, SpliceCache& cache) {
    const project::Driver& driver = project.speakers.at(driver_index);
    if (!driver.nearfield_splice)
        return splice_applied_state(project::SpliceProject{}, driver);
    project::SpliceProject settled = project::resolved_splice(project, driver, *driver.nearfield_splice).splice;
    settle_splice(settled, driver, cache);
    return splice_applied_state(settled, driver);
}

ShownSpliceState::Seen ShownSpliceState::seen(const project::SpliceProject& settled, const project::Driver& driver) {
    Seen now{.splice = settled,
             .read = driver.nearfield_splice ? driver.nearfield_splice->applied_inputs : std::nullopt,
             .fs = driver.init_fs,
             .measurements = {},
             .radiators = driver.radiators};
    now.measurements.reserve(driver.measurements.size());
    for (const project::OffAxisMeasurement& measurement : driver.measurements)
        now.measurements.push_back({.capture = measurement.raw_spk_ir.serial(),
                                    .spliced = measurement.spliced_ir.serial(),
                                    .direction = acoustics::measurement_direction(measurement)});
    return now;
}

const SpliceAppliedState& ShownSpliceState::of(const project::SpliceProject& settled, const project::Driver& driver) {
    Seen now = seen(settled, driver);
    if (seen_ && *seen_ == now)
        return state_;
    state_ = splice_applied_state(settled, driver);
    seen_ = std::move(now);
    line_.reset();
    return state_;
}

const SpliceStateLine& ShownSpliceState::line(const project::Project& project, std::size_t driver_index,
                                              const project::SpliceProject& settled) {
    const SpliceAppliedState& state = of(settled, project.speakers.at(driver_index));
    if (!line_) {
        applicable_ =
            checked_in_both_languages([&] { return check_splice_applicable(project, driver_index, settled); });
        line_ = splice_state_line(state, applicable_);
    }
    return *line_;
}

std::optional<std::string> splice_stale_text(const SpliceAppliedState& state) {
    if (!state.stale())
        return std::nullopt;
    // Each part that changed by what moved in it, where that is known, else by its own words.
    std::vector<std::string> named;
    for (const SpliceInput input : state.changed) {
        const std::size_t before = named.size();
        for (const MovedSpliceInput& moved : state.moved)
            if (moved.input == input)
                named.push_back(tr(moved.name));
        if (named.size() == before)
            named.emplace_back(input_text(input));
    }
    std::string changed;
    for (std::size_t i = 0; i < named.size(); ++i) {
        if (i > 0)
            changed += i + 1 == named.size() ? tr(" and ", " et ") : tr("; ", "\u00a0; ");
        changed += named[i];
    }
    return trf("The {} spliced measurement(s) no longer match the splice. Changed since they were spliced: {}. Apply "
               "it again (Re-apply to all measurements) to splice them as it stands now.",
               "Les {} mesure(s) raccordée(s) ne correspondent plus au raccordement. Changements depuis leur "
               "raccordement\u00a0: {}. Appliquez-le à nouveau (Réappliquer à toutes les mesures) pour les raccorder "
               "tel qu'il est maintenant.",
               state.spliced, changed);
}

SpliceStateLine splice_state_line(const SpliceAppliedState& state, const PhraseStatus& applicable) {
    if (state.spliced == 0)
        return {.as = SplicedAs::Raw,
                .text = phrase("Not applied: the measurements hold their raw captures.",
                               "Non appliqué\u00a0: les mesures gardent leurs captures brutes."),
                .kind = SpliceMessageKind::Info};
    if (!applicable)
        return {.as = SplicedAs::Kept,
                .text = phrase("The {} spliced measurement(s) stay as they were spliced, and the splice as it stands "
                               "cannot be applied again. {}",
                               "Les {} mesure(s) raccordée(s) restent telles qu'elles ont été raccordées, et le "
                               "raccordement tel qu'il est ne peut pas être appliqué à nouveau. {}",
                               state.spliced, applicable.error()),
                .kind = SpliceMessageKind::Warning};
    if (state.stale())
        return {.as = SplicedAs::Stale,
                .text = in_both_languages([&] { return *splice_stale_text(state); }),
                .kind = SpliceMessageKind::Warning};
    return {.as = SplicedAs::Applied,
            .text = in_both_languages([&] { return splice_applied_message(state.spliced).text; }),
            .kind = SpliceMessageKind::Success};
}

} // namespace korvel::app
