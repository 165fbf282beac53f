#include "records/containers.h"

namespace korvel::records::detail {

TupleReading::TupleReading(Reader& reader, std::size_t length) : reader_(reader), length_(length) {
    reader_.begin_tuple(length_);
}

void TupleReading::next(const Type& type, void* element) {
    if (!reader_.next_item())
        throw reader_.wrong_length(n_read_, tuple_description(length_));
    type.read(reader_, element);
    ++n_read_;
}

} // namespace korvel::records::detail
