// The keyword browser's data: the descriptions file of the keywords (a
// strings file of lines "KEY" = "text";) and the tree of keyword parts.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace VXLKeywordStrings {

// The entries of a strings file's text (UTF-8, or UTF-16 with its byte-order
// mark). Comments (/* */ and //), quoted or bare keys and values, and the
// escapes \" \\ \n \t \r \UXXXX are read. At a fault reading stops: the
// entries before it are kept and error tells the line and the fault.
std::map<std::string, std::string> parse(std::string_view bytes, std::string* error = nullptr);

}  // namespace VXLKeywordStrings

// One part of the keywords ("LAYER" of LAYER_ALPHA) and the parts that follow
// it, sorted by name in byte order; the root has no name.
struct VXLKeywordNode {
    std::string name;
    std::vector<VXLKeywordNode> children;

    bool isLeaf() const { return children.empty(); }
    // Adds a keyword's parts (split on "_"; empty parts make no node).
    void addKeyword(std::string_view keyword);
    // The child of that name, or null.
    const VXLKeywordNode* child(std::string_view part) const;
    // The node a path of parts reaches from here, as far as its parts are
    // found.
    const VXLKeywordNode* walk(const std::vector<std::string>& parts, std::size_t count) const;
};
