// The keyword browser's data: the keyword tree and the descriptions file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VXLKeywordStrings.h"

namespace {

// Checks the keyword tree, the parser of the descriptions file and the choice of insert state from
// the editor's pages. Keywords are split at "_" and merged into shared nodes, which shape() writes
// out recursively as one text, children in brackets, so that a whole tree is compared at once. The
// parser turns quoted or bare keys and their texts into a map, and on a fault returns what it had
// so far with a message naming the line. The insert state depends only on the page values and on
// whether the keyword is complete.
std::string shape(const VXLKeywordNode& node)
{
    std::string out = node.name;
    if (!node.isLeaf()) {
        out += "(";
        // The loop variable has to be a reference: the separator is chosen by comparing its
        // address with that of the last child, which a copy would never match.
        for (const VXLKeywordNode& child : node.children)
            out += shape(child) + (&child == &node.children.back() ? "" : " ");
        out += ")";
    }
    return out;
}

TEST(KeywordTree, PartsSortedInByteOrderAndNoEmptyParts)
{
    VXLKeywordNode root;
    for (const char* keyword : {"B_X", "B_W", "A_Z"})
        root.addKeyword(keyword);
    EXPECT_EQ(shape(root), "(A(Z) B(W X))");
    // More keywords join the tree; empty parts make no node; byte order puts
    // capitals before small letters and "_"-less words whole.
    for (const char* keyword : {"A__Y", "_C", "B_", "", "a_b", "B_W_DEEP", "B_X"})
        root.addKeyword(keyword);
    // B_W_DEEP turns the leaf W into a branch, and the second B_X adds no second X.
    EXPECT_EQ(shape(root), "(A(Y Z) B(W(DEEP) X) C a(b))");
    const VXLKeywordNode* b = root.child("B");
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->isLeaf());
    EXPECT_TRUE(b->child("X")->isLeaf());
    EXPECT_EQ(root.child("Q"), nullptr);
    // A walk stops at the first part it does not find.
    EXPECT_EQ(root.walk({"B", "W"}, 2)->name, "W");
    // The number is how many parts to follow. Q is missing under B, so B is returned and R is not
    // looked up; with 0 parts the root itself comes back.
    EXPECT_EQ(root.walk({"B", "Q", "R"}, 3)->name, "B");
    EXPECT_EQ(root.walk({"B", "W"}, 0), &root);
}

TEST(KeywordStrings, EntriesCommentsAndEscapes)
{
    // A parse without a fault must leave the caller's text alone, so this value has to survive.
    std::string error = "unchanged";
    const auto entries = VXLKeywordStrings::parse(
        "/* The keywords.\n   Two lines. */\n"
        "\"layer_x\" = \"Moves the layer \\\"left\\\" or right.\";  // a comment\n"
        "bare_key = \"Caf\\U00e9 \xc3\xa9t\xc3\xa9\\nnext\";\n"
        "\"empty\" = \"\";\n",
        &error);
    // The \U escape takes four hexadecimal digits and comes out as UTF-8, so 00e9 gives the bytes
    // c3 a9, the same as the character written directly. An empty text still makes an entry.
    EXPECT_EQ(entries, (std::map<std::string, std::string>{{"layer_x", "Moves the layer \"left\" or right."},
                                                           {"bare_key", "Caf\xc3\xa9 \xc3\xa9t\xc3\xa9\nnext"},
                                                           {"empty", ""}}));
    EXPECT_EQ(error, "unchanged");

    // UTF-16 with its byte-order mark, both byte orders.
    const std::u16string text = u"\"k\u00e9\" = \"v\";";
    std::string little = "\xff\xfe", big = "\xfe\xff";
    for (char16_t c : text) {
        // Each unit is split by hand, so the bytes don't depend on the machine: U+00E9 becomes E9
        // 00 here and 00 E9 in the other text.
        little += static_cast<char>(c & 0xFF), little += static_cast<char>(c >> 8);
        big += static_cast<char>(c >> 8), big += static_cast<char>(c & 0xFF);
    }
    EXPECT_EQ(VXLKeywordStrings::parse(little), (std::map<std::string, std::string>{{"k\xc3\xa9", "v"}}));
    EXPECT_EQ(VXLKeywordStrings::parse(big), (std::map<std::string, std::string>{{"k\xc3\xa9", "v"}}));
}

TEST(KeywordStrings, AFaultKeepsTheEntriesBeforeIt)
{
    struct Case {
        const char* name;
        std::string text;
        std::string fault;
    };
    const std::string good = "\"a\" = \"1\";\n\"b\" = \"2\";\n";
    const std::vector<Case> cases = {
        {"no semicolon", good + "\"c\" = \"3\"\n\"d\" = \"4\";", "line 4: \";\" expected"},
        {"no equals sign", good + "\"c\" \"3\";", "line 3: \"=\" expected"},
        {"an open text", good + "\"c\" = \"3;\n", "line 4: a text in double quotes is not closed"},
        {"an open comment", good + "/* and so on", "line 3: a comment is not closed"},
        {"cut inside an entry", good + "\"c\" =", "line 3: the file ends inside an entry"},
        {"a stray character", good + "= \"3\";", "line 3: a text in double quotes expected"},
        {"a short escape", good + "\"c\" = \"\\U00\";", "line 3: a \\U escape is no hexadecimal number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        // The broken entry is dropped even when its key and text were both read, and parsing does
        // not resume: "d" in the first case is well formed but absent.
        EXPECT_EQ(VXLKeywordStrings::parse(c.text, &error),
                  (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
        EXPECT_EQ(error, c.fault);
    }
}

TEST(KeywordInsertState, TheEditorsPagesDecide)
{
    struct Case {
        const char* name;
        VXLEditorPages pages;
        bool complete;
        VXLKeywordInsertState state;
    };
    // On the connection page (1, 1, 2, 2) the second flag is false whether or not the keyword is
    // complete; completeness changes only the first. Altering any one of those four values gives
    // {false, true}, the same as a hidden window. The script page matches with its last two values
    // empty.
    const std::vector<Case> cases = {
        {"window hidden", {false, "1", "2", "2", "2"}, true, {false, true}},
        {"script page, complete", {true, "1", "2", "", ""}, true, {true, true}},
        {"script page, a part only", {true, "1", "2", "", ""}, false, {false, true}},
        {"script page of another main page", {true, "2", "2", "2", "2"}, true, {false, true}},
        {"connection page, complete", {true, "1", "1", "2", "2"}, true, {true, false}},
        {"connection page, a part only", {true, "1", "1", "2", "2"}, false, {false, false}},
        {"connection page of another main page", {true, "2", "1", "2", "2"}, true, {false, true}},
        {"attributes not on the connection tab", {true, "1", "1", "1", "2"}, true, {false, true}},
        {"object attributes elsewhere", {true, "1", "1", "2", "1"}, true, {false, true}},
        {"another editor page", {true, "1", "3", "2", "2"}, true, {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VXLKeywordStrings::findInsertState(c.pages, c.complete), c.state);
    }
    EXPECT_EQ(VXLKeywordStrings::buttonTitles(true), std::make_pair(std::string("Insert"), std::string("Insert And Close")));
    EXPECT_EQ(VXLKeywordStrings::buttonTitles(false),
              std::make_pair(std::string("Keyword Connect"), std::string("Keyword Connect And Close")));
}

}  // namespace
