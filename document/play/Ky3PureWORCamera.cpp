/*
 * Makes a world object the viewpoint of a panel. The constructor passes this camera to the panel's
 * setCamera and does not set panel itself; linkViewPortForRender later copies the object's local
 * placement into the viewport and links it beneath the object.
 */
#include "Ky3PureWORCamera.h"

#include "Ky3PlayerPanel.h"
#include "Ky3PureWorldObject.h"
#include "PexaViewPort.h"

Ky3PureWORCamera::Ky3PureWORCamera(Ky3PlayerPanel* shownPanel, Ky3PureWorldObject* object)
    : Ky3PureWorldObjectRepresentation(ky3_RepresentationCamera), worldObject(object)
{
    if (shownPanel != nullptr)
        shownPanel->setCamera(this);
}

Ky3PureWORCamera::~Ky3PureWORCamera()
{
    // The panel's pointer is cleared only while it still names this camera, so a successor stays
    // in place.
    if (panel != nullptr && panel->camera == this)
        panel->camera = nullptr;
    panel = nullptr;
}

PexaUniString Ky3PureWORCamera::getTypeDescString()
{
    return PexaUniString("CAMERA");
}

void Ky3PureWORCamera::informFromWOBJ_PanelRefresh()
{
    if (panel != nullptr)
        panel->refresh();
}

void Ky3PureWORCamera::linkViewPortForRender(PexaViewPort* viewport)
{
    if (worldObject == nullptr || viewport == nullptr)
        return;
    // Position and angle each bring their own x, y and z, so the base class must be named.
    viewport->PexaWorldPosition::x = worldObject->localPosition[0];
    viewport->PexaWorldPosition::y = worldObject->localPosition[1];
    viewport->PexaWorldPosition::z = worldObject->localPosition[2];
    viewport->PexaWorldAngle::x = worldObject->localAngle[0];
    viewport->PexaWorldAngle::y = worldObject->localAngle[1];
    viewport->PexaWorldAngle::z = worldObject->localAngle[2];
    viewport->scale.x = worldObject->localScale[0];
    viewport->scale.y = worldObject->localScale[1];
    viewport->scale.z = worldObject->localScale[2];
    viewport->link(worldObject);
}
