// The tokenizer: a script file's bytes to the TokenProgram, as a pure function. The file is
// read as a DOS text file: carriage returns are dropped (so CR LF and LF both end a line), and
// a Ctrl-Z or a byte 255 ends it as the physical end does. Errors are thrown as ScriptError
// with the line of the last marker written. The bytes come from a string or, for a file of
// any length, from a ByteSource read in chunks; tokenizing allocates nothing per token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "script/token_program.h"

namespace script {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `cap` bytes into `buf`; 0 at the end.
  virtual size_t read(uint8_t* buf, size_t cap) = 0;
};

// Throws ScriptError.
TokenProgram tokenize_script(std::string_view source);
TokenProgram tokenize_script(ByteSource& source);

}  // namespace script
