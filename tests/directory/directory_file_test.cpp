// phone.dir and its records: the 75-byte layout, an entry made from the line parameters,
// loading good, short, long and damaged files (nothing shown beyond a record, nothing lost by
// a save), and saves that fail or go through a link.
#include "directory/directory_file.h"

#include <sys/stat.h>

#include <filesystem>

#include "tests/directory/directory_fixture.h"

namespace directory::testing {
namespace {

class DirectoryFileTest : public DirectoryTest {
 protected:
  std::string saved() {
    std::string why;
    EXPECT_TRUE(save_directory(&why)) << why;
    return read_file(kDirectoryFile);
  }
};

// Each byte of a record: the field it belongs to, or ' ' for a blank between fields, or 0.
struct Expect {
  int offset;
  std::string bytes;
};

TEST_F(DirectoryFileTest, EntryFromLineParametersByteForByte) {
  struct Case {
    const char* name;
    serial::CommParams params;
    std::string parity, stop, len, baud;
  } cases[] = {
      {"1200 7E1", {.parity = 2, .stop_bits = 1, .word_length = 7, .baud = 1200}, "Even", "1", "7", "1200"},
      {"300 8N2", {.parity = 0, .stop_bits = 2, .word_length = 8, .baud = 300}, "None", "2", "8", " 300"},
      {"110 7O1", {.parity = 1, .stop_bits = 1, .word_length = 7, .baud = 110}, "Odd ", "1", "7", " 110"},
      // The fast speeds by their labels, right-aligned as the numbers are.
      {"115200 8N1", {.parity = 0, .stop_bits = 1, .word_length = 8, .baud = 115200}, "None", "1", "8", "115K"},
      {"1000000 8N1", {.parity = 0, .stop_bits = 1, .word_length = 8, .baud = 1000000}, "None", "1", "8", "  1M"},
      // A speed with no label (from the command line) is left for the user to give.
      {"250000 8N1", {.parity = 0, .stop_bits = 1, .word_length = 8, .baud = 250000}, "None", "1", "8", "    "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_directory();
    serial::comm_params = c.params;
    ASSERT_TRUE(new_entry_from_params(1));
    const char* r = entry_at(1)->text();
    const std::string blanks20(20, ' ');
    const Expect expect[] = {
        {0, blanks20}, {20, " "},      {21, blanks20}, {41, "    "}, {45, c.parity},
        {49, "    "},  {53, c.stop},   {54, "   "},    {57, c.len},  {58, "  "},
        {60, c.baud},  {64, "  "},     {66, "        "}, {74, std::string(1, '\0')},
    };
    int next = 0;
    for (const Expect& e : expect) {
      EXPECT_EQ(e.offset, next) << "the table leaves a gap";
      EXPECT_EQ(std::string(r + e.offset, e.bytes.size()), e.bytes) << "offset " << e.offset;
      next = e.offset + int(e.bytes.size());
    }
    EXPECT_EQ(next, kRecordSize);
    EXPECT_EQ(saved(), std::string(r, kRecordSize));
  }
}

TEST_F(DirectoryFileTest, LoadingFilesGoodShortLongAndDamaged) {
  std::string sixty;
  for (int i = 1; i <= 60; ++i) sixty += record("N" + std::to_string(i), std::to_string(i));
  std::string junk;
  for (int i = 0; i < 2 * kRecordSize + 11; ++i) junk += char((i * 73 + 11) % 256);
  std::string with_nuls = record("Alpha", "555");
  with_nuls[3] = '\0';       // inside the name
  with_nuls[30] = '\0';      // inside the number
  with_nuls[42] = '\0';      // between fields
  with_nuls[74] = 'x';       // where the zero belongs

  struct Case {
    const char* name;
    std::string file;
    int shown;           // entries in the list
    std::string saved;   // what a save then writes
  } cases[] = {
      {"0 bytes", "", 0, ""},
      {"one record", record("A", "1"), 1, record("A", "1")},
      {"a file of the old speeds", record("A", "1", "None", '1', '8', " 110", "LOGIN") +
                                       record("B", "555-1234", "Odd ", '2', '7', " 300") +
                                       record("C", "3", "Even", '1', '7', "1200", "X") +
                                       record("D", "4", "None", '1', '8', "2400"),
       4,
       record("A", "1", "None", '1', '8', " 110", "LOGIN") +
           record("B", "555-1234", "Odd ", '2', '7', " 300") +
           record("C", "3", "Even", '1', '7', "1200", "X") + record("D", "4", "None", '1', '8', "2400")},
      {"60 records: 49 shown, all 60 kept", sixty, 49, sixty},
      {"60 records and a part", sixty + "partial", 49, sixty},
      {"length not a multiple of 75", record("A", "1") + record("B", "2") + "tail", 2,
       record("A", "1") + record("B", "2")},
      {"a record's worth short", record("A", "1").substr(0, 74), 0, ""},
      {"NUL bytes inside fields", with_nuls, 1,
       [] {
         std::string r = record("Alpha", "555");
         r[3] = ' ';
         r[30] = ' ';
         return r;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_directory();
    write_file(kDirectoryFile, c.file);
    load_directory();
    ASSERT_EQ(directory_list.count, c.shown + 1) << "entries and the blank line item";
    EXPECT_TRUE(is_blank_line_item(c.shown + 1));
    EXPECT_EQ(directory_list.items[c.shown + 1], nullptr);
    EXPECT_EQ(std::string(directory_list.items[c.shown]), std::string(78, ' '));
    EXPECT_EQ(saved(), c.saved);
  }

  // Junk: every shown line is 74 characters of its own with the blanks between the fields.
  reset_directory();
  write_file(kDirectoryFile, junk);
  load_directory();
  ASSERT_EQ(directory_list.count, 3);
  for (int i = 1; i <= 2; ++i) {
    const DirectoryEntry* e = entry_at(i);
    EXPECT_EQ(std::strlen(e->text()), 74u);
    for (int at : {20, 41, 42, 43, 44, 49, 50, 51, 52, 54, 55, 56, 58, 59, 64, 65})
      EXPECT_EQ(e->text()[at], ' ') << "record " << i << " offset " << at;
  }
  const std::string written = saved();
  ASSERT_EQ(written.size(), 2u * kRecordSize);
  EXPECT_EQ(written[74], '\0');
  EXPECT_EQ(written[149], '\0');
}

// The speed field: numbers as they always read, and the labels of the fast speeds in either
// case and with blanks around them.
TEST_F(DirectoryFileTest, SpeedFieldReadsNumbersAndLabels) {
  const struct {
    const char* text;
    int baud;
  } cases[] = {
      {" 300", 300},       {"2400", 2400},      {"9600", 9600},       {"12x0", 12},
      {"    ", 0},         {"19K2", 19200},     {"19k2", 19200},      {"38K4", 38400},
      {"57K6", 57600},     {"115K", 115200},    {"115k", 115200},     {" 1M5", 1500000},
      {"1M5 ", 1500000},   {"  4M", 4000000},   {"1M15", 1152000},    {"1M6 ", 1},
      {"19K3", 19},        {"K   ", 0},         {"115 ", 115},
  };
  for (const auto& c : cases) {
    DirectoryEntry e{};
    std::memcpy(e.baud_text, c.text, 4);
    EXPECT_EQ(baud_value(e), c.baud) << "'" << c.text << "'";
  }
  // Every standard speed has four columns that read back as it, and nothing else has.
  for (int baud : serial::kStandardSpeeds) {
    DirectoryEntry e{};
    ASSERT_TRUE(write_baud_text(baud, e.baud_text)) << baud;
    EXPECT_EQ(baud_value(e), baud) << std::string(e.baud_text, 4);
  }
  for (const SpeedLabel& l : speed_labels) EXPECT_TRUE(serial::is_standard_speed(l.baud)) << l.text;
  DirectoryEntry e{};
  EXPECT_FALSE(write_baud_text(250000, e.baud_text));
  EXPECT_FALSE(write_baud_text(12345, e.baud_text));
}

TEST_F(DirectoryFileTest, NameThatIsNoPlainFileReadsAsNoFileWithoutStalling) {
  ASSERT_EQ(::mkfifo(kDirectoryFile, 0600), 0);
  load_directory();
  EXPECT_EQ(directory_list.count, 0);
  std::filesystem::remove(kDirectoryFile);
  std::filesystem::create_directory(kDirectoryFile);
  load_directory();
  EXPECT_EQ(directory_list.count, 0);
}

TEST_F(DirectoryFileTest, ListIsLoadedOnceAndChangesReachTheFileOnlyBySaving) {
  write_entries(3);
  load_directory();
  delete_entry(2);
  write_entries(5);  // changed behind the program's back: the list in memory counts
  load_directory();
  EXPECT_EQ(names(), (std::vector<std::string>{"A1", "A3", "<blank>"}));
  EXPECT_EQ(read_file(kDirectoryFile).size(), 5u * kRecordSize);
  saved();
  EXPECT_EQ(read_file(kDirectoryFile), record("A1", "1") + record("A3", "3"));
}

TEST_F(DirectoryFileTest, StoreAndDeleteKeepTheOrderAndTheLimit) {
  write_entries(2);
  load_directory();
  std::memcpy(working_entry.name_text, "New", 3);
  ASSERT_TRUE(store_entry(2));
  ASSERT_TRUE(store_entry(4));  // on the blank line item: the end of the entries
  EXPECT_EQ(names(), (std::vector<std::string>{"A1", "New", "A2", "New", "<blank>"}));
  delete_entry(5);  // the blank line item stays
  delete_entry(1);
  EXPECT_EQ(names(), (std::vector<std::string>{"New", "A2", "New", "<blank>"}));
  while (directory_list.count < kMaxItems) ASSERT_TRUE(store_entry(1));
  EXPECT_FALSE(store_entry(1));
  EXPECT_FALSE(new_entry_from_params(1));
  EXPECT_EQ(directory_list.count, kMaxItems);
  EXPECT_EQ(directory_list.items[kMaxItems], nullptr);
}

TEST_F(DirectoryFileTest, FailedSaveSaysWhyAndLeavesTheOldFileWhole) {
  write_entries(2);
  const std::string before = read_file(kDirectoryFile);
  load_directory();
  delete_entry(1);

  const auto no_temporary_left = [] {
    for (const auto& f : std::filesystem::directory_iterator("."))
      if (f.path().filename().string().starts_with(".phone.dir")) return false;
    return true;
  };
  // The new file cannot be written whole.
  std::string why;
  {
    FileSizeLimit limit(10);
    EXPECT_FALSE(save_directory(&why));
  }
  EXPECT_EQ(why, "File too large");
  EXPECT_EQ(read_file(kDirectoryFile), before);
  EXPECT_TRUE(no_temporary_left());

  // The name is a directory's.
  std::filesystem::remove(kDirectoryFile);
  std::filesystem::create_directories("phone.dir/inside");
  why.clear();
  EXPECT_FALSE(save_directory(&why));
  EXPECT_EQ(why, "Is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(kDirectoryFile));
  EXPECT_TRUE(no_temporary_left());
}

TEST_F(DirectoryFileTest, MoreKeptRecordsThanFitRefusesToSaveRatherThanLoseThem) {
  const size_t records = kMaxLoadedEntries + kMaxKeptBytes / kRecordSize + 1;
  std::string big;
  big.reserve(records * kRecordSize);
  for (size_t i = 0; i < records; ++i) big += record("X", "1");
  write_file(kDirectoryFile, big);
  load_directory();
  EXPECT_EQ(directory_list.count, kMaxLoadedEntries + 1);
  EXPECT_LE(directory_list.kept_records.size(), kMaxKeptBytes);
  std::string why;
  EXPECT_FALSE(save_directory(&why));
  EXPECT_EQ(why, "it holds more records than can be kept");
  EXPECT_EQ(read_file(kDirectoryFile).size(), big.size());
}

TEST_F(DirectoryFileTest, SaveThroughALinkReplacesTheFileItLeadsTo) {
  std::filesystem::create_directories("data");
  write_file("data/phone.dir", record("A", "1"));
  ::chmod("data/phone.dir", 0600);
  std::filesystem::create_symlink("data/phone.dir", kDirectoryFile);
  load_directory();
  delete_entry(1);
  saved();
  EXPECT_TRUE(std::filesystem::is_symlink(kDirectoryFile));
  EXPECT_EQ(read_file("data/phone.dir"), "");
  EXPECT_EQ(std::filesystem::status("data/phone.dir").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace directory::testing
