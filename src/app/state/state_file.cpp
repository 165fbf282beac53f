#include "app/state/state_file.h"

#include "base/files.h"
#include "base/folder_lock.h"
#include "base/folders.h"
#include "base/log.h"
#include "records/state_text.h"

#include <algorithm>
#include <ctime>
#include <set>

namespace korvel::app {
namespace {

using Texts = StateFile::Texts;

/// True only when we know that nothing is there; a file that we may not even look at is not missing.
bool is_missing(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::status(path, ignored).type() == std::filesystem::file_type::not_found;
}

Result<Texts> read_texts(const std::filesystem::path& path) {
    const Result<std::string> contents = read_file(path);
    if (!contents)
        return fail(contents.error());
    return records::from_state_text<Texts>(*contents);
}

/// A record's text from its members, after the name or the opening that `template_text` has before them.
std::string record_text(std::string_view template_text, const records::Members& members) {
    std::string text(template_text.substr(0, template_text.find('(') + 1));
    for (std::size_t i = 0; i < members.size(); ++i)
        text += sformat("{}{}:{}", i == 0 ? "" : ",", members[i].key, members[i].value);
    return text + ")";
}

/// Theirs, with what changed from `base` to `mine` on top: a text removed, added or changed (member by member).
Texts with_changes(Texts theirs, const Texts& base, const Texts& mine) {
    std::set<std::string> keys;
    for (const Texts* texts : {&mine, &base})
        for (const auto& [key, text] : *texts)
            keys.insert(key);
    for (const std::string& key : keys) {
        const auto my_text = mine.find(key);
        const auto base_text = base.find(key);
        if (my_text == mine.end()) {
            if (base_text != base.end())
                theirs.erase(key);
            continue;
        }
        if (base_text != base.end() && my_text->second == base_text->second)
            continue;
        const auto their_text = theirs.find(key);
        theirs[key] = base_text != base.end() && their_text != theirs.end()
                          ? merged_record_text(base_text->second, my_text->second, their_text->second)
                          : my_text->second;
    }
    return theirs;
}

Status copy_contents(const std::filesystem::path& from, const std::filesystem::path& to) {
    const Result<std::string> contents = read_file(from);
    if (!contents)
        return fail(contents.error());
    return write_file_atomically(to, *contents);
}

/// Renames a file that does not read to a name of its own beside it, where no save writes over it.
Result<std::filesystem::path> move_aside(const std::filesystem::path& path) {
    const std::filesystem::path aside =
        path.parent_path() / sformat("app_unreadable_{}.ron", static_cast<std::int64_t>(std::time(nullptr)));
    std::error_code error;
    std::filesystem::rename(path, aside, error);
    if (error)
        return fail("cannot move it aside: {}", error.message());
    return aside;
}

} // namespace

std::string merged_record_text(const std::string& base, const std::string& mine, const std::string& theirs) {
    const std::optional<records::Members> base_members = records::state_members(base);
    const std::optional<records::Members> my_members = records::state_members(mine);
    std::optional<records::Members> merged = records::state_members(theirs);
    if (!base_members || !my_members || !merged)
        return mine;
    const auto find = [](records::Members& members, std::string_view key) {
        return std::ranges::find(members, key, &records::Member::key);
    };
    for (const records::Member& member : *my_members) {
        const std::string_view* before = records::find_member(*base_members, member.key);
        if (before && *before == member.value)
            continue;
        if (const auto found = find(*merged, member.key); found != merged->end())
            found->value = member.value;
        else
            merged->push_back(member);
    }
    for (const records::Member& member : *base_members)
        if (!records::find_member(*my_members, member.key))
            std::erase_if(*merged, [&](const records::Member& other) { return other.key == member.key; });
    return record_text(theirs, *merged);
}

StateFile StateFile::open() {
    const auto folder = state_dir();
    return StateFile(folder ? std::optional(*folder / "app.ron") : std::nullopt);
}

StateFile::StateFile(std::optional<std::filesystem::path> path) : path_(std::move(path)) {
    if (!path_ || is_missing(*path_))
        return;
    if (Result<Texts> texts = read_texts(*path_)) {
        texts_ = std::move(*texts);
        base_ = texts_;
    } else {
        is_damaged_ = true;
        log::warn("[app.ron] cannot read {}: {}", *path_, texts.error());
    }
}

const std::string* StateFile::find(const std::string& key) const {
    const auto found = texts_.find(key);
    return found == texts_.end() ? nullptr : &found->second;
}

Result<std::optional<Texts>> StateFile::read_again() const {
    if (!path_ || cleared_ || is_missing(*path_))
        return std::nullopt;
    Result<Texts> theirs = read_texts(*path_);
    if (!theirs)
        return fail("cannot read {}: {}", *path_, theirs.error());
    if (*theirs == base_)
        return std::nullopt;
    return std::move(*theirs);
}

std::vector<std::string> StateFile::take_in(Texts theirs) {
    Texts texts = with_changes(theirs, base_, texts_);
    std::set<std::string> keys;
    for (const Texts* side : {&texts, &texts_})
        for (const auto& [key, text] : *side)
            keys.insert(key);
    const auto text_of = [](const Texts& side, const std::string& key) {
        const auto found = side.find(key);
        return found == side.end() ? std::nullopt : std::optional<std::string_view>(found->second);
    };
    std::vector<std::string> changed;
    for (const std::string& key : keys)
        if (text_of(texts, key) != text_of(texts_, key))
            changed.push_back(key);

    base_ = std::move(theirs);
    texts_ = std::move(texts);
    has_changes_ = texts_ != base_;
    return changed;
}

void StateFile::rebase(const std::string& key, std::string saved, std::string text) {
    base_[key] = std::move(saved);
    texts_[key] = std::move(text);
    has_changes_ = texts_ != base_;
}

void StateFile::set(const std::string& key, std::string text) {
    if (const std::string* current = find(key); current && *current == text)
        return;
    texts_[key] = std::move(text);
    has_changes_ = true;
}

void StateFile::adopt(const std::string& key, std::string text) {
    base_[key] = text;
    texts_[key] = std::move(text);
}

void StateFile::erase(const std::string& key) {
    has_changes_ |= texts_.erase(key) > 0;
}

void StateFile::clear() {
    has_changes_ |= !texts_.empty();
    cleared_ = true;
    texts_.clear();
}

Status StateFile::save() {
    if (!path_ || !has_changes_)
        return {};
    if (const Status created = create_folders(path_->parent_path()); !created)
        return fail("cannot write {}: {}", *path_, created.error());
    const Result<FolderLock> lock = FolderLock::take(path_->parent_path());
    if (!lock)
        return fail("cannot write {}: {}", *path_, lock.error());

    // Another window may have saved since: what it wrote stays, and what this one changed goes on top.
    // A file that is gone holds, as far as this window knows, what it last read or saved. One that does not read is
    // kept aside before it is replaced: it may hold what another window saved.
    Texts merged = cleared_ ? texts_ : base_;
    if (!cleared_ && !is_missing(*path_)) {
        if (Result<Texts> current = read_texts(*path_))
            merged = std::move(*current);
        else if (Result<std::filesystem::path> aside = move_aside(*path_); aside) {
            log::warn("[app.ron] cannot read {}: {}; it is kept as {}", *path_, current.error(), *aside);
            kept_aside_ = std::move(*aside);
        } else
            return fail("cannot write {}: {}", *path_, aside.error());
    }
    if (!cleared_)
        merged = with_changes(std::move(merged), base_, texts_);

    const Result<std::string> contents = records::to_state_text(merged);
    if (!contents)
        return fail(contents.error());
    if (const Status written = write_file_atomically(*path_, *contents); !written)
        return fail("cannot write {}: {}", *path_, written.error());
    base_ = texts_;
    has_changes_ = false;
    cleared_ = false;
    return {};
}

std::optional<std::filesystem::path> StateFile::backup() const {
    if (!path_ || is_missing(*path_))
        return std::nullopt;
    std::filesystem::path target = path_->native() + ".bak";
    if (const Status copied = copy_contents(*path_, target); !copied) {
        log::warn("[startup] cannot copy {} to {}: {}", *path_, target, copied.error());
        return std::nullopt;
    }
    log::info("[startup] {} copied to {}", *path_, target);
    return target;
}

} // namespace korvel::app
