// The two record panels: the logical record panel asks for the scripts'
// logical record to be rendered into a movie between a start and an end
// time; the record-to-disk panel starts recording the output into a movie
// until the menu command that stops it. Both share one form (codec, frame
// size, frame rate, two compression sliders, output file), remembered in
// the user default "RENDER", and leave a pending request that the render
// thread takes over once (takeWaitingRender) and hands to the scripts.
//
// Threads: the panels live on the main thread; takeWaitingRender runs on
// the render thread. lock guards the pending request while it is written
// and copied, and is held for nothing else.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "VXLFrontNeighbours.h"

class QComboBox;
class QDialog;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QSlider;

class VXLRecordController : public QObject {
public:
    // The user default both panels share.
    static constexpr const char* prefsKey = "RENDER";
    // The two sliders run from 0 (least quality, at the left) to this (the
    // best, at the right), and "RENDER" stores their values; the quality
    // index a request carries is this minus the value (0 lossless, 5 the
    // least).
    static constexpr int maxCompression = 5;
    // Where both sliders start when "RENDER" holds nothing: high quality
    // (index 2), which records the output's picture faithfully.
    static constexpr int defaultQuality = 3;

    ~VXLRecordController() override;

    // The codec titles of the pop-up: the long names of the movie encoders
    // present, each once (the first encoder of that name in FFmpeg's order
    // records it).
    static std::vector<std::string> codecTitles();
    // The codec a form starts with: H.264 when the build has its encoder
    // (libx264), else Motion JPEG; both are read by every player.
    static std::string defaultCodecTitle();
    // The frame rate a form starts with.
    static constexpr int defaultFps = 30;
    // The size a form starts with: the output window's (main thread; an
    // empty size leaves the fields empty). The output's by default.
    std::function<QSize()> outputSize;

    // Fills the form (once: the codecs, the default codec, the output's size,
    // the default frame rate and quality; then what "RENDER" holds), updates
    // the Record button and brings the panel to the front.
    virtual void show();
    // The form read again from "RENDER" and the buttons updated.
    void prepareForShow();
    void updateButtons();
    // The save dialog for the movie file (window-modal, not waited for).
    void specifyOutputPath();
    // Stores "RENDER", leaves the request (replacing one not yet taken)
    // and hides the panel. When the output file exists already, a question
    // on the panel asks first (replaceQuestion): replace it, record into the
    // next free name (which the field then shows), or cancel (the panel
    // stays).
    void record();
    // The question about an existing output file while it is open; null
    // otherwise.
    QMessageBox* replaceQuestion() const;
    // The first name of path's folder that is free: path itself, else its
    // name with " 2", " 3", ... before the extension (a number the name
    // ends in already is counted on).
    static QString nextFreeName(const QString& path);
    void cancel();

    // Render thread: the pending request, once; false when none waits.
    bool takeWaitingRender(VXLRecordRenderInfo& info);

    // The form, for the tests.
    QDialog* recordPanel = nullptr;
    QComboBox* codecButton = nullptr;
    QSlider* spatialCompressionSlider = nullptr;
    QSlider* timeCompressionSlider = nullptr;
    QLineEdit* widthField = nullptr;
    QLineEdit* heightField = nullptr;
    QLineEdit* fpsField = nullptr;
    QLineEdit* outputPathField = nullptr;
    QPushButton* recordButton = nullptr;

protected:
    // logical: the form gets the two time fields.
    VXLRecordController(const QString& title, bool logical);
    // Whether the panel's own fields allow recording (the shared ones do).
    virtual bool ownFieldsReady() const { return true; }
    // The panel's range of the logical record.
    virtual void fillRange(VXLRecordRenderInfo& info) const = 0;
    QLineEdit* startTimeField = nullptr;
    QLineEdit* endTimeField = nullptr;

private:
    void storeSettings();
    // Leaves the request of the form as it stands and hides the panel.
    void leaveRequest();
    void askBeforeReplacing(const QString& path);

    QPointer<QMessageBox> question;

    std::mutex lock;
    VXLRecordRenderInfo pendingRender;
    bool pending = false;  // lock
    bool codecListReady = false;
};

class VXLLogicalRecordController : public VXLRecordController {
public:
    // recordTotalTime: the length of the logical record as the scripts
    // last reported it (outlives the panel).
    explicit VXLLogicalRecordController(const std::atomic<int>& recordTotalTime);
    // The end time first gets the length of the logical record.
    void show() override;
    // The menu item that shows the panel: only once the scripts report a
    // logical record (length above 0).
    bool showEnabled() const { return totalTime > 0; }

    QLineEdit* startTime() const { return startTimeField; }
    QLineEdit* endTime() const { return endTimeField; }

protected:
    bool ownFieldsReady() const override;
    void fillRange(VXLRecordRenderInfo& info) const override;

private:
    const std::atomic<int>& totalTime;
};

class VXLRecordToDiskController : public VXLRecordController {
public:
    VXLRecordToDiskController();

protected:
    void fillRange(VXLRecordRenderInfo& info) const override;
};

// The integer value of a record field: the number it holds, 0 for anything
// else (empty, not a number, out of range).
int vxlRecordFieldValue(const QString& text);
