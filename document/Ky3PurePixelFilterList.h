// A chain of pixel filters built from a script description (a list of filter
// descriptions). The document runtime only builds chains and asks whether one
// filters anything; the pixel-filter runtime derives the chains that hold
// filters and applies them.
//
// This base holds no filter: every chain it builds is empty.
#pragma once

struct _object;
typedef struct _object PyObject;

class Ky3PurePixelFilterList {
public:
    Ky3PurePixelFilterList() = default;
    virtual ~Ky3PurePixelFilterList() = default;
    Ky3PurePixelFilterList(const Ky3PurePixelFilterList&) = delete;
    Ky3PurePixelFilterList& operator=(const Ky3PurePixelFilterList&) = delete;

    // Rebuilds the chain from a script description; null gives an empty
    // chain. Needs the interpreter lock.
    virtual void build(PyObject* description);
    // True when the chain holds a filter that changes the image. Base: false.
    virtual bool isActive();
};
