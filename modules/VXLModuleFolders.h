// Where module files live. Shipped modules are read from the bundle's
// Resources/Modules (never written); the user's own live in the Modules
// folder of the data folder ($XDG_DATA_HOME/vexalo/Modules), made at the
// first write. A user file shadows a shipped file of the same name (case
// ignored); a shipped module the user removed or renamed is listed in the
// user default "VXL_HIDDEN_SHIPPED_MODULES" and not loaded.
//
// File names are compared ignoring the case of ASCII and Latin-1 letters.
#pragma once

#include <string>
#include <vector>

#include "PexaUniString.h"

class VXLModuleFolders {
public:
    // The folders, without a trailing slash; "" when there is none.
    static std::string shipped();
    static std::string user();
    // Makes the user's folder when missing; false (errno tells why) when
    // it cannot be made.
    static bool makeUser();

    // The names of the entries of folder, sorted by name ignoring case
    // (ties in byte order); empty when the folder cannot be listed.
    static std::vector<std::string> listing(const std::string& folder);
    // The entry of listing equal to name, else the first equal ignoring
    // case; "" when none.
    static std::string find(const std::vector<std::string>& listing, const std::string& name);
    // The module name of a file name: without its extension; "" when the
    // extension is not "vxm" in any case.
    static std::string moduleNameOfFile(const std::string& fileName);

    static bool sameName(const std::string& a, const std::string& b);
    static bool sameName(const PexaUniString& a, const PexaUniString& b);
    // Sorting order of names ignoring case.
    static bool nameBefore(const PexaUniString& a, const PexaUniString& b);

    // The hidden shipped modules.
    static const char* const hiddenKey;
    static std::vector<std::string> hidden();
    static bool isHidden(const std::string& name);
    static void hide(const std::string& name);
    static void unhide(const std::string& name);
};
