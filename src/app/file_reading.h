#pragma once

#include "base/job.h"
#include "base/language.h"
#include "base/result.h"

#include <memory>
#include <string>

namespace korvel::view {
class Toasts;
} // namespace korvel::view

namespace korvel::platform {
class FileDialogs;
} // namespace korvel::platform

namespace korvel::app {

struct Editing;
struct FrameRequests;

/// Files that are read off the interface thread: a project being opened, measurements being imported. The result is
/// landed on the interface thread in one move, at the start of a frame. One reading runs at a time; while it runs the
/// windows keep drawing but take no input, and the assistant's requests wait.
class FileReading {
public:
    /// What lands the result of a reading in the application.
    struct Landing {
        virtual ~Landing() = default;
        virtual void land() = 0;
    };

    /// Whether a reading runs or waits to be landed.
    bool busy() const { return job_.active(); }

    /// What is being read, for the user: a file's name, or "3 files".
    const Phrase& subject() const { return subject_; }

    /// Runs `read` on a thread of its own and gives its value to `land` on the interface thread. Refused with a text
    /// while another reading runs.
    template <class Read, class Land>
    PhraseStatus start(Phrase subject, WakeUp wake_up, Read read, Land land) {
        if (const PhraseStatus free = refuse_while_busy(); !free)
            return free;
        subject_ = std::move(subject);
        job_ = Job<std::unique_ptr<Landing>>(
            "korvel-file-read",
            [read = std::move(read), land = std::move(land)]() mutable -> std::unique_ptr<Landing> {
                return std::make_unique<LandingOf<decltype(read()), Land>>(read(), std::move(land));
            },
            std::move(wake_up));
        return {};
    }

    /// Lands a reading that has ended, asking for the frame after it and telling of a reading that broke down. Call
    /// it at the start of each frame. True when it landed one.
    bool deliver(FrameRequests& frames, view::Toasts& toasts);

    /// Drops a running reading unlanded.
    void abandon();

    /// The refusal of a second reading while this one runs; none when idle.
    PhraseStatus refuse_while_busy() const;

private:
    template <class Value, class Land>
    struct LandingOf final : Landing {
        LandingOf(Value read, Land then) : value(std::move(read)), land_with(std::move(then)) {}
        void land() override { land_with(std::move(value)); }
        Value value;
        Land land_with;
    };

    void land(FrameRequests& frames, view::Toasts& toasts, Result<std::unique_ptr<Landing>> landing);

    Job<std::unique_ptr<Landing>> job_;
    Phrase subject_;
};

/// Hands over what a file dialog or a reading has brought. Call it at the start of each frame.
void deliver_files(platform::FileDialogs& dialogs, FileReading& reading, Editing& editing, FrameRequests& frames,
                   view::Toasts& toasts);

/// Whether a file dialog or a reading keeps the windows from the user and holds the assistant's requests back. It
/// still does in the frame in which its result lands: the keys and clicks of that frame came while it was open.
bool waiting_for_files(const platform::FileDialogs& dialogs, const FileReading& reading, const Editing& editing);

/// Why a request that comes while the windows wait for a file dialog or a reading cannot be taken now; success in
/// the frame in which the result lands, when the request waits for the next one.
PhraseStatus refuse_while_waiting_for_files(const platform::FileDialogs& dialogs, const FileReading& reading);

} // namespace korvel::app
