#pragma once

#include "base/format.h"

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
    bool previous_;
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

/// The pattern of the current language with the arguments in its placeholders.
template <class... Arguments>
std::string trf(Pattern<sizeof...(Arguments)> english, Pattern<sizeof...(Arguments)> french,
                const Arguments&... arguments) {
    return sformat(speaks_french() ? french : english, arguments...);
}

} // namespace korvel::inline base
