// Test doubles for the canvas and caption representations: the script
// classes "Ky3Canvas", "Ky3Font" and "Ky3FontImage" with natives of their own
// (a canvas, fonts whose measured size the test sets), and a text renderer
// whose requests a test completes, also from another thread.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Ky3PlayerASyncTextBase.h"
#include "Ky3PlayerFontBase.h"
#include "Ky3PyAbstractClass.h"
#include "Ky3PyInit.h"
#include "PexaCanvas.h"
#include "ScriptValueTestSupport.h"
#include "WorldObjectTestSupport.h"

namespace cvtest {

class FakeFont : public Ky3PlayerFontBase {
public:
    void copyTo(Ky3PlayerFontBase* target) override
    {
        auto* other = static_cast<FakeFont*>(target);
        other->face = face;
        other->width = width;
        other->height = height;
    }
    void stringPixFrame(const PexaUniString& text, float& w, float& h) override
    {
        w = width * static_cast<float>(text.length);
        h = height;
    }
    std::string face = "Sans";
    float width = 0.0f;  // per character
    float height = 0.0f;
};

class FakeFontImage : public Ky3PlayerFontImageBase {
public:
    void stringPixFrame(const PexaUniString& text, float& w, float& h) override
    {
        w = width * static_cast<float>(text.length);
        h = height;
    }
    float width = 0.0f;
    float height = 0.0f;
};

template <class Native>
using ScriptValueClass = valuetest::StandInClass<Native>;

using CanvasClass = ScriptValueClass<PexaCanvas>;
using FontClass = ScriptValueClass<FakeFont>;
using FontImageClass = ScriptValueClass<FakeFontImage>;

// The world-object classes and the three classes above in the registry
// (the interpreter lock held).
inline void ensureCanvasClasses()
{
    wotest::ensureScriptClasses();
    Ky3PyInit* registry = Ky3PyInit::current();
    if (registry->find("Ky3Canvas") == nullptr)
        registry->addClass(new CanvasClass("Ky3Canvas"));
    if (registry->find("Ky3Font") == nullptr)
        registry->addClass(new FontClass("Ky3Font"));
    if (registry->find("Ky3FontImage") == nullptr)
        registry->addClass(new FontImageClass("Ky3FontImage"));
}

// Evaluates a script expression in a fresh namespace; a new reference, or
// null with the error left set.
inline PyObject* evaluate(const char* expression)
{
    PyObject* globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyObject* result = PyRun_String(expression, Py_eval_input, globals, globals);
    Py_DECREF(globals);
    return result;
}

// A new script instance of the class and its native object.
template <class Native>
PyObject* newInstance(Native*& native)
{
    PyObject* made = ScriptValueClass<Native>::thisClass->newInstance();
    native = ScriptValueClass<Native>::thisClass->native(made);
    return made;
}

// A text renderer whose requests the test completes: complete() renders the
// client's last request into a canvas of the size given (from any thread).
class FakeTextRenderer : public Ky3PlayerASyncTextBase {
public:
    struct Request {
        std::string text;
        PyObject* font = nullptr;  // not referenced; compared only
        bool imageFont = false;
        bool antialias = false;
        ky3_TextAlignement alignment = ky3_TextAlignLeft;
    };
    FakeTextRenderer() { install(this); }
    ~FakeTextRenderer() override
    {
        install(nullptr);
        for (auto& entry : rendered)
            delete entry.second;
    }

    int newClientIdentifier() override
    {
        std::lock_guard<std::mutex> hold(lock);
        clients.push_back(++lastClient);
        return lastClient;
    }
    void deleteClientIdentifier(int client) override
    {
        std::lock_guard<std::mutex> hold(lock);
        deleted.push_back(client);
    }
    void newTextCanvas(int client, const PexaUniString& text, PyObject* font, bool imageFont, bool antialias,
                       ky3_TextAlignement alignment) override
    {
        std::lock_guard<std::mutex> hold(lock);
        std::string narrow;
        for (int i = 0; i < text.length; ++i)
            narrow += static_cast<char>(text.ustring[i]);
        requests.push_back(Request{narrow, font, imageFont, antialias, alignment});
        delete rendered[client];
        rendered[client] = nullptr;
    }
    PexaCanvas* lockAndReturnCanvas(int client) override
    {
        lock.lock();
        auto found = rendered.find(client);
        if (found == rendered.end() || found->second == nullptr) {
            lock.unlock();
            return nullptr;
        }
        return found->second;
    }
    void unlock(int client, bool takenOver) override
    {
        if (takenOver)
            rendered[client] = nullptr;
        ++unlocks;
        lock.unlock();
    }
    // Renders the client's last request at w x h.
    void complete(int client, long w, long h)
    {
        std::lock_guard<std::mutex> hold(lock);
        auto* canvas = new PexaCanvas();
        canvas->create(w, h, nullptr, 1);
        delete rendered[client];
        rendered[client] = canvas;
    }
    size_t requestCount()
    {
        std::lock_guard<std::mutex> hold(lock);
        return requests.size();
    }

    std::mutex lock;
    int lastClient = 0;
    std::vector<int> clients;
    std::vector<int> deleted;
    std::vector<Request> requests;
    std::map<int, PexaCanvas*> rendered;
    int unlocks = 0;
};

}  // namespace cvtest
