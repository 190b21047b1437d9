// The log: while it is open, every character terminal_output shows is appended to it. What is
// logged reaches the file within a second (flushed when the program is about to sleep and the
// oldest unwritten byte is a quarter of a second old, so not a write a byte), and a log that
// cannot be written is closed, logging goes off, and the user is told once. With time stamps
// on, each line in it starts with the local time its first byte came at; off, the log is the
// bytes as they arrived.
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

// The file Log Input opens: kLogFile (connection.h) unless this run named another.
const std::string& log_file_name();
void set_log_file_name(std::string name);
// Time stamps on every line from the next byte on, "2026-12-25 14:03:07.123 " (local time,
// milliseconds), for every log: the menu's and the script's logon alike.
void set_log_time_stamps(bool on);
// The stamps' clock, microseconds since 1970 (the system's wall clock by default; a test
// gives its own).
void set_log_clock(int64_t (*now_us)());
// The stamp for `unix_us` as it is written, blank included (24 characters).
std::string log_time_stamp(int64_t unix_us);
// The machine's before-sleep hook: writes the log out when it is due, else asks to be woken
// when it will be.
void flush_log_when_due();
// A write failure not told yet: shown in the error box, the status line redrawn. The terminal
// loop calls it on every pass; cheap when there is nothing to tell.
void report_log_failure();
bool log_failure_waiting();
// The write failure not told yet, taken (empty when there is none): for the shut-down, whose
// closing of the log comes after the last pass of the loop.
std::string take_log_failure();

// The log's own state back to load values (part of reset_terminal).
void reset_log_state();

}  // namespace terminal
