// The text box's attributes between script values and the plain values the
// player's window exchanges, and the document function its edits call.
// Dialog requests are tested with the player's dialogs (tests/player/system).
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include "Ky3PlayerSystemPanels.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePlayDocument.h"
#include "PlayRuntimeTestSupport.h"

using namespace playtest;

namespace {

// The text box as plain values, on the calling thread.
class PlainTextBox : public Ky3PlayerSystemPanelsBackend {
public:
    bool runDialog(const Ky3PlayerSysModalPanel&, std::vector<std::string>&) override { return false; }
    // Takes over only the parts flagged as given, so text, background and frame each keep their
    // last value when a call leaves them out.
    void setTextBox(const Ky3TextBoxValues& given) override
    {
        ++sets;
        if (given.hasText)
            values.text = given.text;
        if (given.hasBackground)
            std::copy(given.background, given.background + 4, values.background);
        if (given.hasFrame)
            std::copy(given.frame, given.frame + 4, values.frame);
    }
    void getTextBox(Ky3TextBoxValues& read) override { read = values; }
    void showTextBox() override { shown = true; }
    void hideTextBox() override { shown = false; }
    // Runs the task before returning, so a test can look at the box right after the call.
    void runOnMainThread(const std::function<void()>& task) override { task(); }

    Ky3TextBoxValues values;
    int sets = 0;
    bool shown = false;
};

// The installed backend is a member of this fixture, so TearDown has to take it out before the box
// is destroyed. It goes in after the play runtime is up and comes out before that is taken down.
class TextBoxTest : public PlayRuntimeFixture {
protected:
    void SetUp() override
    {
        PlayRuntimeFixture::SetUp();
        Ky3PlayerSystemPanels::installBackend(&box);
    }
    void TearDown() override
    {
        Ky3PlayerSystemPanels::installBackend(nullptr);
        PlayRuntimeFixture::TearDown();
    }
    // Sets the attributes of a dictionary written in script source.
    void set(int type, const char* source)
    {
        // Held to the end of the function, because the check for a pending error needs the
        // interpreter lock as well.
        Ky3PurePythonLock python;
        PyObject* dict = PyRun_String(source, Py_eval_input, globals(), globals());
        ASSERT_NE(dict, nullptr) << source;
        Ky3PlayerSystemPanels::setPanelAttributes(type, dict);
        Py_DECREF(dict);
        EXPECT_EQ(PyErr_Occurred(), nullptr);
    }
    std::string read(int type)
    {
        Ky3PurePythonLock python;
        // A panel type without attributes has no FRAME to delete; the KeyError from that is
        // cleared so that it does not disturb the Python calls after it.
        PyObject* dict = Ky3PlayerSystemPanels::getPanelAttributes(type);
        // The frame is a Ky3Rect, tested with the player's window.
        if (PyDict_DelItemString(dict, "FRAME") != 0)
            PyErr_Clear();
        PyObject* text = PyObject_Repr(dict);
        // The UTF-8 buffer belongs to the text object, so it is copied before the object is
        // released.
        std::string repr = PyUnicode_AsUTF8(text);
        Py_DECREF(text);
        Py_DECREF(dict);
        return repr;
    }
    static PyObject* globals()
    {
        static PyObject* dict = PyDict_New();
        return dict;
    }
    PlainTextBox box;
};

TEST_F(TextBoxTest, AttributesBothWays)
{
    set(1, "{'TEXT': 'h\\u00e9llo', 'BACKGROUND_COLOR': [0.5, 0.25]}");
    EXPECT_EQ(box.values.text, "h\xc3\xa9llo");
    EXPECT_EQ(read(1), "{'TEXT': 'h\xc3\xa9llo', 'BACKGROUND_COLOR': [0.5, 0.25, 1.0, 1.0]}")
        << "missing colour components are 1.0";

    struct Case {
        const char* attributes;
        const char* text;
        float red;
    };
    // The rows run in order on one box, each starting from what the row before left. The bytes row
    // gives no colour, so red is still 0.5 from the first call; the next row sets it to 0.0, and
    // the two rows with unusable values leave it there until 7 is clamped to 1.0.
    const Case cases[] = {
        {"{'TEXT': b'bytes'}", "bytes", 0.5f},
        {"{'BACKGROUND_COLOR': (0.0, 0.0, 0.0, 0.0)}", "bytes", 0.0f},
        // Values of the wrong kind are ignored.
        {"{'TEXT': 3, 'BACKGROUND_COLOR': 'red'}", "bytes", 0.0f},
        {"{'BACKGROUND_COLOR': [float('nan')]}", "bytes", 0.0f},
        {"{'BACKGROUND_COLOR': [7]}", "bytes", 1.0f},  // clamped to 0..1
        {"{'UNKNOWN': 1, 5: 'x', 'TEXT': ''}", "", 1.0f},
    };
    for (const Case& c : cases) {
        set(1, c.attributes);
        EXPECT_EQ(box.values.text, c.text) << c.attributes;
        EXPECT_EQ(box.values.background[0], c.red) << c.attributes;
    }

    // Type 2 is not the text box, and the function name is not passed on to the backend, so
    // neither call may reach setTextBox and the count must stand still.
    const int sets = box.sets;
    set(2, "{'TEXT': 'other panel'}");
    set(1, "{'TEXT_MODIFIED_FUNCTION': 'fn'}");  // nothing for the window
    EXPECT_EQ(box.sets, sets);
    EXPECT_EQ(read(2), "{}") << "another panel type has no attributes";
    Ky3PlayerSystemPanels::showPanel(1);
    EXPECT_TRUE(box.shown);
    Ky3PlayerSystemPanels::showPanel(2);
    Ky3PlayerSystemPanels::hidePanel(2);
    EXPECT_TRUE(box.shown);
    Ky3PlayerSystemPanels::hidePanel(1);
    EXPECT_FALSE(box.shown);

    Ky3PlayerSystemPanels::installBackend(nullptr);
    EXPECT_EQ(read(1), "{}") << "without the player's window";
}

TEST_F(TextBoxTest, AnEditCallsTheFunctionRegisteredDuringAPlayStep)
{
    Ky3PureDocument stored;
    addHandler(stored.globalScene, ky3_ActionFunction, "LOG.append(('edited', message))", "edited");
    // The second name tells the two registrations apart: if the one made outside a play step took
    // effect, the log would show 'other'.
    addHandler(stored.globalScene, ky3_ActionFunction, "LOG.append(('other', message))", "other");
    Ky3PurePlayDocument* doc = launch(stored, "doc");
    takeScriptLog();

    // Outside a play step the name is not registered.
    set(1, "{'TEXT_MODIFIED_FUNCTION': 'other'}");
    Ky3PlayerSystemPanels::textDidChange();
    tick();
    EXPECT_EQ(takeScriptLog(), "[]");

    // Naming the document being processed imitates a play step, and the function name is
    // registered for that document. The pointer is cleared again before the edit, so the call has
    // to come from the registration and not from a current document.
    Ky3PurePlayDocDirector::currentProcessingDocument = doc;
    set(1, "{'TEXT_MODIFIED_FUNCTION': 'edited'}");
    Ky3PurePlayDocDirector::currentProcessingDocument = nullptr;
    tick();
    EXPECT_EQ(takeScriptLog(), "[]") << "nothing before an edit";
    Ky3PlayerSystemPanels::textDidChange();
    tick();
    EXPECT_EQ(takeScriptLog(), "[('edited', 'SYSPANEL_TEXT_MODIFIED')]");
    tick();
    EXPECT_EQ(takeScriptLog(), "[]") << "once per edit";
}

}  // namespace
