/*
 * Ties a world object to the panel that made it. createWorldObject links the object into the
 * panel's world and lists it in worldObjects; the destructor takes it off that list, so a plain
 * delete is enough. Refreshes of the object are passed on to the panel.
 */
#include "Ky3PurePlayWorldObject.h"

#include <algorithm>

#include "Ky3PlayerPanel.h"
#include "Ky3PurePlayLayer.h"
#include "Ky3PyInit.h"
#include "PexaWorld.h"

const char* const Ky3PurePlayWorldObject::scriptClassName = "Ky3WorldObject";

Ky3PurePlayWorldObject::Ky3PurePlayWorldObject(Ky3PlayerPanel* owner, const PexaUniString& objectName)
    : Ky3PyHandlerSupervisor(Ky3PyInit::findClass(scriptClassName)), panel(owner)
{
    // The cast matters: with two base classes, the world object part may lie at another address
    // than this.
    objectToHandOut = static_cast<Ky3PureWorldObject*>(this);
    name = objectName;
    panelRefresh();
}

Ky3PurePlayWorldObject::~Ky3PurePlayWorldObject()
{
    panelRefresh();
    if (panel != nullptr)
        panel->forgetWorldObject(this);
}

void Ky3PurePlayWorldObject::panelRefresh()
{
    if (refreshing)
        return;
    Ky3PureWorldObject::panelRefresh();
    if (panel != nullptr)
        panel->refresh();
}

// ---------------------------------------------------------------- panel operations

Ky3PurePlayWorldObject* Ky3PlayerPanel::createWorldObject(const PexaUniString& objectName)
{
    PexaWorld* panelWorld = getWorld();
    if (panelWorld == nullptr)
        return nullptr;
    if (panelWorld->layers.empty())
        createLayer(PexaUniString("default"), ky3_LayerInit2D);
    auto* made = new Ky3PurePlayWorldObject(this, objectName);
    made->link(panelWorld);
    worldObjects.push_back(made);
    return made;
}

void Ky3PlayerPanel::releaseWorldObject(Ky3PurePlayWorldObject* object)
{
    delete object;
}

void Ky3PlayerPanel::forgetWorldObject(Ky3PurePlayWorldObject* object)
{
    worldObjects.erase(std::remove(worldObjects.begin(), worldObjects.end(), object), worldObjects.end());
}

void Ky3PlayerPanel::releaseAllWorldObjects()
{
    // The loop ends only because each destructor removes its object from worldObjects through
    // panel, so panel must still be set here.
    while (!worldObjects.empty())
        delete worldObjects.back();
}
