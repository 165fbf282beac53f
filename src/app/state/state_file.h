#pragma once

#include "base/result.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::app {

/// "app.ron": texts by key. The application state is one of them; window placement may be kept under others.
class StateFile {
public:
    /// Reads the user's state file. Without a home or data folder the texts are kept in memory only.
    static StateFile open();

    /// Reads the file at `path`; one that is missing or damaged gives no texts.
    explicit StateFile(std::optional<std::filesystem::path> path);

    /// True when a file was there and could not be read.
    bool is_damaged() const { return is_damaged_; }

    /// The text under `key`, or null.
    const std::string* find(const std::string& key) const;
    void set(const std::string& key, std::string text);
    void erase(const std::string& key);
    void clear();

    /// Replaces the file in one step, if any text has changed since it was read or last saved.
    Status save();

    /// Copies the file, if there is one, to "app.ron.bak". The outcome is only logged.
    void backup() const;

private:
    std::optional<std::filesystem::path> path_;
    std::map<std::string, std::string> texts_;
    bool is_damaged_ = false;
    bool has_changes_ = false;
};

} // namespace korvel::app
