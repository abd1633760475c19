// The module manager's file-backed list operations: loading both module
// folders at launch, duplicating, renaming, removing and saving modules.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Ky3PlayerTools.h"
#include "VXLModule.h"
#include "VXLModuleEditorServices.h"
#include "VXLModuleFolders.h"
#include "VXLModuleManager.h"

namespace {

bool nameIn(const std::vector<std::string>& names, const std::string& name)
{
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& entry) { return VXLModuleFolders::sameName(entry, name); });
}

// The file of listing whose module name is name (case ignored), or "".
std::string moduleFileIn(const std::vector<std::string>& listing, const std::string& name)
{
    // The first match in listing order wins. An empty answer means that no shipped file has this
    // name, and remove then has nothing to hide.
    for (const std::string& file : listing)
        if (VXLModuleFolders::sameName(VXLModuleFolders::moduleNameOfFile(file), name))
            return file;
    return std::string();
}

// The caller holds the module lock, which moduleAppeared requires. The module is in both the list
// and the index before moduleAppeared runs. An index entry already under that name is overwritten,
// while the list keeps both modules.
void enter(VXLModule* module)
{
    VXLModuleManager::modules.push_back(module);
    VXLModuleManager::modulesByName[module->name] = module;
    VXLModuleManager::moduleAppeared(module);
}

// Takes module out of the list and the index without deleting it. The index is searched by the
// module's current name, so this must run before the name changes or the module is deleted.
void forget(VXLModule* module)
{
    auto& modules = VXLModuleManager::modules;
    modules.erase(std::remove(modules.begin(), modules.end(), module), modules.end());
    auto found = VXLModuleManager::modulesByName.find(module->name);
    // enter may have given this name's entry to another module; that entry has to stay.
    if (found != VXLModuleManager::modulesByName.end() && found->second == module)
        VXLModuleManager::modulesByName.erase(found);
}

}  // namespace

void VXLModuleManager::loadModules()
{
    const std::vector<std::string> userFiles = VXLModuleFolders::listing(VXLModuleFolders::user());
    const std::vector<std::string> shippedFiles = VXLModuleFolders::listing(VXLModuleFolders::shipped());
    const std::vector<std::string> hidden = VXLModuleFolders::hidden();
    std::vector<std::string> userNames;
    std::vector<std::string> loadedNames;
    std::vector<VXLModule*> loaded;

    auto load = [&](const std::string& file, const std::string& stem, bool shipped) {
        // Only names that opened successfully are in loadedNames, so after a file fails to open, a
        // later user file of the same name still gets its chance.
        if (nameIn(loadedNames, stem)) {
            std::fprintf(stderr, "Vexalo - module file %s/%s not loaded: a module of that name is loaded already\n",
                         (shipped ? VXLModuleFolders::shipped() : VXLModuleFolders::user()).c_str(), file.c_str());
            return;
        }
        auto* module = new VXLModule();
        if (!module->open(Ky3PlayerTools::convertToUniString(file.c_str()), shipped)) {
            delete module;
            return;
        }
        // A user module remembers the shipped file it shadows, so that remove can hide that one
        // too.
        if (!shipped)
            module->shippedFileName = moduleFileIn(shippedFiles, stem);
        loadedNames.push_back(stem);
        loaded.push_back(module);
    };
    for (const std::string& file : userFiles) {
        const std::string stem = VXLModuleFolders::moduleNameOfFile(file);
        if (stem.empty())
            continue;
        userNames.push_back(stem);
        load(file, stem, false);
    }
    // A user file shadows the shipped file of its name, even one that
    // cannot be read (which stays as it is).
    for (const std::string& file : shippedFiles) {
        const std::string stem = VXLModuleFolders::moduleNameOfFile(file);
        if (!stem.empty() && !nameIn(userNames, stem) && !nameIn(hidden, stem))
            load(file, stem, true);
    }

    // The files were opened without the lock; it is held just while the finished modules are
    // entered.
    lock();
    for (VXLModule* module : loaded)
        enter(module);
    unlock();
    sortModules();
}

VXLModule* VXLModuleManager::duplicate(VXLModule* module)
{
    if (module == nullptr)
        return nullptr;
    lock();
    VXLModule* copy = module->duplicate();
    enter(copy);
    unlock();
    return copy;
}

void VXLModuleManager::renameModule(VXLModule* module, const PexaUniString& newName)
{
    if (module == nullptr)
        return;
    lock();
    // The old name is the index key, so the order is forget, rename, enter. One hold of the lock
    // covers all three, so no other holder finds the module missing. It moves to the end of the
    // list: renaming A to D in A, B, C gives B, C, D.
    forget(module);
    module->rename(newName);
    enter(module);
    unlock();
}

void VXLModuleManager::remove(VXLModule* module)
{
    if (module == nullptr)
        return;
    // Done before the lock is taken below, since the module pass on the render thread needs that
    // lock.
    module->stopAndWait(false);
    // Only a user file is ever deleted; a shipped module is hidden.
    if (!module->userFileName.empty() && ::unlink(module->userFilePath().c_str()) != 0 && errno != ENOENT)
        std::fprintf(stderr, "Vexalo - the file %s of the removed module cannot be deleted: %s\n",
                     module->userFilePath().c_str(), std::strerror(errno));
    // A module can have both files. With its user file gone nothing shadows the shipped one, which
    // the next loadModules would bring back unless it is hidden.
    if (!module->shippedFileName.empty())
        VXLModuleFolders::hide(Ky3PlayerTools::convertUniString(module->name));
    // Needs the module still alive, and takes the module lock itself.
    keepStateOfRemoved(module);
    lock();
    forget(module);
    delete module;
    unlock();
}

void VXLModuleManager::saveAll()
{
    // The files are written outside the module lock; each module takes it
    // while its dictionary is made.
    lock();
    const std::vector<VXLModule*> all = modules;
    unlock();
    bool saved = true;
    for (VXLModule* module : all) {
        // The save call stands before "&& saved", so one failure does not keep the remaining
        // modules from being written.
        if (module->dirty)
            saved = module->save() && saved;
        else if (module->preferencesDirty)
            saved = module->save_preferences_to_disk() && saved;
    }
    // A single failed save leaves the edited mark set; when nothing had changed it is cleared.
    if (saved)
        VXLModuleEditorServices::get().setDocumentEdited(false);
}
