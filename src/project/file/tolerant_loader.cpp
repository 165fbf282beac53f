#include "project/file/tolerant_loader.h"

#include "base/format.h"
#include "base/language.h"
#include "base/log.h"
#include "base/unicode.h"
#include "project/angle_names.h"
#include "project/field_names.h"
#include "project/linking.h"
#include "project/tables.h"
#include "records/json.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <map>
#include <ranges>
#include <set>

namespace korvel::project {
namespace {

template <class T>
std::optional<T> read_member(const records::Members& members, std::string_view key,
                             const records::Codec<T>& codec = records::codec_of<T>()) {
    const std::string_view* text = records::find_member(members, key);
    if (!text)
        return std::nullopt;
    auto value = records::from_json(*text, codec, records::Strictness::Tolerant);
    return value ? std::optional(std::move(*value)) : std::nullopt;
}

using records::Loss;

/// The setting of a link that a crossover's key belongs to.
std::optional<LinkSetting> link_setting_of(std::string_view key) {
    if (key == "type_index" || key == "order")
        return LinkSetting::Slope;
    if (key == "freq")
        return LinkSetting::Frequency;
    if (key == "kaiser_beta")
        return LinkSetting::KaiserBeta;
    if (key == "causality")
        return LinkSetting::Causality;
    if (key == "n_taps")
        return LinkSetting::Taps;
    return std::nullopt;
}

/// The keys that the compatibility mode has always read by rules of their own.
constexpr std::array own_rule_keys{"n_speakers",   "n_taps",     "pad_taps",     "fs_idx",      "speakers",
                                   "display_mode", "smooth_idx", "norm_irs",     "auto_bounds", "show_freq",
                                   "show_thd",     "show_gd",    "show_impulse", "global_iir"};

bool has_own_rule(std::string_view key) {
    return std::ranges::find(own_rule_keys, key) != own_rule_keys.end();
}

/// "speakers[0].lp.order" as the file names it, whose lists count from 0; the user counts from 1.
std::string path_text(std::span<const records::PathStep> path, std::size_t first_index = 0) {
    std::string text;
    for (const records::PathStep& step : path) {
        if (step.key.empty())
            text += sformat("[{}]", step.index + first_index);
        else
            text += sformat("{}{}", text.empty() ? "" : ".", step.key);
    }
    return text;
}

/// The same for the user: "order", "measurements[12]".
std::string told_path(std::span<const records::PathStep> path) {
    return path_text(path, 1);
}

/// The angles of a measurement that does not read, if they do.
std::optional<std::pair<int, int>> measurement_angles(std::string_view text) {
    const auto members = records::json_members(text);
    if (!members || !*members)
        return std::nullopt;
    const auto horizontal = read_member<std::int32_t>(**members, "horizontal_angle");
    const auto vertical = read_member<std::int32_t>(**members, "vertical_angle");
    if (!horizontal && !vertical)
        return std::nullopt;
    return std::pair(horizontal.value_or(0), vertical.value_or(0));
}

/// The angles that the name of a measurement's file gives it, read as the batch import reads them, where they agree
/// with those of its angles that read (`horizontal`, `vertical`) and leave no choice between two.
std::optional<PlaneAngles> angles_from_file_name(std::string_view name, std::optional<std::int32_t> horizontal,
                                                 std::optional<std::int32_t> vertical) {
    const std::string_view stem = file_stem(name);
    std::vector<PlaneAngles> told;
    if (const std::optional<PlaneAngles> both = parse_vh_angles(stem)) {
        told.push_back(*both);
    } else if (const std::optional<NamedAngle> one = parse_single_angle(stem)) {
        if (one->axis != AngleAxis::Vertical)
            told.push_back({one->degrees, 0});
        if (one->axis != AngleAxis::Horizontal)
            told.push_back({0, one->degrees});
    }
    std::erase_if(told, [&](const PlaneAngles& angles) {
        return (horizontal && angles.horizontal != *horizontal) || (vertical && angles.vertical != *vertical);
    });
    if (told.empty() || (told.size() == 2 && told[0] != told[1]))
        return std::nullopt;
    return told.front();
}

/// A part of a project as its window names it; French needs to know whether a part left out is feminine.
using Part = NamedValue;

/// Where a lost value sits, in the words of the windows: whose it is ("Tweeter", "enclosure «Main»"), the parts that
/// hold it ("high-pass", "IIR filter 2"), and what is left of its path, which only the file names.
struct Place {
    Part owner;
    std::vector<Part> parts;
    std::span<const records::PathStep> rest;
    bool of_project = true;    ///< Whether the owner is the project itself.
    bool in_crossover = false; ///< Whether the last part is a low-pass or a high-pass, whose fields have names.
    bool in_filter = false;    ///< Whether the last part is an IIR filter, whose fields have names of their own.
    /// Where the value's name is looked up: "cor" and "auto_eq" for a value whose name holds its window's
    /// ("correction start frequency"), "element" for a near-field element's, "global" for the global FIR's; or none.
    std::string_view window;
};

/// The global correction's FIR values that the file keeps at the project's level or in the correction, by the keys of
/// a driver's FIR whose names they share; empty for another path.
std::string_view global_fir_key(std::span<const records::PathStep> path) {
    if (path.size() == 1 && path[0].key == "global_final_window_beta")
        return "final_window_beta";
    if (path.size() == 2 && path[0].key == "global_cor" && path[1].key == "fir_comp_delay_ms")
        return "fir_comp_delay_ms";
    if (path.size() == 2 && path[0].key == "global_cor" && path[1].key == "pad_taps")
        return "export_padding";
    return {};
}

/// The name of what `place.rest` leads to, as its window shows it if it has a name there.
Part field_name(const Place& place) {
    if (place.window == "global")
        return told_field(global_fir_key(place.rest));
    if (!place.window.empty() && place.rest.size() == 1)
        return told_field(sformat("{}.{}", place.window, place.rest.front().key));
    if (place.in_crossover && place.rest.size() == 1)
        if (std::optional<Part> named = crossover_field(place.rest.front().key))
            return *named;
    if (place.in_filter && place.rest.size() == 1) {
        const std::string key = sformat("filter.{}", place.rest.front().key);
        if (Part named = told_field(key); named.name != key)
            return named;
    }
    return told_field(told_path(place.rest));
}

Part enclosure_part(const std::vector<Enclosure>& enclosures, std::size_t index, bool kept) {
    if (kept && index < enclosures.size() && !trim(enclosures[index].name).empty())
        return {trf("enclosure \u00AB{}\u00BB", "enceinte «\u00A0{}\u00A0»", enclosures[index].name), true};
    return {trf("enclosure {}", "enceinte {}", index + 1), true};
}

Part radiator_part(const Driver* driver, std::size_t index, bool kept) {
    if (kept && driver && index < driver->radiators.size() && !trim(driver->radiators[index].label).empty())
        return {trf("radiator \u00AB{}\u00BB", "élément émissif «\u00A0{}\u00A0»", driver->radiators[index].label)};
    return {trf("radiator {}", "élément émissif {}", index + 1)};
}

Part measurement_part(const Driver* driver, std::size_t index, const Loss& loss, bool kept) {
    std::optional<std::pair<int, int>> angles;
    if (!kept)
        angles = measurement_angles(loss.text);
    else if (driver && index < driver->measurements.size())
        angles = std::pair(driver->measurements[index].horizontal_angle, driver->measurements[index].vertical_angle);
    if (!angles)
        return {trf("measurement {}", "mesure {}", index + 1), true};
    return {trf("the measurement at {}° horizontal, {}° vertical", "la mesure à {}° horizontal, {}° vertical",
                angles->first, angles->second),
            true};
}

/// Names the parts at the start of `path` that a window shows, and leaves the rest.
Place place_of(const Loss& loss, const Project& project) {
    std::span<const records::PathStep> path = loss.path;
    // An element left out is no longer in the project: only the file can name it. `steps` counts from where the
    // naming has got to.
    const auto kept = [&](std::size_t steps) { return loss.kind != Loss::Kind::Dropped || path.size() > steps; };
    const auto at = [&](std::size_t step, std::string_view key) { return path.size() > step && path[step].key == key; };
    Place place{{tr("project", "projet")}};
    const Driver* driver = nullptr;
    if (at(0, "speakers") && path.size() >= 2) {
        place.owner = {driver_display_name(project, path[1].index)};
        place.of_project = false;
        if (path[1].index < project.speakers.size())
            driver = &project.speakers[path[1].index];
        path = path.subspan(2);
    } else if (at(0, "speaker_geometry") && at(1, "enclosures") && path.size() >= 3) {
        place.parts.push_back(enclosure_part(project.speaker_geometry.enclosures, path[2].index, kept(3)));
        path = path.subspan(3);
        // The shape's values are the enclosure's own, as its window shows them: "depth (mm)".
        if (path.size() > 1 && path[0].key == "shape")
            path = path.subspan(1);
    } else if (at(0, "crossover_links") && path.size() >= 2) {
        place.parts.push_back({trf("crossover link {}", "lien de filtres {}", path[1].index + 1)});
        path = path.subspan(2);
    } else if (!global_fir_key(path).empty()) {
        // The global correction's FIR, as its panel names it.
        place.owner = {tr(global_correction_owner)};
        place.of_project = false;
        place.window = "global";
        place.rest = path;
        return place;
    } else if ((at(0, "global_cor") || at(0, "global_iir") || at(0, "auto_eq") || at(0, "phase_target")) &&
               path.size() >= 2) {
        place.owner = {tr(global_filters_owner)};
        place.of_project = false;
    }
    // A value whose name holds its window's: "correction start frequency (Hz)", "Auto EQ minimum Q".
    const auto named_in = [&](std::string_view window, std::size_t step) {
        if (path.size() != step + 1)
            return false;
        const std::string key = sformat("{}.{}", window, path[step].key);
        return told_field(key).name != key;
    };
    // A list of filters of its own, numbered as its window numbers them: "Auto EQ target's filter 2".
    const auto filter_list = [&](std::size_t steps, const Part& part) {
        place.parts.push_back(part);
        place.in_crossover = false;
        place.in_filter = true;
        path = path.subspan(steps + 1);
    };
    while (!path.empty()) {
        const std::string_view key = path[0].key;
        const bool is_correction = key == "cor" || key == "global_cor";
        const auto number = [&](std::size_t step) { return path.size() > step ? path[step].index + 1 : 0; };
        if (is_correction && named_in("cor", 1)) {
            place.window = "cor";
            path = path.subspan(1);
            break;
        }
        if (key == "auto_eq" && at(1, "params") && named_in("auto_eq", 2)) {
            place.window = "auto_eq";
            path = path.subspan(2);
            break;
        }
        if (is_correction && at(1, "target_curve_config") && at(2, "filters") && path.size() >= 4) {
            filter_list(3, {trf("target curve's filter {}", "filtre {} de la courbe cible", number(3))});
        } else if (is_correction && at(1, "phase_target_config") && at(2, "filters") && path.size() >= 4) {
            filter_list(3, {trf("correction phase target's filter {}",
                                "filtre {} de la cible de phase de la correction", number(3))});
        } else if (key == "auto_eq" && at(1, "filters") && path.size() >= 3) {
            filter_list(2, {trf("Auto EQ filter {}", "filtre {} de l'Auto EQ", number(2))});
        } else if (key == "auto_eq" && at(1, "params") && at(2, "target_curve_config") && at(3, "filters") &&
                   path.size() >= 5) {
            filter_list(4, {trf("Auto EQ target's filter {}", "filtre {} de la cible de l'Auto EQ", number(4))});
        } else if (key == "nearfield_splice" && at(1, "elements") && path.size() >= 3) {
            place.parts.push_back({trf("near-field element {}", "élément {} du champ proche", number(2))});
            place.window = "element";
            path = path.subspan(3);
        } else if (key == "phase_target" && at(1, "filters") && path.size() >= 3) {
            filter_list(2, {trf("phase target's filter {}", "filtre {} de la cible de phase", number(2))});
        } else if (key == "values" && place.parts.size() == 1 && loss.path.front().key == "crossover_links") {
            // A link's values are those of its crossovers.
            place.in_crossover = true;
            path = path.subspan(1);
        } else if (key == "lp" || key == "hp" || is_correction) {
            // The global correction is named so where its owner does not say it is global.
            place.parts.push_back({key == "lp"                               ? tr("low-pass", "passe-bas")
                                   : key == "hp"                             ? tr("high-pass", "passe-haut")
                                   : key == "global_cor" && place.of_project ? tr(global_correction_owner)
                                                                             : tr("correction", "correction"),
                                   is_correction});
            place.in_crossover = !is_correction;
            place.in_filter = false;
            path = path.subspan(1);
        } else if ((key == "iir_filters" || key == "global_iir") && at(1, "filters") && path.size() >= 3) {
            filter_list(2, {trf("IIR filter {}", "filtre IIR {}", number(2))});
        } else if (key == "radiators" && path.size() >= 2) {
            place.parts.push_back(radiator_part(driver, path[1].index, kept(2)));
            path = path.subspan(2);
        } else if (key == "measurements" && path.size() >= 2) {
            place.parts.push_back(measurement_part(driver, path[1].index, loss, kept(2)));
            path = path.subspan(2);
        } else {
            break;
        }
    }
    place.rest = path;
    return place;
}

std::string joined_names(std::span<const Part> parts) {
    std::string text;
    for (const Part& part : parts)
        text += (text.empty() ? "" : ", ") + part.name;
    return text;
}

/// Whose value it is: the project's own parts are named without it.
std::string place_name(Place place) {
    if (place.of_project && !place.parts.empty())
        return joined_names(place.parts);
    place.parts.insert(place.parts.begin(), std::move(place.owner));
    return joined_names(place.parts);
}

/// What the user is told of a project's value that now has its default: it did not read, or it was not there.
std::string told_default(const Part& what, bool present) {
    if (present)
        return what.feminine ? trf("project: {} could not be read and has its default",
                                   "projet\u00A0: {} illisible, mise à sa valeur par défaut", what.name)
                             : trf("project: {} could not be read and has its default",
                                   "projet\u00A0: {} illisible, mis à sa valeur par défaut", what.name);
    return what.feminine ? trf("project: {} is missing and has its default",
                               "projet\u00A0: {} absente, mise à sa valeur par défaut", what.name)
                         : trf("project: {} is missing and has its default",
                               "projet\u00A0: {} absent, mis à sa valeur par défaut", what.name);
}

/// Whether what a recompute derives is derived again: a measurement's distortion only from its distortion response,
/// without which the file's curves are all there is.
bool computed_again(const Loss& loss, const Project& project) {
    if (!loss.derived)
        return false;
    const std::span<const records::PathStep> path = loss.path;
    if (path.size() < 4 || path[0].key != "speakers" || path[2].key != "measurements")
        return true;
    if (path[1].index >= project.speakers.size())
        return false;
    const std::vector<OffAxisMeasurement>& measurements = project.speakers[path[1].index].measurements;
    return path[3].index < measurements.size() && !measurements[path[3].index].dist_spk_ir.empty();
}

/// The value that a loss is of, in the words of the windows. A list's element left out, or a part read as a whole,
/// is named by its part: "IIR filter 2".
NamedPlace named_place(const Loss& loss, const Project& project) {
    if (loss.path.size() == 2 && loss.path[0].key == "speakers") {
        const std::size_t index = loss.path[1].index;
        return {tr("project", "projet"),
                {index < project.speakers.size() ? driver_display_name(project, index)
                                                 : trf("driver {}", "HP {}", index + 1)}};
    }
    Place place = place_of(loss, project);
    Part what = field_name(place);
    if (place.rest.empty() && !place.parts.empty()) {
        what = std::move(place.parts.back());
        place.parts.pop_back();
    } else if (loss.kind == Loss::Kind::Dropped && !place.rest.empty()) {
        what = {trf("item {} of {}", "l'élément {} de {}", place.rest.back().index + 1,
                    told_path(place.rest.first(place.rest.size() - 1)))};
    }
    return {place_name(std::move(place)), std::move(what)};
}

/// What the user is told of one loss, in the words of the windows: whose value it is, and what became of it.
std::string told_loss(const Loss& loss, const Project& project) {
    if (loss.path.size() == 2 && loss.path[0].key == "speakers")
        return trf("driver {} could not be read and was left out", "le HP {} est illisible et a été laissé de côté",
                   loss.path[1].index + 1);
    const auto [where, what] = named_place(loss, project);
    if (loss.kind != Loss::Kind::Dropped && computed_again(loss, project))
        return what.feminine ? trf("{}: {} could not be read and is computed again",
                                   "{}\u00A0: {} illisible, elle est calculée à nouveau", where, what.name)
                             : trf("{}: {} could not be read and is computed again",
                                   "{}\u00A0: {} illisible, il est calculé à nouveau", where, what.name);
    switch (loss.kind) {
    case Loss::Kind::Reset:
        return what.feminine ? trf("{}: {} could not be read and has its default",
                                   "{}\u00A0: {} illisible, mise à sa valeur par défaut", where, what.name)
                             : trf("{}: {} could not be read and has its default",
                                   "{}\u00A0: {} illisible, mis à sa valeur par défaut", where, what.name);
    case Loss::Kind::Missing:
        return what.feminine ? trf("{}: {} is missing and has its default",
                                   "{}\u00A0: {} absente, mise à sa valeur par défaut", where, what.name)
                             : trf("{}: {} is missing and has its default",
                                   "{}\u00A0: {} absent, mis à sa valeur par défaut", where, what.name);
    case Loss::Kind::Dropped:
    case Loss::Kind::Unknown:
    case Loss::Kind::Duplicated: break;
    }
    return what.feminine ? trf("{}: {} could not be read and was left out",
                               "{}\u00A0: {} est illisible et a été laissée de côté", where, what.name)
                         : trf("{}: {} could not be read and was left out",
                               "{}\u00A0: {} est illisible et a été laissé de côté", where, what.name);
}

/// What the user is told of a key of the file that a record does not know, under the name of that record.
std::string told_unknown(const Loss& loss, const Project& project) {
    Place place = place_of(loss, project);
    std::string where = place_name(place);
    if (!place.rest.empty())
        where += ", " + field_name(place).name;
    return trf("{}: {} is not known to this version of Korvel; it is not kept when you save",
               "{}\u00A0: {} n'est pas connu de cette version de Korvel\u00A0; il n'est pas gardé à l'enregistrement",
               where, loss.reason);
}

/// What the user is told of a key that a record holds more than once, by the name that its window gives it.
std::string told_duplicated(const Loss& loss, const Project& project) {
    Loss at_key = loss;
    at_key.path.push_back({loss.reason});
    at_key.kind = Loss::Kind::Reset;
    const auto [where, what] = named_place(at_key, project);
    return trf("{}: {} is given more than once in the file; its last value is used",
               "{}\u00A0: {} figure plus d'une fois dans le fichier\u00A0; sa dernière valeur est prise", where,
               what.name);
}

/// The same for a crossover value that its link gave back.
std::string told_link_value(const Loss& loss, const Project& project) {
    Place place = place_of(loss, project);
    const std::string key = field_name(place).name;
    return trf("{}: {} could not be read and takes the value of its crossover link",
               "{}\u00A0: {} illisible, la valeur de son lien de filtres est reprise", place_name(std::move(place)),
               key);
}

std::string logged_loss(const Loss& loss) {
    switch (loss.kind) {
    case Loss::Kind::Reset: return sformat("{} (invalid value, default used)", path_text(loss.path));
    case Loss::Kind::Missing: return sformat("{} (field missing, default used)", path_text(loss.path));
    case Loss::Kind::Dropped:
    case Loss::Kind::Unknown:
    case Loss::Kind::Duplicated: break;
    }
    return sformat("{} (unreadable, left out)", path_text(loss.path));
}

/// Reads a project that does not read strictly: every key of the record, and every key of a driver, by itself, each
/// with its own fallback; of a list of measurements, filters or other records, only the records that do not read are
/// left out. The keys read by rules of their own from the oldest versions on keep those rules.
class Salvage {
public:
    Salvage(const records::Members& members, records::SalvagedJson<Project> read)
        : members_(members), read_(std::move(read)) {
        for (const Loss& loss : read_.losses) {
            if (!loss.path.empty())
                losses_by_key_[loss.path.front().key].push_back(&loss);
            else if (loss.kind == Loss::Kind::Unknown)
                unknown_keys_.insert(loss.reason);
            else if (loss.kind == Loss::Kind::Duplicated)
                duplicated_.push_back(&loss);
        }
    }

    SalvagedProject run() && {
        Project& project = result_.project;
        project = std::move(read_.value);
        project.n_speakers = count("n_speakers", 1, "1");
        const std::optional<std::size_t> count_note =
            read_member<std::uint64_t>(members_, "n_speakers") ? std::nullopt : std::optional(result_.told.size() - 1);
        project.n_taps = count("n_taps", INIT_TAPS, "INIT_TAPS");
        project.pad_taps = count("pad_taps", 0, "0");
        project.fs_idx = std::min(take<std::size_t>("fs_idx", "defaulted to 0").value_or(0), max_fs_idx);
        drivers(project);
        if (count_note)
            count_drivers_read(project, *count_note);
        const Project fresh;
        project.display_mode = record("display_mode", project.display_mode, fresh.display_mode);
        project.smooth_idx = setting("smooth_idx", fresh.smooth_idx);
        project.norm_irs = setting("norm_irs", fresh.norm_irs);
        project.auto_bounds = setting("auto_bounds", fresh.auto_bounds);
        project.show_freq = setting("show_freq", fresh.show_freq);
        project.show_thd = show_thd(fresh.show_thd);
        project.show_gd = setting("show_gd", fresh.show_gd);
        project.show_impulse = setting("show_impulse", fresh.show_impulse);
        project.global_iir = record("global_iir", project.global_iir, fresh.global_iir);
        other_keys();
        for (const Loss* duplicated : duplicated_)
            duplicated_key(*duplicated);
        result_.n_measurements_told = measurements_told_.size();
        result_.told.insert(result_.told.begin(), std::make_move_iterator(measurements_told_.begin()),
                            std::make_move_iterator(measurements_told_.end()));
        return std::move(result_);
    }

private:
    bool has(std::string_view key) const { return records::find_member(members_, key) != nullptr; }

    /// Notes a fallback, for the log and for the user.
    void fell_back(std::string logged, Phrase told) {
        result_.defaulted.push_back(std::move(logged));
        result_.told.push_back(std::move(told));
    }

    template <class T>
    std::optional<T> take(std::string_view key, std::string_view fallback_note,
                          const records::Codec<T>& codec = records::codec_of<T>()) {
        std::optional<T> value = read_member(members_, key, codec);
        if (value)
            result_.loaded.emplace_back(key);
        else
            fell_back(sformat("{} ({})", key, fallback_note),
                      in_both_languages([&] { return told_default(told_field(std::string(key)), has(key)); }));
        return value;
    }

    std::uint32_t count(std::string_view key, std::uint32_t fallback, std::string_view fallback_name) {
        const auto value = take<std::uint64_t>(key, sformat("defaulted to {}", fallback_name));
        return static_cast<std::uint32_t>(value.value_or(fallback));
    }

    template <class T>
    T setting(std::string_view key, T fallback) {
        return take<T>(key, "default used").value_or(fallback);
    }

    /// A record of the file as the reading of every key left it, with those of its parts that do not read given up;
    /// the fallback when it is absent, or no record.
    template <class T>
    T record(std::string_view key, const T& read, const T& fallback) {
        if (has(key) && !lost_whole(key)) {
            result_.loaded.emplace_back(key);
            note_parts(key);
            return read;
        }
        return take<T>(key, has(key) ? "invalid value, default used" : "field missing, default used")
            .value_or(fallback);
    }

    /// The losses whose path starts with `key`.
    std::span<const Loss* const> losses_under(std::string_view key) const {
        const auto found = losses_by_key_.find(key);
        return found == losses_by_key_.end() ? std::span<const Loss* const>() : found->second;
    }

    bool lost_whole(std::string_view key) const {
        return std::ranges::any_of(losses_under(key), [](const Loss* loss) {
            return loss->path.size() == 1 && loss->kind != Loss::Kind::Unknown && loss->kind != Loss::Kind::Duplicated;
        });
    }

    /// Notes what was given up inside a key that was read.
    void note_parts(std::string_view key) {
        for (const Loss* lost : losses_under(key)) {
            const Loss& loss = *lost;
            if (handled_.contains(lost) || of_left_out_measurement(loss))
                continue;
            if (loss.kind == Loss::Kind::Unknown) {
                unknown_inside(loss);
                continue;
            }
            if (loss.kind == Loss::Kind::Duplicated) {
                duplicated_key(loss);
                continue;
            }
            log::warn("[KorvelApp::load_project_resilient] {}: {}", path_text(loss.path), loss.reason);
            if (took_link_values(loss))
                fell_back(sformat("{} (invalid value, crossover link's value used)", path_text(loss.path)),
                          in_both_languages([&] { return told_link_value(loss, result_.project); }));
            else if (names_measurement(loss))
                measurement_left_out(logged_loss(loss),
                                     in_both_languages([&] { return told_loss(loss, result_.project); }));
            else
                fell_back(logged_loss(loss), in_both_languages([&] { return told_loss(loss, result_.project); }));
        }
    }

    /// A key that a record inside the project does not know: named once, wherever it comes again.
    void unknown_inside(const Loss& loss) {
        const std::string logged = sformat("{}.{}", path_text(loss.path), loss.reason);
        Phrase told = in_both_languages([&] { return told_unknown(loss, result_.project); });
        if (!unknown_named_.insert(told.en).second)
            return;
        log::warn("[KorvelApp::load_project_resilient] {}: unknown key, not kept", logged);
        result_.left_out.push_back(logged);
        result_.told.push_back(std::move(told));
    }

    /// A key that a record holds more than once: named once, wherever it comes again.
    void duplicated_key(const Loss& loss) {
        Phrase told = in_both_languages([&] { return told_duplicated(loss, result_.project); });
        if (!unknown_named_.insert(told.en).second)
            return;
        log::warn("[KorvelApp::load_project_resilient] {}: key given more than once, the last value used",
                  loss.path.empty() ? loss.reason : sformat("{}.{}", path_text(loss.path), loss.reason));
        result_.told.push_back(std::move(told));
    }

    bool of_left_out_measurement(const Loss& loss) const {
        return loss.path.size() >= 4 && loss.path[0].key == "speakers" && loss.path[2].key == "measurements" &&
               std::ranges::find(left_out_, std::pair(loss.path[1].index, loss.path[3].index)) != left_out_.end();
    }

    static bool names_measurement(const Loss& loss) {
        return loss.kind == Loss::Kind::Dropped && loss.path.size() == 4 && loss.path[2].key == "measurements";
    }

    void measurement_left_out(std::string logged, Phrase told) {
        result_.defaulted.push_back(std::move(logged));
        measurements_told_.push_back(std::move(told));
    }

    /// A linked crossover whose shared value does not read takes the one on which its link last agreed: its default
    /// would otherwise spread to the other members. A value that the link does not share keeps its default.
    bool took_link_values(const Loss& loss) {
        const std::span<const records::PathStep> path = loss.path;
        Project& project = result_.project;
        if (path.size() != 4 || path[0].key != "speakers" || path[1].index >= project.speakers.size() ||
            (path[2].key != "lp" && path[2].key != "hp"))
            return false;
        const CrossoverSlot slot{path[1].index, path[2].key == "lp" ? CrossoverSide::Lp : CrossoverSide::Hp};
        const std::optional<LinkSetting> setting = link_setting_of(path[3].key);
        const CrossoverLink* link = find_crossover_link(project, slot);
        return setting && link && link->shares(*setting) && take_link_values(project, slot);
    }

    static bool is_angle_loss(const Loss& loss) {
        return loss.kind != Loss::Kind::Dropped && loss.kind != Loss::Kind::Unknown &&
               loss.kind != Loss::Kind::Duplicated && loss.path.size() == 5 && loss.path[0].key == "speakers" &&
               loss.path[2].key == "measurements" &&
               (loss.path[4].key == "horizontal_angle" || loss.path[4].key == "vertical_angle");
    }

    /// A measurement's angle that does not read is taken back where the file tells it without a guess: from the name
    /// of the file that it was imported from, or, for the vertical angle, 0 where every other measurement of the
    /// driver lies at 0. Without either the measurement has no place, and is left out.
    void take_back_angles(Project& project) {
        std::map<std::pair<std::size_t, std::size_t>, std::vector<const Loss*>> unread;
        for (const Loss* loss : losses_under("speakers"))
            if (is_angle_loss(*loss))
                unread[{loss->path[1].index, loss->path[3].index}].push_back(loss);
        const auto vertical_unread = [&](std::size_t driver, std::size_t index) {
            const auto found = unread.find({driver, index});
            return found != unread.end() && std::ranges::any_of(found->second, [](const Loss* loss) {
                       return loss->path[4].key == "vertical_angle";
                   });
        };
        for (const auto& [at, losses] : unread) {
            const auto [d, m] = at;
            if (d >= project.speakers.size() || m >= project.speakers[d].measurements.size())
                continue;
            const std::vector<OffAxisMeasurement>& measurements = project.speakers[d].measurements;
            OffAxisMeasurement& measurement = project.speakers[d].measurements[m];
            const bool horizontal_unread =
                std::ranges::any_of(losses, [](const Loss* loss) { return loss->path[4].key == "horizontal_angle"; });
            std::optional<std::int32_t> horizontal =
                horizontal_unread ? std::nullopt : std::optional(measurement.horizontal_angle);
            std::optional<std::int32_t> vertical =
                vertical_unread(d, m) ? std::nullopt : std::optional(measurement.vertical_angle);
            const std::string name = measurement.source_file_name.value_or("");
            std::optional<PlaneAngles> angles = angles_from_file_name(name, horizontal, vertical);
            const bool vertical_by_name = angles.has_value();
            bool others_at_zero = false;
            for (std::size_t other = 0; other < measurements.size(); ++other) {
                if (other == m || vertical_unread(d, other))
                    continue;
                others_at_zero = measurements[other].vertical_angle == 0;
                if (!others_at_zero)
                    break;
            }
            if (!angles && !vertical && others_at_zero) {
                vertical = 0;
                angles = horizontal ? std::optional(PlaneAngles{*horizontal, 0})
                                    : angles_from_file_name(name, horizontal, vertical);
            }
            for (const Loss* loss : losses)
                handled_.insert(loss);
            if (!angles) {
                left_out_.emplace_back(d, m);
                Loss dropped{.path = {losses.front()->path.begin(), losses.front()->path.begin() + 4},
                             .kind = Loss::Kind::Dropped};
                measurement_left_out(sformat("{} (angle unreadable, left out)", path_text(dropped.path)),
                                     in_both_languages([&] { return told_loss(dropped, project); }));
                continue;
            }
            measurement.horizontal_angle = angles->horizontal;
            measurement.vertical_angle = angles->vertical;
            for (const Loss* loss : losses) {
                const bool is_vertical = loss->path[4].key == "vertical_angle";
                const bool by_name = !is_vertical || vertical_by_name;
                const std::int32_t value = is_vertical ? angles->vertical : angles->horizontal;
                Place place = place_of(*loss, project);
                const Part what = field_name(place);
                const std::string where = place_name(std::move(place));
                fell_back(
                    sformat("{} ({}, {} used)", path_text(loss->path),
                            by_name ? "from its file name" : "as the other measurements", value),
                    by_name
                        ? phrase("{}: {} could not be read and is {}°, as the name of its file \u00AB{}\u00BB tells",
                                 "{}\u00A0: {} illisible, il vaut {}°, comme le dit le nom de son fichier "
                                 "\u00AB\u00A0{}\u00A0\u00BB",
                                 where, what.name, value, name)
                        : phrase("{}: {} could not be read and is 0°, as every other measurement of the driver "
                                 "lies at 0°",
                                 "{}\u00A0: {} illisible, il vaut 0°, comme toutes les autres mesures du HP", where,
                                 what.name));
            }
        }
    }

    /// Leaves out the measurements that have no place, once every loss has been named by the indices of the file.
    void leave_out_measurements(Project& project) {
        for (const auto& [d, m] : std::views::reverse(left_out_))
            project.speakers[d].measurements.erase(project.speakers[d].measurements.begin() +
                                                   static_cast<std::ptrdiff_t>(m));
    }

    void drivers(Project& project) {
        if (has("speakers") && !lost_whole("speakers")) {
            result_.loaded.emplace_back("speakers");
            take_back_angles(project);
            note_parts("speakers");
            leave_out_measurements(project);
            return;
        }
        const bool present = has("speakers");
        fell_back(sformat("speakers ({})",
                          present ? "created defaults due to parsing error" : "field missing, created defaults"),
                  present ? Phrase("project: the drivers could not be read, new ones stand in for them",
                                   "projet\u00A0: les HP sont illisibles, de nouveaux les remplacent")
                          : Phrase("project: the file holds no drivers, new ones stand in for them",
                                   "projet\u00A0: le fichier ne contient aucun HP, de nouveaux les remplacent"));
        project.speakers.clear();
        for (std::size_t i = 0; i < std::min<std::size_t>(project.n_speakers, max_drivers); ++i)
            project.speakers.push_back(new_driver(i));
    }

    /// A count that does not read is the number of drivers that the file's list holds: the user is told that once,
    /// rather than of a default that the repair would then replace by it.
    void count_drivers_read(Project& project, std::size_t note) {
        if (!has("speakers") || lost_whole("speakers") || project.speakers.size() > max_drivers)
            return;
        project.n_speakers = static_cast<std::uint32_t>(project.speakers.size());
        result_.told[note] =
            has("n_speakers")
                ? phrase("project: driver count could not be read and is the number of drivers, {}",
                         "projet\u00A0: nombre de HP illisible, remplacé par celui de la liste, {}", project.n_speakers)
                : phrase("project: driver count is missing and is the number of drivers, {}",
                         "projet\u00A0: nombre de HP absent, remplacé par celui de la liste, {}", project.n_speakers);
    }

    /// The distortion graph took the place of the phase graph in the oldest projects.
    bool show_thd(bool fallback) {
        const auto show_phase = read_member<bool>(members_, "show_phase");
        if (read_member<bool>(members_, "show_thd") || !show_phase)
            return setting("show_thd", fallback);
        result_.loaded.emplace_back(has("show_thd") ? "show_thd" : "show_phase (mapped to show_thd)");
        if (has("show_thd"))
            result_.told.push_back(Phrase(
                "project: THD graph switch could not be read and takes the value of the Phase graph switch",
                "projet\u00A0: bouton du graphe de THD illisible, la valeur du bouton du graphe de phase est reprise"));
        return *show_phase;
    }

    /// Every key that has no rule of its own is read as a strict reading would, and falls back on its own default.
    void other_keys() {
        std::set<std::string_view> handled{own_rule_keys.begin(), own_rule_keys.end()};
        handled.insert("version");
        for (const records::Member& member : members_) {
            if (!handled.insert(member.key).second)
                continue;
            if (unknown_keys_.contains(member.key)) {
                result_.left_out.push_back(member.key);
                continue;
            }
            if (!lost_whole(member.key))
                result_.loaded.push_back(member.key);
            note_parts(member.key);
        }
        // Required keys that the file lacks.
        for (const Loss& loss : read_.losses) {
            if (loss.kind == Loss::Kind::Missing && loss.path.size() == 1 && !has_own_rule(loss.path.front().key) &&
                loss.path.front().key != "version")
                fell_back(logged_loss(loss), in_both_languages([&] { return told_loss(loss, result_.project); }));
        }
    }

    const records::Members& members_;
    records::SalvagedJson<Project> read_;
    /// The losses of each key of the project; the keys are those of its table.
    std::map<std::string_view, std::vector<const Loss*>, std::less<>> losses_by_key_;
    std::set<std::string, std::less<>> unknown_keys_;
    std::vector<const Loss*> duplicated_; ///< The project's own keys that the file gives more than once.
    std::set<std::string, std::less<>> unknown_named_;
    std::vector<Phrase> measurements_told_;
    /// The losses named already, and the measurements (driver, index) that have no place, in the order of the file.
    std::set<const Loss*> handled_;
    std::vector<std::pair<std::size_t, std::size_t>> left_out_;
    SalvagedProject result_;
};

/// Why a text is no project, in the user's language: the reader's own words, which end with " at line L column C",
/// are for the log.
std::string syntax_error_reason(std::string_view reader_error) {
    constexpr std::string_view at_line = " at line ";
    constexpr std::string_view column = " column ";
    const std::size_t line_at = reader_error.rfind(at_line);
    const std::size_t column_at = reader_error.rfind(column);
    std::size_t line = 0;
    std::size_t column_number = 0;
    if (line_at != std::string_view::npos && column_at != std::string_view::npos && column_at > line_at) {
        const std::string_view line_text =
            reader_error.substr(line_at + at_line.size(), column_at - line_at - at_line.size());
        const std::string_view column_text = reader_error.substr(column_at + column.size());
        std::from_chars(line_text.data(), line_text.data() + line_text.size(), line);
        std::from_chars(column_text.data(), column_text.data() + column_text.size(), column_number);
    }
    if (line == 1 && column_number == 1)
        return tr("the file is not a Korvel project", "ce fichier n'est pas un projet Korvel");
    if (reader_error.starts_with("EOF while parsing"))
        return tr("the file ends too early: it was cut short", "le fichier s'arrête trop tôt\u00A0: il a été tronqué");
    if (line == 0)
        return tr("the file is damaged", "le fichier est endommagé");
    return trf("the file is damaged at line {}, column {}", "le fichier est endommagé à la ligne {}, colonne {}", line,
               column_number);
}

void log_outcome(const SalvagedProject& salvaged) {
    constexpr std::string_view tag = "[KorvelApp::load_project_resilient]";
    log::warn("{} Project loaded with compatibility mode:", tag);
    log::warn("{}   Successfully loaded: {}", tag, join(salvaged.loaded, ", "));
    if (salvaged.defaulted.empty())
        log::warn("{}   No fields defaulted.", tag);
    else
        log::warn("{}   Used defaults for: {}", tag, join(salvaged.defaulted, ", "));
}

} // namespace

PhraseResult<SalvagedProject> load_project_resilient(std::string_view text) {
    const auto invalid_json = [](const std::string& reader_error) {
        log::warn("[KorvelApp::load_project_resilient] Invalid JSON: {}", reader_error);
        return fail(phrase("Invalid JSON: {}", "JSON invalide\u00A0: {}",
                           in_both_languages([&] { return syntax_error_reason(reader_error); })));
    };
    const auto members = records::json_members(text);
    if (!members)
        return invalid_json(members.error());
    if (!*members) {
        return fail(Phrase("Project file is not a JSON object", "Le fichier projet n'est pas un objet JSON"));
    }

    const auto version = read_member<std::string>(**members, "version");
    if (!version) {
        return fail(
            Phrase("Missing or invalid \"version\" field - not a supported project file",
                   "Champ «\u00A0version\u00A0» manquant ou invalide - ce n'est pas un fichier projet pris en charge"));
    }
    if (!project_version_supported(*version))
        return fail(in_both_languages([&] { return unsupported_version_message(*version); }));

    Result<records::SalvagedJson<Project>> read = records::salvage_json<Project>(text);
    if (!read)
        return invalid_json(read.error());
    SalvagedProject salvaged = Salvage(**members, std::move(*read)).run();
    log_outcome(salvaged);
    return salvaged;
}

Phrase salvage_notice(const SalvagedProject& salvaged) {
    constexpr std::size_t most_named = 12;
    std::vector<Phrase> lost = salvaged.told;
    for (const std::string& key : salvaged.left_out)
        if (!key.contains('.') && !key.contains('['))
            lost.push_back(phrase("project: {} is not known to this version of Korvel; it is not kept when you save",
                                  "projet\u00A0: {} n'est pas connu de cette version de Korvel\u00A0; il n'est pas "
                                  "gardé à l'enregistrement",
                                  key));
    if (lost.empty())
        return {};
    // Every measurement left out is named: the user may measure it again.
    const std::size_t n_named = std::max(most_named, salvaged.n_measurements_told);
    const std::size_t n_lost = lost.size();
    if (n_lost > n_named) {
        lost.resize(n_named);
        lost.push_back(phrase("and {} more", "et {} de plus", n_lost - n_named));
    }
    return phrase("What could not be read, so was left out or set to its default; saving over the file would lose what "
                  "it holds of them:\n- {}",
                  "Ce qui n'a pu être lu, donc a été laissé de côté ou mis à sa valeur par défaut\u00A0; l'enregistrer "
                  "par-dessus perdrait ce qu'il en contient\u00A0:\n- {}",
                  join(lost, "\n- "));
}

NamedPlace named_key_path(std::string_view key_path, const Project& project, bool left_out) {
    Loss loss{.kind = left_out ? Loss::Kind::Dropped : Loss::Kind::Reset};
    for (std::string_view rest = key_path; !rest.empty();) {
        if (rest.front() == '.') {
            rest.remove_prefix(1);
        } else if (rest.front() == '[') {
            const std::size_t close = rest.find(']');
            std::size_t index = 0;
            std::from_chars(rest.data() + 1, rest.data() + std::min(close, rest.size()), index);
            loss.path.push_back({.index = index});
            rest.remove_prefix(std::min(close + 1, rest.size()));
        } else {
            const std::size_t end = std::min(rest.find_first_of(".["), rest.size());
            if (!std::isupper(static_cast<unsigned char>(rest.front())))
                loss.path.push_back({.key = rest.substr(0, end)});
            rest.remove_prefix(end);
        }
    }
    return named_place(loss, project);
}

std::string unsupported_version_message(std::string_view version) {
    return trf("Cannot open project created with Korvel v{}.\n\n"
               "Supported project versions: v{} to v{} (this app: v{}).",
               "Impossible d'ouvrir un projet créé avec Korvel v{}.\n\n"
               "Versions de projet prises en charge\u00A0: v{} à v{} (cette application\u00A0: v{}).",
               version, oldest_supported_version, app_version, app_version);
}

} // namespace korvel::project
