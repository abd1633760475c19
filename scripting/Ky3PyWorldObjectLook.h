// The methods of "Ky3WorldObject" that choose and tune what an object draws:
// its representation (media, mirror, caption, canvas, camera, live capture,
// simple shape or none), the surface of what it draws (colours, blending,
// transparency, texture filtering, mirror links, pixel filters), the time
// and sound of its media, the text of a caption and the geometry
// transformer, and the keyword dictionaries of its attribute and mirror
// flags. They join the class's one method table
// (Ky3PyWorldObjectClass.cpp).
//
// "With a representation" below means the object's own representation (not
// one it shows by mirroring); the surface colour and blending methods go
// through the world object, which sends them to the mirrored object or to
// the mirror's own copy under the mirror flags.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace ky3_world_object_look {

// The method row of that name (a name the class's table lists; any other
// throws std::logic_error while the table is built).
PyMethodDef row(const char* name);

}  // namespace ky3_world_object_look
