// The drawing area of a module panel ("DRAWVIEW").
//
// Module scripts queue drawing commands (VXLDrawViewCmd) from the script
// thread; a commit (code 7, or at once codes 11 and 17 to 20) hands them to
// the main thread, which replays them into named layers, each an image of
// the area's size painted y-up, composes the layers by ascending priority
// into one picture shown in the panel and, when a send or a snapshot asked
// for it, captures that picture. The next script-thread periodical turns the
// capture into the layer canvas (a script "Ky3Canvas") and hands it to the
// main document's "setLayerToCanvas", or pushes a copy on the area's frame
// stack. The area also reports mouse presses, drags and releases (with the
// tablet's pressure, tilt and rotation) to its module's MESSAGE handler,
// writes its drawing into a byte stream ("DRVI") and reads it back, and
// copies the drawing of another area.
//
// Threads and locks: drawBuffersLock (layers, current layer name, path,
// erase mode), then lock (command queues, send table, frame stack, layer
// canvas, pending copy), then currentBitmapLock (the captured picture); all
// recursive. The main thread holds drawBuffersLock over a whole replay but
// never waits for the script thread under any of them, nor takes the
// interpreter lock under them. "setLayerToCanvas" is called with no lock of
// the area held. Where two areas are locked together (a copy), their locks
// are taken in the order of their addresses.
#pragma once

#include <QImage>
#include <QPainterPath>
#include <QPointer>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VXLCtrl.h"
#include "VXLDrawViewCmd.h"

class PexaCanvas;
class PexaStreamOperators;
class VXLModuleInstance;

// One drawing layer.
struct VXLDrawBuffer {
    QImage image;             // null until something is drawn into the layer
    double priority = 0;      // layers are composed in ascending priority
    std::string pendingData;  // TIFF bytes of an imported layer, empty when none
};

class VXLCtrlDrawView : public VXLCtrl {
    Q_OBJECT
public:
    static constexpr uint32_t streamTag = 0x44525649;  // "DRVI"

    VXLCtrlDrawView(const QRectF& frame, VXLModuleControl* description, QWidget* parent = nullptr);
    ~VXLCtrlDrawView() override;

    // --- Script thread ------------------------------------------------------
    // Queues a command; code 7 commits the waiting ones and asks for one
    // redraw, codes 11 and 17 to 20 are queued and committed at once.
    void addCommand(const VXLDrawViewCmd& command);
    // Queues code 11: the composed drawing to mixer layer "layer".
    void pySendCanvasToLayer(int layer, PyObject* caption);
    // The layer canvas refreshed when the drawing changed or the area was
    // resized, the pending sends made, the frame-stack commands run.
    void pySpendTime() override;
    void exportToMemStream(PexaMemStream& stream) override;
    void importFromStoredData(int storeNumber) override;
    void importCtrl(VXLCtrl* other) override;
    void pyAutoserialize(PyObject* dict) override;
    void pyAutodeserialize(PyObject* dict) override;
    // Empties the three command queues.
    void resetPendingCommands();

    // --- Main thread --------------------------------------------------------
    // Replays the committed commands and composes; display draws into the
    // view's painter (paintEvent only).
    void processCommands(bool display);
    void checkForPendingImports();
    void spendTime() override;
    void resetToDefaults() override;
    void resetToDefaultsAndCommand(bool clearQueues);
    void killNow() override;
    void enterDrawLayer(const PexaUniString& name);

    // --- Reading the state (any thread) ----------------------------------
    std::vector<std::pair<PexaUniString, double>> layers();
    QImage layerImage(const PexaUniString& name);
    QImage capturedPicture();
    int frameCount();
    // A new reference to frame i of the stack, or null.
    PyObject* frameAt(int index);
    static double nextPriority();
    // The shared composition of the last replay (main thread).
    static QImage composition();

    // Fills canvas (ARGB words, rows from the top) from w x h pixels of
    // bitsPerPixel (32: premultiplied R G B A; 24: R G B; 16: 5-6-5 in a
    // native 16-bit word; 8: grey) rows bytesPerRow apart, over the rows and
    // columns both have; without pixels the canvas becomes transparent black.
    // Other depths leave it as it was.
    static void bitmapToCanvas(const uchar* bits, int bitsPerPixel, int bytesPerRow, int w, int h, PexaCanvas& canvas);
    // A frame index (any number) of a stack of size n clamped to it, then
    // truncated; -1 on an empty stack.
    static int clampedFrame(double index, int n);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;

private:
    using Layers = std::map<PexaUniString, VXLDrawBuffer>;
    struct Send {
        bool pending = false;
        PexaUniString caption;
        bool automatic = false;
    };
    struct Imported;

    // The area's size in whole points.
    QSize areaSize() const;
    // processCommands under the area's locks; whether the script thread's
    // periodical is wanted (sends or frame commands were queued for it).
    bool replayCommands(bool display);
    void currentBitmapToCanvas(PexaCanvas& canvas);
    void purgePyCanvas();
    // The mixer layer of a send: the area's layer-bound instance's position
    // + 1, else the number given; 1 to 10 then count from the top.
    bool sendLayer(int given, int& layer);
    void callSetLayerToCanvas(PyObject* canvas, const PexaUniString& caption, int layer);
    // Queues a pending send to layer: the latest caption; automatic while
    // every send queued there is.
    static void addSend(std::map<int32_t, Send>& sends, int32_t layer, const Send& send);
    void report(const char* action, const QPointF& position, float pressure, float tiltX, float tiltY,
                float rotation);
    // Reads a drawing stream; false (nothing kept) when it does not read.
    static bool readDrawing(PexaStreamOperators& stream, Imported& out);

    std::recursive_mutex drawBuffersLock;
    std::recursive_mutex lock;
    std::recursive_mutex currentBitmapLock;

    Layers drawBuffers;                       // drawBuffersLock
    std::optional<Layers> newDrawBuffers;     // drawBuffersLock
    PexaUniString currentDrawLayer;           // drawBuffersLock
    bool eraseMode = false;                   // drawBuffersLock
    std::optional<QPainterPath> bezierPath;   // drawBuffersLock

    std::vector<VXLDrawViewCmd> readyCommands;    // lock
    std::vector<VXLDrawViewCmd> waitingCommands;  // lock
    std::vector<VXLDrawViewCmd> pyCommands;       // lock
    std::map<int32_t, Send> layerToSend;          // lock
    PyObject* pyCanvas = nullptr;                 // lock: the layer canvas
    std::vector<PyObject*> canvasStack;           // lock: one reference each
    QPointer<VXLCtrlDrawView> importThisView;     // lock
    std::optional<std::vector<PyObject*>> importThisCanvasStack;  // lock

    QImage currentBitmap;  // currentBitmapLock

    std::atomic<bool> pySendToLayerNow{false};
    std::atomic<bool> dirty{false};
    bool tabletDown = false;  // main thread: the press came from the tablet
};
