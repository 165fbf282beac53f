#include "app/file_reading.h"

#include "app/korvel_app.h"
#include "base/language.h"
#include "base/log.h"

namespace korvel::app {

bool FileReading::deliver(KorvelApp& app) {
    std::optional<Result<std::unique_ptr<Landing>>> landing = job_.poll();
    if (landing)
        land(app, std::move(*landing));
    return landing.has_value();
}

void FileReading::finish(KorvelApp& app) {
    if (job_.active())
        land(app, job_.wait());
}

void FileReading::abandon() {
    job_.abandon();
    subject_.clear();
}

Status FileReading::refuse_while_busy() const {
    if (!busy())
        return {};
    return fail(trf("Korvel is still reading {}: try again once it is done.",
                    "Korvel lit encore {}\u00a0: réessayez quand ce sera fini.", subject_));
}

void deliver_files(KorvelApp& app) {
    const bool answered = app.file_dialogs.deliver();
    const bool read = app.reading.deliver(app);
    app.editing.files_delivered = answered || read;
    if (app.editing.files_delivered)
        app.request_frame(); // The next frame takes input again.
}

bool waiting_for_files(const KorvelApp& app) {
    return app.file_dialogs.showing() || app.reading.busy() || app.editing.files_delivered;
}

void FileReading::land(KorvelApp& app, Result<std::unique_ptr<Landing>> landing) {
    const std::string subject = std::exchange(subject_, {});
    app.request_frame();
    if (!landing) {
        log::error("[FileReading] Reading {} ended without a result: {}", subject, landing.error());
        app.toasts.error(trf("{} could not be read: {}", "{} n'a pas pu être lu\u00a0: {}", subject, landing.error()));
        return;
    }
    (*landing)->land(app);
}

} // namespace korvel::app
