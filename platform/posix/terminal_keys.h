// The host terminal's own strings for the keys the PC has (terminfo), handed to the key
// decoder (key_decoder.h) so that a terminal which does not send the xterm sequences still
// decodes. Reads the terminfo entry ncurses loaded; the display (display.h) must be open.
#pragma once

#include <string>
#include <vector>

namespace platform::posix {

struct KeySequence {
  std::string bytes;
  int key = 0;  // key code as keys.h gives it
};

std::vector<KeySequence> terminfo_key_sequences();

}  // namespace platform::posix
