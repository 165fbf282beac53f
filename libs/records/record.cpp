#include "records/record.h"

#include "base/contract.h"
#include "base/format.h"
#include "records/reader.h"
#include "records/writer.h"

#include <algorithm>

namespace korvel::records::detail {
namespace {

void* member_of(void* record, const Field& field) {
    return static_cast<std::byte*>(record) + field.offset;
}

const void* member_of(const void* record, const Field& field) {
    return static_cast<const std::byte*>(record) + field.offset;
}

void settle_absent(void* record, const Field& field) {
    if (field.absent_value)
        field.assign(member_of(record, field), field.absent_value.get());
}

void read_member(Reader& reader, void* record, const Field& field) {
    if (field.type->is_real() && !field.is_required && reader.skip_lost_number())
        return settle_absent(record, field);
    field.type->read(reader, member_of(record, field));
}

class RecordType final : public Type {
public:
    explicit RecordType(Table table) : table_(std::move(table)) {
        for (const Field& field : table_.fields) {
            require(std::ranges::count(table_.fields, field.key, &Field::key) == 1, "a table names a key twice");
            if (field.is_read)
                readable_.push_back(&field);
        }
    }

    void write(Writer& writer, const void* record) const override {
        writer.begin(Container::Record);
        for (const Field& field : table_.fields) {
            const void* member = member_of(record, field);
            if (!field.is_written || (field.is_omitted && field.is_omitted(member)))
                continue;
            writer.key(field.key);
            field.type->write(writer, member);
        }
        writer.end();
    }

    void read(Reader& reader, void* record) const override {
        table_.make_new(record);
        if (reader.begin_record(table_.name) == RecordForm::Keyed)
            read_keyed(reader, record);
        else
            read_positional(reader, record);
        if (table_.after_read)
            table_.after_read(record);
    }

    bool equal(const void* a, const void* b, const Comparison& how) const override {
        Comparison whole = how;
        whole.roles = all_roles;
        return std::ranges::all_of(table_.fields, [&](const Field& field) {
            // A setting may hold members of other roles, so it is entered whatever is asked for.
            if (field.role == Role::Setting)
                return field.type->equal(member_of(a, field), member_of(b, field), how);
            return !how.roles.has(field.role) || field.type->equal(member_of(a, field), member_of(b, field), whole);
        });
    }

    bool is_record() const override { return true; }

    void copy(void* to, const void* from, Roles roles) const override {
        for (const Field& field : table_.fields) {
            if (field.role == Role::Setting)
                field.type->copy(member_of(to, field), member_of(from, field), roles);
            else if (roles.has(field.role))
                field.assign(member_of(to, field), member_of(from, field));
        }
    }

private:
    /// What has been met of one key.
    struct Slot {
        bool is_present = false;
        std::optional<ReadError> error; ///< Held back by a tolerant reader, since the key may come again.
        /// Where the losses of a salvaging reading of its value lie among all: of a repeated key only the last counts.
        std::size_t losses_begin = 0;
        std::size_t losses_end = 0;
    };

    /// The search starts at `likely`, because keys nearly always come in the order we wrote them.
    std::optional<std::size_t> find(std::string_view key, std::size_t likely) const {
        for (std::size_t step = 0; step < readable_.size(); ++step) {
            const std::size_t index = (likely + step) % readable_.size();
            if (readable_[index]->key == key)
                return index;
        }
        return std::nullopt;
    }

    void read_keyed(Reader& reader, void* record) const {
        std::vector<Slot> slots(readable_.size());
        Salvaging* salvaging = reader.salvaging();
        std::vector<std::pair<std::size_t, std::size_t>> superseded;
        std::size_t likely = 0;
        while (const auto key = reader.next_key()) {
            const auto index = find(*key, likely);
            if (index && slots[*index].is_present && !reader.is_tolerant())
                throw reader.duplicate_key(table_.name, *key);
            reader.begin_value();
            if (!index) {
                const bool is_unknown = std::ranges::find(table_.fields, *key, &Field::key) == table_.fields.end();
                if (is_unknown && reader.refuses_unknown_keys())
                    throw reader.error(sformat("unknown field `{}`", *key));
                if (salvaging && is_unknown)
                    salvaging->lose(Loss::Kind::Unknown, std::string(*key), {});
                reader.skip_value();
                continue;
            }
            Slot& slot = slots[*index];
            if (salvaging && slot.is_present) {
                superseded.emplace_back(slot.losses_begin, slot.losses_end);
                salvaging->lose(Loss::Kind::Duplicated, std::string(*key), {});
            }
            slot.losses_begin = salvaging ? salvaging->losses.size() : 0;
            slot.error = read_or_give_up(reader, record, *readable_[*index]);
            slot.is_present = true;
            slot.losses_end = salvaging ? salvaging->losses.size() : 0;
            likely = *index + 1;
        }
        if (!superseded.empty())
            forget(*salvaging, superseded);

        for (const Slot& slot : slots)
            if (slot.error)
                throw *slot.error;
        for (std::size_t index = 0; index < readable_.size(); ++index) {
            const Field& field = *readable_[index];
            if (slots[index].is_present)
                continue;
            if (field.is_required)
                give_up_missing(reader, record, field, [&] { return reader.missing_key(table_.name, field.key); });
            else
                settle_absent(record, field);
        }
    }

    void read_positional(Reader& reader, void* record) const {
        const std::size_t count = readable_.size();
        std::size_t index = 0;
        for (; index < count && reader.next_item(); ++index) {
            if (const auto error = read_or_give_up(reader, record, *readable_[index]))
                throw *error;
        }
        if (index == count)
            return reader.end_items(count);

        for (; index < count; ++index) {
            if (readable_[index]->is_required)
                give_up_missing(reader, record, *readable_[index], [&] {
                    return reader.wrong_length(index, sformat("{} with {} element{}", table_.name.description(), count,
                                                              count == 1 ? "" : "s"));
                });
            else
                settle_absent(record, *readable_[index]);
        }
    }

    /// Reads one member. A salvaging reader gives the member its default when its value does not read, and notes
    /// that; a tolerant one returns the error to be thrown once every key is known.
    std::optional<ReadError> read_or_give_up(Reader& reader, void* record, const Field& field) const {
        Salvaging* salvaging = reader.salvaging();
        if (!salvaging)
            return reader.attempt([&] { read_member(reader, record, field); });
        // Without its essential values a record is lost, but not before its last value of the key: an earlier one
        // of a key given twice does not count.
        if (field.is_essential)
            return reader.attempt([&] { read_member(reader, record, field); });
        salvaging->path.push_back({field.key});
        if (const std::optional<ReadError> error = reader.attempt([&] { read_member(reader, record, field); })) {
            reset(record, field);
            salvaging->lose(Loss::Kind::Reset, error->what(), reader.stepped_over(), field.role == Role::Computed);
        }
        salvaging->path.pop_back();
        return std::nullopt;
    }

    /// A required key that is absent: its default, noted, for a salvaging reader; the error for any other.
    template <class MakeError>
    void give_up_missing(Reader& reader, void* record, const Field& field, MakeError make_error) const {
        Salvaging* salvaging = reader.salvaging();
        if (!salvaging || field.is_essential)
            throw make_error();
        reset(record, field);
        salvaging->path.push_back({field.key});
        salvaging->lose(Loss::Kind::Missing, make_error().what(), {}, field.role == Role::Computed);
        salvaging->path.pop_back();
    }

    /// Drops the losses of values that a later value of the same key replaced, in one pass.
    static void forget(Salvaging& salvaging, std::span<const std::pair<std::size_t, std::size_t>> ranges) {
        std::vector<bool> is_stale(salvaging.losses.size());
        for (const auto& [begin, end] : ranges)
            std::fill(is_stale.begin() + static_cast<std::ptrdiff_t>(begin),
                      is_stale.begin() + static_cast<std::ptrdiff_t>(end), true);
        std::size_t index = 0;
        std::erase_if(salvaging.losses, [&](const Loss&) { return is_stale[index++]; });
    }

    void reset(void* record, const Field& field) const {
        if (field.absent_value)
            settle_absent(record, field);
        else
            table_.reset_member(record, field);
    }

    Table table_;
    std::vector<const Field*> readable_;
};

} // namespace

std::shared_ptr<const Type> record_type(Table table) {
    return std::make_shared<const RecordType>(std::move(table));
}

} // namespace korvel::records::detail
