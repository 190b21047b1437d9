// The modem's result codes: their numbers and words, how the X level folds the extended ones
// into the basic ones, and the bytes one result makes for the DTE under V0 or V1. The
// interpreter that decides when to report them is hayes_modem.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::modem {

enum class Result : uint8_t {
  kOk,
  kConnect,  // carries the speed
  kRing,
  kNoCarrier,
  kError,
  kNoDialtone,
  kBusy,
  kNoAnswer,
};

struct ResultStyle {
  bool verbose = true;  // V1: words framed by CR LF; V0: the number and CR
  int x_level = 4;      // X0 to X4
  char cr = '\r';       // S3
  char lf = '\n';       // S4
};

// The word a result reads as ("CONNECT 2400", "CONNECT" alone at 300 or under X0, BUSY as
// NO CARRIER below X3) and its number.
std::string result_text(Result result, int speed, int x_level);
int result_number(Result result, int speed, int x_level);

// The bytes the DTE receives: "\r\nOK\r\n" or "0\r".
std::string format_result(Result result, int speed, const ResultStyle& style);

}  // namespace platform::modem
