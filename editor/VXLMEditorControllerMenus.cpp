// The module editor's menus: Edit and Layout on the editor's window, whose
// items take their states from validateMenuItem when a menu shows and are
// checked again when chosen (also by key), and the "Modules" menu of the
// program's menu window that shows the editor.
#include "VXLMEditorController.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include <vector>

namespace {

struct MenuItem {
    const char* action;
    const char* text;
    QList<QKeySequence> keys;
    void (VXLMEditorController::*run)();
};

struct Menu {
    const char* title;
    std::vector<MenuItem> items;
};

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
        std::vector<std::pair<QAction*, std::string>> items;
        for (const MenuItem& item : layout.items) {
            QAction* made = menu->addAction(item.text);
            made->setObjectName(item.action);
            made->setShortcuts(item.keys);
            const std::string name = item.action;
            const auto run = item.run;
            connect(made, &QAction::triggered, this, [this, name, run] {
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
        connect(menu, &QMenu::aboutToHide, this, [items] {
            for (const auto& entry : items)
                entry.first->setEnabled(true);
        });
    }
}

QAction* VXLMEditorController::action(const std::string& name) const
{
    return window->findChild<QAction*>(QString::fromStdString(name));
}

QMenu* VXLMEditorController::addModulesMenu(QMenuBar* bar)
{
    modulesMenu = bar->addMenu("Modules");
    modulesMenu->setObjectName("modulesMenu");
    QAction* editorItem = modulesMenu->addAction("Module Editor...");
    editorItem->setObjectName("showModuleEditor");
    editorItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(editorItem, &QAction::triggered, this, &VXLMEditorController::show);
    QAction* libraryItem = modulesMenu->addAction("Online Library...");
    libraryItem->setObjectName("showOnlineLibrary");
    connect(libraryItem, &QAction::triggered, this, &VXLMEditorController::showOnlineLibrary);
    return modulesMenu;
}
