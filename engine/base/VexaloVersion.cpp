#include "VexaloVersion.h"

namespace vexalo {

const char* versionString() { return "0.1.0"; }

std::vector<std::string> capabilities() {
  return {
      "engine foundation: strings, typed streams, compression, errors, messages, engines, memory, clock, periodicals",
      "3D math and geometric tests, number tools, run-length coding",
      "canvases with blend factors, blitters, bitmap fonts, pxc2 records and PNG export",
      "scene graph: meshes (3DSP), mesh operations, elements, worlds, layers, viewports, picking",
      "OpenGL rendering through the fixed-function render port, canvas textures, headless EGL contexts",
      "software span rasterizers into 16-bit and 32-bit raster buffers",
      "stored play documents (OBXf), handler scripts compiled and run in embedded Python 3.11",
      "running documents: director, play step, events, timelines, periodicals",
  };
}

}  // namespace vexalo
