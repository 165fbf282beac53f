#pragma once

#include "capture/audio_manager.h"

namespace korvel::capture {

/// The devices listed afresh for a start that has claimed them, and once more when the settings fail on that listing,
/// so that a device that has only just come back gets a second chance. Nothing waits for a listing, which runs beside
/// the frames: poll the check in every frame.
class DeviceCheck {
public:
    /// How the caller is named in the log.
    struct LogNames {
        std::string_view tag;        ///< Before a failed listing: "[LevelMeter]".
        std::string_view validation; ///< Before the judgement of the settings: "[CaptureEngine] IR Capture:".
    };

    /// How the settings fared on the devices as they were listed.
    struct Verdict {
        /// Why they failed on the first listing; nothing if they passed on it.
        std::optional<Phrase> first_failure;
        /// Why the second listing failed, if it did: the settings were then judged on the lists as they were kept.
        std::optional<Phrase> refresh_failure;
        /// The last judgement.
        PhraseStatus validation;
    };

    /// Starts the first listing.
    DeviceCheck(AudioManager& manager, LogNames names);

    /// Nothing while a listing is under way; then, once, the verdict.
    std::optional<Verdict> poll(AudioManager& manager);

private:
    LogNames names_;
    std::optional<Phrase> first_failure_;
};

} // namespace korvel::capture
