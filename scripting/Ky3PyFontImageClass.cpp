/*
 * Turns script calls on a bitmap font into calls on the native Ky3PlayerFontImage. Each handler
 * parses its argument tuple, finds the font behind the instance through thisClass, and acts when
 * that font exists. define also needs an image media, given directly as a Ky3Media or looked up by
 * name in the current scene of the running document. The handlers reach Python through
 * fontImageMethods, which the constructor hands to the base class.
 */
#include "Ky3PyFontImageClass.h"

#include "Ky3PlayerTools.h"
#include "Ky3PureAbstractMedia.h"
#include "Ky3PureDocument.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PurePlayMediaExt.h"
#include "Ky3PureScene.h"
#include "Ky3PyMediaClass.h"
#include "Ky3PyMethodSupport.h"
#include "Ky3PyTextArgument.h"

namespace {

using FontImageClass = Ky3PyFontImageClass;

template <class Body>
PyObject* method(const char* name, Body&& body)
{
    return ky3_py_method(FontImageClass::thisClass, name, std::forward<Body>(body));
}

// The font of (self, text) and the text.
Ky3PlayerFontImage* withText(PyObject* args, PexaUniString& text)
{
    // Text is parsed before the font is looked up, so text may be filled even when the result is
    // null; callers test the font.
    if (!ky3_py_text_argument(args, "Oy:Ky3FontImage", text))
        return nullptr;
    return FontImageClass::thisClass->native(ky3_py_instance(args));
}

// The stored media of set setName and media mediaName, searched from the
// current scene of the document whose play step runs; null when none.
Ky3PureAbstractMedia* searchCurrentScene(const PexaUniString& setName, const PexaUniString& mediaName)
{
    Ky3PurePlayDocument* document = Ky3PurePlayDocDirector::currentProcessingDocument;
    // Outside a running play step there may be no document or scene, so each link is tested before
    // the search.
    if (document == nullptr || document->document == nullptr || document->document->currentScene == nullptr)
        return nullptr;
    return document->document->currentScene->searchMedia(setName, mediaName, nullptr, nullptr);
}

// The tuple's length picks the form: self, one media and five numbers make 7 entries, while two
// names make 8. When no media is found the font is left as it was.
PyObject* define(PyObject*, PyObject* args)
{
    return method("define", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        int cell[5] = {0, 0, 0, 0, 0};
        Ky3PureAbstractMedia* media = nullptr;
        // PyTuple_GET_SIZE does no type check of its own, so PyTuple_Check has to come first.
        if (PyTuple_Check(args) && PyTuple_GET_SIZE(args) == 7) {
            // (self, Ky3Media, cell width, cell height, row stride, space
            // width, letter spacing)
            PyObject* mediaObject = nullptr;
            if (!ky3_py_parse(args, "OOiiiii:Ky3Document", &instance, &mediaObject, &cell[0], &cell[1], &cell[2],
                              &cell[3], &cell[4]))
                return nullptr;
            Ky3PurePlayMediaExt* extension = Ky3PyMediaClass::argument(mediaObject);
            media = extension != nullptr ? extension->media : nullptr;
        } else {
            // (self, media set name, media name, the same five numbers)
            PyObject *setName = nullptr, *mediaName = nullptr;
            if (!ky3_py_parse(args, "OOOiiiii:Ky3Document", &instance, &setName, &mediaName, &cell[0], &cell[1],
                              &cell[2], &cell[3], &cell[4]))
                return nullptr;
            media = searchCurrentScene(Ky3PlayerTools::pyToUniString(setName),
                                       Ky3PlayerTools::pyToUniString(mediaName));
        }
        Ky3PlayerFontImage* font = FontImageClass::thisClass->native(instance);
        if (font != nullptr && media != nullptr)
            font->define(media, cell[0], cell[1], cell[2], cell[3], cell[4]);
        // Null is the result on success too; it does not by itself mean failure.
        return nullptr;
    });
}

PyObject* findTextSize(PyObject*, PyObject* args)
{
    return method("findTextSize", [&]() -> PyObject* {
        PexaUniString text;
        Ky3PlayerFontImage* font = withText(args, text);
        if (font == nullptr)
            return nullptr;
        // Both start at zero and are filled by reference in stringPixFrame.
        float width = 0.0f, height = 0.0f;
        font->stringPixFrame(text, width, height);
        // The square brackets in the format build a list, so scripts get [width, height] and not a
        // tuple.
        return Py_BuildValue("[dd]", static_cast<double>(width), static_cast<double>(height));
    });
}

PyObject* setCharTable(PyObject*, PyObject* args)
{
    return method("setCharTable", [&]() -> PyObject* {
        PexaUniString characters;
        if (Ky3PlayerFontImage* font = withText(args, characters))
            font->setCharacterOrder(characters);
        return nullptr;
    });
}

// Python reads a method table up to its end row, so new rows belong above KY3_PY_END_OF_TABLE.
PyMethodDef fontImageMethods[] = {
    KY3_PY_COMMON_METHODS(Ky3PyFontImageClass),
    KY3_PY_METHOD_ROW("define", &define),
    KY3_PY_METHOD_ROW("findTextSize", &findTextSize),
    KY3_PY_METHOD_ROW("setCharTable", &setCharTable),
    KY3_PY_END_OF_TABLE,
};

}  // namespace

Ky3PyFontImageClass::Ky3PyFontImageClass()
    : Ky3PyClassTail(fontImageMethods, noAttributes, "Ky3FontImage")
{
}

std::string Ky3PyFontImageClass::describe(const void*) const
{
    return ")\n";
}
