// The token program: the compact byte form of a script that every stage after the tokenizer
// reads (tokenizer.h builds it). Token codes, the buffer's limits, and the table of line
// markers that error reports use. Positions here are offsets into `bytes`; the interpreter
// (interpreter.h) places the buffer in its data space and reads it through its cursor.
#pragma once

#include <cstdint>

namespace script {

constexpr int kProgramSize = 4177;   // 4096 bytes of tokens plus room for the last one's text
constexpr int kProgramLimit = 4096;  // a token is stored only while fewer bytes are in use
constexpr int kTokenTextMax = 80;    // characters of a name, number or string literal
constexpr int kMaxLineMarkers = kProgramLimit / 4 + 1;

// Token codes. Error reports show a token by its code character, so these are visible to
// script writers ("++" out of place is reported as "P").
namespace code {
constexpr uint8_t kName = 'I';
constexpr uint8_t kConstant = 'C';
constexpr uint8_t kString = 's';
constexpr uint8_t kLine = 127;  // followed by three digits: the line that begins after it
constexpr uint8_t kEnd = 255;   // read as the signed value -1
constexpr uint8_t kFor = 'F';
constexpr uint8_t kWhile = 'w';
constexpr uint8_t kIf = 'f';
constexpr uint8_t kElse = 'e';
constexpr uint8_t kInt = 'i';
constexpr uint8_t kChar = 'c';
constexpr uint8_t kReturn = 'r';
constexpr uint8_t kBreak = 'b';
constexpr uint8_t kAnd = '&';      // "&&"
constexpr uint8_t kAddressOf = '@';  // a lone "&"
constexpr uint8_t kOr = '|';       // "||"
constexpr uint8_t kIncrement = 'P';
constexpr uint8_t kDecrement = 'D';
constexpr uint8_t kNotEqual = 'N';
constexpr uint8_t kLessEqual = 'L';
constexpr uint8_t kEqual = 'E';
constexpr uint8_t kGreaterEqual = 'G';
}  // namespace code

constexpr int kEndToken = -1;  // next_token's value for the end code

struct TokenProgram {
  uint8_t bytes[kProgramSize] = {};
  int length = 0;  // bytes in use, the end code included
  // Where each line marker stands and the line it names in full: its three digits hold the
  // line number modulo 1000, so reports past line 999 take the number from here.
  uint16_t marker_position[kMaxLineMarkers] = {};
  uint32_t marker_line[kMaxLineMarkers] = {};
  int marker_count = 0;

  // The line of the nearest marker at or before `position`; 1 when there is none.
  int line_at(int position) const;
};

}  // namespace script
