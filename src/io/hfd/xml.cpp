#include "io/hfd/xml.h"

#include "base/language.h"
#include "base/unicode.h"

#include <algorithm>

namespace korvel::io {
namespace {

/// Far beyond any real configuration, and a bound for the functions that recurse.
constexpr int max_depth = 100;

std::vector<std::string_view> xml_declarations(std::string_view text) {
    std::vector<std::string_view> declarations;
    for (std::size_t start = text.find("<?xml"); start != std::string_view::npos;) {
        const std::size_t end = text.find("?>", start);
        if (end == std::string_view::npos)
            break;
        declarations.push_back(text.substr(start, end + 2 - start));
        start = text.find("<?xml", end);
    }
    return declarations;
}

std::string_view keep_last_xml_declaration(std::string_view text) {
    const std::vector<std::string_view> declarations = xml_declarations(text);
    return declarations.size() < 2 ? text : std::string_view(declarations.back().begin(), text.end());
}

bool is_element(pugi::xml_node node) {
    return node.type() == pugi::node_element;
}

bool is_deeper_than(pugi::xml_node node, int depth) {
    return depth < 0 || std::any_of(node.begin(), node.end(),
                                    [&](pugi::xml_node child) { return is_deeper_than(child, depth - 1); });
}

/// White space in an attribute only survives the next reading as a character reference.
void append_escaped(std::string& out, std::string_view text, bool in_attribute) {
    for (const char character : text) {
        if (character == '&')
            out += "&amp;";
        else if (character == '<')
            out += "&lt;";
        else if (character == '>')
            out += "&gt;";
        else if (in_attribute && character == '"')
            out += "&quot;";
        else if (in_attribute && (character == '\n' || character == '\r' || character == '\t'))
            sformat_to(out, "&#{};", int{character});
        else
            out += character;
    }
}

void append_attributes(std::string& out, XmlElement element) {
    const bool is_coefficient = std::string_view(element.name()) == "coefficient";
    std::vector<std::pair<std::string_view, std::string_view>> attributes;
    for (const pugi::xml_attribute attribute : element.attributes()) {
        const std::string_view name = attribute.name();
        if (!is_coefficient || name == "index" || name == "value")
            attributes.emplace_back(name, attribute.value());
    }
    std::ranges::sort(attributes);
    for (const auto& [name, value] : attributes) {
        out.append(" ").append(name).append("=\"");
        append_escaped(out, value, true);
        out += '"';
    }
}

std::string text_of(XmlElement element) {
    std::string text;
    for (const pugi::xml_node child : element) {
        if (child.type() == pugi::node_pcdata)
            append_escaped(text, trim(child.value()), false);
    }
    return text;
}

void serialize_hfd_element(std::string& out, XmlElement element, std::size_t depth) {
    out.append(2 * depth, ' ').append("<").append(element.name());
    append_attributes(out, element);
    if (element.find_child(is_element)) {
        out += ">\n";
        for (const pugi::xml_node child : element) {
            if (is_element(child))
                serialize_hfd_element(out, child, depth + 1);
        }
        sformat_to(out.append(2 * depth, ' '), "</{}>\n", element.name());
    } else if (const std::string text = text_of(element); !text.empty()) {
        sformat_to(out, ">{}</{}>\n", text, element.name());
    } else {
        out += " />\n";
    }
}

void collect_named(std::vector<XmlElement>& found, XmlElement parent, std::string_view name) {
    for (const pugi::xml_node child : parent) {
        if (is_element(child) && child.name() == name)
            found.push_back(child);
        collect_named(found, child, name);
    }
}

} // namespace

Status parse_hfd_xml(pugi::xml_document& document, std::string_view text) {
    text = keep_last_xml_declaration(text);
    if (!is_valid_utf8(text))
        return fail(tr("the text is not valid UTF-8", "le texte n'est pas de l'UTF-8 valide"));
    const pugi::xml_parse_result parsed =
        document.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
    if (!parsed)
        return fail(current_language() == Language::French
                        ? sformat("XML mal formé à l'octet {}", parsed.offset)
                        : sformat("{} at byte {}", parsed.description(), parsed.offset));
    if (document.find_child([](pugi::xml_node node) { return node.type() == pugi::node_doctype; }))
        return fail(tr("a document type declaration is not supported",
                       "une déclaration de type de document n'est pas acceptée"));
    if (std::count_if(document.begin(), document.end(), is_element) > 1)
        return fail(tr("there is more than one root element", "il y a plus d'un élément racine"));
    if (is_deeper_than(document, max_depth))
        return fail(tr("the elements are nested too deeply", "les éléments sont imbriqués trop profondément"));
    return {};
}

std::string hfd_document_text(std::string_view original_text, XmlElement root) {
    const std::vector<std::string_view> declarations = xml_declarations(original_text);
    std::string text(declarations.empty() ? R"(<?xml version="1.0" encoding="UTF-8"?>)" : declarations.front());
    text += '\n';
    serialize_hfd_element(text, root, 0);
    return text;
}

std::vector<XmlElement> descendants_named(XmlElement parent, std::string_view name) {
    std::vector<XmlElement> found;
    collect_named(found, parent, name);
    return found;
}

std::string_view attribute_of(XmlElement element, const char* name) {
    return element.attribute(name).value();
}

std::string_view child_value(XmlElement object, const char* name) {
    return attribute_of(object.child(name), "value");
}

void set_attribute(XmlElement element, const char* name, const std::string& value) {
    pugi::xml_attribute attribute = element.attribute(name);
    (attribute ? attribute : element.append_attribute(name)).set_value(value.c_str());
}

void set_child_value(XmlElement object, const char* name, const std::string& value) {
    const XmlElement child = object.child(name);
    set_attribute(child ? child : object.append_child(name), "value", value);
}

void remove_children_named(XmlElement element, const char* name, std::size_t kept) {
    std::size_t seen = 0;
    for (XmlElement child = element.child(name); child;) {
        const XmlElement next = child.next_sibling(name);
        if (++seen > kept)
            element.remove_child(child);
        child = next;
    }
}

bool is_input_fir(XmlElement fir) {
    if (fir.child("input").attribute("value"))
        return child_value(fir, "input") == "true";
    return attribute_of(fir, "title").contains("Input FIR");
}

} // namespace korvel::io
