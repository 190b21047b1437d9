// The help files we ship: every help key that varnoket and keld ask for has a topic, each
// topic fits the help window on the 80 x 25 screen, and the files are what the index reads
// well (plain ASCII, at most 50 topics, an <end> line, no topic that no key can reach).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/fake/fake_host.h"
#include "ui/help.h"
#include "ui/menu.h"

namespace {

const std::filesystem::path kHelpDir = std::filesystem::path(__FILE__).parent_path() / "../../help";

// The keys the editor asks for, in both programs: its screen, its two prompts, its menu items.
const std::vector<std::string> kEditorKeys = {
    "editor", "filename", "findstr", "load",     "save",    "merge",   "new",
    "quit",   "move",     "copy",    "delete",   "hide",    "formpara", "markbeg",
    "markend", "find",    "findagn", "auto",     "insert"};

// varnoket's own: the terminal screen, the File, Connect and Parameters items, the directory
// screen and its entry fields, the protocol list, the script's error box, the modem command
// mode, the scrollback's view.
const std::vector<std::string> kVarnoketKeys = {
    "varnoket", "log",    "upload",   "download", "quitcom",  "call",     "answer",
    "hangup",   "direct", "port",     "baud",     "wordlen",  "stopbits", "parity",
    "dialmode", "writecfg", "directry", "name",   "phone",    "script",   "protocol",
    "language", "modemcmd", "scrollbk"};

struct HelpFile {
  const char* file;
  std::vector<std::string> keys;
};

std::vector<HelpFile> shipped() {
  std::vector<std::string> varnoket = kVarnoketKeys;
  varnoket.insert(varnoket.end(), kEditorKeys.begin(), kEditorKeys.end());
  return {{"varnoket.hlp", varnoket}, {"keld.hlp", kEditorKeys}};
}

struct HelpFilesTest : ::testing::Test {
  void SetUp() override {
    ui::reset_ui_state();
    ui::reset_help_state();
  }
  void TearDown() override { ui::reset_help_state(); }
  platform::fake::FakePc pc;
};

TEST_F(HelpFilesTest, EveryHelpKeyHasATopicThatFitsTheScreen) {
  for (const HelpFile& h : shipped()) {
    SCOPED_TRACE(h.file);
    const std::filesystem::path path = kHelpDir / h.file;
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    ui::load_help_index(path.c_str());
    EXPECT_LE(ui::help_state.topic_count, ui::kMaxHelpTopics);
    for (const std::string& key : h.keys) {
      SCOPED_TRACE(key);
      const ui::HelpTopic* t = ui::find_help_topic(key.c_str());
      ASSERT_NE(t, nullptr);
      EXPECT_GT(t->height, 2) << "an empty topic";
      EXPECT_LE(t->height - 2, ui::kHelpMaxLines);
      // The width counts the line end and the two borders.
      EXPECT_LE(t->width - 3, ui::kHelpMaxColumns);
    }
    // A topic no key asks for is most likely a misspelt header.
    std::set<std::string> names;
    for (int i = 0; i < ui::help_state.topic_count; ++i) {
      const std::string name = ui::help_state.topics[i].name;
      EXPECT_TRUE(names.insert(name).second) << "topic " << name << " twice";
      EXPECT_NE(std::find(h.keys.begin(), h.keys.end(), name), h.keys.end())
          << "topic " << name << " has no key";
    }
  }
}

TEST_F(HelpFilesTest, FilesArePlainAsciiLinesEndingWithEnd) {
  for (const HelpFile& h : shipped()) {
    SCOPED_TRACE(h.file);
    std::ifstream in(kHelpDir / h.file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(text.empty());
    int line = 1;
    for (unsigned char c : text) {
      if (c == '\n')
        ++line;
      else
        EXPECT_TRUE(c >= 32 && c < 127) << "byte " << int(c) << " on line " << line;
    }
    EXPECT_TRUE(text.ends_with("\n<end>\n"));
  }
}

}  // namespace
