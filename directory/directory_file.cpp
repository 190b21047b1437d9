#include "directory/directory_file.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/files.h"
#include "serial/serial_port.h"

namespace directory {

namespace {

// The blank line item: below the last entry of a loaded list, where Ins adds at the end.
// Never written to and never freed.
struct BlankLine {
  char text[kBlankLineLength + 1] = {};
  constexpr BlankLine() {
    for (int i = 0; i < kBlankLineLength; ++i) text[i] = ' ';
  }
};
constinit BlankLine g_blank_line_item;
char* const g_blank_line = g_blank_line_item.text;

// The field separators: the byte after each field.
constexpr int kFieldEnds[] = {20, 41, 49, 54, 58, 64, 74};

DirectoryList& list() { return directory_list; }

void append_blank_line_item() {
  DirectoryList& l = list();
  if (l.count >= kMaxItems) return;
  l.items[l.count++] = g_blank_line;
  l.items[l.count] = nullptr;
}

}  // namespace

void reset_directory() {
  DirectoryList& l = list();
  for (int i = 0; i < l.count; ++i)
    if (l.items[i] != g_blank_line) delete reinterpret_cast<DirectoryEntry*>(l.items[i]);
  l = DirectoryList{};
  working_entry = DirectoryEntry{};
}

DirectoryEntry* entry_at(int position) {
  const DirectoryList& l = list();
  if (position < 1 || position > l.count || l.items[position - 1] == g_blank_line) return nullptr;
  return reinterpret_cast<DirectoryEntry*>(l.items[position - 1]);
}

bool is_blank_line_item(int position) {
  const DirectoryList& l = list();
  return position >= 1 && position <= l.count && l.items[position - 1] == g_blank_line;
}

bool store_entry(int position) {
  DirectoryList& l = list();
  if (l.count >= kMaxItems || position < 1 || position > l.count + 1) return false;
  auto* copy = new (std::nothrow) DirectoryEntry(working_entry);
  if (!copy) return false;
  std::memmove(&l.items[position], &l.items[position - 1],
               sizeof l.items[0] * size_t(l.count - position + 1));
  l.items[position - 1] = copy->bytes();
  l.items[++l.count] = nullptr;
  return true;
}

void delete_entry(int position) {
  DirectoryEntry* e = entry_at(position);
  if (!e) return;
  delete e;
  DirectoryList& l = list();
  std::memmove(&l.items[position - 1], &l.items[position],
               sizeof l.items[0] * size_t(l.count - position + 1));
  l.items[--l.count] = nullptr;
}

void load_directory() {
  DirectoryList& l = list();
  if (l.count > 0) return;
  l.kept_records.clear();
  l.not_all_kept = false;
  // A name that is no plain file (a FIFO, a device) reads as no file: it could stall us.
  std::FILE* f = platform::open_regular_file(kDirectoryFile, "rb");
  if (!f) return;
  int loaded = 0;
  while (loaded < kMaxLoadedEntries &&
         std::fread(working_entry.bytes(), 1, kRecordSize, f) == size_t(kRecordSize)) {
    // A record from elsewhere may hold zero bytes or junk where the line needs its blanks
    // and its final zero; the screen shows it as a line of its own all the same.
    join_fields(working_entry);
    if (!store_entry(l.count + 1)) {
      l.not_all_kept = true;
      break;
    }
    ++loaded;
  }
  // The records after the 49th are not shown but written back by a save, unchanged. An
  // incomplete last record is no record: it is neither shown nor kept.
  if (loaded == kMaxLoadedEntries) {
    char chunk[64 * kRecordSize];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
      if (l.kept_records.size() + n > kMaxKeptBytes) {
        l.not_all_kept = true;
        break;
      }
      l.kept_records.append(chunk, n);
    }
    l.kept_records.resize(l.kept_records.size() / kRecordSize * kRecordSize);
  }
  std::fclose(f);
  append_blank_line_item();
}

bool save_directory(std::string* why) {
  const DirectoryList& l = list();
  if (l.not_all_kept) {
    if (why) *why = "it holds more records than can be kept";
    return false;
  }
  std::string bytes;
  bytes.reserve(size_t(l.count) * kRecordSize + l.kept_records.size());
  for (int i = 0; i < l.count; ++i)
    if (l.items[i] != g_blank_line) bytes.append(l.items[i], kRecordSize);
  bytes += l.kept_records;
  std::string reason;
  if (platform::replace_file(kDirectoryFile, bytes, reason)) return true;
  if (why) *why = reason;
  return false;
}

bool new_entry_from_params(int position) {
  static constexpr const char* kParityTexts[] = {"None", "Odd ", "Even"};
  const serial::CommParams& p = serial::comm_params;
  DirectoryEntry& e = working_entry;
  std::memset(e.bytes(), ' ', kRecordSize - 1);
  e.end = '\0';
  std::memcpy(e.parity_text, kParityTexts[p.parity >= 0 && p.parity <= 2 ? p.parity : 2], 4);
  e.stop_bits_digit = char('0' + (p.stop_bits == 2 ? 2 : 1));
  e.word_length_digit = char('0' + (p.word_length >= 5 && p.word_length <= 8 ? p.word_length : 8));
  // A speed with neither four digits nor a label (one given on the command line) is left
  // blank for the user to fill in.
  if (!write_baud_text(p.baud, e.baud_text)) std::memset(e.baud_text, ' ', sizeof e.baud_text);
  return store_entry(position);
}

void split_fields(DirectoryEntry& e) {
  for (int at : kFieldEnds) e.bytes()[at] = '\0';
}

void join_fields(DirectoryEntry& e) {
  char* b = e.bytes();
  for (int i = 0; i < kRecordSize - 1; ++i)
    if (b[i] == '\0') b[i] = ' ';
  e.after_name = ' ';
  std::memset(e.after_phone, ' ', sizeof e.after_phone);
  std::memset(e.after_parity, ' ', sizeof e.after_parity);
  std::memset(e.after_stop_bits, ' ', sizeof e.after_stop_bits);
  std::memset(e.after_word_length, ' ', sizeof e.after_word_length);
  std::memset(e.after_baud, ' ', sizeof e.after_baud);
  e.end = '\0';
}

const SpeedLabel speed_labels[17] = {
    {19200, "19K2"},   {38400, "38K4"},    {57600, "57K6"},    {115200, "115K"},
    {230400, "230K"},  {460800, "460K"},   {500000, "500K"},   {576000, "576K"},
    {921600, "921K"},  {1000000, "1M"},    {1152000, "1M15"},  {1500000, "1M5"},
    {2000000, "2M"},   {2500000, "2M5"},   {3000000, "3M"},    {3500000, "3M5"},
    {4000000, "4M"},
};

bool write_baud_text(int baud, char (&text)[4]) {
  char out[16];
  if (baud >= 0 && baud <= 9999) {
    std::snprintf(out, sizeof out, "%4d", baud);
  } else {
    const SpeedLabel* label = nullptr;
    for (const SpeedLabel& l : speed_labels)
      if (l.baud == baud) label = &l;
    if (!label) return false;
    std::snprintf(out, sizeof out, "%4s", label->text);
  }
  std::memcpy(text, out, sizeof text);
  return true;
}

int baud_value(const DirectoryEntry& e) {
  int i = 0;
  while (i < 4 && e.baud_text[i] == ' ') ++i;
  int end = 4;
  while (end > i && (e.baud_text[end - 1] == ' ' || e.baud_text[end - 1] == '\0')) --end;
  for (const SpeedLabel& l : speed_labels) {
    const size_t n = std::strlen(l.text);
    if (n != size_t(end - i)) continue;
    bool same = true;
    for (size_t k = 0; k < n; ++k)
      same = same && std::toupper(static_cast<unsigned char>(e.baud_text[i + int(k)])) == l.text[k];
    if (same) return l.baud;
  }
  int value = 0;
  for (; i < 4 && e.baud_text[i] >= '0' && e.baud_text[i] <= '9'; ++i)
    value = value * 10 + (e.baud_text[i] - '0');
  return value;
}

}  // namespace directory
