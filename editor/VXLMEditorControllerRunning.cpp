// The module editor's run time, workspaces and tool windows: the editor
// hands its module windows, pages and timer to VXLMEditorRunning, keeps its
// eight workspaces in VXLMEditorWorkspaces, and passes the services'
// tool-window calls on to the windows.
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

#include "Ky3PlayerSystemDialogs.h"
#include "VXLMEditorController.h"
#include "VXLMEditorInspector.h"
#include "VXLMEditorRunning.h"
#include "VXLMEditorScriptTools.h"
#include "VXLMEditorWorkspaces.h"
#include "VXLModule.h"
#include "VXLModuleInstancePool.h"
#include "VXLModuleWindow.h"
#include "VXLScriptEditController.h"
#include "VexaloScreenNotices.h"
#include "VexaloUserDefaults.h"

namespace {

// What the run-time side asks of the editor; a child of the editor, which
// also owns the run-time side and the workspaces through it.
class EditorHooks : public QObject, public VXLMEditorRunningHost {
public:
    explicit EditorHooks(VXLMEditorController& editor) : QObject(&editor), editor(editor) {}

    bool isEditorKeyWindow() override { return editor.isEditorKeyWindow(); }
    QWidget* keyWindow() override { return editor.keyWindow(); }
    VXLModule* selectionToModule() override { return editor.selectionToModule(); }
    void flushUIToData() override { editor.flushUIToData(); }
    void uiToObj() override
    {
        if (VXLMEditorInspector* inspector = this->inspector())
            inspector->uiToObj();
    }
    int scriptPopupIndex() override { return editor.scriptController->scriptPopup()->currentIndex(); }
    void updateAll() override { editor.updateAll(); }
    void takePickedKeyword(const PexaUniString& keyword) override
    {
        VXLMEditorInspector* inspector = this->inspector();
        if (inspector == nullptr) {
            std::fprintf(stderr, "Vexalo - a picked keyword found no control inspector to go to\n");
            return;
        }
        inspector->setDestKeyword(QString(reinterpret_cast<const QChar*>(keyword.ustring), keyword.length));
        // Released as the user would: the toggle's action is not run again.
        inspector->pickButton->setChecked(false);
    }

    std::unique_ptr<VXLMEditorWorkspaces> workspaces;

private:
    VXLMEditorInspector* inspector() const { return editor.inspector; }

    VXLMEditorController& editor;
};

}  // namespace

void VXLMEditorController::setUpRunning()
{
    auto* hooks = new EditorHooks(*this);
    running = new VXLMEditorRunning(*hooks, hooks);
    // The module windows stay in the services' map, updated by their timer.
    running->setWindowSource([this](VXLModule* module) -> VXLModuleWindow* { return windowOf(module); },
                             [this](VXLModule* module) -> VXLModuleWindow* {
                                 checkWindowReadyForModule(module);
                                 return windowOf(module);
                             });
    running->stopTimer();
    hooks->workspaces = std::make_unique<VXLMEditorWorkspaces>(
        VexaloUserDefaults::standardUserDefaults(),
        [this](VXLModule* module) -> VXLModuleWindow* { return windowOf(module); });
    workspaces = hooks->workspaces.get();
    workspaces->readStoredWorkspaces();
    currentWorkSpace = workspaces->currentWorkspace();
    if (inspector != nullptr)
        connect(inspector->pickButton, &QPushButton::clicked, this, [this] { keywordPicked(); });
}

// --- Running ------------------------------------------------------------------------------------

void VXLMEditorController::stopScript() { running->stopScript(); }

void VXLMEditorController::restartScript() { running->restartScript(); }

void VXLMEditorController::resyncScript() { running->resyncScript(); }

void VXLMEditorController::stopAllModules() { running->stopAllModules(); }

void VXLMEditorController::updateShowModuleMenu() { running->updateShowModuleMenu(); }

void VXLMEditorController::showInitiallyVisibleWindows()
{
    running->showInitiallyVisibleWindows();
    screenNoticesShown = true;
    showScreenNotices();
}

void VXLMEditorController::showScreenNotices()
{
    const std::vector<std::string> notices = VexaloScreenNotices::take();
    if (notices.empty())
        return;
    QString text;
    for (const std::string& notice : notices)
        text += (text.isEmpty() ? QString() : QStringLiteral("\n\n")) + QString::fromStdString(notice);
    // Later ones join the box still open.
    if (screenNoticeBox != nullptr && screenNoticeBox->isVisible()) {
        Ky3PlayerSystemDialogs::setAlertText(screenNoticeBox, screenNoticeBox->text() + QStringLiteral("\n\n") + text);
        return;
    }
    delete screenNoticeBox;
    // Centred on its screen as the program's alerts are.
    screenNoticeBox = Ky3PlayerSystemDialogs::makeAlertBox(text);
    screenNoticeBox->setObjectName("screenNotices");
    screenNoticeBox->open();
}

void VXLMEditorController::mainThreadPeriodical() { running->mainThreadPeriodical(); }

void VXLMEditorController::checkWindowReadyForModule(VXLModule* module)
{
    const bool had = windowOf(module) != nullptr;
    VXLModuleWindowServices::checkWindowReadyForModule(module);
    if (!had && windowOf(module) != nullptr)
        mapsToApply = true;
}

void VXLMEditorController::pythonThreadPeriodical()
{
    VXLModuleWindowServices::pythonThreadPeriodical();
    // Modules renamed since: their key and MIDI maps follow their names.
    mapping.applyRenames();
    // The GUI thread builds the panels of the layers this thread has just
    // polled: panels made since the maps were last shown get them too.
    const uint64_t made = VXLModuleInstancePool::viewsMade();
    if (mapsToApply.exchange(false) || made != panelsMapped) {
        panelsMapped = made;
        applyMapsToUI();
    }
}

void VXLMEditorController::keywordPicked()
{
    running->keywordPicked(inspector != nullptr && inspector->pickButton->isChecked());
}

void VXLMEditorController::newkeywordSelectedInUI(const std::string& keyword)
{
    running->newkeywordSelectedInUI(keyword);
    VXLMEditorScriptTools::newkeywordSelectedInUI(keyword);
}

// --- Saving (the quit) --------------------------------------------------------------------------

// The inspector, then the pages, then every changed module file.
void VXLMEditorController::saveAllModules() { running->saveAllModules(); }

// --- Workspaces ---------------------------------------------------------------------------------

void VXLMEditorController::setWorkspace(int index)
{
    workspaces->setWorkspace(index);
    currentWorkSpace = workspaces->currentWorkspace();
}

void VXLMEditorController::saveWorkspaceState() { workspaces->saveWorkspaceStateAndStore(); }

// --- The tool windows -------------------------------------------------------------------------

void VXLMEditorController::setupKeywords(const std::vector<std::string>& keywords)
{
    VXLMEditorScriptTools::setupKeywords(keywords);
}

void VXLMEditorController::keywordBrowserPeriodical() { VXLMEditorScriptTools::keywordBrowserPeriodical(); }

bool VXLMEditorController::addString(const std::string& text) { return VXLMEditorScriptTools::addString(text); }

void VXLMEditorController::addContextErrors(VXLModule* module, int kind, const Ky3PureCompileScriptContext& context)
{
    if (!VXLMEditorScriptTools::addContextErrors(context))
        VXLModuleWindowServices::addContextErrors(module, kind, context);
}
