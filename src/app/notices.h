#pragma once

#include "base/clock.h"
#include "base/language.h"
#include "base/result.h"
#include "view/toasts.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvel::app {

/// A word or two in the menu bar, which fade out.
struct StatusMessage {
    static constexpr Duration lifetime = std::chrono::milliseconds(1800);

    Phrase text; ///< Drawn in the language in use.
    Instant shown_at;

    /// 1 for the first 60 % of its life, then falling to 0.
    double opacity(Instant now) const;
};

/// What the main window tells the user besides the toasts.
struct Notices {
    Phrase message; ///< Shown in the "Message" box until dismissed; empty for none.
    std::optional<StatusMessage> status_message;
    /// Recovery files set aside, whose notice stays up at each start until the user opens the file or closes it.
    std::vector<std::filesystem::path> set_aside_recoveries;
};

/// Marks a set-aside recovery's notice as answered once the user closes it or opens the file: later starts no longer
/// show it.
void follow_set_aside_recoveries(view::Toasts& toasts, Notices& notices,
                                 const std::optional<std::filesystem::path>& open_file,
                                 std::vector<std::filesystem::path>& dismissed);

/// The owner of the notice of a set-aside recovery.
view::Id set_aside_recovery_notice(const std::filesystem::path& file);

/// Puts the text in the "Message" box, its control and bidirectional characters written out; it is shown in the
/// language in use whenever it is drawn.
void show_message(Notices& notices, const Phrase& text);

/// Shows a failure as an error that stays until it is closed. Returns whether all went well.
bool report_failure(view::Toasts& toasts, const PhraseStatus& status);

/// Tells that no program could show `address` (a web address, a file, or a "mailto:" address for an e-mail client),
/// for the user to open it themselves.
void tell_unopened_address(view::Toasts& toasts, std::string_view address);

} // namespace korvel::app
