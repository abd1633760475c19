/*
 * Keeps a property list dictionary in memory in step with one file on disk. Reading or changing a
 * value locks the mutex and calls refresh, which compares the file's stat data with what was noted
 * last time and parses the file again when they differ. A change then alters the dictionary and
 * calls save, which writes the file and notes its new stamp. The readOnly flag links the two:
 * refresh sets it when the file must stay untouched, and save then refuses to write.
 */
#include "VexaloUserDefaults.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "VexaloScreenNotices.h"

namespace {

std::string homeFolder()
{
    // A relative HOME is passed over for the password database, so the store's place does not
    // depend on the working directory.
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "/tmp";
}

}  // namespace

bool VexaloUserDefaults::Stamp::operator==(const Stamp& other) const
{
    // The inode tells apart a file replaced by a rename even when size and time agree. Two missing
    // files compare equal, since their other fields keep their defaults.
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

VexaloUserDefaults::VexaloUserDefaults(std::string path) : file(std::move(path)) {}

VexaloUserDefaults& VexaloUserDefaults::standardUserDefaults()
{
    static VexaloUserDefaults defaults(defaultPath());
    return defaults;
}

std::string VexaloUserDefaults::defaultPath()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string folder = config != nullptr && config[0] == '/' ? config : homeFolder() + "/.config";
    return folder + "/vexalo/UserDefaults.plist";
}

std::string VexaloUserDefaults::path()
{
    std::lock_guard<std::mutex> hold(mutex);
    return file;
}

void VexaloUserDefaults::setPath(const std::string& path)
{
    std::lock_guard<std::mutex> hold(mutex);
    file = path;
    // Without this reset, entries of the old file could be written into the new one.
    values.reset();
    loaded = false;
    loadedStamp = Stamp();
    readOnly = false;
}

VexaloUserDefaults::Stamp VexaloUserDefaults::stampOfFile() const
{
    Stamp stamp;
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modified = info.st_mtim;
    return stamp;
}

void VexaloUserDefaults::moveDamagedFileAside(const std::string& why)
{
    std::string aside = file + ".damaged";
    // With ".damaged" and ".damaged-1" both present, the loop stops at ".damaged-2".
    for (int n = 1; n < 1000 && ::access(aside.c_str(), F_OK) == 0; ++n)
        aside = file + ".damaged-" + std::to_string(n);
    if (std::rename(file.c_str(), aside.c_str()) == 0) {
        std::fprintf(stderr, "Vexalo: the user defaults %s were damaged (%s); moved to %s, starting empty\n",
                     file.c_str(), why.c_str(), aside.c_str());
        VexaloScreenNotices::add("The settings file " + file + " was damaged (" + why + "). It was moved to " + aside +
                                 " and Vexalo starts with its default settings.");
    } else {
        // Kept where it is and never overwritten: changes stay in memory.
        const std::string reason = std::strerror(errno);
        std::fprintf(stderr, "Vexalo: the user defaults %s are damaged (%s) and cannot be moved aside (%s); "
                     "changes are not saved\n", file.c_str(), why.c_str(), reason.c_str());
        VexaloScreenNotices::add("The settings file " + file + " is damaged (" + why + ") and cannot be moved aside (" +
                                 reason + "). Vexalo starts with its default settings and does not save changes.");
        readOnly = true;
    }
}

void VexaloUserDefaults::refresh()
{
    const Stamp stamp = stampOfFile();
    // The loaded flag is needed because a missing file's stamp equals the default one: without it
    // the first use would return before values holds a dictionary.
    if (loaded && stamp == loadedStamp)
        return;
    VexaloPlist read;
    std::string error;
    switch (VexaloPropertyList::readFile(file, read, error)) {
    case VexaloPropertyList::ReadResult::ok:
        // A well-formed list whose root is, say, an array counts as damaged too, because the keys
        // need a dictionary.
        if (plist_get_node_type(read.get()) == PLIST_DICT) {
            values = std::move(read);
            readOnly = false;
        } else {
            moveDamagedFileAside("not a dictionary");
            values.reset();
        }
        break;
    case VexaloPropertyList::ReadResult::missing:
        values.reset();
        readOnly = false;
        break;
    case VexaloPropertyList::ReadResult::damaged:
        moveDamagedFileAside(error);
        values.reset();
        break;
    // Here values is not reset, so entries already in memory stay usable.
    case VexaloPropertyList::ReadResult::unreadable:
        if (!readOnly)
            std::fprintf(stderr, "Vexalo: cannot read the user defaults %s (%s); changes are not saved\n",
                         file.c_str(), error.c_str());
        readOnly = true;
        break;
    }
    // The callers pass values straight to the plist_dict functions, so a dictionary must exist
    // even when no file was read.
    if (!values)
        values.reset(plist_new_dict());
    loaded = true;
    loadedStamp = stampOfFile();
}

bool VexaloUserDefaults::save()
{
    if (readOnly)
        return false;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ignored);
    if (!VexaloPropertyList::writeFile(file, values.get())) {
        std::fprintf(stderr, "Vexalo: cannot write the user defaults %s: %s\n", file.c_str(), std::strerror(errno));
        return false;
    }
    // Noting the stamp of our own write keeps the next refresh from taking it for a change made
    // elsewhere.
    loadedStamp = stampOfFile();
    return true;
}

VexaloPlist VexaloUserDefaults::objectForKey(const std::string& key)
{
    std::lock_guard<std::mutex> hold(mutex);
    refresh();
    plist_t value = plist_dict_get_item(values.get(), key.c_str());
    // The node found belongs to the dictionary, which another thread may change once the mutex is
    // released, hence the copy.
    return VexaloPlist(value != nullptr ? plist_copy(value) : nullptr);
}

bool VexaloUserDefaults::setObject(plist_t value, const std::string& key)
{
    // This comes before the lock because removeObjectForKey takes the same mutex, which is not
    // recursive.
    if (value == nullptr)
        return removeObjectForKey(key);
    std::lock_guard<std::mutex> hold(mutex);
    refresh();
    // The dictionary takes ownership of the node it is given, so it gets a copy and the caller
    // keeps its own.
    plist_dict_set_item(values.get(), key.c_str(), plist_copy(value));
    return save();
}

bool VexaloUserDefaults::removeObjectForKey(const std::string& key)
{
    std::lock_guard<std::mutex> hold(mutex);
    refresh();
    if (plist_dict_get_item(values.get(), key.c_str()) == nullptr)
        return true;
    plist_dict_remove_item(values.get(), key.c_str());
    return save();
}
