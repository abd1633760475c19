// The one entry point of the importers: installs every importer of this library into the reader
// that hands it foreign files.
#pragma once

// Installs the image importers (GIF, PNG, Softimage PIC, the engine's image format) into the
// canvas reader and the mesh importers (ASE, DXF, dotXSI) into the mesh reader, so that one call at start sets
// up every reader. The program calls it once at start, and every test binary that reads
// foreign files calls it from its test environment, before any thread reads. Calling it again
// changes nothing.
void pxf_install_importers();
