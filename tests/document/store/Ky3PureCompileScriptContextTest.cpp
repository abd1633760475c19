/*
 * Runs Python handlers and class scripts in a small document and checks their output, the errors
 * collected and how error texts decode back to scene, script and line. Fixture tests add scripts,
 * call start() to build classes, compile handlers and build global dictionaries, then usually
 * run() to execute one kind of handler. Both helpers copy the shared context's errors into a
 * fixture list, because the context is reset before its next pass. Scripts are known to Python by
 * an encoded name, which decoding finds again in the error text. Tests without the fixture cover
 * preprocessing, encoded names, error storage, dictionary access and text conversion directly.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PureCompileScriptContext.h"
#include "Ky3PureDocument.h"
#include "Ky3PurePyConsoleBuffer.h"
#include "Ky3PurePythonDict.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureScene.h"
#include "Ky3PureScript.h"
#include "PexaBroadcaster.h"
#include "PexaError.h"
#include "PexaMemStream.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string utf8(const PexaUniString &text)
{
    return Ky3PurePythonRuntime::uniToUtf8(text);
}

// Counts compile-error broadcasts and remembers the context that sent the last one. The message
// parameter is cast without a check, which holds for this message number alone, so other messages
// are ignored. The pointer is kept for comparing identity and is not owned.
class ErrorCounter : public PexaListener {
public:
    void listen_to_message(long message, void *param) override
    {
        if (message == Ky3PureCompileScriptContext::compileErrorMessage) {
            ++count;
            lastContext = static_cast<Ky3PureCompileScriptContext *>(param);
        }
    }
    int count = 0;
    Ky3PureCompileScriptContext *lastContext = nullptr;
};

// A running document in small: the passes a play document makes at start,
// with one context that collects every error. The interpreter lock is held
// for the whole test.
class ScriptFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The document brings its global scene with it; the sub scene created below is made
        // current, so run() passes through root and then scene.
        root = document.globalScene;
        scene = root->createNewSubScene();
        scene->name = "scene";
        document.currentScene = scene;
        // The flag is static and outlives a test, so it is put back both here and in TearDown. A
        // value left over would change whether failed scripts are compiled again.
        Ky3PureScript::compileOnlyOnceMode = false;
    }

    void TearDown() override { Ky3PureScript::compileOnlyOnceMode = false; }

    Ky3PureActionScript *handler(Ky3PureScene *where, int kind, const char *source)
    {
        // Each call adds a further script of that kind to the scene, so the order of calls is the
        // index in actionScripts[kind] that later checks use.
        Ky3PureActionScript *script = where->createNewActionScript(kind);
        script->setScript(source);
        return script;
    }

    Ky3PureClassScript *classScript(Ky3PureScene *where, const char *source)
    {
        // Class scripts are likewise indexed in classScripts by order of creation.
        Ky3PureClassScript *script = where->createNewClassScript();
        script->setScript(source);
        return script;
    }

    // Classes, compile, global dictionaries.
    void start()
    {
        // reset() empties the error list of the context, so each pass is followed by keepErrors()
        // before the next reset. Without it the class errors would be lost when the handlers are
        // compiled.
        context.reset();
        // Class scripts have to be executed, not just compiled, for their classes to exist. The
        // flag is set after the reset so that the reset cannot undo it.
        context.executeCode = true;
        document.updatePyClasses(context);
        keepErrors();
        context.reset();
        document.compilePyActionScripts(context);
        keepErrors();
        // The dictionaries come last; a handler whose scene has none is skipped with a dictionary
        // error.
        document.buildAllPyGlobalDictionaries();
    }

    // Runs the handlers of kind from the global scene down to the current
    // scene, sharing one locals dictionary; returns what they printed.
    std::string run(int kind, bool documentGlobals = true)
    {
        // The output buffer is shared by the whole process, so it is emptied first and the
        // returned text belongs to this run alone.
        Ky3PurePyConsoleBuffer::getOutBuffer()->reset();
        PyObject *locals = PyDict_New();
        // The context is filled after the reset, in this order on every run, since values set
        // before it could be cleared.
        context.reset();
        context.document = &document;
        context.localDict = locals;
        context.pyDocument = documentInstance;
        context.noDocumentGlobals = !documentGlobals;
        // The walk is started at the current scene, but handlers of the global scene run first,
        // which is why a scene's handler can read what its parent's handler assigned.
        document.currentScene->evalActionScriptHierarchy(kind, context);
        keepErrors();
        Py_DECREF(locals);
        std::string out;
        Ky3PurePyConsoleBuffer::getOutBuffer()->streamToString(out);
        return out;
    }

    // Appends rather than replaces, so errors from start() stay in front of those from later runs
    // and tests can index across both.
    void keepErrors()
    {
        errors.insert(errors.end(), context.errors.begin(), context.errors.end());
    }

    // An index past the end gives an empty text, so this can be streamed into a failure message
    // even when the expected error never arrived.
    std::string errorText(size_t i) { return i < errors.size() ? utf8(errors[i].message) : std::string(); }

    // Declared first, so it is constructed before the document and destroyed after it. The
    // interpreter lock is therefore still held while the members below are torn down.
    Ky3PurePythonLock lock;
    Ky3PureDocument document;
    Ky3PureScene *root = nullptr;
    Ky3PureScene *scene = nullptr;
    Ky3PureCompileScriptContext context;
    std::vector<Ky3PureCompileScriptError> errors;
    // Null unless a test sets it. run() hands it to the context, and scripts see it under the name
    // ky3.
    PyObject *documentInstance = nullptr;
};

TEST_F(ScriptFixture, HandlersUseClassesOfTheirScenesAndPrintToTheOutputBuffer)
{
    // The method returns __name__ to show which module name the globals of a class script carry;
    // the expected output has Orbisel there.
    classScript(root, "class Greeter:\n"
                      "    def hello(self):\n"
                      "        return 'hello ' + __name__\n");
    // Only the class block is compiled: the import above it is not.
    classScript(scene, "import math\n"
                       "class Circle(Greeter):\n"
                       "    def area(self, r):\n"
                       "        import math\n"
                       "        return round(math.pi * r * r, 2)\n"
                       "    def hasMath(self):\n"
                       "        return 'math' in globals()\n");
    // Circle belongs to the sub scene, so it must be absent from the globals of the root handler,
    // while the sub scene's handler sees both its own class and the inherited Greeter.
    handler(root, ky3_ActionPeriodical, "print(Greeter().hello())\nprint('Circle' in globals())");
    handler(scene, ky3_ActionPeriodical, "print(Circle().area(2), Circle().hello(), Circle().hasMath())");
    start();
    ASSERT_TRUE(errors.empty()) << errorText(0);
    EXPECT_FALSE(root->hasDirtyPyClasses());
    EXPECT_FALSE(scene->hasDirtyPyClasses());
    // The root handler prints the first two lines. The third comes from the sub scene: pi * 2 * 2
    // is 12.566, rounded to 12.57, and hasMath() is False because area() imports math into its own
    // locals.
    EXPECT_EQ(run(ky3_ActionPeriodical), "hello Orbisel\nFalse\n12.57 hello Orbisel False\n");
    EXPECT_TRUE(errors.empty()) << errorText(0);
}

TEST_F(ScriptFixture, LocalsAreSharedAlongTheSceneHierarchy)
{
    // A plain assignment at handler level goes into the locals dictionary that run() passes along
    // the hierarchy, so the sub scene's handler finds 5 and prints 6.
    handler(root, ky3_ActionMouseDown, "shared = 5\nglobalSeen = 1");
    handler(scene, ky3_ActionMouseDown, "print(shared + 1)");
    // Assignments of one scene's handler to its globals stay in that scene.
    handler(root, ky3_ActionKeyDown, "global counter\ncounter = 7");
    handler(scene, ky3_ActionKeyDown, "print('counter' in globals())");
    start();
    EXPECT_EQ(run(ky3_ActionMouseDown), "6\n");
    EXPECT_EQ(run(ky3_ActionKeyDown), "False\n");
    EXPECT_TRUE(errors.empty()) << errorText(0);
}

TEST_F(ScriptFixture, DocumentAndExtraGlobals)
{
    handler(scene, ky3_ActionEnterScene, "print(ky3, vxl)");
    start();
    // Set after start(), so it is the evaluation in run() that brings the document into the
    // scene's globals, not the building of the dictionaries.
    documentInstance = PyUnicode_FromString("the document");
    PyObject *bridge = PyUnicode_FromString("the bridge");
    // The extra object is static, with its variable name beside it. Any script run while both are
    // set can see it, here as vxl.
    Ky3PureCompileScriptContext::extraGlobalInstance = bridge;
    Ky3PureCompileScriptContext::extraGlobalInstanceVarName = "vxl";
    EXPECT_EQ(run(ky3_ActionEnterScene), "the document the bridge\n");
    EXPECT_TRUE(errors.empty()) << errorText(0);

    // Without document globals the name is unknown: a runtime error. The
    // scene's dictionary still holds them from before, so use a fresh one.
    scene->buildPyGlobalDictionary();
    // The arguments are evaluated before print is called, so nothing reaches the output. ky3
    // stands first and is the name the error reports.
    EXPECT_EQ(run(ky3_ActionEnterScene, false), "");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].type, ky3_RuntimeScriptError);
    EXPECT_NE(errorText(0).find("NameError: name 'ky3' is not defined"), std::string::npos) << errorText(0);

    // These statics outlive the fixture, so they are cleared before the reference is dropped; a
    // later run would otherwise be handed an object that may be gone.
    Ky3PureCompileScriptContext::extraGlobalInstance = nullptr;
    Ky3PureCompileScriptContext::extraGlobalInstanceVarName.clear();
    Py_DECREF(bridge);
    Py_CLEAR(documentInstance);
}

TEST_F(ScriptFixture, AMissingSceneDictionarySkipsTheHandler)
{
    handler(scene, ky3_ActionMouseUp, "print('ran')");
    start();
    // Takes away what start() built while the compiled handler stays, so the missing dictionary is
    // the one reason for not running.
    scene->freePyGlobalDictionary();
    EXPECT_EQ(run(ky3_ActionMouseUp), "");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].type, ky3_DictionaryScriptError);
    // A dictionary error carries no text; its type is the whole information, so there is nothing
    // to decode.
    EXPECT_EQ(errors[0].message.length, 0);

    // Given globals stand in for the scene's when asked for.
    PyObject *globals = PyDict_New();
    Ky3PurePyConsoleBuffer::getOutBuffer()->reset();
    context.reset();
    context.globalDict = globals;
    // The flag is needed besides the dictionary itself. The call below evaluates this scene alone,
    // without walking down from the global scene, and works although the scene still has no
    // dictionary.
    context.useGivenGlobals = true;
    scene->evalActionScriptOfThisScene(ky3_ActionMouseUp, context);
    std::string out;
    Ky3PurePyConsoleBuffer::getOutBuffer()->streamToString(out);
    EXPECT_EQ(out, "ran\n");
    EXPECT_TRUE(context.errors.empty());
    Py_DECREF(globals);
}

TEST_F(ScriptFixture, EnterAndExitPlayRunOverTheWholeTree)
{
    handler(root, ky3_ActionEnterPlay, "print('root enter')");
    handler(scene, ky3_ActionEnterPlay, "print('scene enter')");
    handler(scene, ky3_ActionExitPlay, "print('scene exit')");
    // A sibling of the current scene, so it is not on the path that run() would take. Its output
    // shows that the pass covers the tree and not just the current hierarchy.
    Ky3PureScene *other = root->createNewSubScene();
    handler(other, ky3_ActionEnterPlay, "print('other enter')");
    start();
    Ky3PurePyConsoleBuffer::getOutBuffer()->reset();
    context.reset();
    // True selects the enter handlers and false the exit handlers. The buffer is not emptied in
    // between, so a single text shows the order: parent before children, siblings as created, then
    // the exit pass.
    document.executePyEnterExitPlayActionScripts(context, true);
    document.executePyEnterExitPlayActionScripts(context, false);
    std::string out;
    Ky3PurePyConsoleBuffer::getOutBuffer()->streamToString(out);
    EXPECT_EQ(out, "root enter\nscene enter\nother enter\nscene exit\n");
    EXPECT_TRUE(context.errors.empty());
}

TEST_F(ScriptFixture, CompileErrorsDecodeToSceneKindScriptAndLine)
{
    struct Case {
        const char *source;
        int line;
        const char *message;
    };
    // Parser errors and errors the compiler finds later, which the
    // interpreter reports without a source line of its own.
    const Case cases[] = {
        {"x = 1\n\n\nx = = 2\n", 4, "SyntaxError: invalid syntax"},
        {"a = 1\r\nb = (\r\n", 2, "SyntaxError: '(' was never closed"},
        {"if True:\nprint(1)\n", 2, "IndentationError: expected an indented block after 'if' statement on line 1"},
        {"x = 1\nreturn x\n", 2, "SyntaxError: 'return' outside function"},
        {"x = 1\n\nbreak\n", 3, "SyntaxError: 'break' outside loop"},
        // Errors whose column lies in the line's indentation: the interpreter
        // prints no caret for them unless the column is moved onto the code.
        {"def f():\n  x = 1\n    y = 2\n", 3, "IndentationError: unexpected indent"},
        {"x = 1\n\tif x:\n", 2, "IndentationError: unexpected indent"},
        {"if 1:\n\tx = 1\n        y = 2\n", 3, "TabError: inconsistent use of tabs and spaces in indentation"},
        {"if 1:\n    x = 1\n  y = 2\n", 3, "IndentationError: unindent does not match any outer indentation level"},
    };
    // A valid script takes index 0, so the failing ones start at 1 and cases[i] belongs to script
    // i + 1. A decoder that fell back to index 0 would be noticed.
    handler(scene, ky3_ActionPeriodical, "pass");
    for (const Case &c : cases)
        handler(scene, ky3_ActionPeriodical, c.source);
    start();
    // One error per broken script, in script order: a failed compile does not keep the following
    // scripts from being compiled.
    ASSERT_EQ(errors.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].source);
        EXPECT_EQ(errors[i].type, ky3_CompileScriptError);
        std::string message, code, caret;
        std::vector<Ky3PureCompileScriptErrorLocation> locations;
        // Decoding looks the scene up through the document by the number in the encoded name, so
        // the document must be set after the resets made by start().
        context.document = &document;
        ASSERT_TRUE(context.decodeCompileError(errors[i].message, message, code, caret, locations)) << errorText(i);
        ASSERT_EQ(locations.size(), 1u);
        EXPECT_EQ(locations[0].scene, scene);
        EXPECT_EQ(locations[0].actionType, ky3_ActionPeriodical);
        EXPECT_EQ(locations[0].script, scene->actionScripts[ky3_ActionPeriodical][i + 1]);
        EXPECT_FALSE(locations[0].classMode);
        EXPECT_EQ(locations[0].line, cases[i].line) << errorText(i);
        EXPECT_NE(message.find(cases[i].message), std::string::npos) << errorText(i);
        EXPECT_NE(caret.find('^'), std::string::npos) << errorText(i);
        EXPECT_FALSE(code.empty());
    }
    // The scripts that failed have no code and stay dirty.
    EXPECT_EQ(scene->actionScripts[ky3_ActionPeriodical][1]->pyCode, nullptr);
    EXPECT_TRUE(scene->actionScripts[ky3_ActionPeriodical][1]->dirty);
    EXPECT_FALSE(scene->actionScripts[ky3_ActionPeriodical][0]->dirty);
}

TEST_F(ScriptFixture, ClassModeKeepsTheSourceLineNumbers)
{
    // Five lines: only the class block is compiled, on its own lines.
    Ky3PureClassScript *script = classScript(root, "import sys\n"
                                                   "class Broken:\n"
                                                   "    def f(self):\n"
                                                   "        return (\n"
                                                   "print('outside')\n");
    Ky3PureCompileScriptContext preparing;
    preparing.classMode = true;
    EXPECT_EQ(script->preprocessScript(preparing), "\nclass Broken:\n    def f(self):\n        return (\n\n");
    start();
    ASSERT_EQ(errors.size(), 1u);
    std::string message, code, caret;
    std::vector<Ky3PureCompileScriptErrorLocation> locations;
    context.document = &document;
    ASSERT_TRUE(context.decodeCompileError(errors[0].message, message, code, caret, locations)) << errorText(0);
    EXPECT_EQ(locations.at(0).line, 4);
    EXPECT_TRUE(locations[0].classMode);
    // The encoded name of a class script contains no action type, and the decoded location then
    // holds 0.
    EXPECT_EQ(locations[0].actionType, 0);
    EXPECT_EQ(locations[0].script, script);
    EXPECT_EQ(locations[0].scene, root);
}

TEST(Ky3PureScript, PreprocessingNormalisesLineEndsAndFindsTheClassBlock)
{
    struct Case {
        bool classMode;
        const char *source;
        const char *prepared;
    };
    // Lines before the block are emptied, the block ends at the first unindented line that is
    // neither blank nor a comment, and a final line end is added to any text that is not empty. In
    // the long case x = 1 becomes an empty line, the note stays inside the block, and both z = 3
    // and class B are dropped. The name classes does not count as the start of a class.
    const Case cases[] = {
        {false, "", ""},
        {false, "a\r\nb\rc\n", "a\nb\nc\n\n"},
        {true, "x = 1\r\nclass A:\r\n\tpass\r\n\r\n# note\r\n  y = 2\r\nz = 3\r\nclass B:\r\n", "\nclass A:\n\tpass\n\n# note\n  y = 2\n\n"},
        {true, "classes = []\nclass A: pass\n", "\nclass A: pass\n\n"},
        {true, "no class here\n", "\n\n"},
        {true, "class A:\n  pass", "class A:\n  pass\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        Ky3PureScript script;
        script.setScript(c.source);
        Ky3PureCompileScriptContext context;
        context.classMode = c.classMode;
        EXPECT_EQ(script.preprocessScript(context), c.prepared);
    }
}

TEST_F(ScriptFixture, RuntimeErrorsDecodeThroughClassScripts)
{
    // Takes index 0 among the root's class scripts, so the failing class must be found as number
    // 1.
    classScript(root, "class Unused:\n    pass\n");
    classScript(root, "# helpers\n"
                      "class Calc:\n"
                      "    def divideline(self, a):\n"
                      "        value = a\n"
                      "        return value / 0\n");
    handler(scene, ky3_ActionPeriodical, "pass");
    handler(scene, ky3_ActionPeriodical, "c = Calc()\n"
                                         "\n"
                                         "c.divideline(3)\n");
    start();
    // Building the class only defines the method; the division fails when the handler calls it.
    ASSERT_TRUE(errors.empty()) << errorText(0);
    run(ky3_ActionPeriodical);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].type, ky3_RuntimeScriptError);

    std::string message;
    std::vector<Ky3PureCompileScriptErrorLocation> locations;
    context.document = &document;
    ASSERT_TRUE(context.decodeRuntimeError(errors[0].message, message, locations)) << errorText(0);
    EXPECT_EQ(message, "ZeroDivisionError: division by zero");
    ASSERT_EQ(locations.size(), 2u) << errorText(0);
    EXPECT_EQ(locations[0].scene, scene);
    EXPECT_EQ(locations[0].actionType, ky3_ActionPeriodical);
    EXPECT_EQ(locations[0].script, scene->actionScripts[ky3_ActionPeriodical][1]);
    EXPECT_EQ(locations[0].line, 3);
    EXPECT_FALSE(locations[0].classMode);
    EXPECT_TRUE(locations[1].classMode);
    EXPECT_EQ(locations[1].scene, root);
    EXPECT_EQ(locations[1].script, root->classScripts[1]);
    EXPECT_EQ(locations[1].line, 5);

    // Once the scene is gone, the text no longer decodes.
    document.removeScene(scene);
    // Drops the fixture's pointer along with the scene, so nothing later in the test reaches the
    // removed scene through it.
    scene = nullptr;
    EXPECT_FALSE(context.decodeRuntimeError(errors[0].message, message, locations));
}

TEST_F(ScriptFixture, ErrorsInsideOtherModulesKeepTheExceptionLineAsMessage)
{
    handler(scene, ky3_ActionKeyUp, "import json\njson.loads('{')\n");
    start();
    run(ky3_ActionKeyUp);
    ASSERT_EQ(errors.size(), 1u);
    std::string message;
    std::vector<Ky3PureCompileScriptErrorLocation> locations;
    context.document = &document;
    ASSERT_TRUE(context.decodeRuntimeError(errors[0].message, message, locations)) << errorText(0);
    ASSERT_EQ(locations.size(), 1u);
    EXPECT_EQ(locations[0].line, 2);
    // Searching backwards from position 0 can match at the very start only, so this tests for a
    // prefix and leaves the rest of the wording open.
    EXPECT_EQ(message.rfind("json.decoder.JSONDecodeError:", 0), 0u) << message;
}

TEST_F(ScriptFixture, ChainedTracebacksDecodeToTheExceptionThatEndedTheHandler)
{
    // The interpreter prints the earlier exceptions first; the handler ended
    // with the last one, which is what the location and message must name.
    struct Case {
        const char *source;
        int line;
        const char *message;
    };
    const Case cases[] = {
        {"try:\n    1 / 0\nexcept ZeroDivisionError:\n    raise ValueError('while handling')\n", 4,
         "ValueError: while handling"},
        {"try:\n    {}['k']\nexcept KeyError as e:\n\n    raise RuntimeError('caused') from e\n", 5,
         "RuntimeError: caused"},
        {"try:\n    1 / 0\nexcept ZeroDivisionError:\n    try:\n        [][1]\n    except IndexError:\n"
         "        raise KeyError('third')\n",
         7, "KeyError: 'third'"},
        {"try:\n    1 / 0\nexcept ZeroDivisionError:\n    pass\nraise ValueError('plain')\n", 5,
         "ValueError: plain"},
    };
    for (const Case &c : cases)
        handler(scene, ky3_ActionMouseUp, c.source);
    start();
    ASSERT_TRUE(errors.empty()) << errorText(0);
    run(ky3_ActionMouseUp);
    // Each handler ends in an exception, yet the next one still runs, so error i belongs to script
    // i.
    ASSERT_EQ(errors.size(), std::size(cases));
    context.document = &document;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].source);
        std::string message;
        std::vector<Ky3PureCompileScriptErrorLocation> locations;
        ASSERT_TRUE(context.decodeRuntimeError(errors[i].message, message, locations)) << errorText(i);
        EXPECT_EQ(message, cases[i].message) << errorText(i);
        ASSERT_EQ(locations.size(), 1u) << errorText(i);
        EXPECT_EQ(locations[0].script, scene->actionScripts[ky3_ActionMouseUp][i]);
        EXPECT_EQ(locations[0].line, cases[i].line) << errorText(i);
    }
}

TEST_F(ScriptFixture, SystemExitIsAnOrdinaryRuntimeError)
{
    // Python's own error printing ends the process on SystemExit. Here it has to be collected like
    // any other exception, and the handler after it must still run.
    handler(scene, ky3_ActionKeyDown, "import sys\nsys.exit(3)");
    handler(scene, ky3_ActionKeyDown, "print('still here')");
    start();
    EXPECT_EQ(run(ky3_ActionKeyDown), "still here\n");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].type, ky3_RuntimeScriptError);
    EXPECT_NE(errorText(0).find("SystemExit: 3"), std::string::npos) << errorText(0);
}

// Fails on each message it gets, to show that an exception thrown during a broadcast does not
// reach the code running the scripts.
class ThrowingListener : public PexaListener {
public:
    void listen_to_message(long, void *) override { throw std::runtime_error("listener failed"); }
};

TEST_F(ScriptFixture, NothingEscapesProcessScript)
{
    // A script that hides the interpreter's stderr still has its errors
    // collected, and a failing error listener does not stop the handlers.
    handler(scene, ky3_ActionKeyDown, "import sys\nsys.stderr = None\nraise ValueError('hidden')");
    handler(scene, ky3_ActionKeyDown, "print('next')");
    handler(scene, ky3_ActionKeyDown, "x = (");
    start();
    ThrowingListener listener;
    // Added after start(), so the first compile error is not sent to it; the errors raised during
    // the run are. It must be removed before it goes out of scope, because the broadcaster is
    // static.
    Ky3PureCompileScriptContext::compilerErrorBroadcaster.addlistener(&listener);
    std::string out;
    EXPECT_NO_THROW(out = run(ky3_ActionKeyDown));
    Ky3PureCompileScriptContext::compilerErrorBroadcaster.removelistener(&listener);
    // The script replaced sys.stderr for the whole interpreter, so the error buffer is put back
    // for the tests that follow.
    PySys_SetObject("stderr", Ky3PurePyConsoleBuffer::getErrBuffer()->getObject());
    EXPECT_EQ(out, "next\n");
    // The broken script failed to compile at start and again when run.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0].type, ky3_CompileScriptError);
    EXPECT_NE(errorText(1).find("ValueError: hidden"), std::string::npos) << errorText(1);
    EXPECT_EQ(errors[2].type, ky3_CompileScriptError);
}

TEST_F(ScriptFixture, SourceBeyondAsciiCompilesOrFailsAsACompileError)
{
    // A byte that is not UTF-8 kept as its escape unit 0xDCE9.
    PexaUniString latin1 = Ky3PurePythonRuntime::utf8ToUni("print('caf\xE9')", true);
    PexaUniString unicode("print('x')");
    // Index 7 is the x: the text print(' takes up units 0 to 6. The pair below replaces units 7
    // and 8 for the same reason.
    unicode.ustring[7] = 0x20AC; // the euro sign as a real code unit
    PexaUniString pair("print('xx')");
    pair.ustring[7] = 0xD83D; // U+1F600 as a surrogate pair
    pair.ustring[8] = 0xDE00;
    PexaUniString loneSurrogate("x = 1 + y");
    // Unit 8 is the y, so half a surrogate pair stands where a name is expected.
    loneSurrogate.ustring[8] = 0xDC00;
    PexaUniString nul("x = 1\ny = 2");
    nul.ustring[7] = 0;
    // The coding line claims Latin-1, but the character must still print as a single one instead
    // of being decoded a second time.
    PexaUniString cookie = Ky3PurePythonRuntime::utf8ToUni("# -*- coding: latin-1 -*-\nprint('\xE9')", true);

    for (const PexaUniString *source : {&latin1, &unicode, &pair, &cookie})
        handler(scene, ky3_ActionMouseUp, "")->setScript(*source);
    handler(scene, ky3_ActionMouseMoved, "")->setScript(loneSurrogate);
    handler(scene, ky3_ActionMouseMoved, "")->setScript(nul);
    start();
    // Both errors come from the MouseMoved handlers; the four MouseUp sources compile, and running
    // them adds no error.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].type, ky3_CompileScriptError);
    EXPECT_EQ(errors[1].type, ky3_CompileScriptError);
    EXPECT_NE(errorText(1).find("null bytes"), std::string::npos) << errorText(1);
    std::string message, code, caret;
    std::vector<Ky3PureCompileScriptErrorLocation> locations;
    context.document = &document;
    ASSERT_TRUE(context.decodeCompileError(errors[1].message, message, code, caret, locations)) << errorText(1);
    EXPECT_EQ(locations.at(0).line, 2);
    EXPECT_EQ(run(ky3_ActionMouseUp), "caf\xC3\xA9\n\xE2\x82\xAC\n\xF0\x9F\x98\x80\n\xC3\xA9\n");
    EXPECT_EQ(errors.size(), 2u);
}

TEST_F(ScriptFixture, CompileOnlyOnceModeDoesNotRetryAFailedCompile)
{
    Ky3PureActionScript *broken = handler(scene, ky3_ActionPeriodical, "x = (");
    // Set before start(), whose failed compile is then the one attempt allowed. The first run adds
    // no error, and once the flag is off the next run tries again and adds the second.
    Ky3PureScript::compileOnlyOnceMode = true;
    start();
    EXPECT_EQ(errors.size(), 1u);
    run(ky3_ActionPeriodical);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_TRUE(broken->compileTried);
    Ky3PureScript::compileOnlyOnceMode = false;
    run(ky3_ActionPeriodical);
    EXPECT_EQ(errors.size(), 2u);
    broken->setScript("print('fixed')");
    EXPECT_EQ(run(ky3_ActionPeriodical), "fixed\n");
}

TEST_F(ScriptFixture, ClassScriptErrorStopsTheBuildBelow)
{
    // This compiles but fails when the class body is executed, hence a runtime error and not a
    // compile error.
    classScript(root, "class A:\n    x = 1 / 0\n");
    classScript(scene, "class B:\n    pass\n");
    context.reset();
    context.executeCode = true;
    context.document = &document;
    // Building the sub scene's classes builds those of its parents first. The failure in the root
    // ends the work there, so the root stays dirty and the sub scene gets no dictionary.
    scene->buildPyClasses(context);
    ASSERT_EQ(context.errors.size(), 1u);
    EXPECT_EQ(context.errors[0].type, ky3_RuntimeScriptError);
    EXPECT_TRUE(root->hasDirtyPyClasses());
    EXPECT_EQ(scene->pyClasses, nullptr);

    root->classScripts[0]->setScript("class A:\n    x = 1\n");
    context.reset();
    context.executeCode = true;
    context.document = &document;
    scene->buildPyClasses(context);
    EXPECT_TRUE(context.errors.empty());
    EXPECT_FALSE(scene->hasDirtyPyClasses());
    // The sub scene's dictionary holds the inherited class next to its own, so one lookup finds
    // both.
    EXPECT_NE(PyDict_GetItemString(scene->pyClasses, "A"), nullptr);
    EXPECT_NE(PyDict_GetItemString(scene->pyClasses, "B"), nullptr);
}

TEST(Ky3PureCompileScriptContext, CompileDescription)
{
    Ky3PureDocument document;
    Ky3PureScene *sub = document.globalScene->createNewSubScene();
    Ky3PureActionScript *first = document.globalScene->createNewActionScript(ky3_ActionPeriodical);
    Ky3PureClassScript *own = sub->createNewClassScript();
    Ky3PureClassScript *inherited = document.globalScene->createNewClassScript();
    Ky3PureCompileScriptContext context;
    // With neither document nor scene in the context, the two markers are left with nothing
    // between them.
    EXPECT_EQ(context.generateCompileStringDesc(first), "$##ERROR_STRUCT##$$##END##$");
    context.document = &document;
    context.scene = document.globalScene;
    context.actionType = ky3_ActionPeriodical;
    // The global scene is number -1 and sub scenes count from 0. SCRIPT is the index among scripts
    // of the same kind.
    EXPECT_EQ(context.generateCompileStringDesc(first),
              "$##ERROR_STRUCT##$#SCENE=-1####CLASSMODE=FALSE####ACTION_TYPE=10####SCRIPT=0###$##END##$");
    // The scene number is taken from the context, not from the script's owner: the inherited
    // script belongs to the global scene but is described under number 0.
    context.scene = sub;
    context.classMode = true;
    EXPECT_EQ(context.generateCompileStringDesc(inherited),
              "$##ERROR_STRUCT##$#SCENE=0####CLASSMODE=TRUE####SCRIPT=1###$##END##$");
    EXPECT_EQ(context.generateCompileStringDesc(own),
              "$##ERROR_STRUCT##$#SCENE=0####CLASSMODE=TRUE####SCRIPT=0###$##END##$");
}

TEST(Ky3PureCompileScriptContext, DecodingRefusesIncompleteTexts)
{
    Ky3PureDocument document;
    Ky3PureActionScript *script = document.globalScene->createNewActionScript(ky3_ActionPeriodical);
    Ky3PureCompileScriptContext context;
    context.document = &document;
    const std::string name = "$##ERROR_STRUCT##$#SCENE=-1####CLASSMODE=FALSE####ACTION_TYPE=10####SCRIPT=0###$##END##$";
    std::string message, code, caret;
    std::vector<Ky3PureCompileScriptErrorLocation> locations;

    // The complete form has four lines: the entry with the name, the code, the caret and the
    // message. Code and caret keep their indentation, so the caret in column 8 stays under the
    // second equals sign.
    std::string four = "  File \"" + name + "\", line 12\n    x = = 1\n        ^\nSyntaxError: invalid syntax\n";
    ASSERT_TRUE(context.decodeCompileError(PexaUniString(four), message, code, caret, locations));
    EXPECT_EQ(locations.at(0).line, 12);
    EXPECT_EQ(locations[0].script, script);
    EXPECT_EQ(code, "    x = = 1");
    EXPECT_EQ(caret, "        ^");
    EXPECT_EQ(message, "SyntaxError: invalid syntax");

    struct Case {
        const char *what;
        std::string text;
    };
    // Each text spoils one part of the valid form. Script 4 is unknown because the global scene
    // has a single periodical handler.
    const Case compileCases[] = {
        {"three lines", "  File \"" + name + "\", line 12\n    x = = 1\n        ^"},
        {"no line number", "  File \"" + name + "\"\n    x\n    ^\nSyntaxError: x\n"},
        {"no encoded name", "  File \"other.py\", line 1\n    x\n    ^\nSyntaxError: x\n"},
        {"unknown script", "  File \"$##ERROR_STRUCT##$#SCENE=-1####CLASSMODE=FALSE####ACTION_TYPE=10####SCRIPT=4###$##END##$\", line 1\n    x\n    ^\nSyntaxError: x\n"},
        {"no class mode", "  File \"$##ERROR_STRUCT##$#SCENE=-1####SCRIPT=0###$##END##$\", line 1\n    x\n    ^\nSyntaxError: x\n"},
        {"empty", ""},
    };
    for (const Case &c : compileCases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(context.decodeCompileError(PexaUniString(c.text), message, code, caret, locations));
        // The successful decode above filled the vector, so this also shows that a refused text
        // does not leave old locations behind.
        EXPECT_TRUE(locations.empty());
    }
    // Scene 5 does not exist in this document, and the last text ends after its entry, without the
    // exception line that would supply the message.
    const Case runtimeCases[] = {
        {"no encoded name", "Traceback (most recent call last):\n  File \"x.py\", line 1, in <module>\nValueError: x\n"},
        {"gone scene", "Traceback (most recent call last):\n  File \"$##ERROR_STRUCT##$#SCENE=5####CLASSMODE=FALSE####ACTION_TYPE=10####SCRIPT=0###$##END##$\", line 1, in <module>\nValueError: x\n"},
        {"no message", "Traceback (most recent call last):\n  File \"" + name + "\", line 1, in <module>\n"},
    };
    for (const Case &c : runtimeCases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(context.decodeRuntimeError(PexaUniString(c.text), message, locations));
    }
    std::vector<Ky3PureCompileScriptErrorLocation> none;
    EXPECT_FALSE(context.decodeRuntimeError(PexaUniString(runtimeCases[0].text), message, none));
    EXPECT_TRUE(none.empty());
}

// An error text for a reader: the entries whose encoded name names a script
// take the name the caller gives that script; other entries, names of no
// script and names the caller leaves unnamed stay as printed.
TEST(Ky3PureCompileScriptContext, ReadableErrorTextsNameTheirScripts)
{
    Ky3PureDocument document;
    Ky3PureActionScript *named = document.globalScene->createNewActionScript(ky3_ActionPeriodical);
    document.globalScene->createNewActionScript(ky3_ActionPeriodical);
    Ky3PureCompileScriptContext context;
    context.document = &document;
    // An empty result means that the caller has no name for the script, and the entry is then kept
    // as printed. The second handler is such a case, while script 7 does not exist at all.
    const auto nameOf = [&](const Ky3PureCompileScriptErrorLocation &where) {
        return where.script == named ? std::string("Handler \"tick\"") : std::string();
    };
    const std::string first = "$##ERROR_STRUCT##$#SCENE=-1####CLASSMODE=FALSE####ACTION_TYPE=10####SCRIPT=0###$##END##$";
    const std::string second = "$##ERROR_STRUCT##$#SCENE=-1####CLASSMODE=FALSE####ACTION_TYPE=10####SCRIPT=1###$##END##$";
    const std::string none = "$##ERROR_STRUCT##$#SCENE=-1####CLASSMODE=FALSE####ACTION_TYPE=10####SCRIPT=7###$##END##$";
    struct Case {
        const char *what;
        std::string printed, readable;
    };
    // The replacement covers the word File, the quotes and the encoded name, while the line number
    // after them stays. An encoded name outside such quotes is not touched.
    const Case cases[] = {
        {"run-time error",
         "Traceback (most recent call last):\n  File \"" + first + "\", line 3, in <module>\n  File \"other.py\", line 1, in f\nValueError: x\n",
         "Traceback (most recent call last):\n  Handler \"tick\", line 3, in <module>\n  File \"other.py\", line 1, in f\nValueError: x\n"},
        {"compile error", "  File \"" + first + "\", line 1\n    x = (\n        ^\nSyntaxError: '(' was never closed\n",
         "  Handler \"tick\", line 1\n    x = (\n        ^\nSyntaxError: '(' was never closed\n"},
        {"two entries, one named",
         "  File \"" + second + "\", line 2, in <module>\n  File \"" + first + "\", line 9, in <module>\n",
         "  File \"" + second + "\", line 2, in <module>\n  Handler \"tick\", line 9, in <module>\n"},
        {"a name of no script", "  File \"" + none + "\", line 2\n", "  File \"" + none + "\", line 2\n"},
        {"an unquoted name", "x " + first + " y", "x " + first + " y"},
        {"no name", "ValueError: x", "ValueError: x"},
        {"empty", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(context.readableErrorText(c.printed, nameOf), c.readable);
    }
}

TEST(Ky3PureCompileScriptContext, ErrorsAreCappedBroadcastWrittenOnceAndReadBack)
{
    ErrorCounter counter;
    Ky3PureCompileScriptContext::compilerErrorBroadcaster.addlistener(&counter);
    Ky3PureDocument document;
    Ky3PureCompileScriptContext context;
    // Even numbers become compile errors and odd ones runtime errors. The list holds at most 50,
    // so the 51st is neither stored nor broadcast.
    for (int i = 0; i < 51; ++i)
        context.addError(i % 2 ? ky3_RuntimeScriptError : ky3_CompileScriptError,
                         PexaUniString(("error " + std::to_string(i)).c_str()));
    EXPECT_EQ(context.errors.size(), 50u);
    EXPECT_EQ(counter.count, 50);
    EXPECT_EQ(counter.lastContext, &context);

    context.broadcastErrors = false;
    // Makes room under the limit, so the next error is stored. That the count stays at 50 is then
    // due to the broadcast flag and not to the cap.
    context.errors.pop_back();
    context.addError(ky3_DictionaryScriptError, PexaUniString());
    EXPECT_EQ(context.errors.size(), 50u);
    EXPECT_EQ(counter.count, 50);
    Ky3PureCompileScriptContext::compilerErrorBroadcaster.removelistener(&counter);

    PexaMemStream stream;
    EXPECT_EQ(context.write_errors(stream), 0); // no document: nothing written
    EXPECT_EQ(stream.getsize(), 0u);
    context.document = &document;
    EXPECT_EQ(context.write_errors(stream), 50);
    // Errors already written are not written again, so repeated calls on the same context produce
    // no duplicates.
    EXPECT_EQ(context.write_errors(stream), 0);

    Ky3PureCompileScriptContext reader;
    reader.document = &document;
    // Reading starts where writing stopped unless the stream is rewound.
    stream.setposition(0, 0);
    reader.read_errors(stream);
    ASSERT_EQ(reader.errors.size(), 50u);
    EXPECT_EQ(reader.errors[3].type, ky3_RuntimeScriptError);
    EXPECT_EQ(utf8(reader.errors[3].message), "error 3");
    EXPECT_EQ(reader.errors[49].type, ky3_DictionaryScriptError);
    // Reading replaces the list instead of adding to it, so finding no further errors leaves it
    // empty.
    reader.read_errors(stream);
    EXPECT_TRUE(reader.errors.empty());

    PexaMemStream absurd;
    // A huge first value with almost no data behind it must be refused with an exception rather
    // than accepted as a number of errors.
    absurd << 0x7FFFFFF0 << 1;
    absurd.setposition(0, 0);
    EXPECT_THROW(reader.read_errors(absurd), PexaError);
}

TEST(Ky3PurePythonDict, TypedAccess)
{
    // There is no fixture here to hold the interpreter lock, so the test takes it before its first
    // Python call.
    Ky3PurePythonLock lock;
    PyObject *dict = PyDict_New();
    Ky3PurePythonDict access(dict);
    EXPECT_EQ(access.getInt("missing"), 0);
    EXPECT_EQ(access.getDouble("missing"), 0.0);
    EXPECT_EQ(access.getString("missing").length, 0);
    access.setInt("i", -42);
    access.setDouble("d", 2.5);
    const PexaUniString text = Ky3PurePythonRuntime::utf8ToUni("caf\xE9", true);
    access.setString("s", text);
    EXPECT_EQ(access.getInt("i"), -42);
    EXPECT_EQ(access.getDouble("d"), 2.5);
    EXPECT_EQ(access.getDouble("i"), -42.0);
    // Numbers convert both ways, with 2.5 cut down to 2, while a string read as an integer gives 0
    // like a missing key.
    EXPECT_EQ(access.getInt("d"), 2);
    EXPECT_EQ(access.getInt("s"), 0);
    EXPECT_EQ(utf8(access.getString("s")), "caf\xC3\xA9");
    PyObject *list = access.addList("l", 3);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(PyList_Size(list), 3);
    PyObject *huge = PyLong_FromString("123456789012345678901234567890", nullptr, 10);
    access.setObject("huge", huge, true);
    // The value does not fit an integer, so 0 is returned. The Python exception from the failed
    // conversion must be cleared too, or it would surface in some later, unrelated call.
    EXPECT_EQ(access.getInt("huge"), 0);
    EXPECT_FALSE(PyErr_Occurred());
    Py_DECREF(dict);
}

TEST(Ky3PurePythonRuntime, TextConversions)
{
    struct Case {
        std::vector<uint16_t> units;
        std::string utf8;
    };
    // Units 0xDC80 to 0xDCFF stand for escaped bytes, so 0xDCE9 becomes U+00E9, whereas 0xDC7F and
    // 0xDD00 lie outside that range and turn into the replacement character. A proper pair becomes
    // one four-byte sequence. The literal before the A is split because A is a hex digit and would
    // otherwise extend the escape.
    const Case cases[] = {
        {{0x41, 0xFFE9}, "A\xEF\xBF\xA9"},
        {{0x41, 0xDCE9}, "A\xC3\xA9"},  // an escaped byte, read as Latin-1
        {{0xDC7F}, "\xEF\xBF\xBD"},
        {{0xDD00}, "\xEF\xBF\xBD"},
        {{0xE9}, "\xC3\xA9"},
        {{0x20AC}, "\xE2\x82\xAC"},
        {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {{0xDC00, 0x41}, "\xEF\xBF\xBD" "A"},
        {{0xD83D}, "\xEF\xBF\xBD"},
    };
    for (const Case &c : cases) {
        PexaUniString text;
        text.set_length(static_cast<int>(c.units.size()));
        for (size_t i = 0; i < c.units.size(); ++i)
            text.ustring[i] = c.units[i];
        EXPECT_EQ(Ky3PurePythonRuntime::uniToUtf8(text), c.utf8);
    }
    // Invalid UTF-8 bytes come back as Latin-1 units.
    PexaUniString back = Ky3PurePythonRuntime::utf8ToUni("a\xE9\xF0\x9F\x98\x80\xC3");
    // Seven bytes give five units: a, the stray 0xE9, two units for the four-byte character, and
    // the cut-off 0xC3. Without the second argument, stray bytes become plain Latin-1 units and
    // not escapes.
    ASSERT_EQ(back.length, 5);
    EXPECT_EQ(back.ustring[1], 0xE9);
    EXPECT_EQ(back.ustring[2], 0xD83D);
    EXPECT_EQ(back.ustring[3], 0xDE00);
    EXPECT_EQ(back.ustring[4], 0xC3);
}

} // namespace
