// The user defaults: the settings the program keeps between runs, one XML
// property list dictionary in the configuration folder
// ($XDG_CONFIG_HOME/vexalo/UserDefaults.plist, ~/.config when the variable
// is unset), read at first use and written whole (a temporary file, then a
// rename) at every change.
//
// Nothing stored is overwritten unseen:
// - before a change is written the file is read again when it changed since
//   it was last read (another instance of the program wrote it), so its
//   entries are kept and only the changed key is replaced;
// - a file that is not a property list dictionary is moved aside (to
//   "<file>.damaged", or "<file>.damaged-N" when that exists) with one log
//   line, and the store starts empty;
// - a file that cannot be read (permissions) is never replaced: the store
//   keeps changes in memory for this run and says so once.
//
// All members may be called from any thread.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <mutex>
#include <string>

#include "VexaloPropertyList.h"

class VexaloUserDefaults {
public:
    // The store at path (nothing is read before the first use).
    explicit VexaloUserDefaults(std::string path);
    VexaloUserDefaults(const VexaloUserDefaults&) = delete;
    VexaloUserDefaults& operator=(const VexaloUserDefaults&) = delete;

    // The process's store, at defaultPath() as it was at its first use.
    static VexaloUserDefaults& standardUserDefaults();
    // $XDG_CONFIG_HOME/vexalo/UserDefaults.plist, with ~/.config when the
    // variable is unset or not an absolute path.
    static std::string defaultPath();

    // A copy of the value stored under key (free it with plist_free), or null.
    VexaloPlist objectForKey(const std::string& key);
    // Stores a copy of value under key and writes the file. false when the
    // file could not be written (logged; the value stays for this run).
    bool setObject(plist_t value, const std::string& key);
    // Removes the key and writes the file; true when nothing was stored.
    bool removeObjectForKey(const std::string& key);

    // The file of the store.
    std::string path();
    // Moves the store to another file; what was read is forgotten.
    void setPath(const std::string& path);

private:
    // Under mutex: reads the file again when it changed since it was last
    // read (or was never read).
    void refresh();
    // Under mutex: writes the dictionary; false (logged) on failure.
    bool save();
    void moveDamagedFileAside(const std::string& why);

    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        bool operator==(const Stamp& other) const;
    };
    Stamp stampOfFile() const;

    std::mutex mutex;
    std::string file;
    VexaloPlist values;
    bool loaded = false;
    Stamp loadedStamp;
    bool readOnly = false;  // the file exists but cannot be read
};
