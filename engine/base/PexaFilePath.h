#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PexaRetarget.h"

class PexaWindow;

// A file reference: the folder that holds the file and the file's name, together one full path.
// The file need not exist. A folder's reference is its name in the folder above it; only the root
// and a new path's current folder have an empty name.
struct PexaFileSpec {
  std::string folder;  // absolute, without a trailing slash ("/" for the root)
  std::string name;    // the last component; never cut

  // The spec of a path, made absolute against the current folder and cleaned of ".", "//" and
  // trailing slashes (".." is kept: the file system resolves it as it resolves links).
  static PexaFileSpec from_path(const std::string& path);
  std::string full_path() const;
  bool operator==(const PexaFileSpec&) const = default;
};

// The platform half of a file path: the main reference, the alternate one inside the bundle's
// resources, and the open file's descriptor while a stream has it. Creator, type and script codes
// are kept for callers but mean nothing to the file system.
class PexaMacRtgFilePath : public PexaRetarget {
public:
  PexaMacRtgFilePath();

  PexaFileSpec file;
  int16_t script_code = -1;
  // The descriptor of the file while a stream has it open, else -1.
  int file_number = -1;
  bool alternate_valid = false;
  PexaFileSpec alternate;
};

// The file types a file dialog offers: the first code of each entry counts.
struct PexaAskUserFilters {
  std::vector<std::vector<uint32_t>> entries;
};

// What the file dialog of the front end is asked.
struct PexaAskUserRequest {
  bool save = false;
  std::string title;
  std::string default_name;
  std::vector<uint32_t> types;  // the type codes the user may choose; empty for any
  uint32_t creator = 0;
  uint32_t type = 0;
};

// Runs a file dialog; true and the chosen full path when the user confirmed.
using PexaAskUserHook = std::function<bool(const PexaAskUserRequest& request, std::string& chosen)>;

// One file on the file system, possibly one that does not exist yet, with the creator and type
// codes a file made through it gets.
//
// A relative path names a file of the folder that holds the bundle; its copy inside the bundle's
// Resources/ folder is the alternate, which streams open with `use_resources` when the first one
// is missing. The bundle is the folder VEXALO_BUNDLE names, else the executable's folder.
class PexaFilePath {
public:
  PexaFilePath();
  PexaFilePath(const PexaFilePath& other);
  PexaFilePath& operator=(const PexaFilePath& other);
  virtual ~PexaFilePath();

  // Resolves `path`: empty or beginning with ":" or "/", it is taken as it stands (":..." and
  // names against the current folder); otherwise it is relative to the folder that holds the
  // bundle, with its alternate inside the bundle's Resources/.
  virtual void setpath(std::string path, unsigned long creator = 0, unsigned long type = 0);
  // The file `name` in the folder of `folder`'s main reference, and when `folder` has an
  // alternate, in the alternate's folder too; the script code comes from `folder`. A null folder
  // means the current folder.
  virtual void setpath(std::string name, const PexaFilePath* folder, unsigned long creator, unsigned long type);
  // A copy of the other path.
  virtual void setpath(const PexaFilePath* other);
  // The file `name` in the preferences folder ($XDG_CONFIG_HOME/vexalo/, made when missing).
  virtual void set_default_preference_path(std::string name, unsigned long creator, unsigned long type);
  // Asks the user for a file to open (save false) or to save through the installed file dialog;
  // true, and the main reference set to the chosen file, when the user confirmed. Without a
  // dialog installed it returns false. The window and the prompt text are not used.
  virtual bool ask_user(PexaWindow* window, PexaAskUserFilters& filters, bool save, std::string title,
                        std::string prompt, std::string default_name);
  // The name part of the main reference.
  virtual void get_filename(std::string& name);

  // The main reference as a full path.
  std::string get_fullpath() const;

  // The bundle folder without a trailing slash: the absolute form of VEXALO_BUNDLE when set, else
  // the folder of the executable; "" when neither gives one.
  static std::string bundle_path();
  // bundle_path() + "/Resources"; "" without a bundle.
  static std::string bundle_resources_path();
  // $XDG_CONFIG_HOME/vexalo (or ~/.config/vexalo), made when missing.
  static std::string preferences_folder();
  // The user's data folder: $XDG_DATA_HOME/vexalo (or ~/.local/share/vexalo); not made here, the
  // first writer makes what it needs.
  static std::string data_folder();
  // The front end's file dialog; an empty hook removes it.
  static void set_ask_user_hook(PexaAskUserHook hook);

  std::unique_ptr<PexaMacRtgFilePath> retarget;
  unsigned long creator = 0;
  unsigned long type = 0;
};
