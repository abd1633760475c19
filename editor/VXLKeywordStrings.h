// The keyword browser's data: the descriptions file of the keywords (a
// strings file of lines "KEY" = "text";) and the tree of keyword parts.
#pragma once

#include <map>
#include <utility>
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

// What the keyword browser's two buttons do and whether they may, from the
// module editor's state: insert mode puts the keyword into the handler
// script page, connect mode into the selected control's output map.
struct VXLKeywordInsertState {
    bool enabled = false;
    bool insertMode = true;
    bool operator==(const VXLKeywordInsertState&) const = default;
};

// The editor's window and the identifiers of the pages its tab views show.
struct VXLEditorPages {
    bool windowVisible = false;
    std::string mainTab, editorTab, attrConnScriptTab, objectAttrTab;
};

namespace VXLKeywordStrings {

// complete: the browser's path is a keyword of the list.
VXLKeywordInsertState findInsertState(const VXLEditorPages& pages, bool complete);
// "Insert", "Insert And Close" or "Keyword Connect", "Keyword Connect And Close".
std::pair<std::string, std::string> buttonTitles(bool insertMode);

}  // namespace VXLKeywordStrings
