// The camera representation: draws nothing, and makes its world object the
// camera of a panel. Before the panel's view renders, it hands its viewport
// to linkViewPortForRender, which places the viewport at the world object's
// local offset inside the world object, so that the view moves and turns
// with the object; the view links the viewport back to its world afterwards.
//
// A camera and its panel know each other until either is destroyed or
// another camera takes the panel (Ky3PlayerPanel::setCamera). Render thread
// only.
#pragma once

#include "Ky3PureWorldObjectRepresentation.h"

class Ky3PlayerPanel;
class PexaViewPort;

class Ky3PureWORCamera : public Ky3PureWorldObjectRepresentation {
public:
    // Becomes panel's camera (a previous camera loses the panel).
    Ky3PureWORCamera(Ky3PlayerPanel* panel, Ky3PureWorldObject* worldObject);
    // The panel, when still set, loses its camera.
    ~Ky3PureWORCamera() override;

    // "CAMERA".
    PexaUniString getTypeDescString() override;
    // Moving the camera's world object redraws the panel.
    void informFromWOBJ_PanelRefresh() override;
    // The viewport takes the world object's local position, angles and
    // scale and is linked as a sub-element of the world object.
    virtual void linkViewPortForRender(PexaViewPort* viewport);

    Ky3PlayerPanel* panel = nullptr;  // not owned; null once gone or taken
    Ky3PureWorldObject* worldObject = nullptr;
};
