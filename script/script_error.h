// Script errors: the table of messages by code, the error a run is abandoned with, and the
// one line the error box shows. The interpreter and the tokenizer throw ScriptError (with the
// line already found); a built-in that ends the run without a report throws ScriptQuit, Esc
// throws ScriptEscaped. The runner catches them at its abandon point and cleans up.
#pragma once

#include <string>
#include <string_view>

namespace script {

enum ErrorCode {
  kUnexpectedEnd = 0,
  kUnrecognized = 1,
  kDuplicateIdent = 2,
  kSymbolTableFull = 3,
  kOutOfHeap = 4,
  kUndeclaredIdent = 5,
  kSyntaxError = 6,  // no check raises it
  kUnmatchedBraces = 7,
  kUnmatchedParens = 8,
  kMissing = 9,
  kNotAFunction = 10,
  kMisplacedBreak = 11,  // no check raises it
  kOutOfPlace = 12,
  kTooManyStrings = 13,
  kTokenOverflow = 14,
  kDivideByZero = 15,
  kNestingTooDeep = 16,  // ours: calls or brackets nested past what the interpreter allows
  kNoFileName = 17,      // ours: a built-in that needs a file name was given none
  kErrorCount
};

inline constexpr const char* kErrorMessages[] = {
    "Unexpected end of file",
    "Unrecognized",
    "Duplicate ident",
    "Symbol table full",
    "Out of heap memory",
    "Undeclared ident",
    "Syntax Error",
    "Unmatched {}",
    "Unmatched ()",
    "Missing",
    "Not a function",
    "Misplaced break",
    "Out of place",
    "Too many strings",
    "Token buffer overflow",
    "Divide by zero",
    "Nesting too deep",
    "No file name for",
};
static_assert(std::size(kErrorMessages) == kErrorCount);

// The error box is as wide as its text plus its frame and must stay on the 80-column screen:
// the composed line (its final newline included) is at most this long; a long detail is cut
// so that the line number stays visible.
constexpr size_t kMaxErrorLine = 75;

struct ScriptError {
  int code = 0;
  std::string detail;
  int line = 1;
  // "ZR Error: %s %s line %d\n", the detail cut to fit kMaxErrorLine.
  std::string text() const;
};

// Thrown by the built-in quit: the run ends at once, with no message.
struct ScriptQuit {};
// Thrown when the user presses Esc while a script runs (computing, waiting, sending, or in
// a shell command): the run ends at once, with no message.
struct ScriptEscaped {};

std::string compose_error_line(int code, std::string_view detail, int line);

}  // namespace script
