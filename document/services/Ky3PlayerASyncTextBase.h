// The text thread of the media runtime as the caption representation sees
// it: each caption holds a client slot, queues the rendering of its text
// with a font object and later takes the rendered canvas over.
//
// The media runtime derives its text renderer from this class and installs
// it with install(); without one installed get() answers null and captions
// render no text (they then have nothing to wait for).
//
// The calls come from the render thread with the interpreter lock held
// (newTextCanvas copies what it needs of the font object before it returns);
// the rendering happens on the text thread.
#pragma once

#include <cstdint>

#include "PexaUniString.h"

struct _object;
typedef struct _object PyObject;

class PexaCanvas;

// 0 "LEFT", 1 "RIGHT", 2 "CENTER", 3 "NATURAL", 4 "JUSTIFIED".
enum ky3_TextAlignement : int32_t {
    ky3_TextAlignLeft = 0,
    ky3_TextAlignRight = 1,
    ky3_TextAlignCenter = 2,
    ky3_TextAlignNatural = 3,
    ky3_TextAlignJustified = 4,
};

class Ky3PlayerASyncTextBase {
public:
    Ky3PlayerASyncTextBase() = default;
    virtual ~Ky3PlayerASyncTextBase() = default;
    Ky3PlayerASyncTextBase(const Ky3PlayerASyncTextBase&) = delete;
    Ky3PlayerASyncTextBase& operator=(const Ky3PlayerASyncTextBase&) = delete;

    // The installed text renderer, or null.
    static Ky3PlayerASyncTextBase* get();
    // Installs renderer (not owned); null removes it.
    static void install(Ky3PlayerASyncTextBase* renderer);

    // A client slot of its own, and its release.
    virtual int newClientIdentifier() = 0;
    virtual void deleteClientIdentifier(int client) = 0;
    // Queues the rendering of text for client with fontObject (a "Ky3FontImage"
    // object when imageFont, else a "Ky3Font" object); replaces the client's
    // earlier request.
    virtual void newTextCanvas(int client, const PexaUniString& text, PyObject* fontObject, bool imageFont,
                               bool antialias, ky3_TextAlignement alignment) = 0;
    // When the client's last request has been rendered: its canvas, with the
    // renderer's lock held until unlock. Otherwise null and nothing held.
    virtual PexaCanvas* lockAndReturnCanvas(int client) = 0;
    // Finishes the client's request (takenOver: the caller keeps the canvas
    // as its own) and releases the lock lockAndReturnCanvas took.
    virtual void unlock(int client, bool takenOver) = 0;
};
