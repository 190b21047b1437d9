#include "platform/modem/result_codes.h"

#include <gtest/gtest.h>

namespace platform::modem {
namespace {

struct ResultCase {
  Result result;
  int speed;
  int x_level;
  const char* verbose;  // the bytes under V1
  const char* numeric;  // the bytes under V0
};

// The verbose rows are the strings the program's modem wait looks for.
const ResultCase kResultCases[] = {
    {Result::kOk, 2400, 4, "\r\nOK\r\n", "0\r"},
    {Result::kConnect, 300, 4, "\r\nCONNECT\r\n", "1\r"},
    {Result::kRing, 2400, 4, "\r\nRING\r\n", "2\r"},
    {Result::kNoCarrier, 2400, 4, "\r\nNO CARRIER\r\n", "3\r"},
    {Result::kError, 2400, 4, "\r\nERROR\r\n", "4\r"},
    {Result::kConnect, 1200, 4, "\r\nCONNECT 1200\r\n", "5\r"},
    {Result::kNoDialtone, 2400, 4, "\r\nNO DIALTONE\r\n", "6\r"},
    {Result::kBusy, 2400, 4, "\r\nBUSY\r\n", "7\r"},
    {Result::kNoAnswer, 2400, 4, "\r\nNO ANSWER\r\n", "8\r"},
    {Result::kConnect, 2400, 4, "\r\nCONNECT 2400\r\n", "10\r"},
    // Speeds beyond the program's list.
    {Result::kConnect, 9600, 4, "\r\nCONNECT 9600\r\n", "12\r"},
    {Result::kConnect, 19200, 4, "\r\nCONNECT 19200\r\n", "16\r"},
    {Result::kConnect, 600, 4, "\r\nCONNECT 600\r\n", "1\r"},
    // The X level: the set-up string's X3 keeps BUSY and NO ANSWER; X0 drops the speed.
    {Result::kBusy, 2400, 3, "\r\nBUSY\r\n", "7\r"},
    {Result::kNoAnswer, 2400, 3, "\r\nNO ANSWER\r\n", "8\r"},
    {Result::kBusy, 2400, 2, "\r\nNO CARRIER\r\n", "3\r"},
    {Result::kNoAnswer, 2400, 1, "\r\nNO CARRIER\r\n", "3\r"},
    {Result::kConnect, 2400, 1, "\r\nCONNECT 2400\r\n", "10\r"},
    {Result::kConnect, 2400, 0, "\r\nCONNECT\r\n", "1\r"},
    {Result::kNoDialtone, 2400, 1, "\r\nNO CARRIER\r\n", "3\r"},
};

TEST(ResultCodes, ReadAsTheModemListSays) {
  for (const ResultCase& c : kResultCases) {
    SCOPED_TRACE(c.verbose);
    EXPECT_EQ(format_result(c.result, c.speed, {true, c.x_level}), c.verbose);
    EXPECT_EQ(format_result(c.result, c.speed, {false, c.x_level}), c.numeric);
  }
}

TEST(ResultCodes, FramingFollowsS3AndS4) {
  EXPECT_EQ(format_result(Result::kOk, 2400, {true, 4, '#', '|'}), "#|OK#|");
  EXPECT_EQ(format_result(Result::kOk, 2400, {false, 4, '#', '|'}), "0#");
}

}  // namespace
}  // namespace platform::modem
