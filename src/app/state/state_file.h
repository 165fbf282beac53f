#pragma once

#include "base/result.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel::app {

/// A record's text as `theirs` has it, with the members that changed from `base` to `mine` on top: one changed takes
/// its new value, one added is added and one removed is removed. A text that is not a record is `mine`.
std::string merged_record_text(const std::string& base, const std::string& mine, const std::string& theirs);

/// "app.ron": texts by key. The application state is one of them; window placement may be kept under others.
/// Several windows of one user share the file: each writes only what it changed, into what the file holds then.
class StateFile {
public:
    using Texts = std::map<std::string, std::string>;

    /// Reads the user's state file. Without a home or data folder the texts are kept in memory only.
    static StateFile open();

    /// Reads the file at `path`; one that is missing or damaged gives no texts.
    explicit StateFile(std::optional<std::filesystem::path> path);

    /// True when a file was there and could not be read.
    bool is_damaged() const { return is_damaged_; }

    /// The text under `key`, or null.
    const std::string* find(const std::string& key) const;
    void set(const std::string& key, std::string text);
    /// Sets the text that this window starts from: not a change of its own, and not written by itself.
    void adopt(const std::string& key, std::string text);
    void erase(const std::string& key);
    void clear();

    /// If any text has changed since it was read or last saved, reads the file again under the lock of its folder,
    /// puts into it what this window changed since (member by member, in a text that is a record) and replaces it in
    /// one step. What other windows saved meanwhile stays, unless this one changed the same member.
    Status save();

    /// Reads the file again, which another window may have saved. None when it is gone, when it holds what this
    /// window last read or saved, when there is no file to follow, or when a reset is still to be written.
    Result<std::optional<Texts>> read_again() const;

    /// Takes in texts that the file was found to hold: a text that this window has not changed becomes theirs, and
    /// one that it has changed keeps those changes on top of theirs (member by member), still to be saved. Returns
    /// the keys whose texts changed for this window.
    std::vector<std::string> take_in(Texts theirs);

    /// Puts `text` under `key`, and `saved` as what this window counts as saved of it, for a text that its owner
    /// merges its own way after `take_in`.
    void rebase(const std::string& key, std::string saved, std::string text);

    const std::optional<std::filesystem::path>& path() const { return path_; }
    /// Whether a text was set that is not saved yet.
    bool has_changes() const { return has_changes_; }

    /// Where the last save put a file that it found there and could not read, once, for the user to be told.
    std::optional<std::filesystem::path> take_kept_aside() { return std::exchange(kept_aside_, std::nullopt); }

    /// Copies the file, if there is one, to "app.ron.bak", and returns where. A failure is logged.
    std::optional<std::filesystem::path> backup() const;

private:
    std::optional<std::filesystem::path> path_;
    Texts texts_;
    Texts base_; ///< The texts as this window last read or saved them.
    std::optional<std::filesystem::path> kept_aside_;
    bool is_damaged_ = false;
    bool has_changes_ = false;
    bool cleared_ = false; ///< Everything is to be replaced by this window's texts.
};

} // namespace korvel::app
