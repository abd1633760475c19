/*
 * Keeps a light registered in its world's light list, carries its origin and axis into camera
 * space, hands the outcome to a renderer slot, and saves and loads its settings.
 * render_compute_light has to run before render_light, which sends the camera-space position and
 * direction stored there. The shared current_render_count decides when that stored state is stale.
 * The stream methods depend on reading fields in exactly the order they were written.
 */
#include "PexaLight.h"

#include "PexaSceneStream.h"
#include "PexaWorld.h"

uint16_t PexaLight::current_render_count = 0;
uint32_t PexaLight::render_layer_key = 0xFFFFFFFF;

PexaLight::~PexaLight()
{
    db_update();
    // The world's list holds a plain pointer to this light, so the light must leave it before its
    // memory goes.
    PexaLight::unlink();
}

unsigned long PexaLight::db_get_type() const
{
    return pexa_fourcc('E', 'l', 'i', 'g');
}

PexaDBObject* PexaLight::db_builder()
{
    return new PexaLight();
}

void PexaLight::unlink()
{
    PexaElement::unlink();
    // A light that had no owner still leaves its world's list.
    if (listed_in)
        update_world_ptr(nullptr);
}

// Leaves the old world's list through the stored iterator, without a search, and joins the new one
// at its end. Passing the world it is already listed in changes neither list, and null only
// removes it.
void PexaLight::update_world_ptr(PexaWorld* w)
{
    if (listed_in && listed_in != w)
    {
        listed_in->lights.erase(world_position);
        listed_in = nullptr;
    }
    if (w && !listed_in)
    {
        w->lights.push_back(this);
        world_position = std::prev(w->lights.end());
        listed_in = w;
    }
    PexaElement::update_world_ptr(w);
}

void PexaLight::render_compute_light(PexaMatrix_4x4& camera)
{
    // Stamp 0 means not computed yet. With the count at 5, the first call stores 5 and later calls
    // return here until the count changes.
    if (render_stamp != 0 && render_stamp == current_render_count)
        return;
    render_stamp = current_render_count;
    // The light's origin and its local z axis, carried into camera space.
    PexaMatrix_4x4 frame;
    local_to_world_matrix(frame, &camera);
    float p[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    frame.multiply(p);
    camera_position = Pexa3DPoint(p[0], p[1], p[2], 1.0f);
    if (type != pxlight_Point)
    {
        float d[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        frame.multiply(d);
        // Subtracting the moved origin removes the translation: origin (2, 0, 0) and axis point
        // (2, 0, 1) give the direction (0, 0, 1).
        Pexa3DVector dir(d[0] - p[0], d[1] - p[1], d[2] - p[2], 0.0f);
        dir.normalize();
        camera_direction = dir;
    }
}

void PexaLight::render_light(long slot, PexaRendererInterface* renderer)
{
    renderer->set_light_type(slot, pxt_LightType(type));
    renderer->set_light_ambient(slot, ambient);
    renderer->set_light_diffuse(slot, diffuse);
    renderer->set_light_specular(slot, specular);
    if (type == pxlight_Directional)
    {
        renderer->set_light_dir(slot, camera_direction);
        return;
    }
    renderer->set_light_pos(slot, camera_position);
    if (type == pxlight_Spot)
    {
        renderer->set_light_dir(slot, camera_direction);
        renderer->set_light_spot_cutoff(slot, spot_cutoff);
        renderer->set_light_spot_exponent(slot, spot_exponent);
    }
    renderer->set_light_attenuation(slot, range, attenuation_constant, attenuation_linear, attenuation_quadratic);
}

void PexaLight::write_class(PexaStreamOperators& s)
{
    PexaElement::write_class(s);
    s << short(type) << (unsigned int)layer_key;
    s << attenuation_constant << attenuation_linear << attenuation_quadratic << range << spot_cutoff << spot_exponent;
    pexa_write_color_argb(s, ambient);
    pexa_write_color_argb(s, diffuse);
    pexa_write_color_argb(s, specular);
}

void PexaLight::read_class(PexaStreamOperators& s)
{
    PexaElement::read_class(s);
    type = pexa_read_i16(s);
    layer_key = pexa_read_u32(s);
    attenuation_constant = pexa_read_float(s);
    attenuation_linear = pexa_read_float(s);
    attenuation_quadratic = pexa_read_float(s);
    range = pexa_read_float(s);
    spot_cutoff = pexa_read_float(s);
    spot_exponent = pexa_read_float(s);
    pexa_read_color_argb(s, ambient);
    pexa_read_color_argb(s, diffuse);
    pexa_read_color_argb(s, specular);
}
