// The script class "Ky3Media": wrappers of the stored media of the running
// document's media sets, through the media's runtime state
// (Ky3PurePlayMediaExt), which the stored media owns. Removing the media (or
// its set) or stopping the document leaves the wrappers dead; a script call
// of the class makes a dead wrapper.
//
// Attributes: "name" (read and written), "mediaSet" (a new Ky3MediaSet
// wrapper), "path" and "type" (read only). The methods read and write the
// stored media's settings (storage, stream buffer size, filtering, stream
// quality, path) and reach the loaded media through the media cache: a
// method that needs the loaded media takes a lock and gives it back before
// it returns, as a query (the media's idle time keeps running from its last
// real use) or as a use.
#pragma once

#include <string>

#include "Ky3PyAbstractClass.h"

class Ky3PurePlayMediaExt;

class Ky3PyMediaClass : public Ky3PyClassTail<Ky3PyMediaClass> {
public:
    Ky3PyMediaClass();
    // "):\n\tname = <name>\n\tfilePath = <path>\n\ttype = <kind>\n".
    std::string describe(const void* object) const override;
    // "<Ky3Media: name>", or "<Ky3Media>" for a dead wrapper.
    std::string represent(PyObject* instance) const override;

    // The runtime state an instance wraps, or null.
    Ky3PurePlayMediaExt* native(PyObject* instance) const;
    // The runtime state of a live "Ky3Media" argument (an instance of the
    // class itself), or null.
    static Ky3PurePlayMediaExt* argument(PyObject* object);

    // The kind keyword of a stored media kind: "IMAGE", "SOUND", "MOVIE",
    // "SHAPE", "QUARTZCOMPOSER", "FLASH" for 1 to 6, else "UNKNOWN".
    static const char* kindKeyword(int kind);
};
