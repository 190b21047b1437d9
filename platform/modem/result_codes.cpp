#include "platform/modem/result_codes.h"

#include <iterator>

namespace platform::modem {

namespace {

struct ResultRow {
  Result result;
  int number;
  std::string_view text;
};

// The basic and extended codes, in the order of Result.
constexpr ResultRow kResults[] = {
    {Result::kOk, 0, "OK"},       {Result::kConnect, 1, "CONNECT"},
    {Result::kRing, 2, "RING"},   {Result::kNoCarrier, 3, "NO CARRIER"},
    {Result::kError, 4, "ERROR"}, {Result::kNoDialtone, 6, "NO DIALTONE"},
    {Result::kBusy, 7, "BUSY"},   {Result::kNoAnswer, 8, "NO ANSWER"},
};
static_assert(std::size(kResults) == size_t(Result::kNoAnswer) + 1);
constexpr bool results_in_enum_order() {
  for (size_t i = 0; i < std::size(kResults); ++i)
    if (size_t(kResults[i].result) != i) return false;
  return true;
}
static_assert(results_in_enum_order());

// CONNECT at a speed: its number (the words are always "CONNECT <speed>"). A speed not in the
// table reports as plain CONNECT's number.
struct SpeedRow {
  int speed;
  int number;
};
constexpr SpeedRow kConnectSpeeds[] = {
    {1200, 5},   {2400, 10},  {4800, 11},  {9600, 12},  {7200, 13},   {12000, 14},
    {14400, 15}, {19200, 16}, {38400, 17}, {57600, 18}, {115200, 19},
};

// Below X3 a busy or unanswered call reports as the basic NO CARRIER; NO DIALTONE needs X2,
// though no dial tone is ever missing here.
Result fold(Result r, int x_level) {
  if (x_level < 3 && (r == Result::kBusy || r == Result::kNoAnswer)) return Result::kNoCarrier;
  if (x_level < 2 && r == Result::kNoDialtone) return Result::kNoCarrier;
  return r;
}

bool speed_shown(Result r, int speed, int x_level) {
  return r == Result::kConnect && x_level >= 1 && speed != 300;
}

}  // namespace

std::string result_text(Result result, int speed, int x_level) {
  const Result r = fold(result, x_level);
  std::string text(kResults[size_t(r)].text);
  if (speed_shown(r, speed, x_level)) text += " " + std::to_string(speed);
  return text;
}

int result_number(Result result, int speed, int x_level) {
  const Result r = fold(result, x_level);
  if (speed_shown(r, speed, x_level))
    for (const SpeedRow& row : kConnectSpeeds)
      if (row.speed == speed) return row.number;
  return kResults[size_t(r)].number;
}

std::string format_result(Result result, int speed, const ResultStyle& style) {
  if (!style.verbose) return std::to_string(result_number(result, speed, style.x_level)) + style.cr;
  std::string out{style.cr, style.lf};
  out += result_text(result, speed, style.x_level);
  out += style.cr;
  out += style.lf;
  return out;
}

}  // namespace platform::modem
