// The log: while it is open, every character terminal_output shows is appended to it. What is
// logged reaches the file within a second (flushed when the program is about to sleep and the
// oldest unwritten byte is a quarter of a second old, so not a write a byte), and a log that
// cannot be written is closed, logging goes off, and the user is told once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace terminal {

// Opens `name` for appending (binary) as CommState's log_file, closing one that is open
// first. Only a regular file, or a new one, is taken. False with the reason in `error`.
bool open_log(const char* name, std::string* error);
void close_log();
// One byte for the log, if it is open.
void log_byte(int c);
// A run of bytes for the log, as log_byte would take them one by one.
void log_bytes(const uint8_t* bytes, size_t n);
// The machine's before-sleep hook: writes the log out when it is due, else asks to be woken
// when it will be.
void flush_log_when_due();
// A write failure not told yet: shown in the error box, the status line redrawn. The terminal
// loop calls it on every pass; cheap when there is nothing to tell.
void report_log_failure();
// The write failure not told yet, taken (empty when there is none): for the shut-down, whose
// closing of the log comes after the last pass of the loop.
std::string take_log_failure();

// The log's own state back to load values (part of reset_terminal).
void reset_log_state();

}  // namespace terminal
