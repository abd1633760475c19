// The node of the engine's scene graph and the ordered container of nodes that worlds
// and elements share.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "Pexa3DVector.h"
#include "PexaDataBase.h"
#include "PexaListener.h"
#include "PexaMatrix_4x4.h"

class PexaElement;
class PexaWorld;
class PexaLayer;
class PexaLight;
class PexaRendererInterface;
class Pexa3DShape;
class PexaAnimDef;
class PexaStreamOperators;
class PexaCollisionCache;
class PexaCollCacheBlock;
struct PexaSphere;
struct PexaPickResult;
struct PexaPickSubResult;

// An ordered list of elements that owns them.
class PexaElementContainer : public PexaDBObject
{
public:
    std::list<PexaElement*> elements;

    PexaElementContainer() = default;
    PexaElementContainer(PexaElementContainer const&) = delete;
    PexaElementContainer& operator=(PexaElementContainer const&) = delete;
    ~PexaElementContainer() override;

    void read_class(PexaStreamOperators& s) override;
    void write_class(PexaStreamOperators& s) override;
    unsigned long db_get_type() const override;
    long get_approximate_size() override;
    // Deletes the elements one by one.
    virtual void reset();
    // Depth-first search over the children in list order.
    virtual PexaElement* search_by_id(long id);
    // A plain container takes no elements.
    virtual void container_link_element(PexaElement* element);
};

// Position relative to the parent frame.
struct PexaWorldPosition
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Rotation angles in radians about the parent frame's axes.
struct PexaWorldAngle
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct PexaElementScale
{
    float x = 1.0f;
    float y = 1.0f;
    float z = 1.0f;
};

// Element flags.
enum : uint32_t
{
    pxelemf_HideSelfOnly = 0x0001,
    pxelemf_AutoDelete = 0x0002,
    pxelemf_DisableZBuffer = 0x0004,
    pxelemf_SecondPass = 0x0008,
    pxelemf_DisablePicking = 0x0010,
    pxelemf_PickingCheckAlpha = 0x0020,
    pxelemf_NoRotation = 0x0040,
    pxelemf_NoTranslation = 0x0080,
    pxelemf_DisableCameraTransform = 0x0100,
    pxelemf_FaceCamera = 0x0200,
    pxelemf_PixelAlign = 0x0400,
    pxelemf_SubElementsAfter = 0x0800,
    pxelemf_KeepCollisionCache = 0x1000,
    pxelemf_NoScale = 0x2000,
    pxelemf_NoSphereReject = 0x4000,
};

// Render marks.
enum : uint16_t
{
    pxrmark_Deferred = 0x1,        // the element draws itself in the second pass
    pxrmark_SubDeferred = 0x2,     // a sub-element (or a descendant) is deferred
};

// The hierarchical transform handed down the tree during a render walk.
struct PexaRenderHTransform
{
    Pexa3DAxis axes{Pexa3DVector(1, 0, 0, 1), Pexa3DVector(0, 1, 0, 1), Pexa3DVector(0, 0, 1, 1)};
    float position[3] = {0.0f, 0.0f, 0.0f};
    float scale[3] = {1.0f, 1.0f, 1.0f};
    float angles[3] = {0.0f, 0.0f, 0.0f};
    float parent_scale[3] = {1.0f, 1.0f, 1.0f};
    float parent_position[3] = {0.0f, 0.0f, 0.0f};
};

// One entry of a layer's list of elements drawn after sorting.
struct PexaRenderPreSortedElement
{
    PexaElement* element = nullptr;
    PexaMatrix_4x4 model;
    float key = 0.0f;
};

class PexaElement : public PexaElementContainer, public PexaWorldPosition, public PexaWorldAngle, public PexaListener
{
public:
    PexaWorld* world = nullptr;
    PexaElement* parent = nullptr;
    PexaLayer* layer = nullptr;
    std::list<PexaElement*>::iterator layer_position;
    std::list<PexaElement*>::iterator owner_position;
    int32_t hide_count = 0;
    int32_t pause_count = 0;
    int32_t id = 0;
    uint32_t flags = 0;
    // 0 no collision tests, 1 global bounding sphere only, 2 bounding spheres, 3 triangles.
    int32_t collision_mode = 0;
    // This element's block in a collision cache, valid while cache_block_linked is set.
    std::list<PexaCollCacheBlock*>::iterator cache_block_position;
    bool cache_block_linked = false;
    std::string name;
    bool no_geometry = false;
    PexaElementScale scale;
    PexaElement* meta_owner = nullptr;
    bool model_cache_valid = false;
    PexaMatrix_4x4 model_cache;
    float model_cache_key[18] = {};
    uint16_t render_marks = 0;
    // The shaping flags the cached matrix was built with.
    uint32_t cached_flags = 0;

    PexaElement();
    ~PexaElement() override;

    // The two base records by name (both carry x, y, z).
    PexaWorldPosition& position() { return *this; }
    PexaWorldAngle& angles() { return *this; }
    PexaWorldPosition const& position() const { return *this; }
    PexaWorldAngle const& angles() const { return *this; }

    void read_class(PexaStreamOperators& s) override;
    void write_class(PexaStreamOperators& s) override;
    unsigned long db_get_type() const override;
    void reset() override;
    void container_link_element(PexaElement* element) override;

    virtual void link(PexaElementContainer* container);
    virtual void unlink();
    virtual void setPositionInContainer(long pos);
    virtual long getPositionInContainer();
    virtual void link_layer(PexaLayer* l);
    virtual void unlink_layer();
    virtual void setPositionInLayer(long pos);
    virtual long getPositionInLayer();
    virtual void update_logic(float elapsed);
    virtual void render(PexaRendererInterface* renderer, PexaRenderHTransform& h, PexaMatrix_4x4& camera,
                        PexaMatrix_4x4& projection, std::list<PexaLight*>* lights,
                        std::list<PexaRenderPreSortedElement>* presort, unsigned short pass);
    virtual bool render_reject(PexaMatrix_4x4& model, PexaMatrix_4x4& projection, PexaRendererInterface* renderer);
    virtual void render_geometry(PexaRendererInterface* renderer, PexaMatrix_4x4& model, PexaMatrix_4x4& camera,
                                 PexaMatrix_4x4& projection, std::list<PexaLight*>* lights, unsigned short pass);
    virtual void get_absolute_info(float& x, float& y, float& z, float& ax, float& ay, float& az);
    virtual void get_absolute_info(float& x, float& y, float& z, float& ax, float& ay, float& az, float& sx,
                                   float& sy, float& sz);
    virtual void local_to_world(Pexa3DPoint& p, PexaMatrix_4x4* camera);
    virtual void local_to_world_matrix(PexaMatrix_4x4& out, PexaMatrix_4x4* camera);
    virtual void hide(bool h);
    virtual bool getvisible_extend();
    virtual void pause(bool p);
    void listen_to_message(long msg, void* param) override;
    virtual void compute_hxform(PexaRenderHTransform& parent_h, PexaRenderHTransform& out);
    virtual void compute_hxform_hierarchy(PexaRenderHTransform& h);
    virtual void compute_model_matrix(PexaRenderHTransform& h, PexaMatrix_4x4& camera, PexaMatrix_4x4& out);
    virtual void compute_model_matrix(PexaRenderHTransform& h, PexaMatrix_4x4& out);
    virtual void clicked(PexaPickResult* result, bool mouse_down);
    virtual bool validate_closer_hit(PexaPickResult& result, PexaPickSubResult& sub);
    virtual void get_dynamic_offset(float& dx, float& dy, float& dz);
    // True when this element and the other touch, at the precision of each one's
    // collision_mode; the cache keeps their world-space data.
    virtual bool collide(PexaElement* other, PexaCollisionCache* cache);
    // True when the ray (world space) meets the element; distance is in units of the
    // direction's length.
    virtual bool ray_intersect(Pexa3DPoint& origin, Pexa3DVector& direction, PexaCollisionCache* cache,
                               float& distance);
    virtual void unlink_shape_from_structure(Pexa3DShape* shape);
    virtual void unlink_animdef_from_structure(PexaAnimDef* anim);
    virtual void world_link(PexaWorld* w);
    virtual void element_link(PexaElement* p);
    virtual void update_world_ptr(PexaWorld* w);
    virtual void render_sub_elements(PexaRendererInterface* renderer, PexaRenderHTransform& h, PexaMatrix_4x4& camera,
                                     PexaMatrix_4x4& projection, std::list<PexaLight*>* lights,
                                     std::list<PexaRenderPreSortedElement>* presort, unsigned short pass);
    virtual void container_link(PexaElementContainer* container);
    virtual void container_unlink(PexaElementContainer* container);
    // Collision data of the kinds that have any, in world space through the block's
    // matrix; false when the element has none.
    virtual bool fill_coll_bounding_spheres(PexaCollCacheBlock* block);
    virtual bool fill_coll_triangles(PexaCollCacheBlock* block);
    // The sphere around the element in its own space; false when it has none.
    virtual bool find_global_sphere(PexaSphere& sphere);

    // Selects and sets up the lights for an element whose bounding sphere (in camera
    // space) is given.
    void prepare_lights(PexaRendererInterface* renderer, PexaSphere const& sphere, std::list<PexaLight*>* lights,
                        PexaMatrix_4x4& camera);

    // The container whose list holds this element: its parent, else its world.
    PexaElementContainer* get_owner() const { return owner; }

    // Conservative test of a sphere (centre in model space) against the view volume.
    static bool clip_sphere(Pexa3DPoint const& centre, float radius, PexaMatrix_4x4 const& model,
                            PexaMatrix_4x4 const& projection);

private:
    // The list this element's node lives in: its parent's, else its world's.
    PexaElementContainer* owner = nullptr;

    void build_local_matrix(PexaRenderHTransform& h, PexaMatrix_4x4* camera, PexaMatrix_4x4& local);
};
