// The OpenGL context a render target draws into, as the GL objects made in it
// need it: whoever owns the context (an output view, a headless context)
// implements this, and every texture and display list is made and deleted
// between enter_context and exit_context of the context it belongs to.
//
// Canvas textures keep the handle of the context they were made in and
// delete their names through it, never through the target (which may be
// half destroyed by then): so a texture dies in its own context even while
// another context that uses the same names is current. The owner keeps the
// context alive until every target drawing into it is gone.
#pragma once

class PexaGLContext
{
public:
    virtual ~PexaGLContext() = default;

    // Makes the context current on the calling thread (the render thread).
    virtual void enter_context() = 0;
    // Ends a period begun by enter_context.
    virtual void exit_context() {}
    // Whether enter_context makes the context current on the calling thread;
    // false for a context handed to another thread, in which nothing may be
    // made or deleted from here (its names die with it).
    virtual bool can_enter() const { return true; }
};
