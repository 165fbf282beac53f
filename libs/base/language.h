#pragma once

#include "base/format.h"
#include "base/function_ref.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::inline base {

/// The languages of the interface.
enum class Language : std::uint8_t { English, French };

/// Sets the language of the whole process.
void set_language(Language language);

/// The language of the process, whatever this thread overrides.
Language current_language();

/// Whether the system's locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) is a French one.
bool system_language_is_french();

/// Whether texts chosen on this thread now are French.
bool speaks_french();

/// Forces English on this thread for a scope; `EnglishScope(false)` gives an inner scope the user's language back.
class EnglishScope {
public:
    explicit EnglishScope(bool forced = true);
    EnglishScope(const EnglishScope&) = delete;
    EnglishScope& operator=(const EnglishScope&) = delete;
    ~EnglishScope();

private:
    std::optional<Language> previous_;
};

/// The text in the current language.
inline const char* tr(const char* english, const char* french) {
    return speaks_french() ? french : english;
}

/// A text in both languages, for tables; it is chosen when it is used.
struct Text {
    const char* en = "";
    const char* fr = "";

    operator std::string_view() const { return tr(en, fr); }
};

/// The text in the current language.
inline const char* tr(const Text& text) {
    return tr(text.en, text.fr);
}

/// How a person who reads the language writes a real number: French puts a comma before the decimals.
constexpr DecimalMark decimal_mark(bool french) {
    return french ? DecimalMark::Comma : DecimalMark::Point;
}

/// The pattern with the arguments in its placeholders, numbers as the current language writes them: for a text that
/// is alike in both languages, such as a number and its unit.
template <class... Arguments>
std::string user_format(Pattern<sizeof...(Arguments)> pattern, const Arguments&... arguments) {
    return fill_pattern(pattern.text, {FormatArgument(arguments)...}, decimal_mark(speaks_french()));
}

/// A text filled in both languages. It is for what is written once and read in either: a cause found on a worker
/// thread, which the user reads in their language while the assistant and the log read it in English.
struct Phrase {
    std::string en;
    std::string fr;

    Phrase() = default;
    Phrase(std::string english, std::string french) : en(std::move(english)), fr(std::move(french)) {}
    /// A text of a table.
    Phrase(const Text& text) : en(text.en), fr(text.fr) {}

    /// Words that are the same in both languages, such as a name or what a library said.
    static Phrase same(std::string text) { return {text, text}; }

    bool empty() const { return en.empty() && fr.empty(); }
    /// Whether both languages begin with their own `opening`.
    bool starts_with(const Phrase& opening) const { return en.starts_with(opening.en) && fr.starts_with(opening.fr); }

    Phrase& operator+=(const Phrase& more) {
        en += more.en;
        fr += more.fr;
        return *this;
    }
    friend Phrase operator+(Phrase left, const Phrase& right) { return left += right; }
    friend bool operator==(const Phrase&, const Phrase&) = default;
};

/// The phrase in the current language.
inline const std::string& tr(const Phrase& phrase) {
    return speaks_french() ? phrase.fr : phrase.en;
}

/// The phrases with a separator that reads alike in both languages between them.
inline Phrase join(const std::vector<Phrase>& phrases, std::string_view separator) {
    Phrase joined;
    std::string_view before;
    for (const Phrase& each : phrases) {
        joined.en.append(before).append(each.en);
        joined.fr.append(before).append(each.fr);
        before = separator;
    }
    return joined;
}

namespace language_detail {

template <class Argument>
const Argument& in_language(const Argument& argument, bool) {
    return argument;
}
inline std::string_view in_language(const Phrase& phrase, bool french) {
    return french ? phrase.fr : phrase.en;
}
inline std::string_view in_language(const Text& text, bool french) {
    return french ? text.fr : text.en;
}

} // namespace language_detail

/// The pattern of the current language with the arguments in its placeholders, numbers as that language writes them;
/// a `Phrase` or `Text` argument puts its words of that language.
template <class... Arguments>
std::string trf(Pattern<sizeof...(Arguments)> english, Pattern<sizeof...(Arguments)> french,
                const Arguments&... arguments) {
    const bool french_text = speaks_french();
    return fill_pattern((french_text ? french : english).text,
                        {FormatArgument(language_detail::in_language(arguments, french_text))...},
                        decimal_mark(french_text));
}

/// Each pattern filled with the arguments, as `trf` fills the current one; a `Phrase` or `Text` argument puts its own
/// words into each language.
template <class... Arguments>
Phrase phrase(Pattern<sizeof...(Arguments)> english, Pattern<sizeof...(Arguments)> french,
              const Arguments&... arguments) {
    return {fill_pattern(english.text, {FormatArgument(language_detail::in_language(arguments, false))...},
                         decimal_mark(false)),
            fill_pattern(french.text, {FormatArgument(language_detail::in_language(arguments, true))...},
                         decimal_mark(true))};
}

/// What `write` gives when it is called once in English and once in French, on this thread. It suits a text that is
/// made from state that both calls see alike.
Phrase in_both_languages(FunctionRef<std::string()> write);

/// A value, or why not in both languages.
template <class T>
using PhraseResult = std::expected<T, Phrase>;

/// Success, or why not in both languages.
using PhraseStatus = PhraseResult<void>;

/// The failure that converts to any `PhraseResult`.
inline std::unexpected<Phrase> fail(Phrase why) {
    return std::unexpected<Phrase>(std::move(why));
}

/// A failure with the words of a table.
inline std::unexpected<Phrase> fail(const Text& why) {
    return std::unexpected<Phrase>(Phrase(why));
}

/// What a check of state says, in both languages: it says why in the language in use, and when it refuses it is asked
/// again in each language, which suits a check that reads the same state each time and changes nothing.
template <class Check>
PhraseStatus checked_in_both_languages(const Check& check) {
    if (check())
        return {};
    return fail(in_both_languages([&] { return std::string(check().error()); }));
}

} // namespace korvel::inline base
