/*
 * Renders a world's layers through a camera placed at the viewport, and uses that same rendering
 * path to find what lies under the mouse. A mouse event inside the bounds becomes a pick request,
 * pick runs a pass that collects results, and analyze_picking_result reduces them to the closest
 * acceptable hit. That hit then drives the element's click, the focus and a message to the main
 * supervisor. The member pick_request is set only while this viewport's own pick runs, and it
 * changes how render_viewport behaves.
 */
#include "PexaViewPort.h"

#include <iterator>

#include "PexaAnimPeriodical.h"
#include "PexaEvent.h"
#include "PexaEventManager.h"
#include "PexaFocus.h"
#include "PexaLayer.h"
#include "PexaRendererInterface.h"

PexaViewPort::PexaViewPort(PexaSupervisor* parent_supervisor) : PexaSupervisor(parent_supervisor)
{
    // A viewport built before the event manager exists is not added as a listener.
    if (PexaEventManager::event_manager)
        PexaEventManager::event_manager->mouse_broadcaster.addlistener(this);
}

PexaViewPort::~PexaViewPort()
{
    // The shared pointer must not outlive the viewport it names.
    if (PexaSupervisor::main_supervisor == this)
        PexaSupervisor::main_supervisor = nullptr;
}

void PexaViewPort::setbounds(PexaRect* rect)
{
    requested_bounds = *rect;
    bounds = *rect;
}

bool PexaViewPort::holds_point(long x, long y) const
{
    // Right and bottom are exclusive: with left 0 and right 100, x = 99 is inside and x = 100 is
    // not. Viewports sharing an edge therefore never both claim a point.
    return x >= bounds.left && x < bounds.right && y >= bounds.top && y < bounds.bottom;
}

void PexaViewPort::check_mouse_activate(long x, long y)
{
    if (holds_point(x, y))
        PexaSupervisor::main_supervisor = this;
}

void PexaViewPort::handle_mouse_hit(PexaEvent* event, long msg)
{
    long const x = event->window_x, y = event->window_y;
    if (!holds_point(x, y))
        return;
    PexaPickRequest request;
    request.mode = pxpick_Surface;
    request.flags = pxpickf_SurfaceHitsOnly;
    // The request uses viewport coordinates: window x 150 with left 100 becomes 50.
    request.x = float(x - bounds.left);
    request.y = float(y - bounds.top);
    request.width = 0.5f;
    request.height = 0.5f;
    pick(request);
    PexaElement* const element = request.closest.type != 0 ? request.closest.element : nullptr;
    bool keeps_focus = false;
    if (element)
    {
        element->clicked(&request.closest, msg == pxmsg_PickMouseDown);
        // The element answers by writing through the pointer; without an answer the flag stays
        // false and the focus may be dropped.
        element->listen_to_message(kPexaMsgFocusQuery, &keeps_focus);
    }
    // Hitting nothing clears the focus on press and release alike. Hitting an element clears it
    // only on a press, and only if the element did not ask to keep it.
    if ((!element || (!keeps_focus && msg != pxmsg_PickMouseUp)) && PexaFocus::focus)
        PexaFocus::focus->set_focus(false);
    // The request lives on this stack frame, so a listener must not keep the pointer after it
    // returns.
    if (PexaSupervisor::main_supervisor)
        PexaSupervisor::main_supervisor->listen_to_message(msg, &request);
}

void PexaViewPort::listen_to_message(long msg, void* param)
{
    switch (msg)
    {
    case pxmsg_WindowBoundsChanged: setbounds(&requested_bounds); break;
    case pxmsg_ViewportRender: render_viewport(static_cast<PexaRendererInterface*>(param)); break;
    case kPexaMsgMouseDown:
        if (param && static_cast<PexaEvent*>(param)->kind == pxevt_MouseDown && (mouse_flags & pxvpmouse_Activate))
            check_mouse_activate(static_cast<PexaEvent*>(param)->window_x, static_cast<PexaEvent*>(param)->window_y);
        break;
    case kPexaMsgSystemEvent:
        if (auto* event = static_cast<PexaEvent*>(param))
        {
            if (event->kind == pxevt_MouseDown && (mouse_flags & pxvpmouse_PickOnDown))
                handle_mouse_hit(event, pxmsg_PickMouseDown);
            else if (event->kind == pxevt_MouseUp && (mouse_flags & pxvpmouse_PickOnUp))
                handle_mouse_hit(event, pxmsg_PickMouseUp);
        }
        PexaSupervisor::listen_to_message(msg, param);
        break;
    default: PexaSupervisor::listen_to_message(msg, param); break;
    }
    // The focus is read after the message was handled, because a click above may have changed or
    // cleared it.
    if (PexaFocus::focus)
        PexaFocus::focus->listen_to_message(msg, param);
}

// With a parent, the camera takes the absolute position and angles. Otherwise it uses the
// viewport's own, with the dynamic offset added to the position, and an all-zero placement becomes
// the identity directly.
void PexaViewPort::compute_camera(PexaMatrix_4x4& camera)
{
    if (parent)
    {
        float px, py, pz, ax, ay, az;
        get_absolute_info(px, py, pz, ax, ay, az);
        camera.set_world_transform(px, py, pz, ax, ay, az);
        return;
    }
    float dx, dy, dz;
    get_dynamic_offset(dx, dy, dz);
    float px = PexaWorldPosition::x + dx, py = PexaWorldPosition::y + dy, pz = PexaWorldPosition::z + dz;
    float ax = PexaWorldAngle::x, ay = PexaWorldAngle::y, az = PexaWorldAngle::z;
    if (px == 0.0f && py == 0.0f && pz == 0.0f && ax == 0.0f && ay == 0.0f && az == 0.0f)
        camera.set_identity();
    else
        camera.set_world_transform(px, py, pz, ax, ay, az);
}

void PexaViewPort::render_viewport(PexaRendererInterface* renderer)
{
    if (!world)
        return;
    // While another pick is running, a viewport that did not ask for it draws nothing, so it adds
    // no results.
    if (!pick_request && renderer->get_pick_mode())
        return;
    // Only results added by this call are tagged below. If the request already held 3, tagging
    // starts at index 3.
    size_t before = pick_request ? pick_request->results.size() : 0;
    PexaMatrix_4x4 camera;
    compute_camera(camera);
    // Layers may be added or removed by what they draw; walk the list as it stands.
    std::vector<PexaLayer*> layers(world->layers.begin(), world->layers.end());
    for (PexaLayer* l : layers)
        if (l->layer_bits & layer_mask)
            l->render(renderer, bounds, camera);
    if (pick_request)
    {
        auto it = pick_request->results.begin();
        std::advance(it, long(before));
        for (; it != pick_request->results.end(); ++it)
            it->viewport = this;
    }
}

// Finds the hit with the smallest z_min over all results and copies it to request.closest. Returns
// false, with closest left cleared, when nothing qualifies.
bool PexaViewPort::analyze_picking_result(PexaPickRequest& request)
{
    // The closest hit describes this analysis only.
    request.closest = PexaPickResult();
    if (request.results.empty())
        return false;
    PexaPickResult* best_result = nullptr;
    PexaPickSubResult* best_sub = nullptr;
    bool surface_only = request.mode == pxpick_Surface && (request.flags & pxpickf_SurfaceHitsOnly);
    for (auto& result : request.results)
        for (auto& sub : result.sub_info)
        {
            // Only a strictly nearer hit replaces the best, so ties keep the earlier one: depths
            // 0.4, 0.2, 0.2 choose the second.
            if (best_sub && !(sub.z_min < best_sub->z_min))
                continue;
            if (surface_only && sub.surface_hit == 0)
                continue;
            // The element is asked last, only about a hit that would otherwise win. A refusal
            // leaves the previous best in place.
            if (result.element && !result.element->validate_closer_hit(result, sub))
                continue;
            best_result = &result;
            best_sub = &sub;
        }
    if (!best_sub)
        return false;
    request.closest.type = best_result->type;
    request.closest.viewport = best_result->viewport;
    request.closest.element = best_result->element;
    request.closest.shape = best_result->shape;
    request.closest.canvas = best_result->canvas;
    // The closest result carries just the winning sub-result, not the others of the same element.
    request.closest.sub_info.push_back(*best_sub);
    return true;
}

// Both pointers are set before spend_time, which runs the pass that gathers results, and cleared
// before the analysis, because the request belongs to the caller. Results already in the request
// are not removed, so they compete in the analysis too.
bool PexaViewPort::pick(PexaPickRequest& request)
{
    pick_request = &request;
    PexaAnimPeriodical::picking_mode = &request;
    PexaAnimPeriodical::get_anim_periocial()->spend_time();
    PexaAnimPeriodical::picking_mode = nullptr;
    pick_request = nullptr;
    return analyze_picking_result(request);
}
