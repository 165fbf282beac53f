#include "app/file_reading.h"

#include "app/editing.h"
#include "app/frame_requests.h"
#include "base/language.h"
#include "base/log.h"
#include "platform/file_dialogs.h"
#include "view/toasts.h"

namespace korvel::app {

bool FileReading::deliver(FrameRequests& frames, view::Toasts& toasts) {
    std::optional<Result<std::unique_ptr<Landing>>> landing = job_.poll();
    if (landing)
        land(frames, toasts, std::move(*landing));
    return landing.has_value();
}

void FileReading::abandon() {
    job_.abandon();
    subject_ = {};
}

PhraseStatus FileReading::refuse_while_busy() const {
    if (!busy())
        return {};
    return fail(phrase("Korvel is still reading {}: try again once it is done.",
                       "Korvel lit encore {}\u00a0: réessayez quand ce sera fini.", subject_));
}

void deliver_files(platform::FileDialogs& dialogs, FileReading& reading, Editing& editing, FrameRequests& frames,
                   view::Toasts& toasts) {
    const bool answered = dialogs.deliver();
    const bool read = reading.deliver(frames, toasts);
    editing.files_delivered = answered || read;
    if (editing.files_delivered)
        frames.request(); // The next frame takes input again.
}

bool waiting_for_files(const platform::FileDialogs& dialogs, const FileReading& reading, const Editing& editing) {
    return dialogs.showing() || reading.busy() || editing.files_delivered;
}

PhraseStatus refuse_while_waiting_for_files(const platform::FileDialogs& dialogs, const FileReading& reading) {
    if (dialogs.showing())
        return fail(Phrase("Korvel waits for a file dialog in its window: ask again once the user has closed it.",
                           "Korvel attend une boîte de dialogue de fichiers dans sa fenêtre\u00a0: redemandez quand "
                           "l'utilisateur l'aura fermée."));
    return reading.refuse_while_busy();
}

void FileReading::land(FrameRequests& frames, view::Toasts& toasts, Result<std::unique_ptr<Landing>> landing) {
    const Phrase subject = std::exchange(subject_, {});
    frames.request();
    if (!landing) {
        log::error("[FileReading] Reading {} ended without a result: {}", subject.en, landing.error());
        toasts.error(phrase("{} could not be read: {}", "{} n'a pas pu être lu\u00a0: {}", subject, landing.error()));
        return;
    }
    (*landing)->land();
}

} // namespace korvel::app
