// Support of the panel and layer class tests: a play document that is
// never launched, whose headless panels draw an engine world of the test
// and record what the panel class asks of them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Ky3PlayerPanel.h"
#include "Ky3PureDocument.h"
#include "Ky3PurePlayDocument.h"
#include "PexaMemStream.h"
#include "PexaViewPort.h"
#include "PexaWorld.h"
#include "ScriptTestSupport.h"

namespace paneltest {

// What a recording panel was asked to do.
struct PickSeen {
    int mode;
    int flags;
    float x, y, width, height;
};

class RecordingPanel : public Ky3PlayerPanel {
public:
    using Ky3PlayerPanel::Ky3PlayerPanel;
    bool render(bool swap) override
    {
        ++renders;
        if (pickRequest != nullptr)
            picks.push_back({pickRequest->mode, pickRequest->flags, pickRequest->x, pickRequest->y,
                             pickRequest->width, pickRequest->height});
        return Ky3PlayerPanel::render(swap);
    }
    void setPickRequest(PexaPickRequest* request) override { pickRequest = request; }
    void clearBuffer(float red, float green, float blue, float alpha) override
    {
        clears.push_back({red, green, blue, alpha});
    }
    void clearRefresh() { refreshMark = false; }

    int renders = 0;
    PexaPickRequest* pickRequest = nullptr;
    std::vector<PickSeen> picks;
    std::vector<std::vector<float>> clears;
};

// A fixture whose document makes recording panels drawing worlds of the
// test; make() binds a new wrapper of a new panel to a name of the scene.
// The document's windowed panels are made as Panel (a RecordingPanel).
template <class Panel>
void makePanelsAs()
{
    Ky3PlayerPanel::setFactories(
        [](Ky3PurePlayDocument* owner, ky3_PanelType type, ky3_PanelBackType back, const PexaFloatRect& frame,
           const PexaUniString& name, int screen, unsigned long flags, ky3_AntiAliasing aa,
           bool sync) -> Ky3PlayerPanel* { return new Panel(owner, type, back, frame, name, screen, flags, aa, sync); },
        nullptr);
}

class PanelScriptTest : public scripttest::ScriptTest {
protected:
    PanelScriptTest()
    {
        makePanelsAs<RecordingPanel>();
        Ky3PureDocument stored;
        PexaMemStream stream;
        stored.write_class(stream);
        stream.setposition(0, 0);
        document = std::make_unique<Ky3PurePlayDocument>("doc", "", stream);
    }
    ~PanelScriptTest() override
    {
        document.reset();
        Ky3PlayerPanel::setFactories(nullptr, nullptr);
    }

    RecordingPanel* make(const char* name)
    {
        auto* panel = static_cast<RecordingPanel*>(document->createPanel(
            PexaUniString(name), ky3_PanelWindow, ky3_PanelBackPlain, PexaFloatRect{}, 0, 0, ky3_AntiAliasingNone,
            false));
        worlds.push_back(std::make_unique<PexaWorld>());
        panel->world = worlds.back().get();
        bind(name, panel->create_handle_instance());
        return panel;
    }
    // Binds a new reference to a name of the scene.
    void bind(const char* name, PyObject* object)
    {
        PyDict_SetItemString(scene.scene->pyGlobalDictionary, name, object);
        Py_DECREF(object);
    }

    // The repr() of a name of the scene.
    std::string repr(const char* name)
    {
        PyObject* value = scene.get(name);
        PyObject* text = value != nullptr ? PyObject_Repr(value) : nullptr;
        const std::string result = text != nullptr ? PyUnicode_AsUTF8(text) : "<missing>";
        Py_XDECREF(text);
        return result;
    }

    // The worlds outlive the document, which deletes the panels.
    std::vector<std::unique_ptr<PexaWorld>> worlds;
    std::unique_ptr<Ky3PurePlayDocument> document;
};

// Defines R(left, top, right, bottom), a new Ky3Rect, in the scene.
inline const char* const rectMaker =
    "import orbisel\n"
    "def R(l, t, r, b):\n"
    "    made = orbisel.Ky3Rect()\n"
    "    made.left, made.top, made.right, made.bottom = l, t, r, b\n"
    "    return made\n";

}  // namespace paneltest
