// The module file: reading, writing, the preferences-only save, free names,
// renaming and duplicating.

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Ky3PlayerTools.h"
#include "VXLModule.h"
#include "VXLModuleControl.h"
#include "VXLModuleEditorServices.h"
#include "VXLModuleFolders.h"
#include "VXLModuleManager.h"
#include "VXLPlistValues.h"
#include "VexaloPropertyList.h"
#include "VexaloScreenNotices.h"

namespace {

// Indexed by script kind, so the order must follow the kind codes. The words are the keys in
// stored module files; changing one would lose the scripts saved under it.
const char* const scriptKeys[vxl_ScriptTypeCount] = {
    "SCRIPT_INIT",         "SCRIPT_MESSAGE",    "SCRIPT_PERIODICAL", "SCRIPT_CLEANUP",     "SCRIPT_EVENT",
    "SCRIPT_KEYWORDEVENT", "SCRIPT_PAUSEEVENT", "SCRIPT_SERIALIZE",  "SCRIPT_DESERIALIZE"};

std::string utf8(const PexaUniString& text)
{
    return Ky3PlayerTools::convertUniString(text);
}

std::string fileNameOf(const PexaUniString& moduleName)
{
    return utf8(moduleName) + ".vxm";
}

// Reads a module file's dictionary; null, with why, when it is none.
VexaloPlist readDictionary(const std::string& path, std::string& why)
{
    VexaloPlist node;
    // On a failed read other than a missing file, why keeps the text that readFile gave it, so the
    // default branch adds none.
    switch (VexaloPropertyList::readFile(path, node, why)) {
    case VexaloPropertyList::ReadResult::ok:
        if (plist_get_node_type(node.get()) == PLIST_DICT)
            return node;
        why = "its root is not a dictionary";
        return nullptr;
    case VexaloPropertyList::ReadResult::missing:
        why = "no such file";
        return nullptr;
    default:
        return nullptr;
    }
}

void logProblems(const std::string& path, const VXLPlistProblems& problems)
{
    if (problems.count > 0)
        std::fprintf(stderr,
                     "Vexalo - module file %s: %d values could not be read (first: %s); their defaults are used\n",
                     path.c_str(), problems.count, problems.firstKey.c_str());
}

}  // namespace

// Once the module is tied to a user file, that file's own name wins over the module name, so a
// file found under another spelling is written back in place. Before that the path is built from
// the name, "Foo" giving "Foo.vxm". Without a user folder the path is empty, which callers must
// check.
std::string VXLModule::userFilePath() const
{
    const std::string folder = VXLModuleFolders::user();
    if (folder.empty())
        return std::string();
    return folder + "/" + (userFileName.empty() ? fileNameOf(name) : userFileName);
}

std::string VXLModule::shippedFilePath() const
{
    const std::string folder = VXLModuleFolders::shipped();
    return folder.empty() || shippedFileName.empty() ? std::string() : folder + "/" + shippedFileName;
}

// --- The file's dictionary ---------------------------------------------------------

void VXLModule::stateToPreferences()
{
    using namespace VXLPlistWrite;
    // The condition groups as (playing or wasPlaying), so a module that has wasPlaying set is
    // stored as "PLAYING" even while its current state is another. Only the five keys set here are
    // replaced; other entries of preferencesDict stay.
    plist_dict_set_item(preferencesDict, "SCRIPT_STATE",
                        plist_new_string(currentState == vxl_ModulePlaying || wasPlaying ? "PLAYING" : "STOPPED"));
    real(preferencesDict, "WINDOW_X", windowX);
    real(preferencesDict, "WINDOW_Y", windowY);
    boolean(preferencesDict, "WINDOW_HIDDEN", windowHidden);
    boolean(preferencesDict, "WINDOW_MINIMIZED", windowMinimized);
}

void VXLModule::copyToLocalDataStruct(plist_t dict)
{
    using namespace VXLPlistWrite;
    // Must come before the copy of preferencesDict below, or the file would get the window place
    // and play state of an earlier save.
    stateToPreferences();
    integer(dict, "MODULE_CONTROL_ID_COUNTER", controlIdCounter);
    real(dict, "WINDOW_WIDTH", windowWidth);
    real(dict, "WINDOW_HEIGHT", windowHeight);
    boolean(dict, "MODULE_AUTOFLUSH", autoflush);
    boolean(dict, "MODULE_RESETDIRECTKEY_PAUSED", resetDirectKeyPaused);
    boolean(dict, "MODULE_LAYER_CONTEXTUAL", layerContextual);
    real(dict, "MODULE_TITLEBAR_R", titleBarR);
    real(dict, "MODULE_TITLEBAR_G", titleBarG);
    real(dict, "MODULE_TITLEBAR_B", titleBarB);
    for (int kind = 0; kind < vxl_ScriptTypeCount; ++kind)
        string(dict, scriptKeys[kind], scripts[kind]);
    // The dictionary takes ownership of what is set into it, so it gets a copy and preferencesDict
    // stays the module's own.
    plist_dict_set_item(dict, "PREFERENCES", plist_copy(preferencesDict));
    string(dict, "DESCRIPTION", description);
    string(dict, "SHORT_DESCRIPTION", shortDescription);
    string(dict, "AUTHOR", author);
    string(dict, "VERSION", version);
    plist_t array = plist_new_array();
    for (VXLModuleControl* control : controls) {
        plist_t stored = plist_new_dict();
        control->copyToLocalDataStruct(stored);
        plist_array_append_item(array, stored);
    }
    plist_dict_set_item(dict, "CONTROLS", array);
}

void VXLModule::initWithLocalDataStruct(plist_t dict, bool loadState, VXLPlistProblems* given)
{
    // Stands in when the caller passes no counter, so the code below can note problems without
    // testing for null.
    VXLPlistProblems ignored;
    VXLPlistProblems& problems = given != nullptr ? *given : ignored;
    const VXLPlistReader in(dict, problems);
    // Ids are above 0 (-1 is none): a counter below 0 counts from 0.
    controlIdCounter = std::max(in.integer("MODULE_CONTROL_ID_COUNTER", 0), 0);
    // A window less than a point wide or high is never mapped on screen.
    const auto windowSize = [&in](const char* key, float fallback) {
        // An absent size reads as 0 and so takes the fallback too: 0.5 gives the default width,
        // 300 stays 300.
        const double size = in.size(key, 0);
        return size >= 1 ? static_cast<float>(size) : fallback;
    };
    windowWidth = windowSize("WINDOW_WIDTH", defaultWindowWidth);
    windowHeight = windowSize("WINDOW_HEIGHT", defaultWindowHeight);
    // A loaded module always starts with autoflush off.
    if (in.has("MODULE_AUTOFLUSH"))
        autoflush = false;
    resetDirectKeyPaused = in.boolean("MODULE_RESETDIRECTKEY_PAUSED", true);
    layerContextual = in.boolean("MODULE_LAYER_CONTEXTUAL", false);
    for (int kind : {vxl_INIT, vxl_MESSAGE, vxl_PERIODICAL, vxl_CLEANUP, vxl_KEYWORDEVENT, vxl_PAUSEEVENT,
                     vxl_SERIALIZE, vxl_DESERIALIZE})
        scripts[kind] = in.string(scriptKeys[kind], PexaUniString());
    // Unlike the other kinds, which become empty when their key is absent, the EVENT script keeps
    // the text the module already has.
    if (in.has(scriptKeys[vxl_EVENT]))
        scripts[vxl_EVENT] = in.string(scriptKeys[vxl_EVENT], scripts[vxl_EVENT]);
    for (int kind = 0; kind < vxl_ScriptTypeCount; ++kind)
        scriptDirty[kind] = true;
    description = in.string("DESCRIPTION", PexaUniString());
    shortDescription = in.string("SHORT_DESCRIPTION", PexaUniString());
    author = in.string("AUTHOR", PexaUniString());
    version = in.string("VERSION", PexaUniString());

    if (plist_t array = in.node("CONTROLS")) {
        if (plist_get_node_type(array) != PLIST_ARRAY) {
            problems.note("CONTROLS");
        } else {
            for (uint32_t i = 0; i < plist_array_get_size(array); ++i) {
                plist_t stored = plist_array_get_item(array, i);
                // An element that is no dictionary is counted as a problem and skipped; the
                // remaining controls are still read.
                if (plist_get_node_type(stored) != PLIST_DICT) {
                    problems.note("CONTROLS");
                    continue;
                }
                auto* control = new VXLModuleControl();
                control->initWithLocalDataStruct(stored, &problems);
                controls.push_back(control);
            }
            // Controls stored without an id get new ones in their order,
            // once every stored id is known.
            ControlIds ids(*this);
            // Only controls with id -1 ask for a new one, because the && stops before ids.next()
            // for the others. If next() also answers -1, the control is deleted and erased; erase
            // already gives the following element, so the iterator advances only in the other
            // branch.
            for (auto at = controls.begin(); at != controls.end();) {
                if ((*at)->uniqueID == -1 && ((*at)->uniqueID = ids.next()) == -1) {
                    std::fprintf(stderr, "Vexalo - module %s: no control id is left; a control is left out\n",
                                 utf8(name).c_str());
                    delete *at;
                    at = controls.erase(at);
                } else {
                    ++at;
                }
            }
        }
    }

    plist_t stored = in.node("PREFERENCES");
    if (stored != nullptr && plist_get_node_type(stored) != PLIST_DICT) {
        problems.note("PREFERENCES");
        stored = nullptr;
    }
    // A file that keeps no window place leaves the window to find one.
    windowUnplaced = true;
    // The module's old preferences are freed and replaced by a copy, since the stored node belongs
    // to the caller's dictionary. Without a usable PREFERENCES entry the old dictionary and window
    // values stay, and the module is wanted stopped.
    if (stored != nullptr) {
        plist_free(preferencesDict);
        preferencesDict = plist_copy(stored);
        const VXLPlistReader prefs(preferencesDict, problems);
        // One stored coordinate is enough to count as placed; the missing one keeps its current
        // value.
        windowUnplaced = !prefs.has("WINDOW_X") && !prefs.has("WINDOW_Y");
        windowHidden = prefs.boolean("WINDOW_HIDDEN", windowHidden);
        windowMinimized = prefs.boolean("WINDOW_MINIMIZED", windowMinimized);
        windowX = static_cast<float>(prefs.place("WINDOW_X", windowX));
        windowY = static_cast<float>(prefs.place("WINDOW_Y", windowY));
        VXLModuleEditorServices::get().checkWindowReadyForModule(this);
        const bool playing = VXLPlistReader::stringValue(prefs.node("SCRIPT_STATE")) == "PLAYING";
        // Only the wanted state is set here, not the current one. Playing needs both loadState and
        // the stored word "PLAYING"; any other case falls through to stopped.
        if (loadState && playing) {
            wantedState = vxl_ModulePlaying;
            preferencesDirty = true;
            return;
        }
    }
    wantedState = vxl_ModuleStopped;
    preferencesDirty = true;
}

// --- Reading and writing -------------------------------------------------------------

bool VXLModule::open(const PexaUniString& fileName, bool shipped)
{
    const std::string folder = shipped ? VXLModuleFolders::shipped() : VXLModuleFolders::user();
    if (folder.empty())
        return false;
    // The file of that name, else the one whose name differs only in case.
    std::string file = utf8(fileName);
    struct stat info {};
    // Only a missing file starts the search by name. After any other stat error the name is kept,
    // and the read below reports what is wrong.
    if (::stat((folder + "/" + file).c_str(), &info) != 0 && errno == ENOENT) {
        const std::string found = VXLModuleFolders::find(VXLModuleFolders::listing(folder), file);
        if (!found.empty())
            file = found;
    }
    const std::string stem = VXLModuleFolders::moduleNameOfFile(file);
    if (stem.empty())
        return false;
    // Set before the contents are read, so that messages logged while loading can name the module.
    // A failed read therefore leaves the new name in place.
    name = Ky3PlayerTools::convertToUniString(stem.c_str());
    const std::string path = folder + "/" + file;
    std::string why;
    VexaloPlist dict = readDictionary(path, why);
    if (!dict) {
        std::fprintf(stderr, "Vexalo - module file %s not loaded: %s\n", path.c_str(), why.c_str());
        VexaloScreenNotices::add("The module file " + path + " cannot be read (" + why +
                                 "). Its module is left out; the file is left as it is.");
        return false;
    }
    VXLPlistProblems problems;
    initWithLocalDataStruct(dict.get(), true, &problems);
    logProblems(path, problems);
    (shipped ? shippedFileName : userFileName) = file;
    // Loading sets preferencesDirty itself, so both marks are cleared only after it; otherwise
    // each freshly opened module would count as changed.
    dirty = false;
    preferencesDirty = false;
    return true;
}

namespace {

// Writes dict as the module's user file; logs a failure with the system's
// reason. A name written takes it off the hidden list.
bool writeUserFile(VXLModule& module, plist_t dict)
{
    const std::string path = module.userFilePath();
    if (path.empty() || !VXLModuleFolders::makeUser()) {
        std::fprintf(stderr, "Vexalo - module %s not saved: the folder %s cannot be made: %s\n",
                     utf8(module.name).c_str(), VXLModuleFolders::user().c_str(), std::strerror(errno));
        return false;
    }
    if (!VexaloPropertyList::writeFile(path, dict)) {
        std::fprintf(stderr, "Vexalo - module %s not saved to %s: %s\n", utf8(module.name).c_str(), path.c_str(),
                     std::strerror(errno));
        return false;
    }
    // Ties the module to the file just written. From here userFilePath() answers this name, and
    // the preferences save reads this file instead of the shipped one.
    module.userFileName = path.substr(path.rfind('/') + 1);
    VXLModuleFolders::unhide(utf8(module.name));
    return true;
}

}  // namespace

bool VXLModule::save()
{
    VexaloPlist dict(plist_new_dict());
    // The lock covers only the snapshot into dict; the disk write runs after it is released, so a
    // slow disk does not hold up other users of the module lock. The marks are cleared only after
    // a successful write.
    VXLModuleManager::lock();
    copyToLocalDataStruct(dict.get());
    VXLModuleManager::unlock();
    if (!writeUserFile(*this, dict.get()))
        return false;
    dirty = false;
    preferencesDirty = false;
    return true;
}

// Reads the module's file back and replaces only its PREFERENCES entry, so unsaved edits of
// scripts or controls stay out of the file. For the same reason dirty is left alone. The user file
// is the source when there is one, else the shipped file; the result goes to the user's folder in
// both cases.
bool VXLModule::save_preferences_to_disk()
{
    const std::string source = !userFileName.empty() ? userFilePath() : shippedFilePath();
    if (source.empty()) {
        std::fprintf(stderr, "Vexalo - preferences of module %s not saved: the module has no file yet\n",
                     utf8(name).c_str());
        return false;
    }
    std::string why;
    VexaloPlist dict = readDictionary(source, why);
    if (!dict) {
        std::fprintf(stderr, "Vexalo - preferences of module %s not saved: %s: %s\n", utf8(name).c_str(),
                     source.c_str(), why.c_str());
        return false;
    }
    VXLModuleManager::lock();
    stateToPreferences();
    // A shipped module is copied into the user's folder only for preferences
    // that differ from its own: showing its window or stopping it before
    // quitting marks them changed without changing them.
    const bool unchanged =
        userFileName.empty() && VXLPlistReader::sameValue(plist_dict_get_item(dict.get(), "PREFERENCES"), preferencesDict);
    // The comparison above has to come first: once the new preferences are set into dict, they
    // would always equal the module's. An unchanged shipped module writes nothing and still counts
    // as saved.
    if (!unchanged)
        plist_dict_set_item(dict.get(), "PREFERENCES", plist_copy(preferencesDict));
    VXLModuleManager::unlock();
    if (!unchanged && !writeUserFile(*this, dict.get()))
        return false;
    preferencesDirty = false;
    return true;
}

// --- Names -------------------------------------------------------------------------------

namespace {

PexaUniString cleanName(const PexaUniString& wanted)
{
    PexaUniString cleaned = wanted;
    for (int i = 0; i < cleaned.length; ++i) {
        const uint16_t unit = cleaned.ustring[i];
        // Each such character becomes a space, so "a/b.c" gives "a b c" and a name cannot lead
        // into another folder. The length does not change, so only a name that was empty to begin
        // with becomes "Untitled".
        if (unit == '.' || unit == '/' || unit == '\\' || unit == '~' || unit == '*' || unit == 0)
            cleaned.ustring[i] = ' ';
    }
    return cleaned.length > 0 ? cleaned : PexaUniString("Untitled");
}

}  // namespace

// Gathers the names in use from both folders, then tries the cleaned name and numbered forms of it
// until one is free. The folders are listed once, not per candidate. The module's own user file
// counts as taken as well, so asking for its present name would give it a number; rename() returns
// early for that case.
void VXLModule::setAndCheckName(const PexaUniString& wanted)
{
    const PexaUniString base = cleanName(wanted);
    std::vector<std::string> taken;
    for (const std::string& file : VXLModuleFolders::listing(VXLModuleFolders::user()))
        taken.push_back(VXLModuleFolders::moduleNameOfFile(file));
    for (const std::string& file : VXLModuleFolders::listing(VXLModuleFolders::shipped())) {
        const std::string stem = VXLModuleFolders::moduleNameOfFile(file);
        // Hidden shipped modules do not block a name, so a name given up by renaming a shipped
        // module can be used again.
        if (!stem.empty() && !VXLModuleFolders::isHidden(stem))
            taken.push_back(stem);
    }
    auto isFree = [&](const PexaUniString& candidate) {
        const std::string text = utf8(candidate);
        for (const std::string& stem : taken)
            if (!stem.empty() && VXLModuleFolders::sameName(stem, text))
                return false;
        for (VXLModule* other : VXLModuleManager::modules)
            if (other != this && VXLModuleFolders::sameName(other->name, candidate))
                return false;
        return true;
    };
    PexaUniString candidate = base;
    // Each candidate starts again from the base, so with "Foo" and "Foo-1" taken the result is
    // "Foo-2", not "Foo-1-2".
    for (long n = 1; !isFree(candidate); ++n) {
        candidate = base;
        candidate += PexaUniString("-" + std::to_string(n));
    }
    name = candidate;
}

void VXLModule::rename(const PexaUniString& newName)
{
    const PexaUniString cleaned = cleanName(newName);
    if (VXLModuleFolders::sameName(cleaned, name))
        return;
    // The old name and path are kept before setAndCheckName() overwrites the name; the move, the
    // log line and the hiding below need them.
    const std::string oldName = utf8(name);
    const std::string oldUserPath = userFileName.empty() ? std::string() : userFilePath();
    setAndCheckName(cleaned);
    const std::string newFile = fileNameOf(name);
    const std::string folder = VXLModuleFolders::user();
    if (!oldUserPath.empty()) {
        // Never replaces a file.
        const std::string newPath = folder + "/" + newFile;
        // RENAME_NOREPLACE makes the call fail if a file of the new name exists, for example one
        // that appeared after the folder was listed.
        if (::renameat2(AT_FDCWD, oldUserPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE) == 0) {
            userFileName = newFile;
            VXLModuleFolders::unhide(utf8(name));
        } else {
            std::fprintf(stderr, "Vexalo - the file of module %s not moved to %s: %s\n", oldName.c_str(),
                         newPath.c_str(), std::strerror(errno));
            // After a failed move the module keeps its new name but lets go of the old file, which
            // stays on disk. The next full save then writes a file under the new name.
            userFileName.clear();
        }
    } else if (!shippedFileName.empty()) {
        // The shipped file stays; its contents go to the user's folder under
        // the new name.
        std::string why;
        // The copy is made from the shipped file's contents, not from the module in memory, so
        // unsaved edits stay unsaved and the change marks are not touched.
        VexaloPlist dict = readDictionary(shippedFilePath(), why);
        userFileName.clear();
        if (!dict || !writeUserFile(*this, dict.get()))
            std::fprintf(stderr, "Vexalo - module %s keeps its new name unsaved\n", utf8(name).c_str());
    }
    // Also reached when a user file was moved, for a module that has both files. Hiding the old
    // name keeps the shipped file on disk while its name is treated as gone, and clearing
    // shippedFileName cuts the module's tie to it.
    if (!shippedFileName.empty()) {
        VXLModuleFolders::hide(oldName);
        shippedFileName.clear();
    }
}

VXLModule* VXLModule::duplicate()
{
    VexaloPlist dict(plist_new_dict());
    // Held over the snapshot, the name search and the filling of the copy, so the module list and
    // the original stay put under other holders of the lock.
    VXLModuleManager::lock();
    copyToLocalDataStruct(dict.get());
    auto* copy = new VXLModule();
    // The copy is not in the module list yet, so the original there counts as another module and
    // "Foo" becomes "Foo-1" when that is free. The dictionary carries no name, so loading it
    // afterwards leaves this one alone.
    copy->setAndCheckName(name);
    // With loadState true, a copy of a playing module is itself wanted playing, since the snapshot
    // stored "PLAYING".
    copy->initWithLocalDataStruct(dict.get(), true);
    VXLModuleManager::unlock();
    // The copy has no file of its own yet; the mark makes it count as changed until a save writes
    // one. The caller gets the object and has to add it to the module list, which is not done
    // here.
    copy->dirty = true;
    return copy;
}
