/*
 * Builds and serves the catalogue of image filters: the built-in ones first, then FreeFrame
 * plug-ins found as shared libraries in the search folders. init walks those folders and keeps the
 * libraries that pass loadPlugin's checks; the name index is made last, over the finished list. An
 * entry wraps its library's single entry point, through which instances are made, given parameters
 * and frames, and released. cleanup closes the libraries but leaves the entries in place with a
 * null plugMain, so a late release does nothing and late frames or parameters return -1.
 */
#include "Ky3PlayerUniversalFilterManager.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <utility>

#include "Ky3PlayerTools.h"
#include "Ky3PureAbstractPixelFilter.h"
#include "Ky3PurePythonRuntime.h"
#include "PexaFilePath.h"

std::vector<Ky3PlayerUniversalFilter> Ky3PlayerUniversalFilterManager::freeframes;
// Points into freeframes, so its pointers hold only as long as that vector neither grows nor is
// cleared.
std::map<std::string, Ky3PlayerUniversalFilter*> Ky3PlayerUniversalFilterManager::ffbyname;
Ky3Lock* Ky3PlayerUniversalFilterManager::instanceLock = nullptr;

// The description list of the scripts (Ky3PlayerUniversalFilterDescriptions.cpp).
void ky3_dropFilterDescriptions();

namespace {

namespace fs = std::filesystem;

// The Flash host's library lies in the bundle's Plug-Ins folder too; opening
// a library runs its code, and it is never a FreeFrame plug-in.
constexpr const char* kFlashPluginFileName = "libflashplayer.so";

// Holds the lock for a scope. A null lock is allowed and locks nothing, which is the state before
// init and after cleanup.
struct Holding {
    explicit Holding(Ky3Lock* held) : lock(held)
    {
        if (lock != nullptr)
            lock->lock();
    }
    ~Holding()
    {
        if (lock != nullptr)
            lock->unlock();
    }
    Ky3Lock* lock;
};

// Compares the end of the name without regard to case; extension has to be given in lower case, as
// only the name is lowered. A name that is nothing but the extension, such as ".so", does not
// count.
bool hasExtension(const std::string& name, const char* extension)
{
    const size_t length = std::char_traits<char>::length(extension);
    if (name.size() <= length)
        return false;
    const size_t start = name.size() - length;
    for (size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(name[start + i])) != extension[i])
            return false;
    }
    return true;
}

// The length of the valid UTF-8 sequence at text[at], or 0.
size_t utf8SequenceLength(const std::string& text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    size_t length;
    // The second byte's range is narrower after four lead bytes: E0 and F0 shut out overlong
    // forms, ED the surrogates, F4 everything above U+10FFFF. E0 80 80, for example, fails because
    // 80 is below A0.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    if (byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    }
    return length;
}

// Scripts see names as UTF-8 text: each byte that begins no valid sequence
// becomes "?".
std::string validUtf8(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t length = utf8SequenceLength(text, at);
        if (length == 0) {
            result += '?';
            ++at;
        } else {
            result.append(text, at, length);
            at += length;
        }
    }
    return result;
}

// At most 16 bytes of a plug-in's text, up to a zero byte; null is empty.
std::string pluginText(const void* text)
{
    if (text == nullptr)
        return {};
    const char* bytes = static_cast<const char*>(text);
    size_t length = 0;
    // The text need not end in a zero byte when it fills the field, so the length is tested before
    // the byte is read. A character cut at the limit becomes "?": after 15 ASCII letters only the
    // lead byte of a two-byte letter is left.
    while (length < static_cast<size_t>(ky3_FFNameLength) && bytes[length] != '\0')
        ++length;
    return validUtf8(std::string(bytes, length));
}

Ky3FreeFrameMixed call(Ky3FreeFramePlugMain plugMain, uint32_t code, Ky3FreeFrameMixed value = ky3_FFNumber(0),
                       Ky3FreeFrameInstance instance = nullptr)
{
    return plugMain(code, value, instance);
}

// Sorted by file name, because a directory walk has no fixed order, and the order of the catalogue
// and the library picked from a .frf folder depend on it. A folder that cannot be opened gives an
// empty list.
std::vector<fs::directory_entry> sortedListing(const std::string& path)
{
    std::vector<fs::directory_entry> items;
    std::error_code error;
    fs::directory_iterator it(path, error);
    if (error)
        return items;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        items.push_back(*it);
    }
    std::sort(items.begin(), items.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path().filename() < b.path().filename(); });
    return items;
}

using FolderId = std::pair<dev_t, ino_t>;

// Walks the folder and its subfolders and calls load for the libraries found. stat follows links,
// so linked files and folders count too; a folder is known by device and inode, which ends loops
// made by links.
void scan(const std::string& path, std::set<FolderId>& entered, const std::function<void(const std::string&)>& load)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return;
    if (!entered.insert({info.st_dev, info.st_ino}).second)
        return;  // reached again through a link
    for (const fs::directory_entry& item : sortedListing(path)) {
        const std::string itemPath = item.path().string();
        const std::string name = item.path().filename().string();
        struct stat itemInfo;
        if (stat(itemPath.c_str(), &itemInfo) != 0)
            continue;
        if (S_ISREG(itemInfo.st_mode)) {
            if (hasExtension(name, ".so") && name != kFlashPluginFileName)
                load(itemPath);
        } else if (S_ISDIR(itemInfo.st_mode)) {
            // A .frf folder stands for one plug-in and is not searched further down: load is
            // called at most once for it, and no second library is tried if that one is refused.
            if (hasExtension(name, ".frf")) {
                // The plug-in folder holds the library; the first by name.
                for (const fs::directory_entry& inner : sortedListing(itemPath)) {
                    struct stat innerInfo;
                    const std::string innerPath = inner.path().string();
                    if (hasExtension(inner.path().filename().string(), ".so") &&
                        stat(innerPath.c_str(), &innerInfo) == 0 && S_ISREG(innerInfo.st_mode)) {
                        load(innerPath);
                        break;
                    }
                }
            } else {
                scan(itemPath, entered, load);
            }
        }
    }
}

}  // namespace

Ky3PlayerUniversalFilterParam::Ky3PlayerUniversalFilterParam(const std::string& name, int type, float defaultValue,
                                                             const std::string& inputKey, float minValue,
                                                             float maxValue, bool isRectEnd, bool isRectStart)
    : name(name),
      inputKey(inputKey),
      type(type),
      isRectEnd(isRectEnd),
      isRectStart(isRectStart),
      defaultValue(defaultValue),
      value(defaultValue),
      minValue(minValue),
      maxValue(maxValue)
{
    // The default comes as a number even for a text parameter, so its text form is made here, with
    // "1.0" when the conversion gives nothing.
    if (type == ky3_ParamText)
        defaultText = Ky3PlayerTools::floatToStringRound(defaultValue, 4).value_or("1.0");
}

std::string ky3_checkTooLongParam(const char* name)
{
    if (name == nullptr)
        return "(null)";
    const std::string text(name);
    // Up to 12 bytes stay whole; longer text becomes 5 + 3 + 5 = 13 bytes, as "BrightnessAmount"
    // becomes "Brigh...mount".
    if (text.size() <= 12)
        return text;
    return text.substr(0, 5) + "..." + text.substr(text.size() - 5);
}

void Ky3PlayerUniversalFilter::initParameters()
{
    params.clear();
    paramIndexByName.clear();
    // The count is read as signed, so an answer with all bits set becomes -1 and the loop does not
    // run.
    const auto count = static_cast<int32_t>(call(plugMain, ky3_FFGetNumParameters).number);
    for (int32_t index = 0; index < count; ++index) {
        const Ky3FreeFrameMixed at = ky3_FFNumber(static_cast<uint32_t>(index));
        Ky3PlayerUniversalFilterParam param;
        param.name = pluginText(call(plugMain, ky3_FFGetParameterName, at).pointer);
        // When two parameters share a name the later index wins, and sendParameter reaches only
        // that one.
        paramIndexByName[param.name] = index;
        param.type = static_cast<int32_t>(call(plugMain, ky3_FFGetParameterType, at).number);
        const Ky3FreeFrameMixed defaultValue = call(plugMain, ky3_FFGetParameterDefault, at);
        if (param.type == ky3_ParamText) {
            param.defaultText = pluginText(defaultValue.pointer);
        } else {
            param.defaultValue = ky3_FFToFloat(defaultValue);
            param.value = param.defaultValue;
        }
        params.push_back(std::move(param));
    }
}

// Asks the plug-in for an instance for frames of this size, 32 bits deep with the top row first.
// Null means failure: the library is closed, or the plug-in answered null or ky3_FFAllBits. An
// instance has to go back through releaseInstance before cleanup, since afterwards the plug-in is
// no longer called.
Ky3FreeFrameInstance Ky3PlayerUniversalFilter::newInstance(int width, int height)
{
    if (plugMain == nullptr)
        return nullptr;
    Ky3FreeFrameVideoInfo video{static_cast<uint32_t>(width), static_cast<uint32_t>(height), ky3_FFDepth32Bits,
                                ky3_FFOrientationTopFirst};
    Ky3FreeFrameMixed answer;
    {
        // One lock serves all filters, so making and releasing instances do not overlap; process
        // and sendParameter run without it.
        Holding hold(Ky3PlayerUniversalFilterManager::instanceLock);
        answer = call(plugMain, ky3_FFInstantiate, ky3_FFPointer(&video));
    }
    if (answer.pointer == nullptr || answer.number == ky3_FFAllBits)
        return nullptr;
    return answer.pointer;
}

void Ky3PlayerUniversalFilter::releaseInstance(Ky3FreeFrameInstance instance)
{
    if (plugMain == nullptr)
        return;  // closed at termination
    Holding hold(Ky3PlayerUniversalFilterManager::instanceLock);
    call(plugMain, ky3_FFDeInstantiate, ky3_FFNumber(0), instance);
}

// Runs one frame of count pixels and returns the plug-in's answer, or -1 once the library is
// closed. With source equal to destination it works in place. Otherwise a plug-in that can copy is
// given both buffers; for the others the pixels are copied first and then changed in destination,
// so source stays as it was.
int Ky3PlayerUniversalFilter::process(const uint32_t* source, uint32_t* destination, uint32_t count,
                                      Ky3FreeFrameInstance instance)
{
    if (plugMain == nullptr)
        return -1;
    if (source != destination) {
        if (canProcessCopy) {
            void* inputs[1] = {const_cast<uint32_t*>(source)};
            Ky3FreeFrameProcessCopy copy{1, inputs, destination};
            return static_cast<int>(call(plugMain, ky3_FFProcessFrameCopy, ky3_FFPointer(&copy), instance).number);
        }
        std::copy(source, source + count, destination);
    }
    return static_cast<int>(call(plugMain, ky3_FFProcessFrame, ky3_FFPointer(destination), instance).number);
}

int Ky3PlayerUniversalFilter::sendParameter(Ky3FreeFrameInstance instance, const std::string& name,
                                            Ky3FreeFrameMixed value)
{
    // The name has to match as initParameters stored it, after pluginText cut and repaired it; an
    // unknown one gives -1 without a call to the plug-in.
    const auto found = paramIndexByName.find(name);
    if (found == paramIndexByName.end() || plugMain == nullptr)
        return -1;
    Ky3FreeFrameSetParameter record{static_cast<uint32_t>(found->second), value};
    return static_cast<int>(call(plugMain, ky3_FFSetParameter, ky3_FFPointer(&record), instance).number);
}

int Ky3PlayerUniversalFilter::setParameter(Ky3FreeFrameInstance instance, const std::string& name,
                                           const std::string& text)
{
    // The plug-in gets the address of the caller's own bytes, not a copy, so the pointer is good
    // only as long as text lives.
    return sendParameter(instance, name, ky3_FFPointer(const_cast<char*>(text.c_str())));
}

int Ky3PlayerUniversalFilter::setParameter(Ky3FreeFrameInstance instance, const std::string& name, float value)
{
    // A text parameter reads its value as a pointer to text: a number goes
    // there as its text, as a default text is written.
    const auto found = paramIndexByName.find(name);
    if (found != paramIndexByName.end() && static_cast<size_t>(found->second) < params.size() &&
        params[static_cast<size_t>(found->second)].type == ky3_ParamText)
        return setParameter(instance, name, Ky3PlayerTools::floatToStringRound(value, 4).value_or("1.0"));
    return sendParameter(instance, name, ky3_FFFloat(value));
}

std::vector<std::string> Ky3PlayerUniversalFilterManager::pluginFolders()
{
    std::vector<std::string> folders;
    // Splits at colons and skips empty parts: "/a::/b" gives "/a" and "/b". A variable that is set
    // but empty gives no folders at all, since the defaults below are used only when it is unset.
    if (const char* list = std::getenv("VEXALO_FREEFRAME_PATH")) {
        std::string rest(list);
        size_t start = 0;
        while (start <= rest.size()) {
            const size_t end = std::min(rest.find(':', start), rest.size());
            if (end > start)
                folders.push_back(rest.substr(start, end - start));
            start = end + 1;
        }
        return folders;
    }
    folders = {"/usr/lib/freeframe", "/usr/local/lib/freeframe"};
    const std::string data = PexaFilePath::data_folder();
    if (!data.empty())
        folders.push_back(data + "/FreeFrame");
    const std::string bundle = PexaFilePath::bundle_path();
    if (!bundle.empty())
        folders.push_back(bundle + "/Plug-Ins");
    return folders;
}

void Ky3PlayerUniversalFilterManager::init()
{
    // Built once per launch: a second init before cleanup changes nothing,
    // one after cleanup (a host launched again in the same process) starts
    // from an empty catalogue, as no filter may hold a closed entry.
    if (instanceLock != nullptr)
        return;
    instanceLock = new Ky3Lock(true);
    freeframes.clear();
    ffbyname.clear();
    Ky3PureAbstractPixelFilter::addCoreImageFilters(freeframes);
    for (const std::string& folder : pluginFolders())
        readPluginsInDirectory(folder);
    // Loading grew freeframes and may have moved its entries, so the pointers are taken only now.
    // Of several entries with the same name the last one is found.
    ffbyname.clear();
    for (Ky3PlayerUniversalFilter& entry : freeframes)
        ffbyname[entry.name] = &entry;
}

void Ky3PlayerUniversalFilterManager::cleanup()
{
    ky3_dropFilterDescriptions();
    for (Ky3PlayerUniversalFilter& entry : freeframes) {
        if (entry.plugMain != nullptr) {
            // The plug-in has to de-initialise while its code is still loaded, so dlclose comes
            // after this. Clearing plugMain is what makes later calls on the entry stop early.
            call(entry.plugMain, ky3_FFDeInitialise);
            entry.plugMain = nullptr;
        }
        if (entry.bundle != nullptr) {
            dlclose(entry.bundle);
            entry.bundle = nullptr;
        }
    }
    delete instanceLock;
    instanceLock = nullptr;
}

// The result belongs to the catalogue; null stands for an unknown name. After cleanup names are
// still found until the next init, so a plug-in's entry may be a closed one.
Ky3PlayerUniversalFilter* Ky3PlayerUniversalFilterManager::getFreeFrameByName(const std::string& name)
{
    const auto found = ffbyname.find(name);
    return found == ffbyname.end() ? nullptr : found->second;
}

void Ky3PlayerUniversalFilterManager::readPluginsInDirectory(const std::string& path)
{
    if (path.empty())
        return;
    std::set<FolderId> entered;
    scan(path, entered, [](const std::string& plugin) { loadPlugin(plugin); });
}

// Adds the library to freeframes if it answers as a FreeFrame plug-in that takes 32-bit video and
// needs at most one input frame. A refusal closes the handle, and once ky3_FFInitialise has
// succeeded, ky3_FFDeInitialise has to go before that. A library that is taken stays open, its
// handle kept in the entry for cleanup.
bool Ky3PlayerUniversalFilterManager::loadPlugin(const std::string& path)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return false;
    auto plugMain = reinterpret_cast<Ky3FreeFramePlugMain>(dlsym(handle, ky3_FreeFramePlugMainName));
    if (plugMain == nullptr) {
        dlclose(handle);
        return false;
    }
    if (call(plugMain, ky3_FFInitialise).number != ky3_FFSuccess) {
        dlclose(handle);
        return false;
    }
    const uint32_t minimumInputs = call(plugMain, ky3_FFGetPluginCaps, ky3_FFNumber(ky3_FFCapMinimumInputFrames)).number;
    const uint32_t video32 = call(plugMain, ky3_FFGetPluginCaps, ky3_FFNumber(ky3_FFCap32BitVideo)).number;
    const Ky3FreeFramePlugInfo* info = nullptr;
    if (video32 == 1 && minimumInputs <= 1)
        info = static_cast<const Ky3FreeFramePlugInfo*>(call(plugMain, ky3_FFGetInfo).pointer);
    if (info == nullptr) {
        // Initialised but not taken: de-initialised and closed again.
        call(plugMain, ky3_FFDeInitialise);
        dlclose(handle);
        return false;
    }
    Ky3PlayerUniversalFilter entry;
    entry.name = "(FF) " + pluginText(info->name);
    entry.bundle = handle;
    entry.plugMain = plugMain;
    entry.pluginType = info->pluginType;
    entry.canProcessCopy = call(plugMain, ky3_FFGetPluginCaps, ky3_FFNumber(ky3_FFCapProcessFrameCopy)).number == 1;
    // Has to follow the setting of plugMain, through which it asks for the parameters.
    entry.initParameters();
    freeframes.push_back(std::move(entry));
    return true;
}
