// A chain of pixel filters built from a script description (a list of filter
// descriptions). The document runtime only builds chains and asks whether one
// filters anything; the pixel-filter runtime (filters/Ky3PurePixelFilterList)
// derives the chain that holds filters and applies them.
//
// This base holds no filter: every chain it builds is empty.
#pragma once

struct _object;
typedef struct _object PyObject;

class Ky3PurePixelFilterListBase {
public:
    Ky3PurePixelFilterListBase() = default;
    virtual ~Ky3PurePixelFilterListBase() = default;
    Ky3PurePixelFilterListBase(const Ky3PurePixelFilterListBase&) = delete;
    Ky3PurePixelFilterListBase& operator=(const Ky3PurePixelFilterListBase&) = delete;

    // Rebuilds the chain from a script description; null gives an empty
    // chain. Needs the interpreter lock.
    virtual void build(PyObject* description);
    // True when the chain holds a filter that changes the image. Base: false.
    virtual bool isActive();
};
