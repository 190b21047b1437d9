// The configuration file: start values without one, partial and damaged files, the round
// trip through Write Parameters, and the Parameters menu's cycles and item texts.
#include "terminal/config.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "tests/terminal/fixture.h"

namespace terminal::testing {
namespace {

struct Params {
  int port, parity, stop_bits, word_length, baud;
  char dial_mode;
  std::string phone;
  bool operator==(const Params&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Params& p) {
  return o << p.port << ' ' << p.parity << ' ' << p.stop_bits << ' ' << p.word_length << ' '
           << p.baud << ' ' << p.dial_mode << " '" << p.phone << "'";
}
Params current() {
  const auto& c = serial::comm_params;
  return {c.port, c.parity, c.stop_bits, c.word_length, c.baud, c.dial_mode,
          comm_state.phone_number};
}
constexpr Params kStart{1, 2, 1, 7, 2400, 'T', ""};

class ConfigTest : public TerminalTest {};

TEST_F(ConfigTest, NoFileKeepsTheStartValues) {
  read_config();
  EXPECT_EQ(current(), kStart);
}

// A configuration that is no plain file (a FIFO nobody writes, a link to a terminal) would
// hang start-up on the read: it counts as missing, and Write Parameters leaves it alone.
TEST_F(ConfigTest, NotARegularFileIsMissingAndNotWritten) {
  ASSERT_EQ(mkfifo(kConfigFile, 0600), 0);
  read_config();
  EXPECT_EQ(current(), kStart);
  serial::comm_params.baud = 300;
  EXPECT_EQ(write_config(3, 7), 0);
  EXPECT_TRUE(std::filesystem::is_fifo(kConfigFile));
}

TEST_F(ConfigTest, FilesGoodPartialAndDamaged) {
  struct Case {
    const char* what;
    std::string text;
    Params expect;
  } cases[] = {
      {"complete", "2 0 2 8 1200 P 5551234", {2, 0, 2, 8, 1200, 'P', "5551234"}},
      {"only two numbers", "2 0", {2, 0, 1, 7, 2400, 'T', ""}},
      {"start values, empty number", "1 2 1 7 2400 T ", kStart},
      {"line end and blanks", "  1\n2 1\t7 300 T 555\r\n", {1, 2, 1, 7, 300, 'T', "555"}},
      {"port 7", "7 0 1 8 300 T 1", {1, 0, 1, 8, 300, 'T', "1"}},
      {"speed 0", "1 0 1 8 0 T 1", {1, 0, 1, 8, 2400, 'T', "1"}},
      {"speed -1", "1 0 1 8 -1 T 1", {1, 0, 1, 8, 2400, 'T', "1"}},
      // The faster speeds a console or a modern modem runs at, and any whole speed from 50
      // to 4000000, which the device takes or refuses.
      {"speed 9600", "1 0 1 8 9600 T 1", {1, 0, 1, 8, 9600, 'T', "1"}},
      {"speed 115200", "1 0 1 8 115200 T 1", {1, 0, 1, 8, 115200, 'T', "1"}},
      {"speed 12345", "1 0 1 8 12345 T 1", {1, 0, 1, 8, 12345, 'T', "1"}},
      {"speed 50", "1 0 1 8 50 T 1", {1, 0, 1, 8, 50, 'T', "1"}},
      {"speed 49", "1 0 1 8 49 T 1", {1, 0, 1, 8, 2400, 'T', "1"}},
      {"speed 4000000", "1 0 1 8 4000000 T 1", {1, 0, 1, 8, 4000000, 'T', "1"}},
      {"speed 4000001", "1 0 1 8 4000001 T 1", {1, 0, 1, 8, 2400, 'T', "1"}},
      {"word length 3", "1 0 1 3 300 T 1", {1, 0, 1, 7, 300, 'T', "1"}},
      // The UART would take them, but the menu cannot cycle them: the start value stays.
      {"word length 5", "1 0 1 5 300 T 1", {1, 0, 1, 7, 300, 'T', "1"}},
      {"word length 6", "1 0 1 6 300 T 1", {1, 0, 1, 7, 300, 'T', "1"}},
      {"parity and stop bits out of range", "1 9 5 8 300 T 1", {1, 2, 1, 8, 300, 'T', "1"}},
      {"dial letter", "1 0 1 8 300 X 1", {1, 0, 1, 8, 300, 'T', "1"}},
      {"huge numbers", "99999999999999999999 -5 1 8 300 T 1", {1, 2, 1, 8, 300, 'T', "1"}},
      {"40-character phone word", "1 2 1 7 2400 T " + std::string(40, '9'),
       {1, 2, 1, 7, 2400, 'T', std::string(20, '9')}},
      {"stops at the first bad field", "2 x 2 8", {2, 2, 1, 7, 2400, 'T', ""}},
      {"binary junk", std::string("\x01\xff\x00\x7f\x80 2 2", 8), kStart},
      {"NUL ends the text", std::string("2 0\0 2 8", 8), {2, 0, 1, 7, 2400, 'T', ""}},
  };
  for (const auto& c : cases) {
    serial::comm_params = {};
    comm_state = {};
    write_file(kConfigFile, c.text);
    read_config();
    EXPECT_EQ(current(), c.expect) << c.what;
  }
}

TEST_F(ConfigTest, WriteThenReadGivesTheSameValues) {
  for (const char* phone : {"5551234", ""}) {
    serial::comm_params = {2, 1, 2, 8, 300, 10, 1, 'P'};
    std::strcpy(comm_state.phone_number, phone);
    comm_state.direct = 1;  // nothing goes out on the line while writing
    EXPECT_EQ(write_config(3, 7), 0);
    const Params written = current();
    serial::comm_params = {};
    comm_state = {};
    read_config();
    EXPECT_EQ(current(), written) << "phone '" << phone << "'";
  }
  EXPECT_EQ(read_file(kConfigFile), "2 1 2 8 300 P ");
}

TEST_F(ConfigTest, CyclingEachParameter) {
  update_parameter_texts();
  auto value = [](int item, int n) {
    return std::string(parameter_item_texts[item - 1] + kParameterTextLength - n);
  };
  EXPECT_EQ(std::string(parameter_item_texts[1]), "Baud Rate:                  2400");
  std::string seen;
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(cycle_parameter(3, 2), 0);
    seen += value(2, 4) + ",";
  }
  EXPECT_EQ(seen, " 110, 150, 300, 600,1200,2400,");

  struct Case {
    int item, width;
    const char* values;  // the value text after each of three cycles
  } cases[] = {
      {1, 1, "2|1|2"}, {3, 1, "8|7|8"}, {4, 1, "2|1|2"},
      {5, 4, "None| Odd|Even"}, {6, 5, "Pulse| Tone|Pulse"},
  };
  for (const auto& c : cases) {
    std::string got;
    for (int i = 0; i < 3; ++i) {
      cycle_parameter(3, c.item);
      got += (i ? "|" : "") + value(c.item, c.width);
    }
    EXPECT_EQ(got, c.values) << "item " << c.item;
  }
  EXPECT_EQ(std::string(parameter_item_texts[6]), "Write Parameters                ");
}

// The faster speeds are shown whole in the item, read back and written back unchanged.
TEST_F(ConfigTest, FastSpeedsShowAndRoundTrip) {
  write_file(kConfigFile, "1 0 1 8 115200 T 5551234");
  read_config();
  update_parameter_texts();
  EXPECT_EQ(std::string(parameter_item_texts[1]), "Baud Rate:                115200");
  comm_state.direct = 1;
  EXPECT_EQ(write_config(3, 7), 0);
  EXPECT_EQ(read_file(kConfigFile), "1 0 1 8 115200 T 5551234");
  serial::comm_params.baud = 9600;
  update_parameter_texts();
  EXPECT_EQ(std::string(parameter_item_texts[1]), "Baud Rate:                  9600");
  serial::comm_params.baud = 4000000;
  update_parameter_texts();
  EXPECT_EQ(std::string(parameter_item_texts[1]), "Baud Rate:               4000000");
}

TEST_F(ConfigTest, SpeedOutsideTheCycleNeverDoublesToZero) {
  for (int odd : {0, 9600, 19200, 75, -1, 921600, 4000000}) {
    serial::comm_params.baud = odd;
    cycle_parameter(3, 2);
    EXPECT_EQ(serial::comm_params.baud, 110) << "from " << odd;
  }
}

}  // namespace
}  // namespace terminal::testing
