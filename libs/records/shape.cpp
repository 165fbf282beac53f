#include "records/shape.h"

#include "base/format.h"

namespace korvel::records {

std::string RecordName::description() const {
    return enumeration.empty() ? sformat("struct {}", name) : sformat("struct variant {}::{}", enumeration, name);
}

std::string tuple_description(std::size_t length) {
    return length == 2 ? "a tuple of size 2" : sformat("an array of length {}", length);
}

} // namespace korvel::records
