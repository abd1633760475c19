// The module editor's menus: Edit and Layout on the editor's window, whose
// items take their states from validateMenuItem when a menu shows and are
// checked again when chosen (also by key), and the "Modules" menu of the
// program's menu window that shows the editor.
#include "VXLMEditorController.h"
#include "VXLMEditorRunning.h"
#include "VXLScriptKeywordBrowserController.h"
#include "VXLScriptOutputController.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include <vector>

namespace {

// One entry of the editor window's menus. The action string does double duty: it becomes the
// QAction's object name, which action() searches for, and it is the name handed to
// validateMenuItem, so changing it here affects both.
struct MenuItem {
    const char* action;
    const char* text;
    // Any key in the list runs the item, as Delete and Backspace both run clear. An empty list
    // leaves the item to the menu alone, as for groupHide.
    QList<QKeySequence> keys;
    void (VXLMEditorController::*run)();
};

struct Menu {
    const char* title;
    std::vector<MenuItem> items;
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. Menus and items appear in the order written here.
const std::vector<Menu>& menuLayout()
{
    using E = VXLMEditorController;
    static const std::vector<Menu> layout = {
        {"Edit",
         {{"cut", "Cut", {QKeySequence::Cut}, &E::cut},
          {"copy", "Copy", {QKeySequence::Copy}, &E::copy},
          {"paste", "Paste", {QKeySequence::Paste}, &E::paste},
          {"clear", "Delete", {QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)}, &E::clear},
          {"selectAll", "Select All", {QKeySequence::SelectAll}, &E::selectAll}}},
        {"Layout",
         {{"bringToFront", "Bring to Front", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Up)}, &E::bringToFront},
          {"sendToBack", "Send to Back", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Down)}, &E::sendToBack},
          {"hide", "Hide", {QKeySequence(Qt::CTRL | Qt::Key_H)}, &E::hide},
          {"showAll", "Show All", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H)}, &E::showAll},
          {"group", "Group", {QKeySequence(Qt::CTRL | Qt::Key_G)}, &E::group},
          {"ungroup", "Ungroup", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G)}, &E::ungroup},
          {"groupHide", "Hide Group", {}, &E::groupHide},
          {"groupShow", "Show Group", {}, &E::groupShow}}},
    };
    return layout;
}

}  // namespace

void VXLMEditorController::buildMenus()
{
    for (const Menu& layout : menuLayout()) {
        QMenu* menu = window->menuBar()->addMenu(layout.title);
        // Both menu handlers below capture a copy of this list, so it must be complete before they
        // are connected.
        std::vector<std::pair<QAction*, std::string>> items;
        for (const MenuItem& item : layout.items) {
            QAction* made = menu->addAction(item.text);
            made->setObjectName(item.action);
            made->setShortcuts(item.keys);
            const std::string name = item.action;
            // The handler runs long after this loop has ended, so it holds its own copies of the
            // name and the method pointer.
            const auto run = item.run;
            connect(made, &QAction::triggered, this, [this, name, run] {
                // A shortcut can fire without the menu ever having opened, so the state is worked
                // out at this moment instead of being read from the item.
                if (validateMenuItem(name).enabled)
                    (this->*run)();
            });
            items.emplace_back(made, name);
        }
        // Disabled items show as such in the open menu; their keys stay on
        // and are checked when pressed.
        connect(menu, &QMenu::aboutToShow, this, [this, items] {
            for (const auto& [item, name] : items)
                item->setEnabled(validateMenuItem(name).enabled);
        });
        // Qt does not fire the shortcut of a disabled action. Without this step, an item greyed
        // when the menu opened would keep its key dead after the menu closed, even once the
        // selection had changed to make the command valid.
        connect(menu, &QMenu::aboutToHide, this, [items] {
            for (const auto& entry : items)
                entry.first->setEnabled(true);
        });
    }
}

QAction* VXLMEditorController::action(const std::string& name) const
{
    // The search goes down through all children of the editor window, which includes the actions
    // owned by its menus. Items added to another window's bar by addModulesMenu are not found
    // here.
    return window->findChild<QAction*>(QString::fromStdString(name));
}

// The bar must already sit in its final window, because that window is noted here for keyWindow().
// The run-time side must exist too, or the menu is made without its "Show Module" submenu.
QMenu* VXLMEditorController::addModulesMenu(QMenuBar* bar)
{
    modulesMenu = bar->addMenu("Modules");
    modulesMenu->setObjectName("modulesMenu");
    // Its items act on the window that was key before the menu's own.
    menusWindow = bar->window();
    std::vector<std::pair<QAction*, std::string>> items;
    // Makes one item in the given menu and records it for the state refresh. The run argument is
    // whatever callable the item starts, copied into the handler.
    auto add = [&](QMenu* menu, const char* name, const char* text, const QKeySequence& key, auto run) {
        QAction* item = menu->addAction(text);
        item->setObjectName(name);
        item->setShortcut(key);
        // An owned copy is needed: the workspace loop passes the c_str() of a string that is gone
        // after each round.
        const std::string action = name;
        // With this as context object, Qt drops the connection when the controller is destroyed,
        // even if the menu in the other window remains.
        connect(item, &QAction::triggered, this, [this, action, run] {
            if (validateMenuItem(action).enabled)
                run();
        });
        items.emplace_back(item, action);
        return item;
    };
    add(modulesMenu, "showModuleEditor", "Module Editor...", QKeySequence(Qt::CTRL | Qt::Key_E), [this] { show(); });
    add(modulesMenu, "showOnlineLibrary", "Online Library...", QKeySequence(), [this] { showOnlineLibrary(); });
    modulesMenu->addSeparator();
    add(modulesMenu, "restartScript", "Restart Module", QKeySequence(Qt::CTRL | Qt::Key_R), [this] { restartScript(); });
    add(modulesMenu, "stopScript", "Stop Module", QKeySequence(Qt::CTRL | Qt::Key_Period), [this] { stopScript(); });
    add(modulesMenu, "resyncScript", "Resync Handler", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R),
        [this] { resyncScript(); });
    add(modulesMenu, "stopAllModules", "Stop All Modules", QKeySequence(), [this] { stopAllModules(); });
    add(modulesMenu, "saveAllModules", "Save All Modules", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S),
        [this] { saveAllModules(); });
    modulesMenu->addSeparator();
    add(modulesMenu, "showScriptOutput", "Script Output", QKeySequence(), [] {
        if (VXLScriptOutputController* output = VXLScriptOutputController::sharedScriptOutputController())
            output->show();
    });
    add(modulesMenu, "showScriptErrors", "Script Errors", QKeySequence(), [] {
        if (VXLScriptErrorsController* errors = VXLScriptErrorsController::sharedScriptErrorsController())
            errors->show();
    });
    add(modulesMenu, "showKeywordBrowser", "Keyword Browser", QKeySequence(), [] {
        if (VXLScriptKeywordBrowserController* browser = VXLScriptKeywordBrowserController::sharedController()) {
            browser->show();
            // Showing a window that is already visible does not bring it forward, so it is raised
            // as well.
            browser->raise();
        }
    });
    modulesMenu->addSeparator();
    QMenu* workspaceMenu = modulesMenu->addMenu("Workspaces");
    workspaceMenu->setObjectName("workspaceMenu");
    // Items count from 1 and slots from 0: for n = 3 the name is "setWorkspace3", the key
    // Ctrl+Alt+3 and the call setWorkspace(2). The last, n = 8, gives slot 7.
    for (int n = 1; n <= 8; ++n) {
        const std::string name = "setWorkspace" + std::to_string(n);
        QAction* item = add(workspaceMenu, name.c_str(), ("Workspace " + std::to_string(n)).c_str(),
                            QKeySequence(Qt::CTRL | Qt::ALT | static_cast<Qt::Key>(Qt::Key_0 + n)),
                            [this, n] { setWorkspace(n - 1); });
        // Choosing a checkable item makes Qt flip its mark by itself; the refresh at the next
        // opening sets it from the validated state again.
        item->setCheckable(true);
    }
    if (running != nullptr) {
        QMenu* modules = running->showModuleMenu();
        modules->setTitle("Show Module");
        // Adding an existing menu this way does not transfer its ownership to modulesMenu.
        modulesMenu->addMenu(modules);
        updateShowModuleMenu();
    }
    // States and check marks from the menu validation when the menus open.
    auto refresh = [this, items] {
        // The list was copied when refresh was created, so an item added after that point would
        // never be updated here.
        for (const auto& [item, name] : items) {
            const MenuState state = validateMenuItem(name);
            item->setEnabled(state.enabled);
            if (item->isCheckable())
                item->setChecked(state.checked);
        }
    };
    connect(modulesMenu, &QMenu::aboutToShow, this, refresh);
    connect(workspaceMenu, &QMenu::aboutToShow, this, refresh);
    // The workspace items are covered as well, since they are in the same list. They regain their
    // keys when the whole menu closes, not when the submenu does.
    connect(modulesMenu, &QMenu::aboutToHide, this, [items] {
        for (const auto& entry : items)
            entry.first->setEnabled(true);
    });
    return modulesMenu;
}
