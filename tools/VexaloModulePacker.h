#pragma once

// The module packer: turns a module's source folder into a module file.
//
// The folder holds module.plist, the module's dictionary with every key
// but the handler texts, and one file per non-empty handler named after its
// kind: INIT.py, MESSAGE.py, PERIODICAL.py, CLEANUP.py, EVENT.py,
// KEYWORDEVENT.py, PAUSEEVENT.py, SERIALIZE.py, DESERIALIZE.py. Every other
// entry is an error, and so is a handler key in module.plist. Handlers must
// be UTF-8 and compile.

#include <filesystem>

#include "VexaloPropertyList.h"

class VexaloModulePacker {
public:
    // The module file's dictionary of the folder. Handlers are compiled to
    // check them: the interpreter must run. Throws VexaloPackError.
    static VexaloPlist pack(const std::filesystem::path &folder);
    // Packs the folder into output (its folder made when missing), written
    // whole through a temporary file and a rename; on any error output stays
    // as it was. Throws VexaloPackError.
    static void packToFile(const std::filesystem::path &folder, const std::filesystem::path &output);
};
