// What the control views need of the panel view that holds them and of the
// module window around it. The panel instance view and the module window
// themselves (their layout, instance pool and drop handling) derive from
// these classes.
#pragma once

#include <QRectF>
#include <QWidget>

#include <map>
#include <mutex>
#include <string>

#include "VXLModuleViews.h"

class VXLCtrl;
class VXLFocusView;
class VXLModuleControl;
class VXLModuleInstance;

// One panel instance: one control view per description of its module.
class VXLUIInstance : public QWidget, public VXLModulePanelView {
    Q_OBJECT
public:
    explicit VXLUIInstance(QWidget* parent = nullptr);
    ~VXLUIInstance() override;

    // The running module instance the panel shows, or null (the editor's
    // panel). Set under the module lock.
    VXLModuleInstance* moduleInstance = nullptr;

    // The view this panel built for the description, or null.
    virtual VXLCtrl* controlToView(VXLModuleControl* description);
    // The view of a control id from the reverse dictionary, or null.
    VXLCtrl* findControl(int controlID);
    // Moves every control view back inside the panel.
    virtual void checkAllSubViewsPosition() = 0;
    // Minimises (true) or restores the panel instance.
    virtual void minimize(bool on) = 0;

    // Reverse dictionary: "%d" of a control id to its view.
    std::recursive_mutex reverseMap_Lock;
    std::map<std::string, VXLCtrl*> ctrlDesc2CtrlDict;  // guarded by reverseMap_Lock
};

// The floating window of one module; the player recognises it by its class
// name.
class VXLModuleWindow : public QWidget, public VXLModuleWindowHooks {
    Q_OBJECT
public:
    explicit VXLModuleWindow(QWidget* parent = nullptr);
    ~VXLModuleWindow() override;

    // The panel instance shown, or null.
    virtual VXLUIInstance* currentInstance() = 0;
    // The focus brackets of the window, or null.
    virtual VXLFocusView* focusView() = 0;
    // Every instance of the module shows the control at that y-up frame.
    virtual void setAllInstanceFrame(const QRectF& frame, VXLModuleControl* description) = 0;
    // Every panel instance keeps its control views inside.
    virtual void checkAllSubViewsPosition() = 0;
};
