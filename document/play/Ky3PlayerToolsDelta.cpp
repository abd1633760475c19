// Compressed blobs of script values, and value deltas: building the delta
// that turns one script value into another, and applying it.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Ky3PlayerTools.h"
#include "Ky3ScriptValueWalk.h"
#include "PexaCompression.h"

namespace {

enum DeltaCode : long {
    codeReplace = 0,
    codeSkip = 1,
    codeRemoveKey = 2,
    codeAddEntry = 3,
    codeEndOfEntries = 4,
    codeRemoveElement = 5,
    codeInsertElement = 6,
};

void putBigEndian32(char* to, uint32_t value)
{
    to[0] = static_cast<char>(value >> 24);
    to[1] = static_cast<char>(value >> 16);
    to[2] = static_cast<char>(value >> 8);
    to[3] = static_cast<char>(value);
}

uint32_t bigEndian32(const char* from)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(from);
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

// One key of a dictionary in walk order: its text, the key and its value.
struct KeyEntry {
    PexaUniString text;
    PyObject* key;    // borrowed from the snapshot
    PyObject* value;  // borrowed from the snapshot
};

// The entries of a dictionary in key order (texts compared unit by unit, a
// prefix first; equal texts keep the dictionary's order). snapshot keeps
// the references; null on failure.
bool sortedEntries(PyObject* dictionary, Ky3PyRef& snapshot, std::vector<KeyEntry>& entries)
{
    snapshot.reset(PyDict_Items(dictionary));
    if (!snapshot) {
        PyErr_Clear();
        return false;
    }
    entries.clear();
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(snapshot.get()); ++i) {
        PyObject* item = PyList_GET_ITEM(snapshot.get(), i);
        PyObject* key = PyTuple_GET_ITEM(item, 0);
        entries.push_back({Ky3PlayerTools::pyToUniString(key), key, PyTuple_GET_ITEM(item, 1)});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const KeyEntry& a, const KeyEntry& b) { return a.text < b.text; });
    return true;
}

// ---- Building ------------------------------------------------------------------------

class DeltaBuilder {
public:
    // The delta of the pair, or null when memory ran out.
    PyObject* build(PyObject* oldValue, PyObject* newValue)
    {
        pair(oldValue, newValue);
        if (failed)
            return nullptr;
        // Nothing changed: no walk at all (two empty dictionaries), or one
        // skip run over everything.
        if (items.empty() || (items.size() == 2 && items[0].object == nullptr && items[0].number == codeSkip))
            return Py_NewRef(Py_None);
        // Everything after the end of a delta counts as unchanged.
        if (skipping)
            cutTo(items.size() - 2);
        Ky3PyRef delta(PyList_New(static_cast<Py_ssize_t>(items.size())));
        if (!delta)
            return nullptr;
        for (std::size_t i = 0; i < items.size(); ++i) {
            PyObject* item = items[i].object != nullptr ? items[i].object.release() : PyLong_FromLong(items[i].number);
            if (item == nullptr)
                return nullptr;
            PyList_SET_ITEM(delta.get(), static_cast<Py_ssize_t>(i), item);
        }
        return delta.release();
    }

private:
    // A number (code or count) when object is null, else a value.
    struct Item {
        long number = 0;
        Ky3PyRef object;
    };

    long skip()
    {
        ++events;
        if (skipping)
            return ++items.back().number;
        items.push_back({codeSkip, nullptr});
        items.push_back({1, nullptr});
        skipping = true;
        return 1;
    }
    void code(long number)
    {
        ++events;
        items.push_back({number, nullptr});
        skipping = false;
    }
    // Appends an operand, taking the reference.
    void operand(PyObject* value)
    {
        if (value == nullptr)
            failed = true;
        items.push_back({0, Ky3PyRef(value)});
    }
    void replace(PyObject* value)
    {
        separateEmptyDictionary();
        code(codeReplace);
        operand(value);
    }
    // When applied, a dictionary takes a code 0 at its start as its own
    // replacement. One that walks no key (empty in old and new) starts where
    // the value after it starts: before that value's code 0 the empty one is
    // given its own replacement (a new empty dictionary).
    void separateEmptyDictionary()
    {
        if (emptyDictionaryEnd != events)
            return;
        emptyDictionaryEnd = -1;
        // Empty dictionaries ending one after the other all start here.
        for (PyObject* empty : emptyDictionaries) {
            code(codeReplace);
            operand(copyOf(empty));
        }
        emptyDictionaries.clear();
    }
    // A deep copy walks a path of its own: the containers of new that the
    // delta walks may hold the copied value.
    static PyObject* copyOf(PyObject* value)
    {
        Ky3ScriptValuePath path;
        return ky3DeepCopy(value, true, nullptr, nullptr, path);
    }
    void replaceByCopy(PyObject* newValue) { replace(copyOf(newValue)); }
    void cutTo(std::size_t size) { items.resize(size); }

    // The state of the delta right after the skip of a slot (a list element's
    // or a dictionary key's), before the pair in it is built: rewinding to it
    // undoes the pair.
    struct Slot {
        std::size_t length = 0;
        long count = 0;
        long eventsBefore = 0;  // before the slot's skip
        long listEnd = -1;
        long dictionaryEnd = -1;
        long emptyDictionaryEnd = -1;
        std::vector<PyObject*> emptyDictionaries;
        PyObject* newValue = nullptr;  // borrowed from the caller's snapshot
    };
    Slot skipSlot(PyObject* newValue)
    {
        Slot slot{0, 0, events, listEnd, dictionaryEnd, emptyDictionaryEnd, emptyDictionaries, newValue};
        slot.count = skip();
        slot.length = items.size();
        return slot;
    }
    // Undoes the pair built after the slot; with the slot itself too when
    // withSlot is set.
    void rewind(const Slot& slot, bool withSlot)
    {
        cutTo(slot.length);
        skipping = true;
        items.back().number = slot.count;
        events = slot.eventsBefore + 1;
        listEnd = slot.listEnd;
        dictionaryEnd = slot.dictionaryEnd;
        emptyDictionaryEnd = slot.emptyDictionaryEnd;
        emptyDictionaries = slot.emptyDictionaries;
        if (!withSlot)
            return;
        events = slot.eventsBefore;
        if (slot.count > 1) {
            --items.back().number;
        } else {
            cutTo(slot.length - 2);
            skipping = false;
        }
    }

    // The state of the delta where a value's walk begins.
    struct Start {
        std::size_t length = 0;
        bool skipping = false;
        long count = 0;
        long events = 0;
        long listEnd = -1;
        long dictionaryEnd = -1;
        long emptyDictionaryEnd = -1;
        std::vector<PyObject*> emptyDictionaries;
    };
    Start here() const
    {
        return {items.size(), skipping,           skipping ? items.back().number : 0, events, listEnd,
                dictionaryEnd,  emptyDictionaryEnd, emptyDictionaries};
    }
    // Undoes everything built since start.
    void rewind(const Start& start)
    {
        cutTo(start.length);
        skipping = start.skipping;
        if (skipping)
            items.back().number = start.count;
        events = start.events;
        listEnd = start.listEnd;
        dictionaryEnd = start.dictionaryEnd;
        emptyDictionaryEnd = start.emptyDictionaryEnd;
        emptyDictionaries = start.emptyDictionaries;
    }

    // When applied, a list walks its elements and then takes a code 6 that
    // follows as an element to append; a dictionary walks its keys and then
    // takes the code 3 entries that follow. A list (dictionary) whose walk
    // ends right where its container places a 6 (3) of its own would take it.
    // Before such a code is placed, the pair walked last, which ended with
    // that list (dictionary), is built again as a replacement, which is
    // applied without walking into it.
    void separateFromInnerEnd(long innerEnd, const Slot* last)
    {
        if (last != nullptr && innerEnd == events) {
            rewind(*last, false);
            replaceByCopy(last->newValue);
        }
    }

    void pair(PyObject* oldValue, PyObject* newValue)
    {
        if (failed)
            return;
        if (PyUnicode_Check(oldValue)) {
            if (!PyUnicode_Check(newValue))
                replaceByCopy(newValue);
            else if (PyUnicode_Compare(oldValue, newValue) == 0)
                skip();
            else
                replace(ky3CopyText(newValue));
        } else if (PyBytes_Check(oldValue)) {
            if (!PyBytes_Check(newValue))
                replaceByCopy(newValue);
            else if (std::strcmp(PyBytes_AS_STRING(oldValue), PyBytes_AS_STRING(newValue)) == 0)
                skip();
            else
                replace(ky3CopyBytes(newValue));
        } else if (PyLong_Check(oldValue)) {
            if (!PyLong_Check(newValue)) {
                replaceByCopy(newValue);
            } else {
                // The int type's own comparison: a subclass's methods do not run.
                Ky3PyRef equal(PyLong_Type.tp_richcompare(oldValue, newValue, Py_EQ));
                if (equal.get() == Py_True)
                    skip();
                else
                    replace(ky3CopyInt(newValue));
            }
        } else if (PyFloat_Check(oldValue)) {
            if (!PyFloat_Check(newValue)) {
                replaceByCopy(newValue);
            } else {
                const double a = PyFloat_AS_DOUBLE(oldValue);
                const double b = PyFloat_AS_DOUBLE(newValue);
                if (!(a < b) && !(a > b))
                    skip();
                else
                    replace(PyFloat_FromDouble(b));
            }
        } else if (oldValue == Py_None) {
            if (newValue == Py_None)
                skip();
            else
                replaceByCopy(newValue);
        } else if (PyDict_Check(oldValue) && PyDict_Check(newValue)) {
            containers(oldValue, newValue, &DeltaBuilder::dictionaries);
        } else if (PyTuple_Check(oldValue) && PyTuple_Check(newValue) &&
                   PyTuple_GET_SIZE(oldValue) == PyTuple_GET_SIZE(newValue)) {
            containers(oldValue, newValue, &DeltaBuilder::tuples);
        } else if (PyList_Check(oldValue) && PyList_Check(newValue)) {
            containers(oldValue, newValue, &DeltaBuilder::lists);
        } else {
            replaceByCopy(newValue);
        }
    }

    // Walks into two containers; nesting too deep or a container inside
    // itself replaces the value by None.
    void containers(PyObject* oldValue, PyObject* newValue, void (DeltaBuilder::*steps)(PyObject*, PyObject*))
    {
        Ky3ScriptValueInside insideOld(oldPath, oldValue);
        Ky3ScriptValueInside insideNew(newPath, newValue);
        if (!insideOld || !insideNew)
            replace(Py_NewRef(Py_None));
        else
            (this->*steps)(oldValue, newValue);
    }

    void dictionaries(PyObject* oldValue, PyObject* newValue)
    {
        // A dictionary has no walk unit of its own: where it walks no key,
        // a dictionary walked before it ends where it begins.
        const Start start = here();
        Ky3PyRef oldSnapshot;
        std::vector<KeyEntry> entries;
        Ky3PyRef newSnapshot(PyDict_Items(newValue));
        if (!sortedEntries(oldValue, oldSnapshot, entries) || !newSnapshot) {
            failed = true;
            return;
        }
        // The values of new met in the walk, held while the delta may be
        // rebuilt from them.
        Ky3PyRef walked(PyList_New(0));
        if (!walked) {
            failed = true;
            return;
        }
        Slot last;
        bool lastWalked = false;
        for (const KeyEntry& entry : entries) {
            PyObject* found = PyDict_GetItemWithError(newValue, entry.key);  // borrowed
            if (found == nullptr || PyList_Append(walked.get(), found) != 0) {
                PyErr_Clear();
                code(codeRemoveKey);
                lastWalked = false;
                continue;
            }
            last = skipSlot(found);
            lastWalked = true;
            pair(entry.value, found);
        }
        bool added = false;
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(newSnapshot.get()); ++i) {
            PyObject* item = PyList_GET_ITEM(newSnapshot.get(), i);
            PyObject* key = PyTuple_GET_ITEM(item, 0);
            const int present = PyDict_Contains(oldValue, key);
            if (present < 0)
                PyErr_Clear();
            if (present != 0)
                continue;
            if (!added && dictionaryEnd == events) {
                if (!lastWalked) {
                    // The dictionaries that end here began before this one:
                    // this one is given as a replacement.
                    rewind(start);
                    replaceByCopy(newValue);
                    return;
                }
                separateFromInnerEnd(dictionaryEnd, &last);
            }
            code(codeAddEntry);
            operand(Py_NewRef(key));
            operand(copyOf(PyTuple_GET_ITEM(item, 1)));
            added = true;
        }
        if (added) {
            code(codeEndOfEntries);
            return;
        }
        dictionaryEnd = events;
        if (entries.empty()) {
            if (emptyDictionaryEnd != events)
                emptyDictionaries.clear();
            emptyDictionaryEnd = events;
            emptyDictionaries.push_back(newValue);  // part of new, alive while the delta is built
        }
    }

    void tuples(PyObject* oldValue, PyObject* newValue)
    {
        skip();
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(oldValue); ++i)
            pair(PyTuple_GET_ITEM(oldValue, i), PyTuple_GET_ITEM(newValue, i));
    }

    void lists(PyObject* oldValue, PyObject* newValue)
    {
        // Snapshots: the walk holds every element it visits.
        Ky3PyRef olds(PyList_GetSlice(oldValue, 0, PyList_GET_SIZE(oldValue)));
        Ky3PyRef news(PyList_GetSlice(newValue, 0, PyList_GET_SIZE(newValue)));
        if (!olds || !news) {
            failed = true;
            return;
        }
        const Py_ssize_t n = PyList_GET_SIZE(olds.get());
        const Py_ssize_t m = PyList_GET_SIZE(news.get());
        bool appended = false;
        if (n == m) {
            skip();
            for (Py_ssize_t i = 0; i < n; ++i) {
                skipSlot(nullptr);
                pair(PyList_GET_ITEM(olds.get(), i), PyList_GET_ITEM(news.get(), i));
            }
        } else if (n == m + 1 || m == n + 1) {
            appended = oneDifference(olds.get(), news.get(), m == n + 1);
        } else {
            replaceByCopy(newValue);
            return;
        }
        if (!appended)
            listEnd = events;
    }

    // One element removed from olds (inserted into news when inserted): the
    // first pair that does not match is taken as that element; without one
    // it is the last. True when the element was appended at the end.
    bool oneDifference(PyObject* olds, PyObject* news, bool inserted)
    {
        skip();
        PyObject* longer = inserted ? news : olds;
        const Py_ssize_t size = PyList_GET_SIZE(longer);
        bool placed = false;
        Slot last;
        bool lastWalked = false;
        Py_ssize_t i = 0;  // in olds
        Py_ssize_t j = 0;  // in news
        while ((inserted ? j : i) < size) {
            const Py_ssize_t at = inserted ? j : i;
            if (!placed && at == size - 1) {
                placeDifference(inserted, PyList_GET_ITEM(longer, at), lastWalked ? &last : nullptr);
                return inserted;
            }
            const Slot slot = skipSlot(PyList_GET_ITEM(news, j));
            const std::size_t length = items.size();
            pair(PyList_GET_ITEM(olds, i), PyList_GET_ITEM(news, j));
            if (items.size() != length && !placed) {
                // Undone: this element is the difference.
                rewind(slot, true);
                placeDifference(inserted, PyList_GET_ITEM(longer, at), lastWalked ? &last : nullptr);
                placed = true;
                lastWalked = false;
                if (inserted)
                    ++j;
                else
                    ++i;
                continue;
            }
            last = slot;
            lastWalked = true;
            ++i;
            ++j;
        }
        return false;
    }

    void placeDifference(bool inserted, PyObject* element, const Slot* last)
    {
        if (!inserted) {
            code(codeRemoveElement);
            return;
        }
        separateFromInnerEnd(listEnd, last);
        code(codeInsertElement);
        operand(copyOf(element));
    }

    std::vector<Item> items;
    bool skipping = false;
    bool failed = false;
    // Every skipped unit and every code counts one event; the events when
    // the last list and the last dictionary ended their walk (-1: none yet).
    long events = 0;
    long listEnd = -1;
    long dictionaryEnd = -1;
    // The events when the last dictionary empty in old and new ended, and
    // the dictionaries of new (borrowed) that were empty and ended there.
    long emptyDictionaryEnd = -1;
    std::vector<PyObject*> emptyDictionaries;
    Ky3ScriptValuePath oldPath;
    Ky3ScriptValuePath newPath;
};

// ---- Applying ------------------------------------------------------------------------

class DeltaApplier {
public:
    explicit DeltaApplier(PyObject* delta) : delta(delta) {}

    // The value after the walk (new reference).
    PyObject* walk(PyObject* value)
    {
        if (pastEnd())
            return Py_NewRef(value);
        const bool container = PyDict_Check(value) || PyList_Check(value) || PyTuple_Check(value);
        if (!container || code() == codeReplace)
            return single(value);
        Ky3ScriptValueInside inside(path, value);
        if (!inside) {
            ended = true;
            return Py_NewRef(value);
        }
        if (PyDict_Check(value))
            return dictionary(value);
        if (PyTuple_Check(value))
            return tuple(value);
        return list(value);
    }

private:
    bool pastEnd() const { return ended || position >= PyList_GET_SIZE(delta); }

    // The code at the position; -1 past the end. An item that is no code
    // ends the walk.
    long code()
    {
        if (pastEnd())
            return -1;
        PyObject* item = PyList_GET_ITEM(delta, position);
        int overflow = 0;
        const long value = PyLong_Check(item) ? PyLong_AsLongAndOverflow(item, &overflow) : -1;
        if (value < codeReplace || value > codeInsertElement || overflow != 0) {
            PyErr_Clear();
            ended = true;
            return -1;
        }
        return value;
    }

    // The item offset after the position (a new reference); null, ending the
    // walk, when the delta ends before it.
    PyObject* operand(Py_ssize_t offset)
    {
        if (position + offset >= PyList_GET_SIZE(delta)) {
            ended = true;
            return nullptr;
        }
        return Py_NewRef(PyList_GET_ITEM(delta, position + offset));
    }

    // Consumes one skipped unit; true when the unit was skipped (also past
    // the end), false when the delta holds an operation here.
    bool skipStep()
    {
        const long here = code();
        if (here < 0)
            return true;
        if (here != codeSkip)
            return false;
        Ky3PyRef count(operand(1));
        Py_ssize_t left = count && PyLong_Check(count.get()) ? PyLong_AsSsize_t(count.get()) : -1;
        if (left < 1) {
            PyErr_Clear();
            ended = true;
            return true;
        }
        --left;
        PyObject* counted = PyLong_FromSsize_t(left);
        if (counted == nullptr || PyList_SetItem(delta, position + 1, counted) != 0) {
            PyErr_Clear();
            ended = true;
            return true;
        }
        if (left == 0)
            position += 2;
        return true;
    }

    PyObject* single(PyObject* value)
    {
        if (skipStep() || code() != codeReplace)
            return Py_NewRef(value);
        PyObject* replacement = operand(1);
        if (replacement == nullptr)
            return Py_NewRef(value);
        position += 2;
        return replacement;
    }

    PyObject* dictionary(PyObject* value)
    {
        Ky3PyRef snapshot;
        std::vector<KeyEntry> entries;
        if (!sortedEntries(value, snapshot, entries)) {
            ended = true;
            return Py_NewRef(value);
        }
        std::vector<std::pair<PyObject*, Ky3PyRef>> changed;
        std::vector<PyObject*> removed;
        for (const KeyEntry& entry : entries) {
            if (code() == codeRemoveKey) {
                ++position;
                removed.push_back(entry.key);
                continue;
            }
            skipStep();
            Ky3PyRef result(walk(entry.value));
            if (result.get() != entry.value)
                changed.emplace_back(entry.key, std::move(result));
        }
        for (auto& [key, result] : changed)
            if (PyDict_SetItem(value, key, result.get()) != 0)
                PyErr_Clear();
        for (PyObject* key : removed)
            if (PyDict_DelItem(value, key) != 0)
                PyErr_Clear();
        if (code() == codeAddEntry) {
            while (code() == codeAddEntry) {
                Ky3PyRef key(operand(1));
                Ky3PyRef entry(key ? operand(2) : nullptr);
                if (!entry)
                    break;
                if (PyDict_SetItem(value, key.get(), entry.get()) != 0) {
                    // An unhashable key: the delta was not built for this value.
                    PyErr_Clear();
                    ended = true;
                    break;
                }
                position += 3;
            }
            if (code() == codeEndOfEntries)
                ++position;
            else
                ended = true;
        }
        return Py_NewRef(value);
    }

    PyObject* tuple(PyObject* value)
    {
        skipStep();
        const Py_ssize_t size = PyTuple_GET_SIZE(value);
        Ky3PyRef results(PyTuple_New(size));
        if (!results) {
            PyErr_Clear();
            ended = true;
            return Py_NewRef(value);
        }
        bool different = false;
        for (Py_ssize_t i = 0; i < size; ++i) {
            PyObject* element = PyTuple_GET_ITEM(value, i);
            PyObject* result = walk(element);
            different = different || result != element;
            PyTuple_SET_ITEM(results.get(), i, result);
        }
        // Tuples may be shared constants: a changed one is a new tuple.
        return different ? results.release() : Py_NewRef(value);
    }

    PyObject* list(PyObject* value)
    {
        skipStep();
        Py_ssize_t i = 0;
        while (i < PyList_GET_SIZE(value) && !pastEnd()) {
            const long here = code();
            if (here == codeRemoveElement) {
                ++position;
                if (PyList_SetSlice(value, i, i + 1, nullptr) != 0) {
                    PyErr_Clear();
                    ended = true;
                }
            } else if (here == codeInsertElement) {
                Ky3PyRef inserted(operand(1));
                if (!inserted)
                    break;
                if (PyList_Insert(value, i, inserted.get()) != 0) {
                    PyErr_Clear();
                    ended = true;
                    break;
                }
                position += 2;
                ++i;
            } else if (here != codeSkip) {
                ++i;
            } else {
                skipStep();
                Ky3PyRef element(Py_NewRef(PyList_GET_ITEM(value, i)));
                PyObject* result = walk(element.get());
                if (result == element.get() || i >= PyList_GET_SIZE(value))
                    Py_DECREF(result);
                else
                    PyList_SetItem(value, i, result);
                ++i;
            }
        }
        if (code() == codeInsertElement) {
            Ky3PyRef appended(operand(1));
            if (appended && PyList_Append(value, appended.get()) == 0)
                position += 2;
            else
                PyErr_Clear();
        }
        return Py_NewRef(value);
    }

    PyObject* delta;
    Py_ssize_t position = 0;
    bool ended = false;
    Ky3ScriptValuePath path;
};

}  // namespace

bool Ky3PlayerTools::compressToNSData(const void* bytes, std::size_t length, uint32_t tag, std::string& blob)
{
    blob.clear();
    if (length > maxBlobRawLength) {
        std::fprintf(stderr, "Vexalo: a value of %zu bytes is too large to store; it is left out\n", length);
        return false;
    }
    const uLong room = compressBound(static_cast<uLong>(length));
    blob.resize(8 + room);
    putBigEndian32(blob.data(), tag);
    putBigEndian32(blob.data() + 4, static_cast<uint32_t>(length));
    long size = static_cast<long>(room);
    const int result = PexaCompression::compress(const_cast<void*>(length > 0 ? bytes : static_cast<const void*>("")),
                                                 static_cast<long>(length), blob.data() + 8, size, 6);
    if (result != 0) {
        std::fprintf(stderr, "Vexalo: a value of %zu bytes could not be compressed (zlib %d); it is left out\n",
                     length, result);
        blob.clear();
        return false;
    }
    blob.resize(8 + static_cast<std::size_t>(size));
    return true;
}

bool Ky3PlayerTools::decompressFromNSData(const std::string& blob, std::string& raw, uint32_t tag)
{
    raw.clear();
    if (blob.size() < 8 || bigEndian32(blob.data()) != tag)
        return false;
    const uint32_t length = bigEndian32(blob.data() + 4);
    const std::size_t compressed = blob.size() - 8;
    // Deflate shrinks by at most about 1032 to 1: a longer raw length is a
    // damaged header, not a reason to allocate it.
    if (length > maxBlobRawLength || length > uint64_t(compressed) * 1040 + 1024)
        return false;
    raw.resize(std::max<std::size_t>(length, 1));
    long size = static_cast<long>(length);
    const int result = PexaCompression::uncompress(const_cast<char*>(blob.data() + 8), static_cast<long>(compressed),
                                                   raw.data(), size);
    if (result != 0 || size != static_cast<long>(length)) {
        raw.clear();
        return false;
    }
    raw.resize(length);
    return true;
}

PyObject* Ky3PlayerTools::buildDelta(PyObject* oldValue, PyObject* newValue)
{
    if (oldValue == nullptr || newValue == nullptr)
        return Py_NewRef(Py_None);
    DeltaBuilder builder;
    PyObject* delta = builder.build(oldValue, newValue);
    PyErr_Clear();
    return delta != nullptr ? delta : Py_NewRef(Py_None);
}

PyObject* Ky3PlayerTools::applyDelta(PyObject* value, PyObject* delta)
{
    if (value == nullptr)
        return Py_NewRef(Py_None);
    if (delta == nullptr || !PyList_Check(delta))
        return Py_NewRef(value);
    DeltaApplier applier(delta);
    PyObject* result = applier.walk(value);
    PyErr_Clear();
    return result;
}
