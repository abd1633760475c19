/*
 * Answers doc string lookups in two stages. get_doc searches docs first and turns to the parsed
 * property list only on a miss, then stores the outcome in docs, whether that is the found text or
 * the key itself. Callers receive raw pointers into docs, so its entries must not be erased or
 * have their text changed.
 */
#include "Ky3PyDocSupport.h"

#include "VexaloBundle.h"
#include "VexaloPropertyList.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

std::map<std::string, Ky3PyDoc> Ky3PyDocSupport::docs;

namespace {

// The strings of the table's root dictionary; empty when there is no table.
std::map<std::string, std::string> readTable(const std::string& path)
{
    std::map<std::string, std::string> table;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return table;
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const VexaloPlist read = VexaloPropertyList::fromXML(bytes);
    plist_t root = read.get();
    if (root == nullptr || plist_get_node_type(root) != PLIST_DICT) {
        std::fprintf(stderr, "orbisel: %s is no property list of doc strings; methods are documented by their names\n",
                     path.c_str());
        return table;
    }
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(root, &iterator);
    for (;;) {
        // Each key is a copy that this loop must free, while value still belongs to root; a null
        // key marks the end of the dictionary.
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root, iterator, &key, &value);
        if (key == nullptr)
            break;
        if (value != nullptr && plist_get_node_type(value) == PLIST_STRING) {
            char* text = nullptr;
            plist_get_string_val(value, &text);
            if (text != nullptr)
                table[key] = text;
            std::free(text);
        }
        std::free(key);
    }
    std::free(iterator);
    return table;
}

const std::map<std::string, std::string>& table()
{
    // Read once, on the first miss in docs; an empty result is kept too, so a file that appears
    // later is not noticed.
    static const std::map<std::string, std::string> strings = readTable(Ky3PyDocSupport::tablePath());
    return strings;
}

} // namespace

std::string Ky3PyDocSupport::tablePath()
{
    const std::string resources = VexaloBundle::resourcesPath();
    return resources.empty() ? std::string() : resources + "/PythonDocs.plist";
}

const char* Ky3PyDocSupport::get_doc(const std::string& key)
{
    auto cached = docs.find(key);
    if (cached == docs.end()) {
        auto entry = table().find(key);
        // Map entries do not move when others are inserted, which keeps pointers returned earlier
        // valid.
        cached = docs.emplace(key, Ky3PyDoc{entry != table().end() ? entry->second : key}).first;
    }
    return cached->second.text.c_str();
}
