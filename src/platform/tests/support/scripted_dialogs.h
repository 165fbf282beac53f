#pragma once

#include "platform/file_dialogs.h"

#include <deque>

namespace korvel::platform {

/// File dialogs that give prepared answers, and are cancelled when none is left.
class ScriptedDialogs final : public FileDialogs {
public:
    /// Queues what the next dialog gives; no paths stand for a cancelled one.
    void answer(Paths paths) { answers_.push_back(std::move(paths)); }

    /// The dialogs that were shown, oldest first.
    std::vector<FileDialog> shown;

private:
    Paths show(FileChoice, const FileDialog& dialog) override {
        shown.push_back(dialog);
        if (answers_.empty())
            return {};
        const Paths paths = answers_.front();
        answers_.pop_front();
        return paths;
    }

    std::deque<Paths> answers_;
};

} // namespace korvel::platform
