#include "VXLUIInstance.h"

#include "VXLCtrl.h"

VXLUIInstance::VXLUIInstance(QWidget* parent) : QWidget(parent) {}

VXLUIInstance::~VXLUIInstance()
{
    // The control views go with the QWidget teardown, after this panel's
    // own members: they must not reach back into it.
    for (VXLCtrl* view : findChildren<VXLCtrl*>())
        if (view->itsInstance == this)
            view->itsInstance = nullptr;
}

VXLCtrl* VXLUIInstance::controlToView(VXLModuleControl* description)
{
    if (description == nullptr)
        return nullptr;
    for (VXLCtrl* view : findChildren<VXLCtrl*>(Qt::FindDirectChildrenOnly))
        if (view->control == description)
            return view;
    return nullptr;
}

VXLCtrl* VXLUIInstance::findControl(int controlID)
{
    std::lock_guard<std::recursive_mutex> hold(reverseMap_Lock);
    auto found = ctrlDesc2CtrlDict.find(std::to_string(controlID));
    return found == ctrlDesc2CtrlDict.end() ? nullptr : found->second;
}

VXLModuleWindow::VXLModuleWindow(QWidget* parent) : QWidget(parent) {}

VXLModuleWindow::~VXLModuleWindow() = default;
