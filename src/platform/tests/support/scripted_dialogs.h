#pragma once

#include "platform/file_dialogs.h"

#include <deque>
#include <utility>

namespace korvel::platform {

/// File dialogs that give prepared answers at once, and are cancelled when none is left.
class ScriptedDialogs final : public FileDialogs {
public:
    /// Queues what the next dialog gives; no paths stand for a cancelled one.
    void answer(Paths paths) { answers_.push_back(std::move(paths)); }

    /// The dialogs that were shown, oldest first.
    std::vector<FileDialog> shown;

    /// While set, a dialog stays open, as the user looks for the file, until `close_held()`.
    bool hold = false;

    /// Closes a dialog that is held open; its answer comes with the next `deliver()`.
    void close_held() { hold = false; }

    bool showing() const override { return static_cast<bool>(held_); }

    bool deliver() override {
        if (!held_ || hold)
            return false;
        give_answer(std::exchange(held_, {}));
        return true;
    }

private:
    void show(FileChoice, const FileDialog& dialog, std::function<void(Paths)> chosen) override {
        if (showing())
            return;
        shown.push_back(dialog);
        if (hold)
            held_ = std::move(chosen);
        else
            give_answer(chosen);
    }

    void give_answer(const std::function<void(Paths)>& chosen) {
        Paths paths;
        if (!answers_.empty()) {
            paths = std::move(answers_.front());
            answers_.pop_front();
        }
        chosen(std::move(paths));
    }

    std::function<void(Paths)> held_;

    std::deque<Paths> answers_;
};

} // namespace korvel::platform
