#include "app/choice_labels.h"
#include "base/language.h"
#include "base/scope_exit.h"
#include "dsp/design/iir_set.h"

#include <gtest/gtest.h>

namespace korvel::app {
namespace {

// A filter's type reads in French, but for the names of those who gave it theirs and the PEQ that French keeps.
TEST(ChoiceLabels, EveryFilterTypeReadsInFrenchButTheNamesThatFrenchKeeps) {
    using dsp::FilterType;
    const std::pair<FilterType, std::string_view> cases[] = {
        {FilterType::Butterworth, "Butterworth"},
        {FilterType::LinkwitzRiley, "Linkwitz-Riley"},
        {FilterType::Bessel, "Bessel"},
        {FilterType::Peq, "PEQ"},
        {FilterType::LowShelf, "Plateau bas"},
        {FilterType::HighShelf, "Plateau haut"},
        {FilterType::Allpass2, "Passe-tout 2"},
        {FilterType::Allpass1, "Passe-tout 1"},
        {FilterType::AsymLowShelf, "Plateau bas asym."},
        {FilterType::AsymHighShelf, "Plateau haut asym."},
    };
    set_language(Language::French);
    const ScopeExit restore([] { set_language(Language::English); });
    for (const auto& [type, french] : cases)
        EXPECT_EQ(french_choice_label(dsp::filter_type_name(type)), french) << dsp::filter_type_name(type);
    set_language(Language::English);
    for (const auto& [type, french] : cases)
        EXPECT_EQ(french_choice_label(dsp::filter_type_name(type)), dsp::filter_type_name(type));
}

} // namespace
} // namespace korvel::app
