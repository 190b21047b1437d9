#include "transfer/protocols.h"

#include "transfer/ascii.h"
#include "transfer/file_target.h"
#include "transfer/xmodem.h"
#include "ui/error_box.h"
#include "ui/help.h"
#include "ui/list.h"
#include "ui/menu.h"
#include "ui/window.h"

namespace transfer {

const Protocol kProtocols[kProtocolCount] = {
    {" ASCII", ascii_upload, ascii_download},
    {" Xmodem", xmodem_upload, xmodem_download},
    {" Kermit", kermit_upload, kermit_download},
};

void kermit_upload(std::FILE*) { ui::show_error("Upload KERMIT not implemented"); }
void kermit_download(FileTarget& target) {
  ui::show_error("Download KERMIT not implemented");
  target.abandon();
}

namespace {

struct TransferState {
  int last_choice = 0;  // 1-3; 0 for none
};
TransferState g_state;

const char* const kListItems[kProtocolCount + 1] = {
    kProtocols[0].list_item, kProtocols[1].list_item, kProtocols[2].list_item, nullptr};

// The selection letters, by item.
int protocol_letter(int key, int) {
  switch (key) {
    case 'a': case 'A': return 1;
    case 'x': case 'X': return 2;
    case 'k': case 'K': return 3;
    default: return -1;
  }
}

}  // namespace

int select_protocol() {
  ui::MenuBar kept_bar = ui::menu_state.active_menu_bar;
  ui::menu_state.active_menu_bar = nullptr;
  ui::set_help_key("protocol");
  ui::open_window(25, 7, 55, 11, 15, 1, 1);
  ui::put_window_title(" Select Transfer Protocol ");
  ui::fill_list(kListItems, 1);
  const int start = g_state.last_choice ? g_state.last_choice : 1;
  // Black on white for the highlight (a background of 15 shows as light grey).
  int choice = ui::choose_from_list(start, 0, 15, protocol_letter);
  if (choice < 0 || choice > kProtocolCount) choice = 0;
  g_state.last_choice = choice;
  ui::close_window();
  ui::menu_state.active_menu_bar = kept_bar;
  return choice - 1;
}

int last_protocol_choice() { return g_state.last_choice; }

void reset_transfer() {
  g_state = {};
  reserved_files.clear();
  take_end_notes();
}

}  // namespace transfer
