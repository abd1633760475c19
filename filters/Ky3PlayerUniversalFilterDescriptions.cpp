// The filter descriptions scripts read ("getFiltersDesc") and the control
// layout for one description ("findFilterParamLayout").
#include <Python.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "Ky3PlayerTools.h"
#include "Ky3PlayerUniversalFilterManager.h"
#include "Ky3PureAbstractPixelFilter.h"
#include "Ky3PurePythonRuntime.h"

namespace {

// Built once, shared by every caller; dropped by the manager's cleanup while
// the interpreter still runs.
PyObject* descList = nullptr;

struct TypeWord {
    int type;
    const char* word;
};

// Row order matters: "XYPOS" stands in two rows and typeOfWord takes the first, so the word comes
// back as ky3_ParamXPosition. Layout counts and places pads by that type alone; with the Y row
// first no pad would be laid out.
const TypeWord kTypeWords[] = {
    {ky3_ParamBoolean, "BOOLEAN"},   {ky3_ParamEvent, "EVENT"},     {ky3_ParamRed, "RED"},
    {ky3_ParamGreen, "GREEN"},       {ky3_ParamBlue, "BLUE"},       {ky3_ParamAlpha, "ALPHA"},
    {ky3_ParamXPosition, "XYPOS"},   {ky3_ParamYPosition, "XYPOS"}, {ky3_ParamStandard, "STANDARD"},
    {ky3_ParamText, "TEXT"},
};

const char* typeWord(int type)
{
    for (const TypeWord& row : kTypeWords) {
        if (row.type == type)
            return row.word;
    }
    return "";
}

// The first type of a word; false for a word outside the table.
bool typeOfWord(const std::string& word, int& type)
{
    for (const TypeWord& row : kTypeWords) {
        if (word == row.word) {
            type = row.type;
            return true;
        }
    }
    return false;
}

// Sets key to a new reference, which it consumes; false when either is
// missing (an error is then set).
bool setNew(PyObject* dict, const char* key, PyObject* value)
{
    if (value == nullptr)
        return false;
    // PyDict_SetItemString takes a reference of its own, so the caller's is dropped on success and
    // failure alike.
    const bool done = PyDict_SetItemString(dict, key, value) == 0;
    Py_DECREF(value);
    return done;
}

PyObject* text(const std::string& utf8)
{
    return PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "replace");
}

PyObject* defaultOf(const Ky3PlayerUniversalFilterParam& param)
{
    if (param.type == ky3_ParamText)
        return text(param.defaultText);
    return PyFloat_FromDouble(param.defaultValue);
}

// Moves "NAME" and "DEFAULTVALUE" of a waiting position to "NAME2" and
// "DEFAULTVALUE2".
bool moveToSecond(PyObject* description)
{
    // Both values are borrowed from the dictionary. The second keys take their own references
    // before describe overwrites the first ones, so the objects live on.
    PyObject* name = PyDict_GetItemString(description, "NAME");
    PyObject* value = PyDict_GetItemString(description, "DEFAULTVALUE");
    return name != nullptr && value != nullptr && PyDict_SetItemString(description, "NAME2", name) == 0 &&
           PyDict_SetItemString(description, "DEFAULTVALUE2", value) == 0;
}

// Appends one dictionary for the filter. An X and a Y position share one description: whichever
// comes first creates it and waits, and the oldest waiting partner is taken first. X1, X2, Y1, Y2
// thus gives two entries, X1 with Y1 and X2 with Y2. On false the list may hold a half-filled
// dictionary, so the caller has to drop the whole list.
bool describe(PyObject* list, const Ky3PlayerUniversalFilter& entry)
{
    PyObject* filter = PyDict_New();
    if (filter == nullptr)
        return false;
    const bool added = PyList_Append(list, filter) == 0;
    Py_DECREF(filter);  // the list holds it
    PyObject* params = PyList_New(0);
    // added is tested first: after a failed append the release above was the last one, and filter
    // must not be touched again.
    if (!added || !setNew(filter, "FILTER", text(entry.name)) || params == nullptr ||
        PyDict_SetItemString(filter, "PARAMETERS", params) != 0) {
        Py_XDECREF(params);
        return false;
    }
    Py_DECREF(params);  // the filter holds it
    std::deque<PyObject*> waitingX, waitingY;  // held by params
    for (const Ky3PlayerUniversalFilterParam& param : entry.params) {
        const bool isX = param.type == ky3_ParamXPosition;
        const bool isY = param.type == ky3_ParamYPosition;
        std::deque<PyObject*>& partners = isX ? waitingY : waitingX;
        if ((isX || isY) && !partners.empty()) {
            PyObject* description = partners.front();
            partners.pop_front();
            // The X half ends up under "NAME" whichever came first: a late X moves the waiting Y
            // to the second keys, a late Y goes straight there.
            if (isX) {
                if (!moveToSecond(description) || !setNew(description, "NAME", text(param.name)) ||
                    !setNew(description, "DEFAULTVALUE", defaultOf(param)))
                    return false;
            } else if (!setNew(description, "NAME2", text(param.name)) ||
                       !setNew(description, "DEFAULTVALUE2", defaultOf(param))) {
                return false;
            }
            continue;
        }
        PyObject* description = PyDict_New();
        if (description == nullptr)
            return false;
        const bool appended = PyList_Append(params, description) == 0;
        Py_DECREF(description);
        if (!appended || !setNew(description, "NAME", text(param.name)) ||
            !setNew(description, "TYPE", PyUnicode_FromString(typeWord(param.type))) ||
            !setNew(description, "DEFAULTVALUE", defaultOf(param)))
            return false;
        if (isX)
            waitingX.push_back(description);
        else if (isY)
            waitingY.push_back(description);
    }
    return true;
}

// One control of the layout, in the top-down frame of the block.
struct Placed {
    PyObject* description;  // borrowed from the kept list
    float x, y, width, height;
};

// A parameter description with its type decoded. pySetupParametersLayout owns a reference for each
// until the result is built, which keeps the borrowed pointers in Placed alive.
struct Kept {
    PyObject* description;
    int type;
};

// Places controls kind by kind in columns from the upper left, with y growing downwards. columnX
// and cursor give the next free spot; once full is set, the remaining controls are left out. An
// object is good for a single run, as nothing resets the cursor or the counts.
class Layout {
public:
    Layout(float width, float height) : W(width), H(height) {}

    void run(const std::vector<Kept>& kept)
    {
        // The pads are counted before any is placed, since the last one is sized by the room left
        // over. pads keeps the total while padsLeft counts down.
        for (const Kept& item : kept) {
            if (item.type == ky3_ParamXPosition)
                ++padsLeft;
        }
        pads = padsLeft;
        const int colour[] = {ky3_ParamRed, ky3_ParamGreen, ky3_ParamBlue, ky3_ParamAlpha};
        pass(kept, {ky3_ParamStandard});
        pass(kept, {ky3_ParamBoolean});
        pass(kept, {std::begin(colour), std::end(colour)});
        pass(kept, {ky3_ParamText});
        pass(kept, {ky3_ParamEvent});
        pass(kept, {ky3_ParamXPosition});
    }

    std::vector<Placed> placed;

private:
    void pass(const std::vector<Kept>& kept, const std::vector<int>& types)
    {
        bool gapAfter = false;
        int knobs = 0;
        for (const Kept& item : kept) {
            if (full)
                return;
            if (std::find(types.begin(), types.end(), item.type) == types.end())
                continue;
            bool done = false;
            switch (item.type) {
            case ky3_ParamStandard:
                ++knobs;
                if (knobs % 2 == 1) {
                    done = flow(item.description, 25, 11, 25, 0);
                } else {
                    if (knobs == 2)
                        columnWidth = 2 * columnWidth + 50;
                    // flow has already moved the cursor on by 25 + 11 = 36, so cursor - 36 is the
                    // top of the knob on the left. Knobs one and two both get y = 0, and the third
                    // starts the next row at 36.
                    done = place(item.description, columnX + 74, cursor - 36, 25, 25);
                }
                break;
            case ky3_ParamBoolean:
            case ky3_ParamEvent:
                done = flow(item.description, 11, 5, 115, 0);
                break;
            case ky3_ParamText:
                done = flow(item.description, 14, 22, 50, 0);
                break;
            case ky3_ParamXPosition:
                done = padsLeft > 1 ? firstPads(item.description) : lastPad(item.description);
                --padsLeft;
                break;
            default:  // colour components
                done = flow(item.description, 15, 11, 135, 0);
                break;
            }
            if (done && item.type == types.front())
                gapAfter = true;
        }
        if (gapAfter)
            cursor += 20;
    }

    bool firstPads(PyObject* description)
    {
        const bool first = !placedPad;
        if (!flow(description, 80, 35, 80, padTop))
            return false;
        placedPad = true;
        // A first pad that lands in the upper third sets the height at which later pad columns
        // start. With H = 300 a pad at y = 60 sets padTop to 60; one at y = 120 leaves it 0.
        if (first && placed.back().y < H * 0.33333334f)
            padTop = placed.back().y;
        return true;
    }

    bool lastPad(PyObject* description)
    {
        // The last pad goes where there is more room, as a square as large as fits. With W = 300,
        // H = 200, columnX = 0, columnWidth = 100, cursor = 92 and padTop = 0 there are 73 below
        // and 100 to the right, so it goes to x = 150, y = 0 with a side of min(100, 165) = 100,
        // or 80 when there are several pads.
        const float roomBelow = H - 35 - cursor;
        const float roomRight = W - 100 - (columnX + columnWidth);
        float x, y;
        if (roomBelow > roomRight) {
            x = columnX;
            y = cursor;
        } else {
            x = columnX + columnWidth + 50;
            y = padTop;
        }
        float side = W - 50 - x;
        if (pads > 1)
            side = std::min(side, 80.0f);
        side = std::min(side, H - 35 - y);
        // A pad without room would have no size at all: it is left out.
        if (!(side > 0))
            return false;
        return place(description, x, y, side, side);
    }

    // The flow rule for a control of height h: a new column when it does not
    // fit below, and the rectangle full when the new column does not fit.
    bool flow(PyObject* description, float h, float gap, float width, float columnTop)
    {
        // The lowest 30 stay free. With H = 200, controls of height 25 and gap 11 start at 0, 36,
        // 72, 108 and 144, since 144 + 25 = 169 is within 170; the next, at 180, opens a new
        // column.
        if (cursor + h > H - 30) {
            columnX = columnX + columnWidth + 50;
            if (columnX + h > W) {
                full = true;
                return false;
            }
            columnWidth = 0;
            cursor = columnTop;
        }
        place(description, columnX, cursor, width, h);
        cursor += gap + h;
        return true;
    }

    bool place(PyObject* description, float x, float y, float width, float height)
    {
        placed.push_back({description, x, y, width, height});
        columnWidth = std::max(columnWidth, width);
        return true;
    }

    const float W, H;
    float columnX = 0, columnWidth = 0, cursor = 0, padTop = 0;
    int pads = 0, padsLeft = 0;
    bool placedPad = false;
    bool full = false;
};

const char* const kCopiedKeys[] = {"NAME", "TYPE", "DEFAULTVALUE", "DEFAULTVALUE2", "NAME2"};

// Copies those of the listed keys that the description has and adds "FRAME" as [x, y, width,
// height]. Returns a new reference, or null on failure.
PyObject* control(const Placed& item, float frameX, float frameY)
{
    PyObject* dict = PyDict_New();
    if (dict == nullptr)
        return nullptr;
    for (const char* key : kCopiedKeys) {
        PyObject* value = PyDict_GetItemString(item.description, key);
        if (value != nullptr && PyDict_SetItemString(dict, key, value) != 0) {
            Py_DECREF(dict);
            return nullptr;
        }
    }
    if (!setNew(dict, "FRAME", Py_BuildValue("[dddd]", static_cast<double>(frameX), static_cast<double>(frameY),
                                              static_cast<double>(item.width), static_cast<double>(item.height)))) {
        Py_DECREF(dict);
        return nullptr;
    }
    return dict;
}

}  // namespace

void ky3_dropFilterDescriptions()
{
    Ky3PurePythonRuntime::release(descList);
}

PyObject* Ky3PlayerUniversalFilterManager::pyGetFiltersDesc()
{
    // Callers get the one kept list, not a copy, so a script that changes it changes it for later
    // callers too. Each call returns its own reference.
    if (descList != nullptr) {
        Py_INCREF(descList);
        return descList;
    }
    PyObject* list = PyList_New(0);
    if (list == nullptr)
        return nullptr;
    for (const Ky3PlayerUniversalFilter& entry : *Ky3PureAbstractPixelFilter::getInternalFilterAsFreeframes()) {
        if (!describe(list, entry)) {
            Py_DECREF(list);
            return nullptr;
        }
    }
    for (const Ky3PlayerUniversalFilter& entry : freeframes) {
        if (!describe(list, entry)) {
            Py_DECREF(list);
            return nullptr;
        }
    }
    // Stored only once complete: a failure above drops the partial list, and the next call builds
    // anew. Filters added to the catalogue after this point do not show until the list is dropped.
    descList = list;
    Py_INCREF(descList);
    return descList;
}

PyObject* Ky3PlayerUniversalFilterManager::pySetupParametersLayout(PyObject* description, float x, float y,
                                                                   float width, float height)
{
    PyObject* result = PyList_New(0);
    if (result == nullptr)
        return nullptr;
    PyObject* params = description != nullptr && PyDict_Check(description)
                           ? PyDict_GetItemString(description, "PARAMETERS")
                           : nullptr;
    if (params == nullptr || !PyList_Check(params))
        return result;
    // The list may change under the walk only through code this function
    // does not run; its elements are held all the same.
    std::vector<Kept> kept;
    Py_INCREF(params);
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(params); ++i) {
        PyObject* item = PyList_GET_ITEM(params, i);
        PyObject* typeValue = PyDict_Check(item) ? PyDict_GetItemString(item, "TYPE") : nullptr;
        // An entry that is no dictionary or has no "TYPE" is skipped, but an unknown type word
        // ends the walk: the controls before it are laid out, the rest are not.
        if (typeValue == nullptr)
            continue;
        int type = 0;
        if (!typeOfWord(Ky3PlayerTools::convertUniString(Ky3PlayerTools::pyToUniString(typeValue)), type))
            break;
        Py_INCREF(item);
        kept.push_back({item, type});
    }
    Layout layout(width, height);
    layout.run(kept);
    if (!layout.placed.empty()) {
        float left = layout.placed[0].x, right = left + layout.placed[0].width;
        float top = layout.placed[0].y, bottom = top + layout.placed[0].height;
        for (const Placed& item : layout.placed) {
            left = std::min(left, item.x);
            right = std::max(right, item.x + item.width);
            top = std::min(top, item.y);
            bottom = std::max(bottom, item.y + item.height);
        }
        for (const Placed& item : layout.placed) {
            // Centres the block in the rectangle and flips y, as frames count upwards from the
            // bottom. One boolean control of 115 x 11 in a rectangle of 200 x 100 at the origin
            // gets x = 100 - 57.5 = 42.5 and y = 50 + 5.5 - 0 - 11 = 44.5.
            const float frameX = x + width / 2 - (right - left) / 2 + item.x;
            const float frameY = y + height / 2 + (bottom - top) / 2 - item.y - item.height;
            PyObject* dict = control(item, frameX, frameY);
            if (dict == nullptr || PyList_Append(result, dict) != 0) {
                Py_XDECREF(dict);
                Py_CLEAR(result);
                break;
            }
            Py_DECREF(dict);
        }
    }
    for (const Kept& item : kept)
        Py_DECREF(item.description);
    Py_DECREF(params);
    return result;
}
