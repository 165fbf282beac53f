#include "app/state/state_file.h"

#include "base/files.h"
#include "base/folders.h"
#include "base/log.h"
#include "records/state_text.h"

namespace korvel::app {
namespace {

using Texts = std::map<std::string, std::string>;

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

Status copy_contents(const std::filesystem::path& from, const std::filesystem::path& to) {
    const Result<std::string> contents = read_file(from);
    if (!contents)
        return fail(contents.error());
    return write_file_atomically(to, *contents);
}

} // namespace

StateFile StateFile::open() {
    const auto folder = state_dir();
    return StateFile(folder ? std::optional(*folder / "app.ron") : std::nullopt);
}

StateFile::StateFile(std::optional<std::filesystem::path> path) : path_(std::move(path)) {
    if (!path_ || is_missing(*path_))
        return;
    if (Result<Texts> texts = read_texts(*path_)) {
        texts_ = std::move(*texts);
    } else {
        is_damaged_ = true;
        log::warn("[app.ron] cannot read {}: {}", *path_, texts.error());
    }
}

const std::string* StateFile::find(const std::string& key) const {
    const auto found = texts_.find(key);
    return found == texts_.end() ? nullptr : &found->second;
}

void StateFile::set(const std::string& key, std::string text) {
    if (const std::string* current = find(key); current && *current == text)
        return;
    texts_[key] = std::move(text);
    has_changes_ = true;
}

void StateFile::erase(const std::string& key) {
    has_changes_ |= texts_.erase(key) > 0;
}

void StateFile::clear() {
    has_changes_ |= !texts_.empty();
    texts_.clear();
}

Status StateFile::save() {
    if (!path_ || !has_changes_)
        return {};
    const Result<std::string> contents = records::to_state_text(texts_);
    if (!contents)
        return fail(contents.error());

    Status status = create_folders(path_->parent_path());
    if (status)
        status = write_file_atomically(*path_, *contents);
    if (!status)
        return fail("cannot write {}: {}", *path_, status.error());
    has_changes_ = false;
    return {};
}

void StateFile::backup() const {
    if (!path_ || is_missing(*path_))
        return;
    const std::filesystem::path target = path_->native() + ".bak";
    if (const Status copied = copy_contents(*path_, target))
        log::info("[startup] {} copied to {}", *path_, target);
    else
        log::warn("[startup] cannot copy {} to {}: {}", *path_, target, copied.error());
}

} // namespace korvel::app
