// The OpenGL declarations the engine's GL code uses: the compatibility profile
// with the entry points of OpenGL 1.2 to 1.4 and frame buffers declared.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>
