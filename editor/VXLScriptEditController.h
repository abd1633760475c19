// The module editor's script page: the text of one handler script with
// Python colouring.
//
// The colouring never touches the document: the whole text is scanned after
// every change (VXLScriptColoring), and the runs of the blocks on screen are
// shown as extra selections, again whenever the page scrolls or is resized,
// so the text, its formats and its undo stack stay as the user made them.
// Plain text takes the page's text colour. A page that cannot be edited
// draws every colour faded towards light grey.
//
// A typed Return without a selection indents the new line as the line
// above is indented: with tabs, the line's leading tabs, one more after a
// colon (a trailing comment ignored), less the tabs of the text that moves
// to the new line; in code indented with spaces, spaces the same way, a
// colon adding the code's own step. The block commands add or remove one
// tab or one "#" at the start of every line of the selection, as one step
// of undo.
//
// The page shows one of the nine handlers of the module selected in the
// editor, chosen with the handler pop-up (scriptPopup); the text goes back
// into the module before every handler switch and whenever the editor asks
// (UItoScript). Typing marks the module as changed and the editor's window
// as edited.
#pragma once

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPointer>

#include <cstdint>
#include <utility>
#include <vector>

#include "VXLScriptColoring.h"

class QAction;
class VXLModule;

// What the script page asks of the module editor.
class VXLScriptPageEditor {
public:
    virtual ~VXLScriptPageEditor() = default;
    // The module selected in the editor's list, or null.
    virtual VXLModule* selectionToModule() = 0;
    // Whether the editor's window is the key window and shows its script page.
    virtual bool isScriptPageKey() = 0;
};

class VXLScriptEditController : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit VXLScriptEditController(QWidget* parent = nullptr);
    ~VXLScriptEditController() override;

    // The editor (not owned); null: no module is selected.
    void setEditor(VXLScriptPageEditor* editor) { modeditorController = editor; }
    // The handler pop-up (the editor lays it out beside the page).
    QComboBox* scriptPopup() const { return popup; }
    // The handler shown (a vxl_ScriptType).
    int currentScriptType() const { return scriptType; }
    // The selected module's handler shown here; without one the page keeps
    // its text.
    void scriptToUI();
    // The page's text into the selected module's handler (no change mark:
    // the typing made it).
    void UItoScript();
    // The pop-up's action: the text stored, then the handler at that index
    // shown (an index outside 0 to 8 changes nothing after the store).
    void currentScriptChanged(int index);
    // The text stored, then the handler of that kind shown with its line
    // selected (a kind outside 0 to 8 changes nothing after the store).
    void showScriptError(int scriptType, int line);
    // The four block commands for the menus; they act on this page.
    QAction* blockIndentRightAction() const { return indentRight; }
    QAction* blockIndentLeftAction() const { return indentLeft; }
    QAction* blockCommentAction() const { return comment; }
    QAction* blockUnCommentAction() const { return uncomment; }
    // The block commands are enabled only while the editor's window is key
    // and shows the script page; every other item is.
    bool validateMenuItem(const QAction* item) const;

    // Scans the whole text again and shows the runs on screen.
    void updateSynthaxColoring();
    // Editable or read-only, recoloured.
    void setEditable(bool editable);

    // The block commands: a tab or a "#" added to (or removed from) the start
    // of every line the selection touches.
    void blockIndent(bool right);
    void blockComment(bool comment);
    void modifyStartLine(bool add, QChar c);
    // The units of line `line` of text (counted from 1; 1 or less is the
    // first), its line break included: location and length, both 0xFFFFFFFF
    // when the text has no such line (an empty text, a line past the end).
    static std::pair<uint32_t, uint32_t> lineToRange(const QString& text, int line);
    // Shows line `line` of the page, selected when asked; nothing for a line
    // it does not have.
    void scrollToLine(int line, bool select);
    // The tabs a Return typed at position p of text begins the new line with.
    static int indentationAt(const QString& text, int p);
    // What a Return typed at position p begins the new line with: tabs as
    // indentationAt counts them, or spaces where the line (or, for a line
    // not indented, the text's first indented line) is indented with spaces,
    // with that first indented line's spaces as the step a colon adds (4
    // when no line tells).
    static QString newLineIndentAt(const QString& text, int p);
    // The handler pop-up lists the nine handlers as INIT, MESSAGE, EVENT,
    // KEYWORDEVENT, PERIODICAL, PAUSEEVENT, SERIALIZE, DESERIALIZE, CLEANUP:
    // the handler kind (vxl_ScriptType) of a pop-up index and back; -1 for
    // an index or kind outside 0 to 8.
    static int handlerOfPopupIndex(int index);
    static int popupIndexOfHandler(int kind);

    const std::vector<VXLColourRun>& colourRuns() const { return runs; }
    // The colour a unit of the text is drawn in.
    QColor colourAt(int position) const;
    static QColor colourOf(VXLScriptColour colour, bool editable);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Whether the nearest character before p (a trailing comment of the
    // line left out, blanks passed over) is ":".
    static bool colonBefore(const QString& text, int lineStart, int p);
    // The leading spaces of the text's first indented line; 0 when that
    // line begins with a tab or no line is indented.
    static int spaceStepOf(const QString& text);
    void showVisibleRuns();
    // Recoloured; a change the user made marks the selected module.
    void textDidChange();

    std::vector<VXLColourRun> runs;
    VXLScriptPageEditor* modeditorController = nullptr;
    QPointer<QComboBox> popup;
    int scriptType = 0;
    bool settingText = false;
    QAction *indentRight, *indentLeft, *comment, *uncomment;
};
