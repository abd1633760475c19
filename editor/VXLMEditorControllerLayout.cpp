// The module editor's commands on the controls of the selected module's
// panel: select all, front and back, copy, cut, paste, delete, hide, show
// all and the group commands. They change the module's control descriptions
// under the module lock and bring the editor's panel and the module's own
// window up to date.
#include "VXLMEditorController.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>

#include <algorithm>
#include <memory>
#include <set>

#include "VXLCtrl.h"
#include "VXLCtrlSupport.h"
#include "VXLModule.h"
#include "VXLModuleControl.h"
#include "VXLModuleManager.h"
#include "VXLModuleWindow.h"
#include "VXLUIInstance.h"

using VXLCtrlSupport::fromQString;
using VXLCtrlSupport::toQString;

namespace {

// The control views among a panel's or a window's subviews.
std::vector<VXLCtrl*> controlViewsOf(const std::vector<QWidget*>& subviews)
{
    std::vector<VXLCtrl*> views;
    for (QWidget* view : subviews)
        if (auto* control = qobject_cast<VXLCtrl*>(view))
            views.push_back(control);
    return views;
}

// Takes a view off its panel for good: out of the panel, stopped, no longer
// tied to its description, deleted once its events are done.
void retire(VXLCtrl* view)
{
    view->killNow();
    view->control = nullptr;
    view->hide();
    view->setParent(nullptr);
    view->itsInstance = nullptr;
    view->deleteLater();
}

// Changes each description under the module lock (the render thread reads
// them).
template <class Change>
void changeUnderLock(const std::vector<VXLModuleControl*>& descriptions, Change change)
{
    VXLModuleManager::lock();
    for (VXLModuleControl* description : descriptions)
        change(description);
    VXLModuleManager::unlock();
}

}  // namespace

std::vector<VXLModuleControl*> VXLMEditorController::selectedDescriptions(bool clearSelection)
{
    std::vector<VXLCtrl*> selected;
    VXLCtrl::getAllSelectedToVector(selected);
    if (clearSelection)
        VXLCtrl::deselectAll();
    std::vector<VXLModuleControl*> descriptions;
    for (VXLCtrl* view : selected)
        if (view->control != nullptr)
            descriptions.push_back(view->control);
    return descriptions;
}

void VXLMEditorController::rebuildViews(VXLModule* module)
{
    uibackground->updateAllForModule(module);
    // Views made anew would show their defaults: the panels of the module's
    // instances keep theirs, and so their values.
    if (VXLModuleWindow* moduleWindow = windowOf(module))
        moduleWindow->arrangeAllViews();
}

void VXLMEditorController::selectAll()
{
    if (selectionToModule() == nullptr)
        return;
    for (VXLCtrl* view : controlViewsOf(uibackground->subviews()))
        if (!view->isHidden())
            view->select(true);
    updateObjAttr();
}

void VXLMEditorController::moveSelection(bool toFront)
{
    VXLModule* module = selectionToModule();
    if (module == nullptr)
        return;
    const std::vector<VXLModuleControl*> moved = selectedDescriptions(true);
    VXLModuleManager::lock();
    auto& controls = module->controls;
    for (VXLModuleControl* description : moved) {
        auto found = std::find(controls.begin(), controls.end(), description);
        if (found == controls.end())
            continue;
        controls.erase(found);
        if (toFront)
            controls.push_back(description);
        else
            controls.insert(controls.begin(), description);
    }
    VXLModuleManager::unlock();
    // The drawing order is no content change: nothing is marked.
    rebuildViews(module);
}

void VXLMEditorController::copy()
{
    if (selectionToModule() == nullptr)
        return;
    const std::vector<VXLModuleControl*> copied = selectedDescriptions(false);
    auto* data = new QMimeData();
    data->setData(VXLModuleControl::pasteboardMimeType, QByteArray::fromStdString(VXLModuleControl::controlArrayToXML(copied)));
    QApplication::clipboard()->setMimeData(data);
}

void VXLMEditorController::cut()
{
    copy();
    clear();
}

void VXLMEditorController::paste()
{
    VXLModule* module = selectionToModule();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (module == nullptr || data == nullptr || !data->hasFormat(VXLModuleControl::pasteboardMimeType))
        return;
    std::vector<std::unique_ptr<VXLModuleControl>> pasted =
        VXLModuleControl::controlsFromXML(data->data(VXLModuleControl::pasteboardMimeType).toStdString(), maxPastedControls);
    VXLCtrl::deselectAll();
    VXLModuleWindow* moduleWindow = windowOf(module);
    for (std::unique_ptr<VXLModuleControl>& owned : pasted) {
        VXLModuleControl* description = owned.release();
        VXLModuleManager::lock();
        const bool added = module->appendNewControl(description);
        VXLModuleManager::unlock();
        if (!added)
            continue;
        if (VXLCtrl* view = uibackground->addNewView(description))
            view->select(true);
        if (moduleWindow != nullptr)
            moduleWindow->addNewView(description);
    }
    uibackground->checkAllSubViewsPosition();
    if (moduleWindow != nullptr)
        moduleWindow->checkAllSubViewsPosition();
    updateObjAttr();
    markChanged(module);
}

void VXLMEditorController::clear()
{
    VXLModule* module = selectionToModule();
    if (module == nullptr)
        return;
    std::vector<VXLCtrl*> selected;
    VXLCtrl::getAllSelectedToVector(selected);
    VXLCtrl::deselectAll();
    const std::set<VXLCtrl*> taken(selected.begin(), selected.end());
    std::vector<VXLModuleControl*> deleted;
    for (VXLCtrl* view : controlViewsOf(uibackground->subviews())) {
        if (taken.count(view) == 0)
            continue;
        if (view->control != nullptr)
            deleted.push_back(view->control);
        retire(view);
    }
    // Every panel instance of the module's window loses its views of them.
    if (VXLModuleWindow* moduleWindow = windowOf(module))
        for (VXLCtrl* view : controlViewsOf(moduleWindow->getControlsMergedInstances()))
            if (std::find(deleted.begin(), deleted.end(), view->control) != deleted.end())
                retire(view);
    VXLModuleManager::lock();
    for (VXLModuleControl* description : deleted) {
        auto found = std::find(module->controls.begin(), module->controls.end(), description);
        if (found == module->controls.end())
            continue;
        module->controls.erase(found);
        delete description;
    }
    VXLModuleManager::unlock();
    updateObjAttr();
    markChanged(module);
}

void VXLMEditorController::hide()
{
    VXLModule* module = selectionToModule();
    if (module == nullptr)
        return;
    changeUnderLock(selectedDescriptions(true), [](VXLModuleControl* description) { description->hidden = true; });
    rebuildViews(module);
    markChanged(module);
}

void VXLMEditorController::showAll()
{
    VXLModule* module = selectionToModule();
    if (module == nullptr)
        return;
    changeUnderLock(module->controls, [](VXLModuleControl* description) { description->hidden = false; });
    rebuildViews(module);
    markChanged(module);
}

void VXLMEditorController::setGroupName(const PexaUniString& name)
{
    VXLModule* module = selectionToModule();
    if (module == nullptr)
        return;
    changeUnderLock(selectedDescriptions(false), [&name](VXLModuleControl* description) { description->groupName = name; });
    updateObjAttr();
    markChanged(module);
}

void VXLMEditorController::group()
{
    VXLModule* module = selectionToModule();
    if (module == nullptr)
        return;
    PexaUniString name = fromQString(attr_group_GroupName->text());
    if (name.length == 0) {
        // The first "group n" that no control of the module carries.
        for (long n = 1;; ++n) {
            name = PexaUniString("group " + std::to_string(n));
            if (!module->isGroupNameUsed(name))
                break;
        }
        attr_group_GroupName->setText(toQString(name));
    }
    setGroupName(name);
}

void VXLMEditorController::ungroup() { setGroupName(PexaUniString()); }

void VXLMEditorController::setGroupHidden(bool hidden)
{
    VXLModule* module = selectionToModule();
    if (module == nullptr || attr_group_GroupName->text().isEmpty())
        return;
    const PexaUniString name = fromQString(attr_group_GroupName->text());
    VXLCtrl::deselectAll();
    // Only the controls shown in the editor's panel are reached.
    std::vector<VXLModuleControl*> reached;
    for (VXLCtrl* view : controlViewsOf(uibackground->subviews()))
        if (view->control != nullptr)
            reached.push_back(view->control);
    changeUnderLock(reached, [&](VXLModuleControl* description) {
        if (description->groupName == name)
            description->hidden = hidden;
    });
    updateObjAttr();
    rebuildViews(module);
    markChanged(module);
}

void VXLMEditorController::groupHide() { setGroupHidden(true); }

void VXLMEditorController::groupShow() { setGroupHidden(false); }
