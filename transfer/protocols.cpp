/*
 * Ties the protocol numbers to their engines in one table and lets the user pick a row from a list
 * window. The list's texts and its selection letters both come from that table, so a row's place
 * in it is its protocol number. List items count from 1 and table rows from 0, and
 * select_protocol() converts between them. The last choice lives in one shared state that
 * reset_transfer() clears.
 */
#include "transfer/protocols.h"

#include <array>

#include "transfer/ascii.h"
#include "transfer/autostart.h"
#include "transfer/batch_engines.h"
#include "transfer/file_target.h"
#include "transfer/xmodem.h"
#include "ui/error_box.h"
#include "ui/help.h"
#include "ui/list.h"
#include "ui/menu.h"
#include "ui/window.h"

namespace transfer {

const Protocol kProtocols[kProtocolCount] = {
    {" ASCII", ascii_upload, ascii_download, 'a'},
    {" Xmodem", xmodem_upload, xmodem_download, 'x'},
    {" Kermit", kermit_upload, kermit_download, 'k'},
    {" Xmodem-1K", xmodem1k_upload, xmodem1k_download, '1'},
    {" Ymodem batch", nullptr, nullptr, 'y', ymodem_upload, ymodem_download},
    {" Zmodem", nullptr, nullptr, 'z', zmodem_upload, zmodem_download},
};

void kermit_upload(std::FILE*) { ui::show_error("Upload KERMIT not implemented"); }
void kermit_download(FileTarget& target) {
  ui::show_error("Download KERMIT not implemented");
  // A download engine must complete or abandon its target, even when nothing was received.
  target.abandon();
}

namespace {

struct TransferState {
  int last_choice = 0;  // 1-6; 0 for none
};
TransferState g_state;

constexpr auto kListItems = [] {
  std::array<const char*, kProtocolCount + 1> items{};
  for (int i = 0; i < kProtocolCount; ++i) items[i] = kProtocols[i].list_item;
  return items;
};

int lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// The selection letters, by item.
int protocol_letter(int key, int) {
  // 'Z' is lowered to 'z', found at i = 5 and returned as item 6, which select_protocol() returns
  // as protocol 5.
  for (int i = 0; i < kProtocolCount; ++i)
    if (lower(key) == kProtocols[i].letter) return i + 1;
  return -1;
}

}  // namespace

int select_protocol() {
  ui::MenuBar kept_bar = ui::menu_state.active_menu_bar;
  ui::menu_state.active_menu_bar = nullptr;
  ui::set_help_key("protocol");
  // One row an item: the window grows downward from where the first three had it.
  ui::open_window(25, 7, 55, 8 + kProtocolCount, 15, 1, 1);
  ui::put_window_title(" Select Transfer Protocol ");
  static const auto items = kListItems();
  ui::fill_list(items.data(), 1);
  const int start = g_state.last_choice ? g_state.last_choice : 1;
  // Black on white for the highlight (a background of 15 shows as light grey).
  int choice = ui::choose_from_list(start, 0, 15, protocol_letter);
  // Anything out of range becomes 0, so the caller gets -1 and the next list opens on item 1.
  if (choice < 0 || choice > kProtocolCount) choice = 0;
  g_state.last_choice = choice;
  ui::close_window();
  ui::menu_state.active_menu_bar = kept_bar;
  return choice - 1;
}

int last_protocol_choice() { return g_state.last_choice; }

void reset_transfer() {
  g_state = {};
  transfer_options = {};
  start_watch = {};
  reserved_files.clear();
  take_end_notes();
}

}  // namespace transfer
