#include "base/language.h"

#include <atomic>
#include <cstdlib>
#include <optional>
#include <utility>

namespace korvel::inline base {
namespace {

std::atomic<Language> process_language = Language::English;
/// The language that this thread speaks whatever the process does.
thread_local std::optional<Language> forced_language;

class LanguageScope {
public:
    explicit LanguageScope(std::optional<Language> forced) : previous_(std::exchange(forced_language, forced)) {}
    LanguageScope(const LanguageScope&) = delete;
    LanguageScope& operator=(const LanguageScope&) = delete;
    ~LanguageScope() { forced_language = previous_; }

private:
    std::optional<Language> previous_;
};

} // namespace

void set_language(Language language) {
    process_language.store(language, std::memory_order_relaxed);
}

Language current_language() {
    return process_language.load(std::memory_order_relaxed);
}

bool system_language_is_french() {
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* locale = std::getenv(variable); locale && *locale)
            return std::string_view(locale).starts_with("fr");
    return false;
}

bool speaks_french() {
    return forced_language.value_or(current_language()) == Language::French;
}

EnglishScope::EnglishScope(bool forced)
    : previous_(std::exchange(forced_language, forced ? std::optional(Language::English) : std::nullopt)) {}

EnglishScope::~EnglishScope() {
    forced_language = previous_;
}

Phrase in_both_languages(FunctionRef<std::string()> write) {
    Phrase both;
    {
        const LanguageScope english(Language::English);
        both.en = write();
    }
    const LanguageScope french(Language::French);
    both.fr = write();
    return both;
}

} // namespace korvel::inline base
