// The application's script classes made at launch, before any document: the
// classes "VXLBridge", "Vexalo" and "Module" added to the current registry in
// this order, and a new bridge instance made the extra global "vxl" of every
// script evaluation. Main thread; takes the interpreter lock itself.
#pragma once

namespace VXLScriptClasses {

// False when there is no registry, a class of that name exists already or no
// bridge instance could be made (then "vxl" stays unbound).
bool registerAll();
// Unbinds "vxl" and drops the bridge instance (termination, tests).
void unbindBridge();

} // namespace VXLScriptClasses
