#pragma once

#include "base/result.h"
#include "mesh/cabinet/cabinet.h"

#include <cstddef>
#include <functional>
#include <string>

namespace korvel::mesh {

/// How a fault names the cabinet's elements: by their place counted from 1 ("element 2", "elements 1 and 3"), unless
/// the caller gives them names of its own.
class ElementNames {
public:
    ElementNames() = default;
    explicit ElementNames(std::function<std::string(std::size_t)> name_of) : name_of_(std::move(name_of)) {}

    std::string one(std::size_t index) const;
    std::string two(std::size_t first, std::size_t second) const;

private:
    std::function<std::string(std::size_t)> name_of_;
};

/// Whether the cabinet can be meshed; if not, the first fault, naming its elements by their places.
Status validate_cabinet(const Cabinet& cabinet);

/// The same, naming its elements by `names`.
Status validate_cabinet_with_names(const Cabinet& cabinet, const ElementNames& names);

} // namespace korvel::mesh
