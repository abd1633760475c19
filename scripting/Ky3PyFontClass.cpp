/*
 * Gives scripts a font object whose methods read and change a native Ky3PlayerFont: its name and
 * family, size, traits and colour, and the measured size of a text. A script call enters through
 * the method table, runs its body inside the shared method wrapper, has its arguments parsed by a
 * small helper, and only then reaches the font through FontClass::thisClass. That class object
 * must therefore exist before a table function runs. Bodies return null when the arguments don't
 * parse, when no font stands behind the instance, and also after a successful setter, so null
 * alone doesn't signal failure here.
 */
#include "Ky3PyFontClass.h"

#include "Ky3PlayerTools.h"
#include "Ky3PyMethodSupport.h"
#include "Ky3PyTextArgument.h"

namespace {

using FontClass = Ky3PyFontClass;

// Runs a body under this class and the given script name. The bodies capture their caller's locals
// by reference, so they are valid only until the calling function returns and must not be stored.
template <class Body>
PyObject* method(const char* name, Body&& body)
{
    return ky3_py_method(FontClass::thisClass, name, std::forward<Body>(body));
}

// The font of (self) alone.
Ky3PlayerFont* alone(PyObject* args)
{
    // A null result covers both a failed parse and an instance without a font; callers treat the
    // two alike.
    PyObject* instance = nullptr;
    if (!ky3_py_parse(args, "O:Ky3Font", &instance))
        return nullptr;
    return FontClass::thisClass->native(instance);
}

// The font of (self, text) and the text.
Ky3PlayerFont* withText(PyObject* args, PexaUniString& text)
{
    if (!ky3_py_text_argument(args, "Oy:Ky3Font", text))
        return nullptr;
    return FontClass::thisClass->native(ky3_py_instance(args));
}

// The font of (self, keyword) and the keyword, which must be a str.
Ky3PlayerFont* withKeyword(PyObject* args, std::string& keyword)
{
    // The order of the tests matters: word is set only once the parse has succeeded, and it must
    // be known to be a str before its text is taken.
    PyObject *instance = nullptr, *word = nullptr;
    if (!ky3_py_parse(args, "OO:", &instance, &word) || !PyUnicode_Check(word) || !ky3_py_text(word, keyword))
        return nullptr;
    return FontClass::thisClass->native(instance);
}

// Returns a new list that the caller owns. PyList_SET_ITEM takes over the reference to each new
// float, so nothing is released here; if the list can't be created, the loop is skipped and null
// is returned.
PyObject* floatList(const float* values, int count)
{
    PyObject* list = PyList_New(count);
    for (int i = 0; list != nullptr && i < count; ++i)
        PyList_SET_ITEM(list, i, PyFloat_FromDouble(values[i]));
    return list;
}

PyObject* convertToName(PyObject*, PyObject* args)
{
    return method("convertToName", [&]() -> PyObject* {
        PexaUniString name;
        if (Ky3PlayerFont* font = withText(args, name))
            font->setName(name);
        return nullptr;
    });
}

PyObject* convertToFamilyName(PyObject*, PyObject* args)
{
    return method("convertToFamilyName", [&]() -> PyObject* {
        PexaUniString family;
        if (Ky3PlayerFont* font = withText(args, family))
            font->setFamilyName(family);
        return nullptr;
    });
}

PyObject* getName(PyObject*, PyObject* args)
{
    return method("getName", [&]() -> PyObject* {
        Ky3PlayerFont* font = alone(args);
        return font != nullptr ? Ky3PlayerTools::uniToPyString(font->getName()) : nullptr;
    });
}

PyObject* getFamilyName(PyObject*, PyObject* args)
{
    return method("getFamilyName", [&]() -> PyObject* {
        Ky3PlayerFont* font = alone(args);
        return font != nullptr ? Ky3PlayerTools::uniToPyString(font->getFamilyName()) : nullptr;
    });
}

PyObject* setSize(PyObject*, PyObject* args)
{
    return method("setSize", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        float size = 0.0f;
        int whole = 0;
        // The branch is empty because the parse has already filled size. An argument refused as a
        // float is tried as an integer, so 12 taken that way becomes 12.0f.
        if (ky3_py_parse(args, "Of:Ky3Font", &instance, &size)) {
        } else if (ky3_py_parse(args, "Oi:Ky3Font", &instance, &whole)) {
            size = static_cast<float>(whole);
        } else {
            return nullptr;
        }
        if (Ky3PlayerFont* font = FontClass::thisClass->native(instance))
            font->setSize(size);
        return nullptr;
    });
}

PyObject* getSize(PyObject*, PyObject* args)
{
    return method("getSize", [&]() -> PyObject* {
        Ky3PlayerFont* font = alone(args);
        return font != nullptr ? PyFloat_FromDouble(font->getSize()) : nullptr;
    });
}

PyObject* addTrait(PyObject*, PyObject* args)
{
    return method("addTrait", [&]() -> PyObject* {
        std::string keyword;
        if (Ky3PlayerFont* font = withKeyword(args, keyword))
            font->addTrait(keyword);
        return nullptr;
    });
}

PyObject* removeTrait(PyObject*, PyObject* args)
{
    return method("removeTrait", [&]() -> PyObject* {
        std::string keyword;
        if (Ky3PlayerFont* font = withKeyword(args, keyword))
            font->removeTrait(keyword);
        return nullptr;
    });
}

PyObject* getTraits(PyObject*, PyObject* args)
{
    return method("getTraits", [&]() -> PyObject* {
        Ky3PlayerFont* font = alone(args);
        if (font == nullptr)
            return nullptr;
        // The local vector keeps the strings alive while c_str() is read from them in the loop.
        const std::vector<std::string> traits = font->getTraits();
        PyObject* list = PyList_New(static_cast<Py_ssize_t>(traits.size()));
        for (size_t i = 0; list != nullptr && i < traits.size(); ++i)
            PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), PyUnicode_FromString(traits[i].c_str()));
        return list;
    });
}

PyObject* setColor(PyObject*, PyObject* args)
{
    return method("setColor", [&]() -> PyObject* {
        // The numbers are read before the font is unwrapped (reading them
        // may run script code).
        float given[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // A count of zero or less leaves the colour untouched.
        const int count = Ky3PyAbstractClass::args_extract_first_4_coords(args, given);
        Ky3PlayerFont* font = FontClass::thisClass->native(ky3_py_instance(args));
        if (font == nullptr || count <= 0)
            return nullptr;
        float color[4];
        // Starting from the current colour keeps the components the script left out: with (0.2,
        // 0.4), count is 2, so color[0] and color[1] are replaced while color[2] and color[3]
        // stay.
        font->getColor(color);
        for (int i = 0; i < count && i < 4; ++i)
            color[i] = given[i];
        font->setColor(color[0], color[1], color[2], color[3]);
        return nullptr;
    });
}

PyObject* getColor(PyObject*, PyObject* args)
{
    return method("getColor", [&]() -> PyObject* {
        Ky3PlayerFont* font = alone(args);
        if (font == nullptr)
            return nullptr;
        float color[4];
        font->getColor(color);
        return floatList(color, 4);
    });
}

PyObject* findTextSize(PyObject*, PyObject* args)
{
    return method("findTextSize", [&]() -> PyObject* {
        PexaUniString text;
        Ky3PlayerFont* font = withText(args, text);
        if (font == nullptr)
            return nullptr;
        // The two values are returned in the order stringPixFrame fills them.
        float size[2] = {0.0f, 0.0f};
        font->stringPixFrame(text, size[0], size[1]);
        return floatList(size, 2);
    });
}

// A function becomes callable from scripts only through a row here. The end marker must stay last,
// since the table carries no length.
PyMethodDef fontMethods[] = {
    KY3_PY_COMMON_METHODS(Ky3PyFontClass),
    KY3_PY_METHOD_ROW("convertToName", &convertToName),
    KY3_PY_METHOD_ROW("convertToFamilyName", &convertToFamilyName),
    KY3_PY_METHOD_ROW("getName", &getName),
    KY3_PY_METHOD_ROW("getFamilyName", &getFamilyName),
    KY3_PY_METHOD_ROW("setSize", &setSize),
    KY3_PY_METHOD_ROW("getSize", &getSize),
    KY3_PY_METHOD_ROW("addTrait", &addTrait),
    KY3_PY_METHOD_ROW("removeTrait", &removeTrait),
    KY3_PY_METHOD_ROW("getTraits", &getTraits),
    KY3_PY_METHOD_ROW("setColor", &setColor),
    KY3_PY_METHOD_ROW("getColor", &getColor),
    KY3_PY_METHOD_ROW("findTextSize", &findTextSize),
    KY3_PY_END_OF_TABLE,
};

}  // namespace

Ky3PyFontClass::Ky3PyFontClass()
    : Ky3PyClassTail(fontMethods, noAttributes, "Ky3Font")
{
}

// The object must be a live font, as it is used without a check. The text opens with a closing
// bracket, so it reads whole only after a prefix that opens one.
std::string Ky3PyFontClass::describe(const void* object) const
{
    auto* font = static_cast<Ky3PlayerFont*>(const_cast<void*>(object));
    return "):\n\tname = " + Ky3PlayerTools::convertUniString(font->getName()) + "\n\tsize = " +
           ky3_py_number(font->getSize()) + "\n";
}
