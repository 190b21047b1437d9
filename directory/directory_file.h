// The telephone directory's records and the file that holds them: DirectoryEntry (75 bytes,
// also the text of its line on the directory screen), the DirectoryList in memory, and
// "phone.dir" in the current directory, records back to back. The screen that shows and
// edits the list is directory_screen.h's. Positions in the list count from 1.
#pragma once

#include <cstddef>
#include <string>

namespace directory {

constexpr const char* kDirectoryFile = "phone.dir";

// The bytes between the fields are blanks, so the first 74 bytes read as one line whose fields
// stand under the screen's heading; the record ends with a zero byte. While an entry is in
// the form, the byte after each field is zero instead (split_fields), so that each field is a
// text of its own.
struct DirectoryEntry {
  char name_text[20];
  char after_name;
  char phone_text[20];
  char after_phone[4];
  char parity_text[4];  // "None", "Odd " or "Even"; only the first character counts
  char after_parity[4];
  char stop_bits_digit;
  char after_stop_bits[3];
  char word_length_digit;
  char after_word_length[2];
  char baud_text[4];  // "%4d", or a label of speed_labels (" 19K2", "115K")
  char after_baud[2];
  char script_text[8];  // without ".scr"; blank for none
  char end;             // zero

  const char* text() const { return reinterpret_cast<const char*>(this); }
  char* bytes() { return reinterpret_cast<char*>(this); }
};

constexpr int kRecordSize = 75;
static_assert(sizeof(DirectoryEntry) == kRecordSize);
static_assert(offsetof(DirectoryEntry, phone_text) == 21 &&
              offsetof(DirectoryEntry, parity_text) == 45 &&
              offsetof(DirectoryEntry, stop_bits_digit) == 53 &&
              offsetof(DirectoryEntry, word_length_digit) == 57 &&
              offsetof(DirectoryEntry, baud_text) == 60 &&
              offsetof(DirectoryEntry, script_text) == 66 && offsetof(DirectoryEntry, end) == 74);

constexpr int kMaxItems = 50;         // entries and the blank line item together
constexpr int kMaxLoadedEntries = 49;  // records shown from a file; the rest are kept unseen
constexpr int kBlankLineLength = 78;
// Whole records after the 49th that are kept to be written back; a file with more than this
// cannot be saved without losing some, so a save refuses (memory stays bounded).
constexpr size_t kMaxKeptBytes = size_t(kRecordSize) * 20000;

struct DirectoryList {
  // Each item is an entry of its own (owned here, a DirectoryEntry's bytes) or the blank line
  // item; a null entry follows the last. The selection list shows these texts as they stand.
  char* items[kMaxItems + 1] = {};
  int count = 0;  // the blank line item included
  // The records after the 49th of the file loaded, byte for byte, written back after the
  // list's entries.
  std::string kept_records;
  // Not every record of the file could be held (more than kMaxKeptBytes after the 49th, or no
  // memory for an entry): a save would lose some, so it refuses.
  bool not_all_kept = false;
};

inline DirectoryList directory_list;
// Where entries are made and edited before they are copied into the list, and from which a
// chosen entry's values are taken.
inline DirectoryEntry working_entry = {};

// Back to the load values: the list empty (its entries released), working_entry zero.
void reset_directory();

// Fills the list from phone.dir, only when it holds no items. No file: the list stays empty.
void load_directory();
// Writes the list's entries, then the kept records, to phone.dir through a temporary file
// renamed over it, so a failed save leaves the old file whole. False with the reason in `why`
// when nothing could be written.
bool save_directory(std::string* why = nullptr);
// A new entry from the line parameters in force (name, number and script blank), stored at
// the position. False when the list is full or no memory could be had.
bool new_entry_from_params(int position);
// A new copy of working_entry put into the list at the position (1 to count + 1), the items
// from there on moving one place down. False when the list is full or no memory could be had.
bool store_entry(int position);
// Releases the entry at the position and closes the gap; the blank line item stays.
void delete_entry(int position);

// The entry at the position, or null for the blank line item and positions outside the list.
DirectoryEntry* entry_at(int position);
bool is_blank_line_item(int position);

// A zero byte after each field (offsets 20, 41, 49, 54, 58, 64, 74), for the form.
void split_fields(DirectoryEntry& e);
// Back to one line: blanks between the fields, a zero byte at 74, and a blank for any zero
// byte inside a field (a zero would cut the line short on the screen).
void join_fields(DirectoryEntry& e);

// The speeds of five digits and more stand in the four columns of baud_text by a label, the
// K or M marking the place of the decimal point, as modem users write them ("19K2" is 19200,
// "115K" 115200, "1M5" 1500000); the slower speeds stand as "%4d".
struct SpeedLabel {
  int baud;
  const char* text;
};
extern const SpeedLabel speed_labels[17];

// The speed baud_text stands for: a label of speed_labels (in either case, with blanks
// around it), else its decimal value (leading blanks skipped, reading stops at the first
// character that is not a digit); 0 when there is none.
int baud_value(const DirectoryEntry& e);
// Writes the four columns for `baud` (a label right-aligned, or "%4d"); false, and nothing
// written, for a speed that has neither.
bool write_baud_text(int baud, char (&text)[4]);

}  // namespace directory
