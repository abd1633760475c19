// The module packer: a module's source folder joins into the dictionary the
// module file reader takes; every fault of a folder names its file (and line)
// and leaves the output as it was.
#include "VexaloModulePacker.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "TestFiles.h"
#include "VexaloDocumentPacker.h"

namespace fs = std::filesystem;

namespace {

// A small valid dictionary without any SCRIPT_ key, since a handler found in it counts as a fault.
// CONTROLS is there to show that the other keys are kept.
const char *const dictionaryText = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>MODULE_LAYER_CONTEXTUAL</key>
	<true/>
	<key>CONTROLS</key>
	<array/>
</dict>
</plist>
)";

std::string stringAt(plist_t dict, const char *key)
{
    plist_t node = plist_dict_get_item(dict, key);
    char *text = nullptr;
    if (node != nullptr && plist_get_node_type(node) == PLIST_STRING)
        plist_get_string_val(node, &text);
    std::string value = text != nullptr ? text : "<none>";
    std::free(text);
    return value;
}

}  // namespace

TEST(VexaloModulePacker, HandlerFilesJoinTheDictionary)
{
    TempFolder folder;
    const fs::path source = folder.path / "Auto Pan";
    writeText(source / "module.plist", dictionaryText);
    writeText(source / "INIT.py", "phase = 0.0\n");
    writeText(source / "PERIODICAL.py", "phase = (phase + elapsed) % 1.0\n");
    const VexaloPlist dict = VexaloModulePacker::pack(source);
    // INIT.py ends up under SCRIPT_INIT with its text unchanged, the last newline included.
    EXPECT_EQ(stringAt(dict.get(), "SCRIPT_INIT"), "phase = 0.0\n");
    EXPECT_EQ(stringAt(dict.get(), "SCRIPT_PERIODICAL"), "phase = (phase + elapsed) % 1.0\n");
    // There is no MESSAGE.py in the folder, so its key must be absent and not present with an
    // empty text.
    EXPECT_EQ(stringAt(dict.get(), "SCRIPT_MESSAGE"), "<none>");
    EXPECT_NE(plist_dict_get_item(dict.get(), "CONTROLS"), nullptr);

    // The test does not create Resources/Modules, so packToFile has to make the missing folders
    // itself.
    const fs::path output = folder.path / "Resources" / "Modules" / "Auto Pan.vxm";
    VexaloModulePacker::packToFile(source, output);
    VexaloPlist back;
    std::string why;
    ASSERT_EQ(VexaloPropertyList::readFile(output.string(), back, why), VexaloPropertyList::ReadResult::ok);
    // The two dictionaries are separate trees in memory, so they are compared by their XML text.
    EXPECT_EQ(VexaloPropertyList::toXML(back.get()), VexaloPropertyList::toXML(dict.get()));
}

TEST(VexaloModulePacker, EveryFaultNamesItsFile)
{
    const struct {
        const char *name;
        const char *file;
        std::string text;
        const char *faulty;
        int line;
        const char *message;
    } cases[] = {
        {"a syntax error", "PERIODICAL.py", "x = 1\nif x\n    pass\n", "PERIODICAL.py", 2, "expected ':'"},
        {"text that is not UTF-8", "INIT.py", "a = '\xE9'\n", "INIT.py", 1, "not UTF-8"},
        {"an unknown handler", "TICK.py", "pass\n", "TICK.py", 0, "neither module.plist nor a handler"},
        {"a stray file", "notes.txt", "x\n", "notes.txt", 0, "neither module.plist nor a handler"},
        {"a handler in the dictionary", "module.plist",
         "<plist version=\"1.0\"><dict><key>SCRIPT_INIT</key><string>x = 1</string></dict></plist>", "module.plist",
         0, "belongs in INIT.py"},
        {"a dictionary that is an array", "module.plist", "<plist version=\"1.0\"><array/></plist>",
         "module.plist", 0, "not a dictionary"},
        {"a damaged dictionary", "module.plist", "<plist><dict><key>A", "module.plist", 0, "no property list"},
    };
    for (const auto &fault : cases) {
        SCOPED_TRACE(fault.name);
        TempFolder folder;
        const fs::path source = folder.path / "Blink";
        // A complete module comes first; the faulty file then joins it or, in the dictionary
        // cases, replaces module.plist.
        writeText(source / "module.plist", dictionaryText);
        writeText(source / "MESSAGE.py", "pass\n");
        writeText(source / fault.file, fault.text);
        const fs::path output = folder.path / "Blink.vxm";
        writeText(output, "old");
        try {
            VexaloModulePacker::packToFile(source, output);
            // Noted when the packing succeeds against expectation; the loop goes on to the next
            // case.
            ADD_FAILURE() << "packed";
        } catch (const VexaloPackError &error) {
            EXPECT_EQ(error.file, source / fault.faulty);
            EXPECT_EQ(error.line, fault.line) << error.what();
            EXPECT_NE(std::string(error.what()).find(fault.message), std::string::npos) << error.what();
        }
        EXPECT_EQ(readText(output), "old");
    }
    // Stands apart from the table because the loop puts a module.plist into every folder it makes.
    TempFolder empty;
    EXPECT_THROW(VexaloModulePacker::pack(empty.path), VexaloPackError);  // no module.plist
}
