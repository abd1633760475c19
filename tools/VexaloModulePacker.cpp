/*
 * Builds a module's dictionary from its source folder and writes it out as a module file. The
 * property list is read first and serves as the base; each handler script found beside it is
 * checked by compiling and added under its own key. Every fault is thrown as a VexaloPackError, so
 * a dictionary is returned only when the whole folder passed.
 */
#include "VexaloModulePacker.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "Ky3PurePythonRuntime.h"
#include "Ky3PureScript.h"
#include "VXLModule.h"
#include "VexaloDocumentPacker.h"

namespace fs = std::filesystem;

namespace {

const char *const dictionaryName = "module.plist";

// The dictionary key is the kind's name behind a prefix: INIT gives SCRIPT_INIT, whose text comes
// from INIT.py.
std::string handlerKey(int kind)
{
    return std::string("SCRIPT_") + VXLModule::kindName(kind);
}

std::string handlerFile(int kind)
{
    return std::string(VXLModule::kindName(kind)) + ".py";
}

}  // namespace

VexaloPlist VexaloModulePacker::pack(const fs::path &folder)
{
    const fs::path dictionaryFile = folder / dictionaryName;
    VexaloPlist dict;
    std::string why;
    switch (VexaloPropertyList::readFile(dictionaryFile.string(), dict, why)) {
    case VexaloPropertyList::ReadResult::ok:
        break;
    case VexaloPropertyList::ReadResult::missing:
        throw VexaloPackError(dictionaryFile, 0, "is missing");
    case VexaloPropertyList::ReadResult::unreadable:
        throw VexaloPackError(dictionaryFile, 0, "cannot be read: " + why);
    case VexaloPropertyList::ReadResult::damaged:
        throw VexaloPackError(dictionaryFile, 0, "is no property list");
    }
    if (plist_get_node_type(dict.get()) != PLIST_DICT)
        throw VexaloPackError(dictionaryFile, 0, "its root is not a dictionary");
    // Refused up front, since a handler file would otherwise silently replace the text already
    // under the same key.
    for (int kind = 0; kind < vxl_ScriptTypeCount; ++kind)
        if (plist_dict_get_item(dict.get(), handlerKey(kind).c_str()) != nullptr)
            throw VexaloPackError(dictionaryFile, 0, "holds the handler " + handlerKey(kind) + ": it belongs in " +
                                                         handlerFile(kind));

    std::error_code error;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    // A failed listing ends the loop early, so this check must come before the entries are used.
    if (error)
        throw VexaloPackError(folder, 0, "cannot be listed: " + error.message());
    for (const fs::path &entry : entries) {
        const std::string name = entry.filename().string();
        if (name == dictionaryName)
            continue;
        int found = -1;
        for (int kind = 0; kind < vxl_ScriptTypeCount && found < 0; ++kind)
            if (name == handlerFile(kind))
                found = kind;
        // A folder named INIT.py matches a kind but is still refused here.
        if (found < 0 || !fs::is_regular_file(entry))
            throw VexaloPackError(entry, 0, "is neither module.plist nor a handler file (INIT.py, MESSAGE.py, ...)");
        const std::string text = VexaloDocumentPacker::readText(entry);
        Ky3PureScript script;
        script.setScript(Ky3PurePythonRuntime::utf8ToUni(text));
        VexaloDocumentPacker::compileToCheck(script, entry, false);
        // The dictionary takes ownership of the new node. The text holds no NUL bytes, so c_str()
        // passes it whole.
        plist_dict_set_item(dict.get(), handlerKey(found).c_str(), plist_new_string(text.c_str()));
    }
    return dict;
}

void VexaloModulePacker::packToFile(const fs::path &folder, const fs::path &output)
{
    // Packing comes first, so a faulty folder throws before anything is created at the output.
    VexaloPlist dict = pack(folder);
    std::error_code error;
    if (output.has_parent_path())
        fs::create_directories(output.parent_path(), error);
    if (!VexaloPropertyList::writeFile(output.string(), dict.get()))
        throw VexaloPackError(output, 0, std::string("cannot be written: ") + std::strerror(errno));
}
