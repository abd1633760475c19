// What the program does about the OpenGL drivers it draws with.
//
// pinLoaded keeps the drivers loaded until the process ends. The GLX library
// unloads its driver when the X connection that loaded it closes (Qt's, when
// the application object goes); the driver's own leftovers would then be
// reported by the leak checker of sanitizer builds under no module, where the
// suppressions of the driver cannot find them. Call it before that connection
// closes.
#pragma once

struct VexaloGLDrivers {
    static void pinLoaded();
};
