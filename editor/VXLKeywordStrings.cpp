/*
 * Reads a strings file into a map, keeps keywords as a tree of their parts, and works out the
 * state of the keyword browser's buttons from the pages shown. parse decodes the bytes to UTF-16
 * and runs a Reader, whose steps return false once fail has noted the fault and its place; read
 * turns that into a line number and a message. The tree's child lists stay sorted because
 * addKeyword inserts at the lower bound, and the binary searches of child and walk depend on that.
 */
#include "VXLKeywordStrings.h"

#include <QString>

#include <algorithm>

namespace VXLKeywordStrings {

namespace {

// Makes a single pass over the text. at is the next unread unit, and each step that succeeds
// leaves it just behind what it consumed.
class Reader {
public:
    explicit Reader(std::u16string text) : s(std::move(text)) {}

    std::map<std::string, std::string> read(std::string* error)
    {
        std::map<std::string, std::string> entries;
        std::u16string key, value;
        for (;;) {
            if (!skipSpace())
                break;
            // The one clean end: the text runs out between entries. Each break out of the loop
            // means that a step has recorded a fault.
            if (at >= s.size())
                return entries;
            if (!token(key) || !skipSpace() || !expect(u'=') || !skipSpace() || !token(value) || !skipSpace() ||
                !expect(u';'))
                break;
            // A key given twice keeps its later text.
            entries[utf8(key)] = utf8(value);
        }
        if (error != nullptr)
            *error = "line " + std::to_string(line()) + ": " + fault;
        return entries;
    }

private:
    static std::string utf8(const std::u16string& text) { return QString::fromStdU16String(text).toStdString(); }

    std::size_t line() const { return static_cast<std::size_t>(std::count(s.begin(), s.begin() + static_cast<long>(faultAt), u'\n')) + 1; }

    // Returns false in every case, so that a step can note the fault and give up in one statement.
    bool fail(const char* what)
    {
        fault = what;
        faultAt = std::min(at, s.size());
        return false;
    }

    // Skips blanks and comments; false at an open comment.
    bool skipSpace()
    {
        while (at < s.size()) {
            const char16_t c = s[at];
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0xFEFF) {
                ++at;
            } else if (c == u'/' && at + 1 < s.size() && s[at + 1] == u'/') {
                while (at < s.size() && s[at] != u'\n')
                    ++at;
            } else if (c == u'/' && at + 1 < s.size() && s[at + 1] == u'*') {
                const std::size_t end = s.find(u"*/", at + 2);
                if (end == std::u16string::npos)
                    return fail("a comment is not closed");
                at = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    bool expect(char16_t c)
    {
        if (at < s.size() && s[at] == c) {
            ++at;
            return true;
        }
        return fail(c == u'=' ? "\"=\" expected" : "\";\" expected");
    }

    // The slash is allowed, so a bare a//b is read as one text; comments are recognised only
    // between tokens.
    static bool bare(char16_t c)
    {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
               c == u'.' || c == u'$' || c == u':' || c == u'/' || c == u'-';
    }

    bool token(std::u16string& out)
    {
        out.clear();
        if (at >= s.size())
            return fail("the file ends inside an entry");
        if (s[at] != u'"') {
            while (at < s.size() && bare(s[at]))
                out += s[at++];
            return !out.empty() || fail("a text in double quotes expected");
        }
        ++at;
        while (at < s.size() && s[at] != u'"') {
            char16_t c = s[at++];
            if (c == u'\\') {
                // A backslash as the last unit leaves the loop and is reported below as a text
                // that is not closed.
                if (at >= s.size())
                    break;
                c = s[at++];
                switch (c) {
                case u'n':
                    c = u'\n';
                    break;
                case u't':
                    c = u'\t';
                    break;
                case u'r':
                    c = u'\r';
                    break;
                case u'U':
                case u'u': {
                    if (at + 4 > s.size())
                        return fail("a \\U escape is cut short");
                    bool ok = false;
                    // Four digits make one UTF-16 unit: \U0041 gives "A". A character beyond
                    // U+FFFF takes two escapes, one for each surrogate.
                    c = static_cast<char16_t>(QString::fromStdU16String(s.substr(at, 4)).toUInt(&ok, 16));
                    if (!ok)
                        return fail("a \\U escape is no hexadecimal number");
                    at += 4;
                    break;
                }
                default:
                    break;  // \" \\ and any other unit stand for themselves
                }
            }
            out += c;
        }
        if (at >= s.size())
            return fail("a text in double quotes is not closed");
        ++at;
        return true;
    }

    std::u16string s;
    std::size_t at = 0;
    std::string fault;
    std::size_t faultAt = 0;
};

// The first two bytes choose the byte order: FF FE 41 00 is little-endian and gives the unit
// 0x0041. An odd byte at the end is dropped; without a mark the bytes are read as UTF-8.
std::u16string decode(std::string_view bytes)
{
    // Goes through unsigned char because a plain char may be signed, and 0xFF would then compare
    // and shift as a negative number.
    const auto b = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 2 && ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) == 0xFE && b(1) == 0xFF))) {
        const bool little = b(0) == 0xFF;
        std::u16string out;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            out += static_cast<char16_t>(little ? b(i) | b(i + 1) << 8 : b(i) << 8 | b(i + 1));
        return out;
    }
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdU16String();
}

}  // namespace

std::map<std::string, std::string> parse(std::string_view bytes, std::string* error)
{
    return Reader(decode(bytes)).read(error);
}

}  // namespace VXLKeywordStrings

// LAYER_ALPHA walks to or makes LAYER, then ALPHA below it; LAYER__ALPHA gives the same path.
// After the last part from is size + 1, which ends the loop.
void VXLKeywordNode::addKeyword(std::string_view keyword)
{
    VXLKeywordNode* node = this;
    std::size_t from = 0;
    while (from <= keyword.size()) {
        std::size_t to = keyword.find('_', from);
        if (to == std::string_view::npos)
            to = keyword.size();
        const std::string_view part = keyword.substr(from, to - from);
        from = to + 1;
        if (part.empty())
            continue;
        auto found = std::lower_bound(node->children.begin(), node->children.end(), part,
                                      [](const VXLKeywordNode& n, std::string_view p) { return n.name < p; });
        if (found == node->children.end() || found->name != part)
            found = node->children.insert(found, VXLKeywordNode{std::string(part), {}});
        // Taken after the insert, which may move the siblings in memory. Later inserts go into
        // this node's own list, so the pointer holds.
        node = &*found;
    }
}

const VXLKeywordNode* VXLKeywordNode::child(std::string_view part) const
{
    auto found = std::lower_bound(children.begin(), children.end(), part,
                                  [](const VXLKeywordNode& n, std::string_view p) { return n.name < p; });
    return found != children.end() && found->name == part ? &*found : nullptr;
}

// Stops at the first part that is not found and returns the node reached so far, which is this
// node itself when the first part is unknown or count is 0.
const VXLKeywordNode* VXLKeywordNode::walk(const std::vector<std::string>& parts, std::size_t count) const
{
    const VXLKeywordNode* node = this;
    for (std::size_t i = 0; i < count && i < parts.size(); ++i) {
        const VXLKeywordNode* next = node->child(parts[i]);
        if (next == nullptr)
            break;
        node = next;
    }
    return node;
}

// The results are pairs of enabled and insertMode. Editor tab "2" under main tab "1" gives insert
// mode; connecting needs editor tab "1" with both inner tabs at "2". Other states give a disabled
// insert button.
VXLKeywordInsertState VXLKeywordStrings::findInsertState(const VXLEditorPages& pages, bool complete)
{
    if (!pages.windowVisible)
        return {false, true};
    if (pages.editorTab == "2" && pages.mainTab == "1")
        return {complete, true};
    if (pages.editorTab != "1" || pages.attrConnScriptTab != "2" || pages.objectAttrTab != "2")
        return {false, true};
    if (pages.mainTab == "1")
        return {complete, false};
    return {false, true};
}

std::pair<std::string, std::string> VXLKeywordStrings::buttonTitles(bool insertMode)
{
    return insertMode ? std::pair<std::string, std::string>{"Insert", "Insert And Close"}
                      : std::pair<std::string, std::string>{"Keyword Connect", "Keyword Connect And Close"};
}
