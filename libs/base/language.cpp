#include "base/language.h"

#include <atomic>
#include <cstdlib>
#include <utility>

namespace korvel::inline base {
namespace {

std::atomic<Language> process_language = Language::English;
thread_local bool force_english = false;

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
    return !force_english && current_language() == Language::French;
}

EnglishScope::EnglishScope(bool forced) : previous_(std::exchange(force_english, forced)) {}

EnglishScope::~EnglishScope() {
    force_english = previous_;
}

} // namespace korvel::inline base
