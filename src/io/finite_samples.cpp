#include "io/finite_samples.h"

#include "base/language.h"
#include "dsp/signal/levels.h"

namespace korvel::io {

PhraseStatus require_finite_samples(dsp::SignalView samples) {
    if (dsp::all_finite(samples))
        return {};
    return fail(
        Phrase("some samples are not numbers (NaN or infinite): check the gains and filters of the project",
               "des échantillons ne sont pas des nombres (NaN ou infinis)\u00A0: vérifiez les gains et les filtres "
               "du projet"));
}

} // namespace korvel::io
