#pragma once

#include "app/filters/value_range.h"
#include "base/json.h"

#include <filesystem>
#include <initializer_list>

namespace korvel::agent {

/// How lenient a family of tools is, and how it words a refusal.
/// In the patterns {0} is the key, {1} the value as JSON, {2} and {3} the bounds, {4} the unit and {5} the number.
struct Wording {
    bool numbers_as_text = false; ///< "1.5" is a number, and so is " 1,5 ".
    bool flags_as_text = false;   ///< "TRUE" is true.
    std::string_view not_a_number = "{0} {1}: a number.";
    std::string_view not_a_flag = "{0} {1}: true or false.";
    std::string_view not_a_text = "{0} {1}: a text.";
    std::string_view out_of_range = "{0} must be between {2} and {3}{4} (got {5}).";
    bool one_number_refusal = false; ///< Where there is a range, `out_of_range` also stands for `not_a_number`.
    bool trims_texts = true;
};

namespace wording {
inline constexpr Wording editing{.numbers_as_text = true,
                                 .flags_as_text = true,
                                 .not_a_number = "{0}: {1} is not a number",
                                 .not_a_flag = "{0}: {1} is not true or false",
                                 .not_a_text = "{0}: {1} is not a text"};
inline constexpr Wording measurements{.numbers_as_text = true,
                                      .flags_as_text = true,
                                      .not_a_number = "{0}: {1} is not a number.",
                                      .not_a_flag = "{0}: {1} is not true or false.",
                                      .not_a_text = "{0}: {1} is not a text."};
inline constexpr Wording curves{.out_of_range = "{0} {1}: a number from {2} to {3}{4}.", .one_number_refusal = true};
inline constexpr Wording files{.numbers_as_text = true, .trims_texts = false};
inline constexpr Wording devices{.not_a_text = "{0} {1}: a text.", .out_of_range = "{0} {5}: {2} to {3}{4}."};
} // namespace wording

/// What a path that a tool is given must name.
enum class PathKind : std::uint8_t {
    File,         ///< A file to read or to write: not a folder.
    Folder,       ///< A folder to write in: not a file.
    FileOrFolder, ///< A file to write, or an existing folder to write the tool's own file name in.
};

/// Reads the parameters of a call by key. Each reader gives nothing for a key that is missing, null or unusable, and
/// refuses a value of another type than it reads, so that none is taken for a default. The first refusal is kept, so a
/// handler reads everything in order and then asks once:
///
///     ParamReader read(call.params, wording::editing);
///     const std::optional<double> gain_db = read.number("gain_db", {-60, 30}, " dB");
///     const std::optional<bool> inverted = read.flag("inverted");
///     if (read.failed())
///         return read.refusal();
class ParamReader {
public:
    /// The parameters, or an object within them, must outlive the reader.
    ParamReader(const Json& params, const Wording& wording) : params_(params), wording_(wording) {}

    /// The value as it came; null when it is missing.
    const Json& operator[](std::string_view key) const { return params_[key]; }
    bool given(std::string_view key) const { return !params_[key].is_null(); }

    std::optional<bool> flag(std::string_view key);

    /// Any finite number.
    std::optional<double> number(std::string_view key);

    /// The unit brings its own space: " dB".
    std::optional<double> number(std::string_view key, app::ValueRange range, std::string_view unit = {});

    /// A number without a fraction.
    std::optional<std::int64_t> whole(std::string_view key, std::int64_t min, std::int64_t max);

    /// An angle in whole degrees, from -180 to 180.
    std::optional<std::int32_t> degrees(std::string_view key);

    /// Trimmed, if the wording says so.
    std::optional<std::string> text(std::string_view key);

    /// A text that names something, as the window takes one (`app::checked_name`); empty for the default name.
    std::optional<std::string> name(std::string_view key);

    /// The index of one of these names, in any case.
    std::optional<std::size_t> choice(std::string_view key, std::span<const std::string_view> names);

    /// A path of that kind, by the rule of param_path(): an empty one is refused, not taken for the default.
    std::optional<std::filesystem::path> path(std::string_view key, PathKind kind);

    /// Refuses each of these keys that the call gives, where the tool would not use it: `used_when` says when it is
    /// used, so that no argument is dropped behind an answer that seems to obey it.
    void refuse_unused(std::initializer_list<std::string_view> keys, std::string_view used_when);

    /// Whether the call gives no key but these: a changing tool that is told which thing to change, and not how.
    bool gives_nothing_but(std::initializer_list<std::string_view> keys) const;

    /// Keeps this refusal unless there is an earlier one. The result is there to be returned.
    std::nullopt_t refuse(Failure failure);

    /// The value of another check, or nothing, and then its refusal is kept.
    template <class T>
    std::optional<T> take(Result<T> result) {
        if (!result)
            return refuse(fail(result.error()));
        return std::move(*result);
    }

    /// Whether another check passed; if not, its refusal is kept.
    bool check(const Status& status);

    bool failed() const { return refusal_.has_value(); }

    /// The first refusal; there must be one.
    Failure refusal() const { return fail(refusal_.value()); }

private:
    std::nullopt_t refuse_value(std::string_view pattern, std::string_view key);

    const Json& params_;
    const Wording& wording_;
    std::optional<std::string> refusal_;
};

/// The value, if it is in the range.
Result<double> check_param_range(std::string_view key, double value, app::ValueRange range, std::string_view unit = {});

/// While it lives, the paths that the tools are given resolve against the folder that the client works in. A folder
/// that is not absolute counts as unknown.
class ClientFolderScope {
public:
    explicit ClientFolderScope(const std::filesystem::path& folder);
    ClientFolderScope(const ClientFolderScope&) = delete;
    ClientFolderScope& operator=(const ClientFolderScope&) = delete;
    ~ClientFolderScope();

private:
    std::optional<std::filesystem::path> outer_;
};

/// The path, with the home folder in place of a leading "~/", and a relative one taken in the client's folder when
/// that is known.
std::filesystem::path expand_home(std::string_view path);

/// The path that a parameter gives, as expand_home() makes it. A relative one is refused when the client's folder is
/// not known: the window's working folder is not the client's.
Result<std::filesystem::path> absolute_param_path(std::string_view key, std::string_view path);

/// The one rule of every path that a tool is given: not empty, without NUL, absolute once expand_home() has made it so
/// (see absolute_param_path()), and no folder where a file is asked nor a file where a folder is. Whether it must
/// exist already is the tool's to say.
Result<std::filesystem::path> param_path(std::string_view key, std::string_view given, PathKind kind);

/// A word in lower case, with "_" for each "-" and space.
std::string normalized_word(std::string_view word);

} // namespace korvel::agent
