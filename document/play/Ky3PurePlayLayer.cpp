/*
 * Builds the engine layer behind a play layer and keeps a panel's list of play layers. createLayer
 * constructs the layer first and appends it afterwards, so the constructor can tell from a still
 * empty list that it is making the panel's first one. The other panel operations search, reorder,
 * swap or shrink that same list.
 */
#include "Ky3PurePlayLayer.h"

#include "Ky3PyInit.h"

#include <algorithm>

#include "Ky3PureUtility.h"
#include "PexaLayer.h"

const char* const Ky3PurePlayLayer::scriptClassName = "Ky3Layer";

Ky3PurePlayLayer::Ky3PurePlayLayer(Ky3PlayerPanel* owner, const PexaUniString& name, ky3_LayerInitType init)
    : Ky3PyHandlerSupervisor(Ky3PyInit::findClass(scriptClassName)), panel(owner)
{
    // Only a panel's first layer clears the background; a later one that cleared it too would wipe
    // what had been drawn before it.
    bool first = panel->layers.empty();
    layer = new PexaLayer();
    layer->link(panel->getWorld());
    layer->name = Ky3PureUtility::convertUniString(name);
    layer->set_pick_y_up(true);
    if (init != ky3_LayerInit3D)
    {
        if (first)
        {
            layer->attributes |= pxlayerf_ClearColor;
            layer->clear_color = PexaFARGBColor{0.0f, 0.0f, 0.0f, 1.0f};
        }
        layer->projection_type = pxproj_Orthographic;
        layer->near_clip = -5000.0f;
        layer->far_clip = 5000.0f;
    }
    else if (first)
    {
        layer->attributes |= pxlayerf_ClearZBuffer | pxlayerf_ClearColor | pxlayerf_EnableZBufferWrite |
                             pxlayerf_EnableZBufferTest;
        layer->clear_color = PexaFARGBColor{0.0f, 0.0f, 0.0f, 1.0f};
        layer->near_clip = 1.0f;
        layer->far_clip = 10000.0f;
    }
    panel->refresh();
}

Ky3PurePlayLayer::~Ky3PurePlayLayer()
{
    delete layer;
    layer = nullptr;
    if (panel)
        panel->refresh();
}

Ky3PurePlayLayer* Ky3PlayerPanel::findLayer(PexaLayer* engineLayer)
{
    for (Ky3PurePlayLayer* playLayer : layers)
        if (engineLayer != nullptr && playLayer->layer == engineLayer)
            return playLayer;
    return nullptr;
}

Ky3PurePlayLayer* Ky3PlayerPanel::createLayer(const PexaUniString& layerName, ky3_LayerInitType init)
{
    auto* created = new Ky3PurePlayLayer(this, layerName, init);
    layers.push_back(created);
    return created;
}

void Ky3PlayerPanel::swapLayersWith(Ky3PlayerPanel* other)
{
    std::swap(layers, other->layers);
    // The vectors trade their whole contents, so the back pointers have to follow: each layer's
    // destructor refreshes the panel it names.
    for (Ky3PurePlayLayer* layer : layers)
        layer->panel = this;
    for (Ky3PurePlayLayer* layer : other->layers)
        layer->panel = other;
}

void Ky3PlayerPanel::setLayerDrawPosition(Ky3PurePlayLayer* layer, long position)
{
    if (std::find(layers.begin(), layers.end(), layer) == layers.end() || layer->layer == nullptr)
        return;
    layer->layer->setDrawPosition(position);
    // Stable, so layers with equal draw positions keep their relative order.
    std::stable_sort(layers.begin(), layers.end(), [](Ky3PurePlayLayer* a, Ky3PurePlayLayer* b) {
        return a->layer->getDrawPosition() < b->layer->getDrawPosition();
    });
}

void Ky3PlayerPanel::releaseLayer(Ky3PurePlayLayer* layer)
{
    auto it = std::find(layers.begin(), layers.end(), layer);
    if (it == layers.end())
        return;
    // The layer leaves the list before it dies, because its destructor refreshes the panel, which
    // must not meet a deleted layer there.
    layers.erase(it);
    delete layer;
}
