#pragma once

#include <cstdint>
#include <string>

// Kind of engine failure: an index into PexaError::error_strings (0 to 54).
using pxt_ErrorId = int32_t;

// The one exception type of the engine and the document model, thrown by value.
// Catchers read `id`; the code, texts and line are carried for the thrower's use.
class PexaError {
public:
  static constexpr int error_count = 55;

  PexaError(pxt_ErrorId error_id, long error_code = 0, std::string text = std::string(), int error_line = 0,
            std::string text2 = std::string());

  // The table text of an id; ids outside 0..54 give the empty text.
  static const char* errortype_to_string(pxt_ErrorId error_id);

  pxt_ErrorId id;
  int32_t code;
  std::string second_text;
  std::string first_text;
  int32_t line;

  static const char* const error_strings[error_count];
};
