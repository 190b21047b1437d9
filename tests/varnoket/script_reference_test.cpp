// The script language's manual page keeps its promises: every example in it (read from the
// page's source, so that the two cannot drift) runs as written against a host the test
// plays, and the error box's F1 shows the language's help topic. A whole varnoket on the
// fake platform, on a direct line.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/keys.h"
#include "script/runner.h"
#include "tests/varnoket/fixture.h"
#include "varnoket/program.h"

namespace {

using platform::fake::FakeLine;
using terminal::comm_state;

constexpr int64_t kSecond = 1'000'000;
const std::filesystem::path kSource = std::filesystem::path(__FILE__).parent_path() / "../..";

// The page's troff escapes in code, back to the characters they stand for; any other escape
// fails the test, rather than the test running something else than the page shows.
std::string unescape(const std::string& line, std::string& unknown) {
  static const std::pair<const char*, const char*> kEscapes[] = {
      {"\\e", "\\"}, {"\\-", "-"}, {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\&", ""}};
  std::string out;
  for (size_t i = 0; i < line.size();) {
    if (line[i] != '\\') {
      out += line[i++];
      continue;
    }
    bool known = false;
    for (const auto& [escape, text] : kEscapes) {
      if (line.compare(i, std::strlen(escape), escape) == 0) {
        out += text;
        i += std::strlen(escape);
        known = true;
        break;
      }
    }
    if (!known) {
      unknown += line.substr(i, 3) + " ";
      out += line[i++];
    }
  }
  return out;
}

struct Examples {
  std::map<std::string, std::string> by_name;  // in the page: a comment names each one
  int unnamed = 0;                             // .EX blocks without the comment
  std::string unknown_escapes;
};

Examples read_examples() {
  std::ifstream page(kSource / "man/varnoket-script.5");
  Examples e;
  std::string line, name, *code = nullptr;
  const std::string kName = ".\\\" example: ";
  while (std::getline(page, line)) {
    if (line.rfind(kName, 0) == 0) {
      name = line.substr(kName.size());
    } else if (line == ".EX") {
      if (name.empty()) ++e.unnamed;
      code = &e.by_name[name.empty() ? "?" : name];
      name.clear();
    } else if (line == ".EE") {
      code = nullptr;
    } else if (code) {
      *code += unescape(line, e.unknown_escapes) + "\n";
    }
  }
  return e;
}

// The far end: after each text the script sends, its reply (a second later).
struct Step {
  const char* when_sent;
  const char* reply;
};

std::vector<std::string> g_transfers;

class ScriptReferenceTest : public varnoket::testing::VarnoketTest {
 protected:
  ScriptReferenceTest() {
    g_transfers.clear();
    std::filesystem::copy_file(kSource / "help/varnoket.hlp", "varnoket.hlp");
    comm_state.direct = 1;
    varnoket::startup();
    script::transfer_hooks.download = [](const char* name, int protocol) {
      g_transfers.push_back(std::string(name) + (protocol == 1 ? " by XMODEM" : " otherwise"));
    };
    comm_state.connected = 1;
    terminal::show_status_line();
    line().sent.clear();
  }
  // Runs the script with the host's first words and its steps; what the script sent.
  std::string run(const std::string& source, const char* greeting = "",
                  std::vector<Step> steps = {}) {
    write_file("entry.scr", source);
    std::strcpy(comm_state.script_file_name, "entry.scr");
    line().send_at(pc.host.now_us() + kSecond, greeting);
    size_t next = 0;
    line().on_sent = [steps, next](FakeLine& l, uint8_t) mutable {
      if (next == steps.size()) return;
      const std::string sent = l.sent_text();
      const std::string want = steps[next].when_sent;
      if (sent.size() >= want.size() && sent.compare(sent.size() - want.size(), want.size(), want) == 0)
        l.send_at(*l.clock + kSecond, steps[next++].reply);
    };
    script::run_script();
    pc.machine.wait_ticks(0);
    line().on_sent = nullptr;
    return line().sent_text();
  }
  // The error box's text row, read when the program first waits for a key (then Esc).
  std::string error_box(const std::string& source) {
    return reading_error_box([&] { run(source); });
  }
};

TEST_F(ScriptReferenceTest, EveryExampleOfThePageHasACase) {
  const Examples e = read_examples();
  EXPECT_EQ(e.unnamed, 0);
  EXPECT_EQ(e.unknown_escapes, "");
  std::vector<std::string> names;
  for (const auto& [name, code] : e.by_name) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"download", "expressions", "hello", "logon"}));
}

TEST_F(ScriptReferenceTest, TheSmallExamplesSendWhatThePageSays) {
  const Examples e = read_examples();
  EXPECT_EQ(run(e.by_name.at("hello")), "hello\r");
  line().sent.clear();
  EXPECT_EQ(run(e.by_name.at("expressions")), std::string("\x0e\x05\x04\x01", 4));
  EXPECT_EQ(pc.host.bells, 0);  // no error box
}

TEST_F(ScriptReferenceTest, TheLogOnExampleLogsOn) {
  const std::string script = read_examples().by_name.at("logon");
  EXPECT_EQ(run(script, "Welcome\r\nlogin: ",
                {{"guest\r", "\r\nPassword:"}, {"secret\r", "\r\nMain menu>"}}),
            "guest\rsecret\rnews\r");
  EXPECT_EQ(read_file("bbs.log"), "Welcome\r\nlogin: \r\nPassword:\r\nMain menu>");
  EXPECT_EQ(comm_state.log_file, nullptr);  // logged off
  EXPECT_EQ(row(25).substr(0, 9), "  On Line");
}

TEST_F(ScriptReferenceTest, TheLogOnExampleGivesUpWhenRefused) {
  const std::string script = read_examples().by_name.at("logon");
  EXPECT_EQ(run(script, "login: ", {{"guest\r", "\r\nLogin incorrect"}}), "guest\r");
  line().sent.clear();
  const int64_t start = pc.host.now_us();
  EXPECT_EQ(run(script, "no prompt here"), "");  // 60 silent seconds, then nothing sent
  EXPECT_GE(pc.host.now_us() - start, 60 * kSecond);
}

TEST_F(ScriptReferenceTest, TheDownloadExampleFetchesByXmodem) {
  const std::string script = read_examples().by_name.at("download");
  EXPECT_EQ(run(script, "\r\nMain menu>",
                {{"download news.txt\r", "\r\nStart your XMODEM receive now"}}),
            "download news.txt\rbye\r");
  EXPECT_EQ(g_transfers, std::vector<std::string>{"news.txt by XMODEM"});
  EXPECT_EQ(pc.host.commands, std::vector<std::string>{"date >> fetched.txt"});
}

TEST_F(ScriptReferenceTest, LogonWithoutANameIsAnError) {
  const std::string box = error_box("main()\n{\n  logon();\n  sendchar(1);\n}\n");
  EXPECT_NE(box.find("|ZR Error: No file name for logon line 3 "), std::string::npos) << box;
  EXPECT_EQ(line().sent_text(), "");
  EXPECT_EQ(comm_state.log_file, nullptr);
}

TEST_F(ScriptReferenceTest, FOneInTheErrorBoxShowsTheLanguage) {
  std::string help;
  int waits = 0;
  pc.host.on_idle = [&] {
    ++waits;
    if (waits == 1) pc.host.type({keys::kF1});  // in the error box
    if (waits == 2) {
      help = picture(1, 1, 80, 25);
      pc.host.type({keys::kEsc});  // leaves the help window
    }
    if (waits == 3) pc.host.type({keys::kEsc});  // closes the box
    return waits <= 3;
  };
  run("main() {\n  x = 1;\n}\n");
  pc.host.on_idle = nullptr;
  EXPECT_NE(help.find("man 5 varnoket-script"), std::string::npos) << help;
  EXPECT_NE(help.find("waitforstrings(array)"), std::string::npos) << help;
  EXPECT_EQ(row(25).substr(0, 9), "  On Line");  // the box and the help are gone
}

}  // namespace
