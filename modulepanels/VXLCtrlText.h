// Captions and entry fields of the module panels.
//
// VXLCtrlCaption draws a one-line label with the built-in bitmap font
// (white, grey or blue by its kind); scripts change its text through the
// attribute "CAPTION". VXLCtrlTextCaption shows a label in a text field,
// aligned as the description says. VXLCtrlNumfield edits value 0 as a
// number, clamped to the range when editing ends, and shows the value
// however it changes while the user is not typing; VXLCtrlTextfield edits
// text 0, sent at the end of editing or, in live mode, at every change,
// with line feeds when "LINEFEED_MODE" is on. The fields are bright and
// editable while the panel plays, dim and read-only when it pauses, and
// leave the clicks to the control in edit mode and while a learn mode is
// on. While the user types the panel is in text-field mode.
#pragma once

#include <QImage>

#include <mutex>
#include <optional>

#include "VXLCtrl.h"

class QLabel;

class VXLCtrlCaption : public VXLCtrl {
    Q_OBJECT
public:
    VXLCtrlCaption(const QRectF& frame, VXLModuleControl* description, QWidget* parent = nullptr);

    // Renders the text (GUI thread, from the drawing).
    void setTitle(const PexaUniString& text);
    void resetToDefaults() override;
    void pySetAttribute(const PexaUniString& name, PyObject* param) override;
    PyObject* pyGetAttribute(const PexaUniString& name) override;
    QImage titleImage();
    // The image's x for a view width: left, centred or right by the
    // alignment code (0, 1, 2), then trunc(x + 0.5).
    static int alignedX(int alignment, double viewWidth, double imageWidth);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::recursive_mutex lock;
    QImage titleTextImage;                   // lock
    std::optional<PexaUniString> titleText;  // lock
    std::optional<PexaUniString> dynamicText;  // lock
    QColor textColour;
};

// The field of the field-holding controls: a QLineEdit, or a QPlainTextEdit
// when line feeds are wanted.
class VXLCtrlFieldHolder : public VXLCtrl {
    Q_OBJECT
public:
    VXLCtrlFieldHolder(const QRectF& frame, VXLModuleControl* description, bool multiLine, QWidget* parent);

    QString fieldText() const;
    void setFieldText(const QString& text);
    // Editable and bright, or read-only and dim.
    void setPlayMode(bool playing);
    void setEditMode(bool on) override;
    void setFieldStringValue(const PexaUniString& text) override;
    QWidget* field() const { return editor; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintBorder(QPainter& painter);
    // Text changed by the user: an edit begins if none runs.
    void userTyped();
    virtual void beginEditing();
    virtual void textEdited() {}
    virtual void endEditing() {}
    void setTextFieldMode(bool on);

    QWidget* editor = nullptr;
    bool multiLine = false;
    bool settingText = false;
    bool editing = false;
};

class VXLCtrlNumfield : public VXLCtrlFieldHolder {
    Q_OBJECT
public:
    VXLCtrlNumfield(const QRectF& frame, VXLModuleControl* description, QWidget* parent = nullptr);

    void resetToDefaults() override;
    void enterPlay() override;
    void exitPlay() override;
    // The number of typed text: its leading decimal number, 0 when it has
    // none or it is no finite number other than an infinity.
    static double typedNumber(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void endEditing() override;

private:
    // The value the field's text shows (GUI thread).
    double shownValue = 0;
};

class VXLCtrlTextfield : public VXLCtrlFieldHolder {
    Q_OBJECT
public:
    VXLCtrlTextfield(const QRectF& frame, VXLModuleControl* description, QWidget* parent = nullptr);

    void resetToDefaults() override;
    void flushValues() override;
    void enterPlay() override;
    void exitPlay() override;
    void pyAutoserialize(PyObject* dict) override;
    void pyAutodeserialize(PyObject* dict) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void textEdited() override;
    void endEditing() override;
};

class VXLCtrlTextCaption : public VXLCtrl {
    Q_OBJECT
public:
    VXLCtrlTextCaption(const QRectF& frame, VXLModuleControl* description, QWidget* parent = nullptr);

    void resetToDefaults() override;
    void editorChangedAValue() override;
    void setFieldStringValue(const PexaUniString& text) override;
    void pySetAttribute(const PexaUniString& name, PyObject* param) override;
    PyObject* pyGetAttribute(const PexaUniString& name) override;
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyAlignment();
    // The label's text (GUI thread), kept for the other threads too.
    void show(const PexaUniString& text);

    QLabel* label = nullptr;
    std::recursive_mutex lock;
    std::optional<PexaUniString> waitingText;  // lock
    PexaUniString shown;                       // lock: the label's text
};
