/*
 * Locates the shipped and the user's module folders, lists and matches file names whatever their
 * letter case, and keeps the hidden module names in the user defaults. Sorting and loose matching
 * rest on one comparison of folded 16-bit units, so the listing, the lookup and the hidden list
 * agree on which names are the same. The hidden list is not cached: it is read from the defaults
 * for each question, and hide and unhide write the whole array back only when it changes.
 */
#include "VXLModuleFolders.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "Ky3PlayerTools.h"
#include "PexaFilePath.h"
#include "VexaloPropertyList.h"
#include "VexaloUserDefaults.h"

const char* const VXLModuleFolders::hiddenKey = "VXL_HIDDEN_SHIPPED_MODULES";

namespace {

uint16_t fold(uint16_t unit)
{
    if (unit >= 'A' && unit <= 'Z')
        return static_cast<uint16_t>(unit + ('a' - 'A'));
    // Latin-1 capitals sit 0x20 below their small letters, so 0xC9 (É) becomes 0xE9 (é). 0xD7 is
    // the multiplication sign: folded it would turn into 0xF7, the division sign, and two
    // different names would match.
    if (unit >= 0xC0 && unit <= 0xDE && unit != 0xD7)
        return static_cast<uint16_t>(unit + 0x20);
    return unit;
}

// <0, 0, >0 as a sorts before, with, after b ignoring case.
int compareFolded(const PexaUniString& a, const PexaUniString& b)
{
    const int common = std::min(a.length, b.length);
    for (int i = 0; i < common; ++i) {
        const uint16_t x = fold(a.ustring[i]), y = fold(b.ustring[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // Here one name is the beginning of the other, or both are equal. The shorter sorts first:
    // "Fade" against "Fader" gives 4 - 5 = -1.
    return a.length - b.length;
}

PexaUniString uni(const std::string& text)
{
    return Ky3PlayerTools::convertToUniString(text.c_str());
}

}  // namespace

std::string VXLModuleFolders::shipped()
{
    const std::string resources = PexaFilePath::bundle_resources_path();
    return resources.empty() ? std::string() : resources + "/Modules";
}

std::string VXLModuleFolders::user()
{
    const std::string data = PexaFilePath::data_folder();
    return data.empty() ? std::string() : data + "/Modules";
}

bool VXLModuleFolders::makeUser()
{
    const std::string folder = user();
    if (folder.empty()) {
        errno = ENOENT;
        return false;
    }
    // Each missing level in turn.
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        // Stops at each slash and at the end: "/a/b" makes "/a" at 2 and "/a/b" at 4. Starting at
        // 1 steps over the leading slash, which would give an empty level.
        if (at != folder.size() && folder[at] != '/')
            continue;
        const std::string level = folder.substr(0, at);
        if (::mkdir(level.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return false;
    // mkdir also answers EEXIST for a plain file of that name, which the loop lets pass, so the
    // kind is checked here.
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

std::vector<std::string> VXLModuleFolders::listing(const std::string& folder)
{
    std::vector<std::string> names;
    if (folder.empty())
        return names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    // Each name is converted once and kept beside its bytes, so the sort does not convert again at
    // every comparison.
    std::vector<std::pair<PexaUniString, std::string>> keyed;
    keyed.reserve(names.size());
    for (const std::string& name : names)
        keyed.emplace_back(uni(name), name);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        const int order = compareFolded(a.first, b.first);
        // Names that differ only in case fall back to byte order, "Kick.vxm" before "kick.vxm", so
        // the result does not depend on the order in which readdir gives them.
        return order != 0 ? order < 0 : a.second < b.second;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        names[i] = keyed[i].second;
    return names;
}

std::string VXLModuleFolders::find(const std::vector<std::string>& listing, const std::string& name)
{
    // The exact name goes first, since a case-sensitive file system can hold both spellings and
    // the loose search would return whichever is listed earlier.
    if (std::find(listing.begin(), listing.end(), name) != listing.end())
        return name;
    for (const std::string& entry : listing)
        if (sameName(entry, name))
            return entry;
    return std::string();
}

std::string VXLModuleFolders::moduleNameOfFile(const std::string& fileName)
{
    const std::size_t dot = fileName.rfind('.');
    // Only the last dot counts, so "a.b.vxm" gives "a.b". A dot at position 0 is refused because
    // ".vxm" would leave no name.
    if (dot == std::string::npos || dot == 0 || !sameName(fileName.substr(dot + 1), "vxm"))
        return std::string();
    return fileName.substr(0, dot);
}

bool VXLModuleFolders::sameName(const std::string& a, const std::string& b)
{
    return a == b || compareFolded(uni(a), uni(b)) == 0;
}

bool VXLModuleFolders::sameName(const PexaUniString& a, const PexaUniString& b)
{
    return compareFolded(a, b) == 0;
}

bool VXLModuleFolders::nameBefore(const PexaUniString& a, const PexaUniString& b)
{
    return compareFolded(a, b) < 0;
}

std::vector<std::string> VXLModuleFolders::hidden()
{
    std::vector<std::string> names;
    VexaloPlist list = VexaloUserDefaults::standardUserDefaults().objectForKey(hiddenKey);
    if (!list || plist_get_node_type(list.get()) != PLIST_ARRAY)
        return names;
    for (uint32_t i = 0; i < plist_array_get_size(list.get()); ++i) {
        plist_t item = plist_array_get_item(list.get(), i);
        // Items of another type are skipped, so one odd entry does not cost the rest of the list.
        if (plist_get_node_type(item) != PLIST_STRING)
            continue;
        char* text = nullptr;
        plist_get_string_val(item, &text);
        if (text != nullptr)
            names.emplace_back(text);
        // plist_get_string_val gives out its own copy of the text, which is released here once the
        // vector has taken its bytes.
        std::free(text);
    }
    return names;
}

bool VXLModuleFolders::isHidden(const std::string& name)
{
    const std::vector<std::string> names = hidden();
    return std::any_of(names.begin(), names.end(), [&](const std::string& entry) { return sameName(entry, name); });
}

namespace {

void storeHidden(const std::vector<std::string>& names)
{
    VexaloPlist list(plist_new_array());
    // The array takes ownership of each new string node, so the nodes are not freed one by one.
    for (const std::string& name : names)
        plist_array_append_item(list.get(), plist_new_string(name.c_str()));
    VexaloUserDefaults::standardUserDefaults().setObject(list.get(), VXLModuleFolders::hiddenKey);
}

}  // namespace

void VXLModuleFolders::hide(const std::string& name)
{
    std::vector<std::string> names = hidden();
    if (std::any_of(names.begin(), names.end(), [&](const std::string& entry) { return sameName(entry, name); }))
        return;
    names.push_back(name);
    storeHidden(names);
}

void VXLModuleFolders::unhide(const std::string& name)
{
    std::vector<std::string> names = hidden();
    // Takes out each spelling that matches, not just the first. When nothing matched, the end has
    // not moved and the defaults are left unwritten.
    const auto end =
        std::remove_if(names.begin(), names.end(), [&](const std::string& entry) { return sameName(entry, name); });
    if (end == names.end())
        return;
    names.erase(end, names.end());
    storeHidden(names);
}
