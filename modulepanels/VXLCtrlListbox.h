// A scrolling list of texts of which one can be selected.
//
// The texts come from the description's comma-separated string list or
// from the names of the installed font families; scripts replace them
// through the attribute "TEXTLIST". The selection reaches the module as
// value 0 (its index, or index / (count - 1)) or as text 0 (the selected
// text), by the description's value mode. Learnt keys step through the
// list and wrap; a learnt MIDI value picks the row trunc((n - 1) * v).
//
// A list taller than the view gets a scroll bar whose thumb is at least 10
// points high; the scroll position then runs a little faster than the
// content so that the raised thumb still reaches the ends (the corrector).
//
// The texts, the selection and the scrolling fields are guarded by the
// view's own lock, taken by the GUI, script and learn threads alike; values
// are sent and script objects made only after it is let go.
#pragma once

#include <QFont>

#include <mutex>
#include <vector>

#include "VXLCtrl.h"

class VXLCtrlListbox : public VXLCtrl {
    Q_OBJECT
public:
    enum ValueMode { AbsolutePosition = 0, ProportionalPosition = 1, TextValue = 2 };

    VXLCtrlListbox(const QRectF& frame, VXLModuleControl* description, QWidget* parent = nullptr);

    // The texts of a comma-separated list: of every piece longer than one
    // character one trailing space, then one leading space, is dropped;
    // empty pieces are kept, an empty list is one empty text.
    static std::vector<PexaUniString> splitStringList(const PexaUniString& list);

    // The scroll bar of a list of content height total in a view of w x h.
    struct ScrollBar {
        bool exists = false;
        double factor = 1;     // view height / content height, 1 without a bar
        double corrector = 1;  // how much faster the content runs than yoffset
        QRectF thumb;          // y-up, for the scroll position given
        double rawThumbHeight = 0;
    };
    static ScrollBar scrollBar(double w, double h, double total, double yoffset, bool minimumThumb);
    // yoffset kept inside the content: not below 0, not past the last page.
    static double correctedYOffset(double yoffset, double h, double total);

    void setTextsToStringList();
    void setTextsToFontList();

    void resetToDefaults() override;
    void flushValues() override;
    void keyboardModified(bool down, int index) override;
    void midiModified(uint8_t type, float value, int index) override;
    void pySetAttribute(const PexaUniString& name, PyObject* param) override;
    PyObject* pyGetAttribute(const PexaUniString& name) override;
    void pyAutoserialize(PyObject* dict) override;
    void pyAutodeserialize(PyObject* dict) override;

    // Snapshots under the lock.
    std::vector<PexaUniString> texts();
    int selection();
    double yoffset();
    double rowHeight() const { return ydelta; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // What a selection sends: value or text for one index.
    struct Published {
        bool send = false;
        bool text = false;
        double value = 0;
        PexaUniString string;
    };
    // Under the lock: what the selection publishes for the value mode;
    // nothing for a selection outside the list unless asIs.
    Published publication(bool asIs);
    void publish(const Published& published, int index, bool sendToScript);
    // Under the lock: a script's value 0 becomes the selection (the
    // position modes; text 0 is matched by the drawing).
    void applyScriptValue();
    int valueMode();
    void refill();
    // A move or the release of a thumb drag: the list follows the pointer
    // (true: the event is the list's own, also while a learn mode ignores
    // it).
    bool thumbDrag(QMouseEvent* event, bool ends);

    std::recursive_mutex lock;
    std::vector<PexaUniString> items;  // lock
    int selected = -1;                 // lock
    double offset = 0;                 // lock: yoffset
    bool dragSliderMode = false;       // lock
    double dragStartY = 0;             // lock
    QFont font;
    double ydelta = 0;
};
