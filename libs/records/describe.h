#pragma once

/// All that a record's header needs of this library. Beside the struct it declares
///
///     records::Codec<Driver> describe(records::Of<Driver>);
///
/// in the struct's own namespace, and its source file defines that function with "records/table.h".
namespace korvel::records {

/// Selects the `describe` overload of T by argument-dependent lookup.
template <class T>
struct Of {};

template <class T>
class Codec;

} // namespace korvel::records
