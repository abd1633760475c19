// The "PEMITTER" transformer: its world object becomes a particle emitter
// (Ky3ParticleEmitterObject) whose particles show the object's downscaled
// surface. Its element is drawn without the camera transform: the particles
// are built in that space and drawn with an identity model view. It joins the
// periodical pass and ages the particles every step while auto animate is on
// ("PEMITTER_AUTO_ANIMATE", on by default). Render thread only.
#pragma once

#include <memory>

#include "Ky3ParticleEmitterObject.h"
#include "Ky3PureWOTElement.h"

class Ky3PureWOTPEmitter : public Ky3PureWOTElement {
public:
    Ky3PureWOTPEmitter();
    ~Ky3PureWOTPEmitter() override;

    // With auto animate: do_update_logic.
    void update_logic(float elapsed) override;
    void render_geometry(PexaRendererInterface* renderer, PexaMatrix_4x4& model, PexaMatrix_4x4& camera,
                         PexaMatrix_4x4& projection, std::list<PexaLight*>* lights, unsigned short pass) override;

    void setPyParameters(PyObject* parameters, Ky3PureWorldObject* worldObject) override;
    std::string get_name() override;

    // Ages the particles by elapsed milliseconds, then asks the world object
    // (when attached) to be redrawn.
    void do_update_logic(float elapsed);
    // Derives both life curves from the four fade flags.
    void update_life_curve();

    std::unique_ptr<Ky3ParticleEmitterObject> emitter;
    bool autoAnimate = true;
    bool alphaFadeIn = false, alphaFadeOut = false;
    bool sizeFadeIn = false, sizeFadeOut = false;
};
