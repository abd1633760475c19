/*
 * Carries an engine failure as a plain value and turns its id into text by indexing a constant
 * table.
 */
#include "PexaError.h"

#include <utility>

// The position is the id, so an entry inserted or moved changes the text of the ids after it: 5 is
// "OS Error", 15 "OS error", 54 the last. An entry removed without lowering `error_count` would
// leave a null pointer at the end.
const char* const PexaError::error_strings[PexaError::error_count] = {
    "Null",
    "Out of memory",
    "Can't open",
    "Out of range",
    "Bad format",
    "OS Error",
    "Can't build",
    "Null pointer",
    "No list",
    "List error",
    "Can't find",
    "Can't unlink",
    "Can't link",
    "Can't remove port",
    "Bad message",
    "OS error",
    "GfxWorld draw error",
    "Bad GfxWorld for DrawPort",
    "Draw to unlocked port",
    "Bad pool entry deleted",
    "Bad pixmap source for blitter compiler",
    "Bad mask for blitter compiler",
    "Bad destination for compiled image",
    "Can't link element to this world",
    "Bad sequence",
    "Can't set an unlinked frame",
    "Bad formatted stream",
    "Can't find formatted stream header",
    "Formatted stream access fault",
    "Formatted stream write error",
    "Can't delete open chunk",
    "Bad world for distorted draw",
    "PexaWinStoreStartInfo not initialized",
    "Unregistred chunk type required by database",
    "Can't replace locked database object",
    "Bad pixmap destination",
    "Math error",
    "Bad DXF format",
    "Can't open WinSock",
    "Not closed",
    "Bad configuration",
    "Socket error",
    "Point buffer full",
    "Empty DB Chunk",
    "*Check String Field!*",
    "Invalid parameter",
    "No video card linked",
    "Can't find current video mode",
    "OpenGL cannot choose a pixel format",
    "OpenGL cannot create a context",
    "OpenGL cannot attach context",
    "Compression Error",
    "Internet Error",
    "No texture format available",
    "Can't change video mode",
};

// Members are initialised in their declared order, `second_text` before `first_text`, though the
// parameters come the other way round. The code is narrowed to 32 bits.
PexaError::PexaError(pxt_ErrorId error_id, long error_code, std::string text, int error_line, std::string text2)
    : id(error_id),
      code(static_cast<int32_t>(error_code)),
      second_text(std::move(text2)),
      first_text(std::move(text)),
      line(error_line) {}

const char* PexaError::errortype_to_string(pxt_ErrorId error_id) {
  // Both bounds are needed because the id is signed: -1 and 55 give the empty text.
  if (error_id < 0 || error_id >= error_count) return "";
  return error_strings[error_id];
}
