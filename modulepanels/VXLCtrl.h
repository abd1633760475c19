// The base view of every control of a module panel.
//
// One view shows one control description (VXLModuleControl) of one module.
// It keeps six double values and six texts (indices 0 to 5), the message
// name sent with changes to the module's MESSAGE handler, the key and MIDI
// mapping descriptions per mapping context and the edit-mode state. Every
// value change passes setFloatValue(v, i, sendToScript, sendToMap): it is
// stored, then (outside edit mode, unless quiet, with a panel instance that
// has a module instance) posted as a module-control event into the main
// document once per output map whose target is set, and given to the
// MESSAGE handler.
//
// Frames are y-up (origin at the lower left of the parent), as the
// descriptions store them; VXLViewGeometry maps them to Qt. Views live and
// draw on the GUI thread; other threads change them only through the
// values, the texts, the attributes and the view refresher.
//
// Locks: the class-wide ctrlLock (texts, descriptions, resets and flushes),
// then a view's mappingContextLock; scriptMessageLock only while the message
// is copied or replaced; periodicalLock over a whole periodical pass.
#pragma once

#include <QRectF>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "PexaUniString.h"

typedef struct _object PyObject;

class PexaMemStream;
class QPainter;
class VXLModule;
class VXLModuleControl;
class VXLUIInstance;

// The mapping descriptions of one mapping context.
struct VXLMapDescContext {
    PexaUniString midiMapDesc[6];
    PexaUniString keyMapDesc[6];
};

class VXLCtrl : public QWidget {
    Q_OBJECT
public:
    // A view of description at a y-up frame in parent, in edit mode, its
    // values at the description's defaults (nothing sent).
    VXLCtrl(const QRectF& frame, VXLModuleControl* description, QWidget* parent = nullptr);
    ~VXLCtrl() override;

    // --- Values ----------------------------------------------------------
    // Index outside 0-5: one log line, nothing stored or sent.
    void setFloatValue(double value, int index, bool sendToScript, bool sendToMap);
    void setFloatValue(double value, int index, bool sendToScript) { setFloatValue(value, index, sendToScript, true); }
    void setFloatValue(double value, int index) { setFloatValue(value, index, true, true); }
    void setFloatValue(double value) { setFloatValue(value, 0); }
    // The stored value; subclasses translate.
    virtual double floatValueAtIndex(int index);
    // Texts go to the MESSAGE handler, never to the output maps.
    void setTextValue(const PexaUniString& text, int index, bool sendToScript);
    PexaUniString getTextValueAt(int index);
    // The stored values to the output maps again.
    virtual void flushValues();
    // The defaults back (output maps served) and the description's message.
    virtual void resetToDefaults();
    void setValueChangedFromScript() { valueChangedFromScript = true; }
    // Takes the description's "SCRIPT_MESSAGE".
    void scriptMessageChanged();
    PexaUniString scriptMessage();
    virtual void prepareSetFloatValueFromScript(double, int, bool, bool) {}
    virtual void editorChangedAValue() {}
    virtual void releaseAllPendingMouseEvents() {}
    virtual void exitPlay() {}
    virtual void enterPlay() {}
    virtual void setFieldStringValue(const PexaUniString&) {}

    // --- Script attributes (script thread; names in any letter case) -----
    virtual void pySetAttribute(const PexaUniString& name, PyObject* param);
    // A new reference (None for unknown names).
    virtual PyObject* pyGetAttribute(const PexaUniString& name);

    // --- Serialization (script thread) -----------------------------------
    // "<id>_<i>" keys of the learnable values, when the description
    // serializes automatically.
    virtual void pyAutoserialize(PyObject* dict);
    virtual void pyAutodeserialize(PyObject* dict);
    // Whether pyAutoserialize writes anything: the description serializes
    // automatically (any thread).
    virtual bool autoSerialized();
    // "<VXLVIRTUALCONTENT><REF>module<REF>instance id<REF>name" (a new
    // reference), and the import of such a string or of
    // "<VXLSTOREDTDATA><REF>id"; other strings are ignored with a line.
    PyObject* pySerializeContent();
    void pyDeserializeContent(PyObject* text);
    // The view of the control named "name" or "group/name" in the panel
    // instance of that unique id (-1000: this view's own), or null.
    VXLCtrl* ctrlFromName(PyObject* name, double instanceID);
    virtual void importFromStoredData(int) {}
    virtual void exportToMemStream(PexaMemStream&) {}
    virtual void importCtrl(VXLCtrl*) {}
    // The control content store of the module runtime.
    static int storeTemporaryData(std::unique_ptr<PexaMemStream> stream);
    static std::unique_ptr<PexaMemStream> getStoredTemporaryData(int id);

    // --- Visibility --------------------------------------------------------
    // While minimized only the wish is recorded.
    void setVisible(bool visible) override;
    void enterMinimizeMode();
    void exitMinimizeMode();

    // --- Learning and mapping descriptions --------------------------------
    static void setMapMode(int mode);
    static int mapMode() { return curMapMode.load(); }
    // Learnt input (render thread): the maximum on key down, the minimum on
    // key up; min + (max - min) * value for MIDI. A redraw is queued.
    virtual void keyboardModified(bool down, int index);
    virtual void midiModified(uint8_t type, float value, int index);
    void setKeyMapDesc(const PexaUniString& text, int index);
    void setMidiMapDesc(const PexaUniString& text, int index);
    PexaUniString keyMapDescValueIndex(int index);
    PexaUniString midiMapDescValueIndex(int index);
    VXLMapDescContext* getCurrentMapDescContext();
    void setCurrentMappingContext(const PexaUniString& name);
    void getCurrentMappingContext(PexaUniString& out);
    bool checkMappingContext(const PexaUniString& name);
    // The overlay's label in mode 1 (key) or 2 (MIDI): the descriptions of
    // the learnable values joined by ", ", or empty when all are empty.
    QString mapModeLabel(int mode);
    // The learn overlay into a y-up painter of the view's size.
    void drawMapMode(QPainter& painter);

    // --- Edit mode (GUI thread) -------------------------------------------
    virtual void setEditMode(bool on) { editMode = on; }
    // Rounded origin; the description takes the frame; the window's other
    // instances follow.
    void setCtrlFrame(const QRectF& frame);
    // In edit mode the description takes the frame as it is.
    void setFrame(const QRectF& frame);
    QRectF frame() const;
    void updateFrameMirrorCtrl();
    void checkAllSubViewsPositionMirrorBackround();
    void drawEditSelection(QPainter& painter, const QRectF& bounds);
    bool isSelected() const;
    void select(bool keep, bool inverse);
    void select(bool keep) { select(keep, false); }
    static void deselectAll();
    static VXLCtrl* getSelected();
    static int nSelected();
    static void getAllSelectedToVector(std::vector<VXLCtrl*>& out);
    void setFocusBox(bool on);
    // The end of every control's drawing: the learn overlay, or the
    // selection marks.
    void finishDrawing(QPainter& painter);

    // --- Life ----------------------------------------------------------------
    // Leaves the selection and the reverse dictionary.
    virtual void killNow();
    void registerToReverseDict();
    void moduleNameChanged();

    // --- Periodicals ----------------------------------------------------------
    void setNeedPeriodical(bool on);
    void setNeedPyPeriodical(bool on);
    virtual void spendTime() {}
    virtual void pySpendTime() {}
    // Each registered view's spendTime (GUI thread) or pySpendTime (render
    // thread), in address order; a view may leave the set, or another view
    // leave it, during its call.
    static void processPeriodicals();
    static void processPyPeriodicals();

    bool dragMode = false;
    bool resizeMode = false;
    std::atomic<bool> editMode{true};
    bool squareSize = false;
    VXLModuleControl* control = nullptr;
    VXLModule* module = nullptr;
    std::atomic<bool> valueChangedFromScript{false};
    bool periodicalRegistered = false;
    bool periodicalPyRegistered = false;
    bool minimizeMode = false;
    bool minimizeHide = false;
    std::atomic<bool> quietSetValue{false};
    QPointF mouseDragOrigin, mouseDrag, mouseDragFrameOrigin;
    std::atomic<double> floatValue[6];
    bool doesMidiMapDescExist[6] = {};
    bool doesKeyMapDescExist[6] = {};
    float minWidth = 16, minHeight = 16;
    VXLUIInstance* itsInstance = nullptr;

    static std::recursive_mutex& ctrlLock();
    static std::recursive_mutex& periodicalLock();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void postMapEvents(double value, int index);
    // The UTF-8 form of an output map's text (slots 0-5 targets, 6-11
    // expressions), converted again only when the text changed; under the
    // description's lock.
    const std::string& mapText(std::size_t map, int slot, const PexaUniString& text);
    void storeFrameInDescription(const QRectF& frame);
    void setMapDesc(bool midi, const PexaUniString& text, int index);
    PexaUniString mapDesc(bool midi, int index);
    void leaveReverseDict();
    // A position in the view as a y-up point of its window.
    QPointF windowPosition(const QPointF& position) const;
    void markModuleChanged();
    static void stepSelection(const QPointF& step, VXLCtrl* underMouse, const QPointF& mouse);

    PexaUniString textValue[6];  // ctrlLock
    std::map<PexaUniString, VXLMapDescContext> descContextMap;  // mappingContextLock
    PexaUniString currentScriptMessage;  // scriptMessageLock
    std::mutex scriptMessageLock;
    PexaUniString currentMappingContext;  // mappingContextLock
    std::recursive_mutex mappingContextLock;
    mutable std::mutex frameLock;
    QRectF yUpFrame;  // frameLock: the frame as scripts read it
    QWidget* watchedParent = nullptr;
    struct CachedText {
        bool valid = false;
        PexaUniString source;
        std::string utf8;
    };
    std::vector<std::array<CachedText, 12>> mapTexts;  // the description's lock

    static std::atomic<int> curMapMode;
    static std::vector<VXLCtrl*> activeCtrl;
    static std::set<VXLCtrl*> periodicalCtrl;
    static std::set<VXLCtrl*> pyPeriodicalCtrl;
};
