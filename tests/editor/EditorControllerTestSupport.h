// The module editor over a module runtime (the modules fixture: its own
// module folder and user defaults, a main document on the real director and
// interpreter): the editor made and installed as the editor services, the
// built program's bundle font loaded so that panel titles draw.
#pragma once

// The interpreter's headers come before Qt's.
#include "ModuleTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PexaImporters.h"
#include "TestFiles.h"
#include "VXLCtrl.h"
#include "VXLCtrlSupport.h"
#include "VXLMEditorController.h"
#include "VXLModule.h"
#include "VXLModuleControl.h"
#include "VXLModuleEditorServices.h"
#include "VXLModuleFolders.h"
#include "VXLModuleManager.h"
#include "VXLModuleWindow.h"
#include "VXLUIInstance.h"
#include "WaitFor.h"

namespace editortest {

inline std::string utf8(const PexaUniString& text) { return VXLCtrlSupport::toQString(text).toStdString(); }

class EditorFixture : public moduletest::ModuleFixture {
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        {
            pxf_install_importers();
            ScopedEnvironment bundle("VEXALO_BUNDLE", std::string(VEXALO_APP_BUNDLE));
            VXLModuleManager::loadFont();
        }
        editor = std::make_unique<VXLMEditorController>();
        VXLModuleEditorServices::install(editor.get());
    }

    void TearDown() override
    {
        VXLCtrl::deselectAll();
        VXLModuleEditorServices::install(nullptr);
        editor.reset();
        QApplication::clipboard()->clear();
        ModuleFixture::TearDown();
    }

    // The names the list shows, in order.
    std::vector<std::string> listed() const
    {
        std::vector<std::string> names;
        for (int row = 0; row < editor->moduleList->rowCount(); ++row)
            names.push_back(editor->moduleList->index(row, 0).data().toString().toStdString());
        return names;
    }

    static std::string name(VXLModule* module) { return module != nullptr ? utf8(module->name) : "<none>"; }

    static std::string userFile(const std::string& moduleName)
    {
        return VXLModuleFolders::user() + "/" + moduleName + ".vxm";
    }

    void showEditor()
    {
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor->window, testwait::patienceMs));
    }

    // Every module removed (files too), the editor refreshed.
    void removeAllModules()
    {
        VXLCtrl::deselectAll();
        for (VXLModule* module : std::vector<VXLModule*>(VXLModuleManager::modules)) {
            editor->moduleWindowWillClose(module);
            editor->uibackground->updateAllForModule(nullptr);
            VXLModuleManager::remove(module);
        }
        editor->updateAll();
    }

    // A description of that type at that y-up frame, appended to owner with
    // the owner's next control id.
    static VXLModuleControl* describeIn(VXLModule* owner, int type, const QRectF& frame, const std::string& name = "c")
    {
        auto* description = new VXLModuleControl();
        description->type = type;
        description->name = PexaUniString(name);
        description->uniqueID = ++owner->controlIdCounter;
        description->x = static_cast<float>(frame.x());
        description->y = static_cast<float>(frame.y());
        description->width = static_cast<float>(frame.width());
        description->height = static_cast<float>(frame.height());
        owner->controls.push_back(description);
        return description;
    }

    std::unique_ptr<VXLMEditorController> editor;
};

}  // namespace editortest
