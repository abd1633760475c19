/*
 * Lists, reads and switches the modes of the outputs through XRandR. Each query or switch builds a
 * short-lived connection, which gathers the connected outputs that have a CRTC into one list; a
 * display index is a position in that list, so it keeps its meaning only while the outputs stay as
 * they are. The ids that modes and currentMode report are what setMode needs to switch. While a
 * connection lives, its error handler replaces the one of the whole process.
 */
#include "VexaloDisplayModes.h"
#include "VexaloX11DisplayLoss.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>

namespace {

// X errors of a request are answered here instead of ending the program.
int xErrorCount = 0;
int countXError(Display*, XErrorEvent*)
{
    ++xErrorCount;
    return 0;
}

// One output that shows something, with the resources it was found in.
struct Head {
    int screen = 0;
    RROutput output = 0;
    RRCrtc crtc = 0;
    bool primary = false;
};

// Owns the X connection, the resources of the screens and the replaced error handler for the
// length of one call. When opening fails at some step, the list of heads stays empty and head()
// returns null, so callers need no other check.
class XRandRConnection
{
public:
    XRandRConnection()
    {
        display = XOpenDisplay(nullptr);
        if (display == nullptr)
            return;
        VexaloX11DisplayLoss::tolerate(display);
        previousHandler = XSetErrorHandler(countXError);
        int event = 0;
        int error = 0;
        int major = 0;
        int minor = 0;
        // Outputs and CRTCs came with RandR 1.2; with an older server the list of heads stays
        // empty.
        if (!XRRQueryExtension(display, &event, &error) || !XRRQueryVersion(display, &major, &minor) ||
            (major == 1 && minor < 2))
            return;
        for (int screen = 0; screen < ScreenCount(display); ++screen) {
            XRRScreenResources* found = XRRGetScreenResourcesCurrent(display, RootWindow(display, screen));
            // A null is stored as well, so that the position in resources stays equal to the
            // screen number, on which resourcesOf relies.
            resources.push_back(found);
            if (found == nullptr)
                continue;
            const RROutput primary = XRRGetOutputPrimary(display, RootWindow(display, screen));
            std::vector<Head> onScreen;
            for (int i = 0; i < found->noutput; ++i) {
                XRROutputInfo* info = XRRGetOutputInfo(display, found, found->outputs[i]);
                if (info == nullptr)
                    continue;
                // A connected output without a CRTC shows nothing; it gets no number.
                if (info->connection == RR_Connected && info->crtc != 0) {
                    Head head{screen, found->outputs[i], info->crtc, found->outputs[i] == primary};
                    // Outputs A, B and C with B as the primary become B, A, C. The sorting is done
                    // for each screen apart, so the primary output of a later screen does not move
                    // ahead of the earlier screens.
                    if (found->outputs[i] == primary)
                        onScreen.insert(onScreen.begin(), head);
                    else
                        onScreen.push_back(head);
                }
                XRRFreeOutputInfo(info);
            }
            heads.insert(heads.end(), onScreen.begin(), onScreen.end());
        }
    }
    ~XRandRConnection()
    {
        for (XRRScreenResources* found : resources)
            if (found != nullptr)
                XRRFreeScreenResources(found);
        if (display != nullptr) {
            // Brings in the errors of requests still under way while the counting handler is in
            // place; after the next line they would reach the previous handler.
            XSync(display, False);
            XSetErrorHandler(previousHandler);
            XCloseDisplay(display);
        }
    }
    XRandRConnection(const XRandRConnection&) = delete;
    XRandRConnection& operator=(const XRandRConnection&) = delete;

    // The pointer leads into heads, so it is valid only as long as the connection lives.
    const Head* head(int index) const
    {
        if (index < 0 || static_cast<size_t>(index) >= heads.size())
            return nullptr;
        return &heads[static_cast<size_t>(index)];
    }

    XRRScreenResources* resourcesOf(const Head& head) const { return resources[static_cast<size_t>(head.screen)]; }

    // Looks the id up in the mode table of the head's screen. An id that is not in the table keeps
    // width, height and refresh rate at 0, but still gets its id and depth.
    VexaloDisplayMode describe(const Head& head, RRMode id) const
    {
        VexaloDisplayMode mode;
        mode.id = id;
        const XRRScreenResources* found = resourcesOf(head);
        for (int i = 0; i < found->nmode; ++i) {
            const XRRModeInfo& info = found->modes[i];
            if (info.id != id)
                continue;
            mode.width = static_cast<int32_t>(info.width);
            mode.height = static_cast<int32_t>(info.height);
            const double dots = static_cast<double>(info.hTotal) * static_cast<double>(info.vTotal);
            // The pixel clock divided by the pixels of a whole frame, blanking included: 148500000
            // / (2200 * 1125) gives 60. Totals of 0 give a rate of 0 instead of a division by
            // zero.
            mode.refreshRate = dots > 0 ? static_cast<int32_t>(std::lround(static_cast<double>(info.dotClock) / dots)) : 0;
        }
        // A depth of 24 is stored in 32 bits a pixel, as every pixel format
        // of the X servers in use stores it.
        const int depth = DefaultDepth(display, head.screen);
        mode.bitsPerPixel = depth == 24 ? 32 : depth;
        return mode;
    }

    Display* display = nullptr;
    XErrorHandler previousHandler = nullptr;
    std::vector<XRRScreenResources*> resources;
    std::vector<Head> heads;
};

// Keeps no state between calls, so outputs plugged in or removed are seen by the next call.
class XRandRDisplayModes : public VexaloDisplayModes
{
public:
    std::vector<VexaloDisplayMode> modes(int index) override
    {
        std::vector<VexaloDisplayMode> list;
        XRandRConnection connection;
        const Head* head = connection.head(index);
        if (head == nullptr)
            return list;
        XRROutputInfo* info = XRRGetOutputInfo(connection.display, connection.resourcesOf(*head), head->output);
        if (info == nullptr)
            return list;
        for (int i = 0; i < info->nmode; ++i)
            list.push_back(connection.describe(*head, info->modes[i]));
        XRRFreeOutputInfo(info);
        return list;
    }

    // Writes mode only when it returns true.
    bool currentMode(int index, VexaloDisplayMode& mode) override
    {
        XRandRConnection connection;
        const Head* head = connection.head(index);
        if (head == nullptr)
            return false;
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(connection.display, connection.resourcesOf(*head), head->crtc);
        if (crtc == nullptr)
            return false;
        mode = connection.describe(*head, crtc->mode);
        XRRFreeCrtcInfo(crtc);
        return true;
    }

    // Of mode only the id is used. The CRTC keeps its position, rotation and outputs, which are
    // read first and handed back with the new mode; id 0 is refused because it means no mode in
    // RandR.
    bool setMode(int index, const VexaloDisplayMode& mode) override
    {
        XRandRConnection connection;
        const Head* head = connection.head(index);
        if (head == nullptr || mode.id == 0)
            return false;
        XRRScreenResources* found = connection.resourcesOf(*head);
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(connection.display, found, head->crtc);
        if (crtc == nullptr)
            return false;
        // The counter is shared by the connections and may hold errors of earlier requests, so it
        // starts again from 0 here.
        xErrorCount = 0;
        const Status status = XRRSetCrtcConfig(connection.display, found, head->crtc, CurrentTime, crtc->x, crtc->y,
                                               static_cast<RRMode>(mode.id), crtc->rotation, crtc->outputs,
                                               crtc->noutput);
        // Freed only now, because the request above reads the outputs from it.
        XRRFreeCrtcInfo(crtc);
        // Waits until the server has handled the requests, so that their errors are counted before
        // the result is formed.
        XSync(connection.display, False);
        return status == RRSetConfigSuccess && xErrorCount == 0;
    }

    std::vector<VexaloDisplayPlace> places() override
    {
        std::vector<VexaloDisplayPlace> list;
        XRandRConnection connection;
        for (const Head& head : connection.heads) {
            VexaloDisplayPlace place;
            place.primary = head.primary;
            place.screen = head.screen;
            // When the CRTC cannot be read, the corner stays at 0, 0 but the place is still
            // listed, so that positions in the list keep matching the display numbers.
            if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(connection.display, connection.resourcesOf(head), head.crtc)) {
                place.left = crtc->x;
                place.top = crtc->y;
                XRRFreeCrtcInfo(crtc);
            }
            list.push_back(place);
        }
        return list;
    }
};

}  // namespace

// Opens nothing yet; a connection is made by each call on the object.
std::unique_ptr<VexaloDisplayModes> VexaloDisplayModes::createXRandR()
{
    return std::make_unique<XRandRDisplayModes>();
}
