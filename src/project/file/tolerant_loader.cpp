#include "project/file/tolerant_loader.h"

#include "base/format.h"
#include "base/language.h"
#include "base/log.h"
#include "project/tables.h"
#include "records/json.h"

#include <algorithm>
#include <charconv>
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

/// Fills a project key by key, noting which keys were read and which fell back.
class Salvage {
public:
    explicit Salvage(const records::Members& members) : members_(members) {}

    SalvagedProject run(const Project& current) && {
        Project& project = result_.project;
        project.n_speakers = count("n_speakers", 1, "1");
        project.n_taps = count("n_taps", INIT_TAPS, "INIT_TAPS");
        project.pad_taps = count("pad_taps", 0, "0");
        project.fs_idx = std::min(take<std::size_t>("fs_idx", "defaulted to 0").value_or(0), max_fs_idx);
        project.speakers = drivers(project.n_speakers);
        project.display_mode = record("display_mode", current.display_mode);
        project.smooth_idx = setting("smooth_idx", current.smooth_idx);
        project.norm_irs = setting("norm_irs", current.norm_irs);
        project.auto_bounds = setting("auto_bounds", current.auto_bounds);
        project.show_freq = setting("show_freq", current.show_freq);
        project.show_thd = show_thd(current.show_thd);
        project.show_gd = setting("show_gd", current.show_gd);
        project.show_impulse = setting("show_impulse", current.show_impulse);
        project.global_iir = record("global_iir", current.global_iir);
        for (const records::Member& member : members_) {
            if (!taken_.contains(member.key) && member.key != "version")
                result_.left_out.push_back(member.key);
        }
        return std::move(result_);
    }

private:
    bool has(std::string_view key) const { return records::find_member(members_, key) != nullptr; }

    template <class T>
    std::optional<T> take(std::string_view key, std::string_view fallback_note,
                          const records::Codec<T>& codec = records::codec_of<T>()) {
        taken_.emplace(key);
        std::optional<T> value = read_member(members_, key, codec);
        if (value)
            result_.loaded.emplace_back(key);
        else
            result_.defaulted.push_back(sformat("{} ({})", key, fallback_note));
        return value;
    }

    std::uint32_t count(std::string_view key, std::uint32_t fallback, std::string_view fallback_name) {
        const auto value = take<std::uint64_t>(key, sformat("defaulted to {}", fallback_name));
        return static_cast<std::uint32_t>(value.value_or(fallback));
    }

    template <class T>
    T setting(std::string_view key, T current) {
        return take<T>(key, "using current").value_or(current);
    }

    template <class T>
    T record(std::string_view key, const T& current) {
        return take<T>(key, has(key) ? "invalid value, using current" : "field missing, using current")
            .value_or(current);
    }

    std::vector<Driver> drivers(std::size_t n_speakers) {
        taken_.emplace("speakers");
        if (auto speakers = read_member(members_, "speakers", driver_list())) {
            result_.loaded.emplace_back("speakers");
            return std::move(*speakers);
        }
        if (auto speakers = drivers_one_by_one()) {
            result_.loaded.emplace_back("speakers");
            return std::move(*speakers);
        }
        result_.defaulted.push_back(sformat("speakers ({})", has("speakers") ? "created defaults due to parsing error"
                                                                             : "field missing, created defaults"));
        std::vector<Driver> speakers;
        for (std::size_t i = 0; i < std::min(n_speakers, max_drivers); ++i)
            speakers.push_back(new_driver(i));
        return speakers;
    }

    /// The drivers of a list that does not read as a whole, each with only the keys that cannot be read left at their
    /// defaults. None when the list itself cannot be cut into drivers.
    std::optional<std::vector<Driver>> drivers_one_by_one() {
        const std::string_view* list = records::find_member(members_, "speakers");
        if (!list)
            return std::nullopt;
        const auto items = records::json_items(*list);
        if (!items || !*items || (*items)->empty())
            return std::nullopt;
        std::vector<Driver> speakers;
        for (const std::string_view item : **items | std::views::take(max_drivers + 1)) {
            std::optional<Driver> driver = salvage_driver(item, speakers.size());
            if (!driver)
                return std::nullopt;
            speakers.push_back(std::move(*driver));
        }
        return speakers;
    }

    std::optional<Driver> salvage_driver(std::string_view text, std::size_t index) {
        if (auto whole = records::from_json<Driver>(text, records::Strictness::Tolerant))
            return std::move(*whole);
        const auto members = records::json_members(text);
        if (!members || !*members)
            return std::nullopt;
        std::string readable = "{";
        for (const records::Member& member : **members) {
            const std::string one = sformat("{{\"{}\":{}}}", member.key, member.value);
            const bool plain_key =
                std::ranges::none_of(member.key, [](char c) { return c == '"' || c == '\\' || c < ' '; });
            if (plain_key && records::from_json<Driver>(one, records::Strictness::Tolerant)) {
                if (readable.size() > 1)
                    readable += ',';
                readable += std::string_view(one).substr(1, one.size() - 2);
                continue;
            }
            result_.defaulted.push_back(sformat("speakers[{}].{} (invalid value, default used)", index, member.key));
        }
        readable += "}";
        auto driver = records::from_json<Driver>(readable, records::Strictness::Tolerant);
        return driver ? std::optional(std::move(*driver)) : std::nullopt;
    }

    /// The distortion graph took the place of the phase graph in the oldest projects.
    bool show_thd(bool current) {
        taken_.emplace("show_phase");
        const auto show_phase = read_member<bool>(members_, "show_phase");
        if (read_member<bool>(members_, "show_thd") || !show_phase)
            return setting("show_thd", current);
        result_.loaded.emplace_back(has("show_thd") ? "show_thd" : "show_phase (mapped to show_thd)");
        return *show_phase;
    }

    const records::Members& members_;
    SalvagedProject result_;
    std::set<std::string, std::less<>> taken_;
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

Result<SalvagedProject> load_project_resilient(std::string_view text, const Project& current) {
    const auto members = records::json_members(text);
    if (!members) {
        log::warn("[KorvelApp::load_project_resilient] Invalid JSON: {}", members.error());
        return fail(trf("Invalid JSON: {}", "JSON invalide\u00A0: {}", syntax_error_reason(members.error())));
    }
    if (!*members) {
        return fail(tr("Project file is not a JSON object", "Le fichier projet n'est pas un objet JSON"));
    }

    const auto version = read_member<std::string>(**members, "version");
    if (!version) {
        return fail(
            tr("Missing or invalid \"version\" field - not a supported project file",
               "Champ «\u00A0version\u00A0» manquant ou invalide - ce n'est pas un fichier projet pris en charge"));
    }
    if (!project_version_supported(*version))
        return fail(unsupported_version_message(*version));

    SalvagedProject salvaged = Salvage(**members).run(current);
    log_outcome(salvaged);
    return salvaged;
}

std::string salvage_notice(const SalvagedProject& salvaged) {
    constexpr std::size_t most_named = 12;
    std::vector<std::string> lost = salvaged.defaulted;
    std::ranges::copy(salvaged.left_out, std::back_inserter(lost));
    if (lost.empty())
        return {};
    const std::size_t n_lost = lost.size();
    if (n_lost > most_named) {
        lost.resize(most_named);
        lost.push_back(trf("and {} more", "et {} de plus", n_lost - most_named));
    }
    return trf("Only part of this file could be read. Not read, so set to defaults or kept from the open project: {}. "
               "Saving over the file would lose what it holds of them.",
               "Ce fichier n'a pu être lu qu'en partie. Non lus, donc mis aux valeurs par défaut ou gardés du projet "
               "ouvert : {}. L'enregistrer par-dessus perdrait ce qu'il en contient.",
               join(lost, ", "));
}

std::string unsupported_version_message(std::string_view version) {
    return trf("Cannot open project created with Korvel v{}.\n\n"
               "Supported project versions: v{} to v{} (this app: v{}).",
               "Impossible d'ouvrir un projet créé avec Korvel v{}.\n\n"
               "Versions de projet prises en charge\u00A0: v{} à v{} (cette application\u00A0: v{}).",
               version, oldest_supported_version, app_version, app_version);
}

} // namespace korvel::project
