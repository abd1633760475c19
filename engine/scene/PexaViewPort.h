// The camera through which a world is drawn and picked, and the records of a pick.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "PexaElement.h"
#include "PexaRect.h"
#include "PexaSupervisor.h"
#include "PexaWorld.h"

class PexaCanvas;
class Pexa3DShape;
struct PexaEvent;
class PexaViewPort;
class PexaRendererInterface;

// Pick modes.
enum : int32_t
{
    pxpick_Elements = 0,   // each picked element yields one result from its first hit
    pxpick_Geometry = 1,   // mesh elements yield one result per hit polygon
    pxpick_Surface = 2,    // as geometry, with texture coordinates where the point lies on a surface
};

// Pick request flags.
enum : uint16_t
{
    pxpickf_SurfaceHitsOnly = 0x1,   // in surface mode only sub-results with a surface hit compete
};

struct PexaPickSubResult
{
    float z_min = 0.0f;
    float z_max = 0.0f;
    int32_t polygon = -1;
    int32_t surface_hit = 0;
    float u = 0.0f;
    float v = 0.0f;
    float q = 1.0f;
};

struct PexaPickResult
{
    int32_t type = 0;
    PexaViewPort* viewport = nullptr;
    PexaElement* element = nullptr;
    Pexa3DShape* shape = nullptr;
    PexaCanvas* canvas = nullptr;
    std::vector<PexaPickSubResult> sub_info;
};

class PexaPickRequest
{
public:
    int32_t mode = pxpick_Elements;
    uint16_t flags = 0;
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    std::list<PexaPickResult> results;
    PexaPickResult closest;
    float ndc_x = 0.0f;
    float ndc_y = 0.0f;
};

// The parameter of a mouse-tracking request.
struct PexaMouseTrackPick
{
    PexaPickRequest request;
    int16_t x = 0;
    int16_t y = 0;
    bool button = false;
    bool hit = false;
};

// Messages of the viewport.
enum : long
{
    pxmsg_MouseDownEvent = -101,
    pxmsg_MouseActivateEvent = -102,
    pxmsg_WindowBoundsChanged = -509,
    pxmsg_PickMouseDown = -600,
    pxmsg_PickMouseUp = -601,
    pxmsg_ViewportRender = -606,
    pxmsg_MouseTrack = -607,
    pxmsg_RenderPortGone = -702,
};

// Mouse flags of a viewport.
enum : uint16_t
{
    pxvpmouse_PickOnDown = 0x1,
    pxvpmouse_PickOnUp = 0x2,
    pxvpmouse_Activate = 0x4,
};

class PexaViewPort : public PexaElement, public PexaSupervisor
{
public:
    // The engine's own windows are not opened in this system: a viewport is drawn through
    // its output view's render target, so it never holds a window or render ports.
    void* window = nullptr;
    PexaRateManager rate;
    uint32_t layer_mask = 0xFFFFFFFF;
    PexaRect bounds{0, 0, 64, 64};
    PexaRect requested_bounds{0, 0, 64, 64};
    PexaPickRequest* pick_request = nullptr;
    uint16_t mouse_flags = 0;

    // Listens to the mouse messages of the engine's event manager when there is one.
    explicit PexaViewPort(PexaSupervisor* parent_supervisor = nullptr);
    ~PexaViewPort() override;

    // Handles its own messages, passes the others to its supervisor, and then hands every
    // message to the holder of the keyboard focus.
    void listen_to_message(long msg, void* param) override;
    virtual void setbounds(PexaRect* rect);
    virtual void render_viewport(PexaRendererInterface* renderer);
    virtual bool analyze_picking_result(PexaPickRequest& request);
    // The engine's own pick: a render of the engine clock's renderers with the request, then
    // the analysis. Without engine renderers (as in this system) nothing is hit.
    virtual bool pick(PexaPickRequest& request);
    // Makes this viewport the main supervisor when the point (x, y) lies in its bounds.
    virtual void check_mouse_activate(long x, long y);
    // A click of the engine's event loop (message -600 for a press, -601 for a release) at the
    // event's window point, when it lies in the bounds: the element picked there is clicked and
    // asked whether it keeps the keyboard focus; a click on nothing, or a press on an element
    // that does not keep it, takes the focus from its holder; the main supervisor then receives
    // the message with the pick request.
    virtual void handle_mouse_hit(PexaEvent* event, long msg);

    // The camera matrix of the viewport's current position and angles.
    void compute_camera(PexaMatrix_4x4& camera);
    // Whether the point lies in the bounds (left and top inclusive, right and bottom exclusive).
    bool holds_point(long x, long y) const;
};
