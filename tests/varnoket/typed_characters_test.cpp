// Characters beyond ASCII typed in the terminal window, in each mode: what reaches the line,
// what is shown locally, and the note for a character the line's code page lacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"
#include "terminal/connection.h"
#include "terminal/terminal_window.h"
#include "tests/varnoket/fixture.h"
#include "varnoket/command_line.h"
#include "varnoket/program.h"

namespace varnoket::testing {

using namespace terminal;
namespace {

struct TypedCase {
  const char* name = "";
  bool ansi = false, utf8 = false;
  bool answering = false;  // else a direct line
  std::string sent = "";
  std::string shown = "";  // the terminal area's first row, up to its last non-blank
  int bells = 0;
  std::string note = "";  // row 25 after the keys, when a character was refused
};

class TypedCharacterTest : public VarnoketTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedCharacterTest, GoToTheLineAsTheLineSpeaks) {
  const TypedCase& c = GetParam();
  run_options.ansi = c.ansi;
  run_options.utf8 = c.utf8;
  comm_state.direct = 1;
  startup();
  cmd_direct_connection(2, 4);
  cmd_direct_connection(2, 4);  // on line, direct again
  if (c.answering) {
    comm_state.direct = 0;
    comm_state.answer_mode = 1;
    line().carrier_on = true;
  }
  line().sent.clear();
  const long bells = platform::console().bells();
  // "aéb€cüd" as the host terminal's keys, in two goes to see the status line after the €.
  run_keys({'a', keys::character(0xE9), 'b', keys::character(0x20AC)});
  const std::string status = row(25);
  const int status_attr = attr(2, 25);
  run_keys({'c', keys::character(0xFC), 'd'});
  pc.machine.wait_ticks(0);
  EXPECT_EQ(line().sent_text(), c.sent);
  std::string shown;
  for (int column = 2; column <= 79; ++column) shown += char(platform::screen().at(column, 3).ch);
  shown.erase(shown.find_last_not_of(' ') + 1);
  EXPECT_EQ(shown, c.shown);
  EXPECT_EQ(platform::console().bells() - bells, c.bells);
  if (c.note.empty()) {
    EXPECT_EQ(status_attr, 0x1F);
  } else {
    EXPECT_EQ(status.substr(0, c.note.size() + 1), " " + c.note);
    EXPECT_EQ(status_attr, 0x1E);
  }
  // The next key brought the status line back.
  EXPECT_EQ(attr(2, 25), 0x1F);
  EXPECT_NE(row(25).find("F10:Menu"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TypedCharacterTest,
    ::testing::Values(
        TypedCase{.name = "TeletypeSendsCodePage437AndRefusesTheEuro",
                  .sent = "a\x82" "bc\x81" "d", .shown = "a\x82" "bc\x81" "d", .bells = 1,
                  .note = "U+20AC is not in code page 437: not sent"},
        TypedCase{.name = "AnsiCp437LikewiseAndShowsNothingOnADirectLine", .ansi = true,
                  .sent = "a\x82" "bc\x81" "d", .bells = 1,
                  .note = "U+20AC is not in code page 437: not sent"},
        TypedCase{.name = "AnsiUtf8SendsEveryCharacterAsUtf8", .ansi = true, .utf8 = true,
                  .sent = "a\xc3\xa9" "b\xe2\x82\xac" "c\xc3\xbc" "d"},
        TypedCase{.name = "AnsiUtf8AnsweringShowsThemAsTheScreenDoes", .ansi = true,
                  .utf8 = true, .answering = true,
                  .sent = "a\xc3\xa9" "b\xe2\x82\xac" "c\xc3\xbc" "d",
                  .shown = "a\x82" "b\xfe" "c\x81" "d"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnoket::testing
