#include "PexaFilePath.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::mutex& hook_mutex() {
  static std::mutex mutex;
  return mutex;
}

PexaAskUserHook& ask_user_hook() {
  static PexaAskUserHook hook;
  return hook;
}

std::string current_folder() {
  std::error_code error;
  const fs::path folder = fs::current_path(error);
  return error ? std::string("/") : folder.string();
}

// A path without trailing slashes (the root stays "/").
std::string without_trailing_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

PexaFileSpec PexaFileSpec::from_path(const std::string& path) {
  if (path.empty()) return PexaFileSpec{current_folder(), std::string()};
  fs::path full(path);
  if (full.is_relative()) full = fs::path(current_folder()) / full;
  std::string text;
  // Cleaned by hand: lexically_normal would also fold "a/.." away, which links make wrong.
  for (const fs::path& part : full.relative_path()) {
    const std::string piece = part.string();
    if (piece.empty() || piece == ".") continue;
    text += '/';
    text += piece;
  }
  // Trailing slashes name the same folder as without them: its reference is the folder's name
  // in the folder above it.
  PexaFileSpec spec;
  const std::size_t slash = text.rfind('/');
  if (slash == std::string::npos) {
    // A string, not a literal: GCC 12 warns falsely (-Wrestrict) on assigning this one.
    spec.folder = std::string(1, '/');
  } else {
    spec.folder = slash == 0 ? std::string("/") : text.substr(0, slash);
    spec.name = text.substr(slash + 1);
  }
  return spec;
}

std::string PexaFileSpec::full_path() const {
  if (name.empty()) return folder;
  return folder == "/" ? "/" + name : folder + "/" + name;
}

PexaMacRtgFilePath::PexaMacRtgFilePath() : PexaRetarget(4), file{current_folder(), std::string()} {}

PexaFilePath::PexaFilePath() : retarget(std::make_unique<PexaMacRtgFilePath>()) {}

PexaFilePath::PexaFilePath(const PexaFilePath& other) : PexaFilePath() { setpath(&other); }

PexaFilePath& PexaFilePath::operator=(const PexaFilePath& other) {
  setpath(&other);
  return *this;
}

PexaFilePath::~PexaFilePath() = default;

std::string PexaFilePath::bundle_path() {
  const char* given = std::getenv("VEXALO_BUNDLE");
  std::error_code error;
  if (given != nullptr && given[0] != '\0') {
    const fs::path absolute = fs::absolute(given, error);
    return without_trailing_slash(error ? std::string(given) : absolute.string());
  }
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error || !executable.has_parent_path()) return {};
  return without_trailing_slash(executable.parent_path().string());
}

std::string PexaFilePath::bundle_resources_path() {
  const std::string bundle = bundle_path();
  return bundle.empty() ? std::string() : bundle + "/Resources";
}

namespace {

// An XDG base folder: the variable when it holds an absolute path, else `fallback` under the home
// folder (the password entry's when HOME is unset).
std::string xdg_base(const char* variable, const char* fallback) {
  const char* given = std::getenv(variable);
  if (given != nullptr && given[0] == '/') return without_trailing_slash(given);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    const passwd* entry = getpwuid(getuid());
    home = entry != nullptr ? entry->pw_dir : "/tmp";
  }
  return without_trailing_slash(home) + "/" + fallback;
}

}  // namespace

std::string PexaFilePath::preferences_folder() {
  const std::string folder = xdg_base("XDG_CONFIG_HOME", ".config") + "/vexalo";
  std::error_code error;
  fs::create_directories(folder, error);
  return folder;
}

std::string PexaFilePath::data_folder() { return xdg_base("XDG_DATA_HOME", ".local/share") + "/vexalo"; }

void PexaFilePath::set_ask_user_hook(PexaAskUserHook hook) {
  std::lock_guard<std::mutex> lock(hook_mutex());
  ask_user_hook() = std::move(hook);
}

void PexaFilePath::setpath(std::string path, unsigned long new_creator, unsigned long new_type) {
  creator = new_creator;
  type = new_type;
  PexaMacRtgFilePath& part = *retarget;
  part.alternate_valid = false;
  part.alternate = PexaFileSpec();
  const bool relative = !path.empty() && path[0] != ':' && path[0] != '/';
  const std::string bundle = relative ? bundle_path() : std::string();
  if (bundle.empty()) {
    // Taken as it stands: an absolute path, or a name in the current folder.
    part.file = PexaFileSpec::from_path(path);
    return;
  }
  // Beside the bundle first; its copy in the bundle's resources is the alternate, valid whether
  // or not that file exists. The main reference names the file beside the bundle even when it
  // does not exist yet, so that it can be created there.
  part.alternate = PexaFileSpec::from_path(bundle + "/Resources/" + path);
  part.alternate_valid = true;
  const std::string holder = fs::path(bundle).parent_path().string();
  part.file = PexaFileSpec::from_path(without_trailing_slash(holder) + "/" + path);
}

void PexaFilePath::setpath(std::string name, const PexaFilePath* folder, unsigned long new_creator,
                           unsigned long new_type) {
  if (folder != nullptr && folder != this) setpath(folder);
  const std::string holder = folder != nullptr ? retarget->file.folder : current_folder();
  if (folder == nullptr) *retarget = PexaMacRtgFilePath();
  retarget->file = PexaFileSpec::from_path(holder + "/" + name);
  // The alternate names the same file in its own folder, never the other path's file.
  if (retarget->alternate_valid)
    retarget->alternate = PexaFileSpec::from_path(retarget->alternate.folder + "/" + name);
  creator = new_creator;
  type = new_type;
}

void PexaFilePath::setpath(const PexaFilePath* other) {
  if (other == nullptr || other == this) return;
  *retarget = *other->retarget;
  creator = other->creator;
  type = other->type;
}

void PexaFilePath::set_default_preference_path(std::string name, unsigned long new_creator,
                                               unsigned long new_type) {
  *retarget = PexaMacRtgFilePath();
  retarget->file = PexaFileSpec::from_path(preferences_folder() + "/" + name);
  creator = new_creator;
  type = new_type;
}

bool PexaFilePath::ask_user(PexaWindow*, PexaAskUserFilters& filters, bool save, std::string title, std::string,
                            std::string default_name) {
  PexaAskUserHook hook;
  {
    std::lock_guard<std::mutex> lock(hook_mutex());
    hook = ask_user_hook();
  }
  if (!hook) return false;
  PexaAskUserRequest request;
  request.save = save;
  request.title = std::move(title);
  request.default_name = std::move(default_name);
  for (const std::vector<uint32_t>& entry : filters.entries)
    if (!entry.empty()) request.types.push_back(entry.front());
  request.creator = static_cast<uint32_t>(creator);
  request.type = static_cast<uint32_t>(type);
  std::string chosen;
  if (!hook(request, chosen) || chosen.empty()) return false;
  retarget->file = PexaFileSpec::from_path(chosen);
  retarget->alternate_valid = false;
  retarget->alternate = PexaFileSpec();
  return true;
}

void PexaFilePath::get_filename(std::string& name) { name = retarget->file.name; }

std::string PexaFilePath::get_fullpath() const { return retarget->file.full_path(); }
