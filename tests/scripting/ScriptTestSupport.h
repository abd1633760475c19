// Support of the script class tests: the one registry of the test binary,
// made after the interpreter started with a bundle of the test's own, and a
// scene that runs script source the way a play document runs its handlers
// (compiled by Ky3PureScript, the scene's dictionary starting as a copy of
// the module "orbisel"'s).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Ky3PureCompileScriptContext.h"
#include "Ky3PureDocument.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureScene.h"
#include "Ky3PureScript.h"
#include "Ky3PyInit.h"

namespace scripttest {

// A bundle folder of this process with Resources/PythonDocs.plist holding
// docsPlist (no file when it is empty); removed at exit.
class TestBundle {
public:
    explicit TestBundle(const std::string& docsPlist)
    {
        char pattern[] = "/tmp/vexalo-scripting-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr)
            return;
        folder = made;
        std::filesystem::create_directories(folder / "Resources");
        if (!docsPlist.empty())
            std::ofstream(folder / "Resources" / "PythonDocs.plist") << docsPlist;
        setenv("VEXALO_BUNDLE", folder.c_str(), 1);
    }
    ~TestBundle()
    {
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
};

// The registry of the test binary, made on the first call from the classes
// and docs given then, and kept until the process ends (the interpreter is
// finalised before, so holders that die then still find their classes).
inline Ky3PyInit& registry(const std::vector<Ky3PyClassFactory>& classes, const std::string& docsPlist)
{
    static TestBundle bundle(docsPlist);
    static Ky3PyInit* made = [&] {
        EXPECT_TRUE(Ky3PurePythonRuntime::start());
        return new Ky3PyInit(classes);
    }();
    return *made;
}

// Makes the test binary's registry (through registry() above); each test
// binary defines it.
void ensureRegistry();

// A stored document whose global scene runs the scripts.
class ScriptScene {
public:
    ScriptScene()
    {
        Ky3PurePythonLock lock;
        scene = document.globalScene;
        context.document = &document;
        context.executeCode = true;
        scene->buildPyClassesOfThisScene(context);
        scene->buildPyGlobalDictionary();
    }

    // Runs source as a handler of the scene, its names kept in the scene's
    // dictionary; returns the errors the script raised.
    std::vector<std::string> run(const std::string& source)
    {
        Ky3PurePythonLock lock;
        Ky3PureActionScript script(ky3_ActionEnterPlay);
        script.setScript(PexaUniString(source));
        context.errors.clear();
        context.scene = scene;
        context.classMode = false;
        context.executeCode = true;
        context.actionType = ky3_ActionEnterPlay;
        context.localDict = scene->pyGlobalDictionary;
        script.processScript(context);
        context.localDict = nullptr;
        std::vector<std::string> texts;
        for (const Ky3PureCompileScriptError& error : context.errors)
            texts.push_back(Ky3PurePythonRuntime::uniToUtf8(error.message));
        return texts;
    }

    // A name of the scene's dictionary (borrowed), or null.
    PyObject* get(const char* name) { return PyDict_GetItemString(scene->pyGlobalDictionary, name); }
    double number(const char* name)
    {
        PyObject* value = get(name);
        return value != nullptr ? PyFloat_AsDouble(value) : -12345.0;
    }
    std::string text(const char* name)
    {
        PyObject* value = get(name);
        const char* utf8 = value != nullptr && PyUnicode_Check(value) ? PyUnicode_AsUTF8(value) : nullptr;
        return utf8 != nullptr ? utf8 : "<not a str>";
    }
    bool isNone(const char* name) { return get(name) == Py_None; }
    // The numbers of a list of the dictionary (empty for anything else).
    std::vector<double> numbers(const char* name)
    {
        std::vector<double> values;
        PyObject* list = get(name);
        for (Py_ssize_t i = 0; list != nullptr && PyList_Check(list) && i < PyList_GET_SIZE(list); ++i)
            values.push_back(PyFloat_AsDouble(PyList_GET_ITEM(list, i)));
        return values;
    }

    Ky3PureDocument document;
    Ky3PureScene* scene = nullptr;
    Ky3PureCompileScriptContext context;
};

// Every test holds the interpreter lock and must leave no error set.
class ScriptTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        EXPECT_EQ(PyErr_Occurred(), nullptr) << "an interpreter error was left set";
        PyErr_Clear();
    }
    // Runs source in the test's scene and expects it to raise nothing.
    void run(const std::string& source)
    {
        const std::vector<std::string> errors = scene.run(source);
        EXPECT_TRUE(errors.empty()) << source << "\n" << (errors.empty() ? "" : errors.front());
        EXPECT_EQ(PyErr_Occurred(), nullptr);
    }

    struct Registered {
        Registered() { ensureRegistry(); }
    };
    Ky3PurePythonLock lock;
    Registered registered;
    ScriptScene scene;
};

} // namespace scripttest
