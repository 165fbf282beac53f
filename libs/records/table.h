#pragma once

/// Everything needed to define `describe` for a record or an enumeration; for source files, not for headers.
///
///     records::Codec<Sweep> describe(records::Of<Sweep>) {
///         using records::field;
///         return records::record<Sweep>("Sweep", {
///             field("level_db", &Sweep::level_db).required(),
///             field("averages", &Sweep::averages).absent(1),
///             field("start_hz", &Sweep::band, &Band::low_hz),
///             field("samples", &Sweep::samples).compact().computed(),
///         });
///     }
///
/// Numbers, texts, paths, optionals, vectors, shared buffers, arrays, pairs and maps by text are described already.

#include "records/choice.h"     // IWYU pragma: export
#include "records/compact.h"    // IWYU pragma: export
#include "records/containers.h" // IWYU pragma: export
#include "records/converted.h"  // IWYU pragma: export
#include "records/record.h"     // IWYU pragma: export
#include "records/scalars.h"    // IWYU pragma: export
