// The script class "Ky3MediaSet": wrappers of the media sets of the running
// document's scenes, through the set's runtime state
// (Ky3PurePlayMediaSetExt), which the stored set owns. Removing the set or
// stopping the document leaves the wrappers dead; a script call of the class
// makes a dead wrapper.
//
// Attributes: "name" (read and written), "sceneName" (read only). Methods:
// release() removes the set (and its media) from its scene; getMediaList()
// gives a new Ky3Media wrapper of every media in order; createMedia(name,
// path) appends a new media whose kind is the file's.
#pragma once

#include <string>

#include "Ky3PyAbstractClass.h"

class Ky3PurePlayMediaSetExt;

class Ky3PyMediaSetClass : public Ky3PyClassTail<Ky3PyMediaSetClass> {
public:
    Ky3PyMediaSetClass();
    // "):\n\tname = <name>\n".
    std::string describe(const void* object) const override;
    // "<Ky3MediaSet: name>", or "<Ky3MediaSet>" for a dead wrapper.
    std::string represent(PyObject* instance) const override;

    // The runtime state an instance wraps, or null.
    Ky3PurePlayMediaSetExt* native(PyObject* instance) const;
};
