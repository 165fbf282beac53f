#pragma once

#include "base/function_ref.h"
#include "records/shape.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::records {

/// Unwinds a failed read to its entry function, which returns the message as a value.
class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The values that an integer type holds, and its name in messages.
struct IntegerRange {
    std::string_view name;
    std::int64_t min = 0;
    std::uint64_t max = 0;
};

/// What the next value looks like, for the values that may take several forms.
enum class Upcoming { Text, Number, List, Tuple, Other };

/// How the members of a record are given.
enum class RecordForm { Keyed, Positional };

/// One step down from a value to a part of it: a record's key, or else an index in a list.
struct PathStep {
    std::string_view key; ///< A key of a table, which is a literal.
    std::size_t index = 0;
};

/// A part of a value that a salvaging reader gave up, so that the rest of the value could be read.
struct Loss {
    enum class Kind {
        Reset,   ///< The value of a key does not read, and the key has its default.
        Missing, ///< A required key is absent, and has its default.
        Dropped, ///< An element of a list does not read, and was left out of it.
        Unknown, ///< A key that the record does not know was skipped; `reason` is the key, `path` the record's.
        /// A key that the record holds twice: the later value is kept. `reason` is the key, `path` the record's.
        Duplicated,
    };
    std::vector<PathStep> path;
    Kind kind = Kind::Reset;
    std::string reason;    ///< The reader's own words.
    std::string_view text; ///< The value as the text gives it; empty for a missing key or a streamed text.
    bool derived = false;  ///< The value is computed from others, so it is computed again rather than defaulted.
};

/// What a salvaging reader keeps of the value that it reads: where it is, and what it gave up.
struct Salvaging {
    std::vector<PathStep> path;
    std::vector<Loss> losses;

    void lose(Loss::Kind kind, std::string reason, std::string_view text, bool derived = false) {
        losses.push_back({path, kind, std::move(reason), text, derived});
    }
};

/// One pass over a text in some notation, driven by the Type that knows what should come next.
/// Every call consumes what it names or throws ReadError; a returned view lasts until the next call.
class Reader {
public:
    virtual ~Reader() = default;

    virtual Upcoming peek() = 0;
    /// Checks and drops one value of any form.
    virtual void skip_value() = 0;

    virtual bool read_bool() = 0;
    /// An integer within `range`, in two's complement.
    virtual std::uint64_t read_integer(const IntegerRange& range) = 0;
    virtual double read_double() = 0;
    virtual float read_float() = 0;
    virtual std::string_view read_text() = 0;
    /// Offers the next text, unchecked, to a decoder that accepts no escapes; it is consumed only if that returns true.
    virtual bool read_verbatim_text(FunctionRef<bool(std::string_view)> decode) = 0;

    /// False for none; otherwise the value and `end_option` follow.
    virtual bool begin_option() = 0;
    virtual void end_option() = 0;

    virtual void begin_list() = 0;
    virtual void begin_tuple(std::size_t length) = 0;
    virtual void begin_map() = 0;
    virtual RecordForm begin_record(const RecordName& record) = 0;

    /// True when another element of the open list, tuple or positional record follows; otherwise closes it.
    virtual bool next_item() = 0;
    /// Closes a tuple or positional record whose `length` elements have all been read.
    virtual void end_items(std::size_t length) = 0;
    /// The next key of the open record or map, which is closed when there is none.
    virtual std::optional<std::string_view> next_key() = 0;
    /// Moves from a key to its value.
    virtual void begin_value() = 0;

    /// The name of a variant; `begin_payload`, the data and `end_variant` follow.
    virtual std::string_view begin_variant(std::string_view enumeration) = 0;
    virtual void begin_payload(Payload payload) = 0;
    virtual void end_variant(Payload payload) = 0;

    /// A tolerant reader keeps the last value of a repeated key and accepts lost numbers.
    virtual bool is_tolerant() const { return false; }
    /// A strict reader that fails on a key that its record does not know, rather than skipping it.
    virtual bool refuses_unknown_keys() const { return false; }
    /// Consumes the mark that a non-finite number left behind, if this reader accepts it and one comes next.
    virtual bool skip_lost_number() { return false; }
    /// Runs `read`. A tolerant reader steps over a value that does not read and returns the error instead of throwing.
    virtual std::optional<ReadError> attempt(FunctionRef<void()> read) {
        read();
        return std::nullopt;
    }

    /// For damaged files: a salvaging reader gives up what does not read one key or one element at a time, at every
    /// depth, and notes it here; null otherwise.
    Salvaging* salvaging() { return salvaging_; }
    /// The text of the value that `attempt` stepped over last, when the text is in memory.
    virtual std::string_view stepped_over() const { return {}; }

    /// The message with the current position.
    virtual ReadError error(std::string_view message) const = 0;
    virtual ReadError duplicate_key(const RecordName& record, std::string_view key) const = 0;
    virtual ReadError missing_key(const RecordName& record, std::string_view key) const = 0;
    virtual ReadError wrong_length(std::size_t found, std::string_view expected) const = 0;
    virtual ReadError unknown_variant(std::string_view enumeration, std::string_view found,
                                      std::span<const std::string_view> names) const = 0;

protected:
    Salvaging* salvaging_ = nullptr;
};

} // namespace korvel::records
