/*
 * Builds and reads files shaped like "parameters.xml" and gives every XML writer a shared way to
 * save. Loading reads the bytes through gf_readRegularFile, parses them, then checks the nesting
 * depth when asked to. Saving makes sure the declaration is present, writes the whole text into
 * memory, and only then hands it to gf_writeFileAtomically, so a failed write into memory never
 * touches the file. Every look-up by key goes through gf_parametersNode, which accepts documents
 * with or without "root".
 */
#include "config/xml_helpers.hpp"

#include <charconv>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "core/file_writer.hpp"
#include "core/regular_files.hpp"
#include "core/log.hpp"
#include "core/string_helpers.hpp"

namespace tamrix {
namespace {

// Collects pugixml's output as one string, so the file is replaced only once the whole text
// exists.
struct StringWriter final : pugi::xml_writer {
    std::string bytes;
    void write(const void* data, size_t size) override { bytes.append(static_cast<const char*>(data), size); }
};

std::string_view valueText(pugi::xml_node parameter) {
    return parameter.attribute("value").value();
}

// Whether some element lies more than maxDepth below the document; walked without recursion, and
// given up at the first such element.
bool nestsDeeperThan(const pugi::xml_document& document, std::size_t maxDepth) {
    // Depth counts levels below the document: a top-level node is at 0 and is nested 1 deep. With
    // maxDepth 2, root (0), parameters (1), parameter (2) gives 2 + 1 = 3 > 2, so the document is
    // refused.
    std::size_t depth = 0;
    pugi::xml_node node = document.first_child();
    while (node) {
        if (node.type() == pugi::node_element && depth + 1 > maxDepth) return true;
        if (pugi::xml_node child = node.first_child()) {
            node = child;
            ++depth;
            continue;
        }
        // Climbs while the node is the last of its siblings. Reaching the parent at depth 0 means
        // a top-level node had no more siblings, so the whole document has been walked.
        while (node && !node.next_sibling()) {
            node = node.parent();
            if (depth == 0) return false;
            --depth;
        }
        // The climb stops at a node with a next sibling, which sits at the same depth as that
        // node.
        if (node) node = node.next_sibling();
    }
    return false;
}

} // namespace

bool gf_appendAttribute(pugi::xml_node node, const char* name, const char* value) {
    pugi::xml_attribute attribute = node.append_attribute(name);
    return attribute && attribute.set_value(value);
}

bool gf_appendAttributeString(pugi::xml_node node, const char* name, const std::string& value) {
    return gf_appendAttribute(node, name, value.c_str());
}

bool gf_setAttribute(pugi::xml_node node, const char* name, const std::string& value) {
    pugi::xml_attribute attribute = node.attribute(name);
    // An existing attribute is reused, so saving the same document again never adds a second
    // "version" or "encoding".
    if (!attribute) attribute = node.append_attribute(name);
    return attribute && attribute.set_value(value.c_str());
}

bool gf_appendStringParameterNode(pugi::xml_node parameters, const char* key, const std::string& value) {
    pugi::xml_node parameter = parameters.append_child("parameter");
    return parameter && gf_appendAttribute(parameter, "name", key) &&
           gf_appendAttributeString(parameter, "value", value);
}

bool gf_appendBoolParameterNode(pugi::xml_node parameters, const char* key, bool value) {
    return gf_appendStringParameterNode(parameters, key, value ? "true" : "false");
}

bool gf_appendIntParameterNode(pugi::xml_node parameters, const char* key, int32_t value) {
    return gf_appendStringParameterNode(parameters, key, fmt::format("{}", value));
}

std::optional<std::string> gf_loadXmlFile(pugi::xml_document& document, const std::filesystem::path& path,
                                          std::size_t maxBytes, std::size_t maxDepth) {
    // Reset first, so a file that cannot be read leaves the document empty rather than holding an
    // earlier load.
    document.reset();
    FileBytes file = gf_readRegularFile(path, maxBytes);
    if (!file.read()) return std::move(file.problem);
    const pugi::xml_parse_result parsed = document.load_buffer(file.bytes.data(), file.bytes.size());
    if (!parsed) return fmt::format("{} at byte {}", parsed.description(), parsed.offset);
    // The depth is checked only on a parsed tree. A refused tree is reset, so the caller cannot
    // use it by mistake.
    if (maxDepth > 0 && nestsDeeperThan(document, maxDepth)) {
        document.reset();
        return fmt::format("elements nested more than {} deep", maxDepth);
    }
    return std::nullopt;
}

bool gf_saveXml(pugi::xml_document& document, const std::filesystem::path& path) {
    pugi::xml_node declaration;
    for (pugi::xml_node node : document.children()) {
        if (node.type() == pugi::node_declaration) {
            declaration = node;
            break;
        }
    }
    // Any declaration already among the top-level nodes is kept. Only a document without one gets
    // one placed first.
    if (!declaration) declaration = document.prepend_child(pugi::node_declaration);
    if (!declaration || !gf_setAttribute(declaration, "version", "1.0") ||
        !gf_setAttribute(declaration, "encoding", "UTF-8"))
        return false;
    StringWriter writer;
    try {
        // Growing the string can throw std::bad_alloc. It is caught before any file is opened, so
        // the old file stays as it was.
        document.save(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
    } catch (const std::bad_alloc&) {
        gf_logHighlighted(fmt::format("Could not write {}: not enough memory", path.string()));
        return false;
    }
    return gf_writeFileAtomically(path, writer.bytes);
}

pugi::xml_node gf_parametersNode(pugi::xml_node document) {
    const pugi::xml_node root = document.child("root");
    // A document of the old shape has no "root", so "parameters" is looked for at the top level
    // instead.
    return (root ? root : document).child("parameters");
}

pugi::xml_node gf_findParameterNode(pugi::xml_node document, std::string_view key) {
    for (pugi::xml_node parameter : gf_parametersNode(document).children("parameter"))
        if (key == std::string_view(parameter.attribute("name").value())) return parameter;
    return {};
}

std::optional<bool> gf_getBoolParameter(pugi::xml_node document, std::string_view key) {
    const pugi::xml_node parameter = gf_findParameterNode(document, key);
    if (!parameter) return std::nullopt;
    return parameter.attribute("value").as_bool(false);
}

std::optional<int32_t> gf_getIntParameter(pugi::xml_node document, std::string_view key) {
    const pugi::xml_node parameter = gf_findParameterNode(document, key);
    if (!parameter) return std::nullopt;
    return parameter.attribute("value").as_int(0);
}

std::optional<std::string> gf_getStringParameter(pugi::xml_node document, std::string_view key) {
    const pugi::xml_node parameter = gf_findParameterNode(document, key);
    if (!parameter) return std::nullopt;
    return std::string(valueText(parameter));
}

std::optional<int64_t> gf_wholeNumber(std::string_view text) {
    std::string_view digits = gf_trimView(text);
    // from_chars takes a minus sign only.
    if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
    int64_t value = 0;
    const char* end = digits.data() + digits.size();
    const auto [at, ec] = std::from_chars(digits.data(), end, value);
    // A value out of int64 range fails through ec. "4O" stops at 'O', so at != end and nothing is
    // returned.
    if (digits.empty() || ec != std::errc() || at != end) return std::nullopt;
    return value;
}

} // namespace tamrix
