// The configuration file "varnoket.cfg" (one line: port parity stop_bits word_length baud
// dial_mode phone_number) and the Parameters menu's item texts and commands.
#pragma once

namespace terminal {

constexpr const char* kConfigFile = "varnoket.cfg";
constexpr int kParameterItems = 7;
constexpr int kParameterTextLength = 32;

// The Parameters pop-down's item texts, rewritten in place by update_parameter_texts.
extern char parameter_item_texts[kParameterItems][kParameterTextLength + 1];

void read_config();
int write_config(int menu, int item);
int cycle_parameter(int menu, int item);
void update_parameter_texts();

// Speeds the Parameters menu cycles through, in order.
constexpr int kBaudCycle[] = {110, 150, 300, 600, 1200, 2400};
bool is_cycle_baud(int baud);

}  // namespace terminal
