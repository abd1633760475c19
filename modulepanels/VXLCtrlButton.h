// Push, toggle and radio buttons, and media buttons that show a preview of
// a media slot.
//
// A button with an exclusion group ("EXC_GROUP") is a radio: selecting it
// deselects the selected buttons of its group in its panel. Without a
// group, "TOGGLE_MODE" makes it a toggle that flips at each press;
// otherwise it is a push button, on while held, that repeats its value
// while held when "CONTINOUS_MODE" is on. Whatever value is set, the
// button stores and sends its state value: the default of value 0 when on,
// of value 2 when off (a push button: value 0 while held, else value 2).
#pragma once

#include <QImage>

#include <mutex>

#include "VXLCanvasPreviews.h"
#include "VXLCtrl.h"

class VXLCtrlButton : public VXLCtrl, public VXLCanvasPreviewListener {
    Q_OBJECT
public:
    VXLCtrlButton(const QRectF& frame, VXLModuleControl* description, QWidget* parent = nullptr);
    ~VXLCtrlButton() override;

    double floatValueAtIndex(int index) override;
    void prepareSetFloatValueFromScript(double value, int index, bool sendToScript, bool sendToMap) override;
    void keyboardModified(bool down, int index) override;
    void midiModified(uint8_t type, float value, int index) override;
    void pySetAttribute(const PexaUniString& name, PyObject* param) override;
    PyObject* pyGetAttribute(const PexaUniString& name) override;
    // A push button keeps no value.
    bool autoSerialized() override;
    void pyAutoserialize(PyObject* dict) override;
    void pyAutodeserialize(PyObject* dict) override;
    void resetToDefaults() override;
    // A button sends nothing on a flush.
    void flushValues() override {}
    void spendTime() override;
    void editorChangedAValue() override;
    void killNow() override;
    void canvasPreviewChangedForMedia(int mediaIndex, const QImage& newImage) override;

    // Queues a title, rendered at the next drawing (any thread).
    void setTitle(const PexaUniString& title);
    // Press logic of toggles and radios.
    void processDownButtonRadioExclude(bool sendToScript, bool sendToMap);
    bool isSelected() const { return selected; }
    bool showsAsOn();
    QImage titleImage();

    // Where a preview of iw x ih is drawn in a w x h button: inside the
    // view inset by 1, the image's proportions kept, centred.
    static QRectF previewRect(double iw, double ih, double w, double h);

    int showMediaMode = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class Kind { push, toggle, radio };
    Kind kind();
    // The description's default of value i (d0, d1, d2).
    double defaultAt(int index);
    void rebuildTitle(const PexaUniString& title);
    // A learnt key or MIDI message (render thread): held is the flag of
    // its source, on its press (toggle: MIDI above 0; push: MIDI not 0).
    void learntInput(std::atomic<bool>& held, bool on);
    void leavePreviews();

    std::recursive_mutex lock;
    QImage titleTextImage;       // lock
    PexaUniString titleText;     // lock
    bool hasWaitingText = false;  // lock
    PexaUniString waitingText;   // lock
    std::atomic<bool> selected{false};
    bool ctrlSelected = false;
    std::atomic<bool> down{false}, downKey{false}, downMidi{false};
    bool lastDrawWasEmptyPreview = false;
    bool listening = false;
};
