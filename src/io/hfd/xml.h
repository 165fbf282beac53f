#pragma once

#include "base/result.h"

#include <pugixml.hpp>

#include <vector>

/// The XML of Hypex Filter Design (HFD): objects whose parameters are children with one "value" attribute.
namespace korvel::io {

using XmlElement = pugi::xml_node;

/// Parses a configuration. Of several documents in one text only the last counts, and a document type is refused.
Status parse_hfd_xml(pugi::xml_document& document, std::string_view text);

/// The whole document: the declaration of the text that it came from, then the elements with sorted attributes.
std::string hfd_document_text(std::string_view original_text, XmlElement root);

/// The elements of a name at any depth, in document order.
std::vector<XmlElement> descendants_named(XmlElement parent, std::string_view name);

/// An attribute's value; empty when it is missing.
std::string_view attribute_of(XmlElement element, const char* name);

/// A parameter's value; empty when it is missing.
std::string_view child_value(XmlElement object, const char* name);

/// Replaces or adds an attribute.
void set_attribute(XmlElement element, const char* name, const std::string& value);

/// Sets a parameter, appending it when it is missing.
void set_child_value(XmlElement object, const char* name, const std::string& value);

/// Removes the children of a name, but for the first `kept`.
void remove_children_named(XmlElement element, const char* name, std::size_t kept = 0);

/// Whether a "ptFir" object is the one that all outputs share.
bool is_input_fir(XmlElement fir);

} // namespace korvel::io
