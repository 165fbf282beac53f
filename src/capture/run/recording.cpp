#include "capture/run/recording.h"

#include "base/language.h"

namespace korvel::capture {

Phrase Recording::stream_diagnostics() const {
    Phrase text = start_diagnostics();
    if (stream_error)
        text += phrase("\n\nDetails: {}", "\n\nDétails\u00a0: {}", *stream_error);
    return text;
}

Phrase Recording::start_diagnostics() const {
    constexpr double notable_gap_ms = 100.0;
    Phrase text;
    if (input.first_callback && output.first_callback) {
        const double gap_ms = 1000.0 * to_seconds(*input.first_callback - *output.first_callback);
        if (gap_ms > notable_gap_ms)
            text += phrase("\n\nThe input stream started {:.0} ms after the output stream.",
                           "\n\nLe flux d'entrée a démarré {:.0} ms après le flux de sortie.", gap_ms);
        else if (gap_ms < -notable_gap_ms)
            text += phrase("\n\nThe output stream started {:.0} ms after the input stream.",
                           "\n\nLe flux de sortie a démarré {:.0} ms après le flux d'entrée.", -gap_ms);
    }
    return text;
}

} // namespace korvel::capture
