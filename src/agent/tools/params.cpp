#include "agent/tools/params.h"

#include "agent/tools/quotes.h"
#include "app/names.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/format.h"
#include "base/language.h"
#include "base/numeric.h"
#include "base/unicode.h"

#include <algorithm>
#include <cmath>

namespace korvel::agent {
namespace {

Failure out_of_range(const Wording& wording, std::string_view key, const Json& given, double number,
                     app::ValueRange range, std::string_view unit) {
    return fail(fill_pattern(wording.out_of_range, {key, given.text(), range.min, range.max, unit, number}));
}

std::optional<double> number_in(const Json& value, const Wording& wording) {
    if (value.string() && wording.numbers_as_text)
        return parse_double(replace_all(trim(*value.string()), ",", "."));
    return value.number();
}

thread_local std::optional<std::filesystem::path> client_folder;

} // namespace

ClientFolderScope::ClientFolderScope(const std::filesystem::path& folder) : outer_(std::move(client_folder)) {
    client_folder.reset();
    if (folder.is_absolute())
        client_folder = folder.lexically_normal();
}

ClientFolderScope::~ClientFolderScope() {
    client_folder = std::move(outer_);
}

std::nullopt_t ParamReader::refuse(Failure failure) {
    if (!refusal_)
        refusal_ = std::move(failure).error();
    return std::nullopt;
}

bool ParamReader::check(const Status& status) {
    if (!status)
        refuse(fail(status.error()));
    return status.has_value();
}

/// Refuses the value of a key, if it has one.
std::nullopt_t ParamReader::refuse_value(std::string_view pattern, std::string_view key) {
    return given(key) ? refuse(fail(fill_pattern(pattern, {key, params_[key].text()}))) : std::nullopt;
}

void ParamReader::refuse_unused(std::initializer_list<std::string_view> keys, std::string_view used_when) {
    for (const std::string_view key : keys) {
        if (given(key))
            refuse(fail("{} {}: {}", key, params_[key].text(), used_when));
    }
}

bool ParamReader::gives_nothing_but(std::initializer_list<std::string_view> keys) const {
    const Json::Object* members = params_.object();
    return !members || std::ranges::all_of(*members, [&](const auto& member) {
        return member.second.is_null() || std::ranges::count(keys, std::string_view(member.first)) > 0;
    });
}

std::optional<bool> ParamReader::flag(std::string_view key) {
    const Json& value = params_[key];
    if (value.boolean())
        return value.boolean();
    if (value.string() && wording_.flags_as_text) {
        if (const std::string word = to_lower(*value.string()); word == "true" || word == "false")
            return word == "true";
    }
    return refuse_value(wording_.not_a_flag, key);
}

std::optional<double> ParamReader::number(std::string_view key) {
    // Only a text can be "NaN" or "inf", and no parameter means either.
    if (const std::optional<double> value = number_in(params_[key], wording_); value && std::isfinite(*value))
        return value;
    return refuse_value(wording_.not_a_number, key);
}

std::optional<double> ParamReader::number(std::string_view key, app::ValueRange range, std::string_view unit) {
    const std::optional<double> value = number_in(params_[key], wording_);
    if (value && std::isfinite(*value) && range.contains(*value))
        return value;
    if (value || (given(key) && wording_.one_number_refusal))
        return refuse(out_of_range(wording_, key, params_[key], value.value_or(0.0), range, unit));
    return refuse_value(wording_.not_a_number, key);
}

std::optional<std::int64_t> ParamReader::whole(std::string_view key, std::int64_t min, std::int64_t max) {
    const std::optional<double> value = number(key);
    if (!value)
        return std::nullopt;
    const std::optional<std::int64_t> count = whole_number(*value);
    if (!count || *count < min || *count > max)
        return refuse(fail("{} {}: a whole number from {} to {}.", key, params_[key].text(), min, max));
    return count;
}

std::optional<std::int32_t> ParamReader::degrees(std::string_view key) {
    constexpr std::string_view not_degrees = "{0} {1}: a whole number of degrees, from -180 to 180.";
    const std::optional<double> value = number_in(params_[key], wording_);
    if (!value)
        return refuse_value(wording_.numbers_as_text ? wording_.not_a_number : not_degrees, key);
    const std::optional<std::int64_t> angle = whole_number(*value);
    if (!angle || std::abs(*angle) > 180)
        return refuse(fail(not_degrees, key, *value));
    return static_cast<std::int32_t>(*angle);
}

std::optional<std::string> ParamReader::text(std::string_view key) {
    if (const std::string* value = params_[key].string())
        return wording_.trims_texts ? std::string(trim(*value)) : *value;
    return refuse_value(wording_.not_a_text, key);
}

std::optional<std::string> ParamReader::name(std::string_view key) {
    const std::optional<std::string> given = text(key);
    if (!given)
        return std::nullopt;
    const EnglishScope english;
    Result<std::string> checked = app::checked_name(*given);
    if (!checked)
        return refuse(fail("{}: {}.", key, checked.error()));
    return std::move(*checked);
}

std::optional<std::size_t> ParamReader::choice(std::string_view key, std::span<const std::string_view> names) {
    const std::optional<std::string> word = text(key);
    if (!word)
        return std::nullopt;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (to_lower(names[i]) == to_lower(*word))
            return i;
    }
    return refuse(fail("{} \"{}\": one of {}.", key, *word, join(names, ", ")));
}

std::optional<std::filesystem::path> ParamReader::path(std::string_view key, PathKind kind) {
    const std::optional<std::string> given_path = text(key);
    if (!given_path)
        return std::nullopt;
    return take(param_path(key, *given_path, kind));
}

Result<double> check_param_range(std::string_view key, double value, app::ValueRange range, std::string_view unit) {
    if (std::isfinite(value) && range.contains(value))
        return value;
    return out_of_range(wording::editing, key, value, value, range, unit);
}

std::filesystem::path expand_home(std::string_view path) {
    if (path.starts_with("~/"))
        return home_dir().value_or("") / std::filesystem::path(path.substr(2)).relative_path();
    std::filesystem::path given(path);
    if (given.is_relative() && !given.empty() && client_folder)
        return *client_folder / given;
    return given;
}

Result<std::filesystem::path> absolute_param_path(std::string_view key, std::string_view path) {
    std::filesystem::path expanded = expand_home(path);
    if (expanded.is_relative())
        return fail("{} \"{}\": give an absolute path, or one that starts with ~/ (Korvel does not know the folder "
                    "you work in).",
                    key, path);
    return expanded;
}

Result<std::filesystem::path> param_path(std::string_view key, std::string_view given, PathKind kind) {
    const std::string shown = quoted_excerpt(escape_invisible(given));
    const std::string_view wanted = kind == PathKind::Folder ? "a folder" : "a file";
    // An empty path would be taken for none, and the tool would use its default: the project's file, say.
    if (trim(given).empty())
        return fail("{} \"{}\": an empty path; give the path of {}.", key, shown, wanted);
    // The system would stop reading at a NUL, and so use another file than the one that was checked and shown.
    if (given.contains('\0'))
        return fail("{} \"{}\": not a path.", key, shown);
    Result<std::filesystem::path> absolute = absolute_param_path(key, given);
    if (!absolute)
        return absolute;
    std::error_code ignored;
    if (kind == PathKind::Folder) {
        if (exists(*absolute, ignored) && !is_directory(*absolute, ignored))
            return fail("{}: it is not a folder", *absolute);
        return absolute;
    }
    if (kind == PathKind::FileOrFolder && is_directory(*absolute, ignored))
        return absolute;
    // A file is named by its last part: "box/" and "box/.." name folders, whether or not they exist.
    if (const std::filesystem::path name = absolute->filename(); name.empty() || name == "." || name == "..")
        return fail("{}: it is a folder, not a file", *absolute);
    // A folder, a pipe or a device where a file is asked: what it is, as reading it would say.
    if (const Result<bool> regular = regular_file_exists(*absolute); !regular)
        return fail("{}: {}", *absolute, regular.error());
    return absolute;
}

std::string normalized_word(std::string_view word) {
    return replace_all(replace_all(to_lower(trim(word)), "-", "_"), " ", "_");
}

} // namespace korvel::agent
