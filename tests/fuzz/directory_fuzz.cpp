// Fuzz target: phone.dir. The input is the file, then (after the keys separator) the keys a
// user types at the directory screen; without keys the screen is walked from the first entry
// past the last and left with Esc. Beyond no crash:
// - the list in memory holds at most 50 items, each entry one line of 74 characters with its
//   blanks between the fields and its final zero; a file loaded untouched is its records so
//   normalised, the 49 shown and the rest kept;
// - an entry taken for the next call leaves line parameters the port can take and a number
//   without control characters;
// - the screen comes back as it was when the directory is left;
// - a save writes the list's entries and the kept records, and that file loads back as the
//   same list, its entries unchanged (a list that could not be kept whole refuses to save and
//   leaves the file as it was).
#include <cstring>
#include <string>

#include "directory/directory_file.h"
#include "directory/directory_screen.h"
#include "platform/keys.h"
#include "platform/fake/screen_picture.h"
#include "serial/serial_port.h"
#include "terminal/comm_state.h"
#include "tests/fuzz/fuzz_support.h"
#include "ui/form.h"
#include "ui/window.h"
#include "varnoket/program.h"

namespace {

using namespace directory;

constexpr size_t kMaxKeys = 300;
constexpr int kFieldEnds[] = {20, 41, 49, 54, 58, 64};

// The entries' bytes in list order, then the kept records: what a save writes.
std::string list_bytes() {
  std::string out;
  for (int i = 1; i <= directory_list.count; ++i)
    if (const DirectoryEntry* e = entry_at(i)) out.append(e->text(), kRecordSize);
  return out + directory_list.kept_records;
}

void check_list() {
  const DirectoryList& l = directory_list;
  FUZZ_CHECK(l.count >= 0 && l.count <= kMaxItems, "list count");
  FUZZ_CHECK(l.items[l.count] == nullptr, "the list does not end with an empty item");
  for (int i = 1; i <= l.count; ++i) {
    FUZZ_CHECK(l.items[i - 1] != nullptr, "an empty item inside the list");
    const DirectoryEntry* e = entry_at(i);
    if (!e) continue;
    const char* b = e->text();
    FUZZ_CHECK(b[kRecordSize - 1] == '\0', "an entry without its final zero");
    FUZZ_CHECK(std::memchr(b, '\0', kRecordSize - 1) == nullptr, "a zero inside an entry's line");
    for (int at : kFieldEnds) FUZZ_CHECK(b[at] == ' ', "no blank between two fields");
  }
  FUZZ_CHECK(l.kept_records.size() % kRecordSize == 0, "a part record kept");
}

// The file as a load untouched by keys leaves it: the first 49 records each one line again,
// the whole records after them as they stand.
std::string normalised(std::string_view file) {
  std::string out;
  const size_t records = file.size() / kRecordSize;
  for (size_t r = 0; r < records && r < size_t(kMaxLoadedEntries); ++r) {
    DirectoryEntry e;
    std::memcpy(e.bytes(), file.data() + r * kRecordSize, kRecordSize);
    join_fields(e);
    out.append(e.text(), kRecordSize);
  }
  if (records > size_t(kMaxLoadedEntries))
    out.append(file.substr(size_t(kMaxLoadedEntries) * kRecordSize,
                           (records - size_t(kMaxLoadedEntries)) * kRecordSize));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::enter_scratch();
  fuzz::Pc pc;
  varnoket::reset_program();
  terminal::comm_state.direct = 1;  // taking an entry sets the modem up without strings
  varnoket::startup();

  const fuzz::FileAndKeys input = fuzz::split_file_and_keys(data, size, kMaxKeys);
  const bool walk = input.keys.empty();
  std::vector<int> keys = input.keys;
  if (walk) {
    keys.assign(kMaxItems + 1, keys::kDown);
    keys.insert(keys.end(), {keys::kPgUp, keys::kPgDn, keys::kHome, keys::kEnd, keys::kUp,
                             keys::kEsc});
  }
  if (!input.file.empty() || walk) fuzz::write_file(kDirectoryFile, input.file);
  const platform::TextScreen before = platform::screen();

  // The user's keys, one each time the program waits; an error box is answered with Esc; once
  // the keys are used up, Esc leaves whatever is open.
  size_t next = 0;
  int escapes = 12;
  pc.host.on_idle = [&] {
    if (ui::window_state.open_count > 2 && fuzz::error_box_up() && escapes > 0) {
      --escapes;
      pc.machine.type_key(keys::kEsc);
      return true;
    }
    if (next < keys.size()) {
      pc.machine.type_key(keys[next++]);
      return true;
    }
    if (escapes-- > 0) {
      pc.machine.type_key(keys::kEsc);
      return true;
    }
    return false;
  };
  bool left = false;
  try {
    directory_screen();
    left = true;
  } catch (const platform::fake::Starved&) {
  }
  pc.host.on_idle = nullptr;

  if (left) {
    FUZZ_CHECK(fuzz::same_screen(before, platform::screen()), "the directory left the screen changed");
    FUZZ_CHECK(ui::window_state.open_count == 1, "the directory left a window open");
  }
  check_list();
  const serial::CommParams& p = serial::comm_params;
  FUZZ_CHECK(serial::is_standard_speed(p.baud) && (p.stop_bits == 1 || p.stop_bits == 2) &&
                 (p.word_length == 7 || p.word_length == 8) && p.parity >= 0 && p.parity <= 2,
             "an entry put line parameters in force the port cannot take");
  for (const char* c = terminal::comm_state.phone_number; *c; ++c)
    FUZZ_CHECK(uint8_t(*c) >= 32 && uint8_t(*c) != 127, "a control character in the number");
  if (walk && left && !directory_list.not_all_kept)
    FUZZ_CHECK(list_bytes() == normalised(input.file), "the list is not the file's records");

  // Saved and loaded again: the same list.
  const std::string held = list_bytes();
  const std::string old_file = fuzz::read_file(kDirectoryFile);
  std::string why;
  const bool saved = save_directory(&why);
  if (directory_list.not_all_kept) {
    FUZZ_CHECK(!saved, "a list not held whole was saved");
    FUZZ_CHECK(fuzz::read_file(kDirectoryFile) == old_file, "a refused save changed the file");
  } else {
    FUZZ_CHECK(saved, "the save failed: " + why);
    FUZZ_CHECK(fuzz::read_file(kDirectoryFile) == held, "the file saved is not the list");
    reset_directory();
    load_directory();
    check_list();
    // Its first 49 records are the entries shown, the rest kept as they stand; an entry is
    // already one line, so only a kept record that moved up into view (after a Del) is made
    // one line as it loads.
    FUZZ_CHECK(list_bytes() == normalised(held), "the file saved loads back as another list");
  }

  varnoket::reset_program();
  return 0;
}
