#pragma once

#include "records/containers.h"
#include "records/scalars.h"

/// Equality and copying by role, for undo steps and job keys. Members that no table lists are never looked at.
namespace korvel::records {

/// Compares the fields that have one of `how.roles`, stopping at the first difference.
template <class T>
bool equal(const T& a, const T& b, const Comparison& how = {}) {
    return codec_of<T>()->equal(&a, &b, how);
}

/// Copies the fields that have one of `roles` and leaves the others as they are; lists are paired by position.
/// Shared buffers are shared, not copied.
template <class T>
void copy(T& to, const T& from, Roles roles) {
    codec_of<T>()->copy(&to, &from, roles);
}

} // namespace korvel::records
