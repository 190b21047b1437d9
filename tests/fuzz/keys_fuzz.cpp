// Fuzz target: the bytes a host terminal sends for typed keys, with the time they arrived.
// The input is a run of chunks: a byte of delay (in milliseconds, so that some gaps pass the
// Esc delay and most do not), a byte of length, then that many bytes typed at once; it may
// start with a sequence from a terminal description ("\x01" sequence "\x01" key). The keys
// decoded must be PC key codes (1-255, and Ctrl-PgUp); nothing may stay undecided once its
// delay has passed; and the same bytes at the same times decode to the same keys however the
// reads cut them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/keys.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using platform::KeyDecoder;

struct Chunk {
  int64_t at_us;
  std::string bytes;
};

// Feeds the chunks as the machine does: what fell due before a read is resolved first, and
// after the last one the clock runs on until nothing is pending.
std::vector<int> decode(const std::string& sequence, int sequence_key,
                        const std::vector<Chunk>& chunks, bool byte_by_byte) {
  KeyDecoder d;
  if (!sequence.empty()) d.add_sequence(sequence, sequence_key);
  std::vector<int> keys;
  int64_t now = 0;
  for (const Chunk& c : chunks) {
    for (int64_t due = d.deadline_us(); due >= 0 && due <= c.at_us; due = d.deadline_us()) {
      FUZZ_CHECK(due >= now, "a deadline in the past");
      now = due;
      d.advance(now, keys);
    }
    now = c.at_us;
    if (c.bytes.empty()) continue;  // the machine feeds only what it read
    const auto* b = reinterpret_cast<const uint8_t*>(c.bytes.data());
    if (byte_by_byte)
      for (size_t i = 0; i < c.bytes.size(); ++i) d.feed(b + i, 1, now, keys);
    else
      d.feed(b, c.bytes.size(), now, keys);
  }
  for (int rounds = 0; d.deadline_us() >= 0; ++rounds) {
    FUZZ_CHECK(rounds < 2, "still undecided after its delay");
    const int64_t due = d.deadline_us();
    FUZZ_CHECK(due >= now, "a deadline in the past");
    now = due;
    d.advance(now, keys);
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t i = 0;
  std::string sequence;
  int sequence_key = 0;
  if (size > 2 && data[0] == 1) {
    size_t end = 1;
    while (end < size && data[end] != 1 && end < 40) ++end;
    if (end + 1 < size) {
      sequence.assign(reinterpret_cast<const char*>(data + 1), end - 1);
      sequence_key = data[end + 1];
      i = end + 2;
    }
  }
  std::vector<Chunk> chunks;
  int64_t now = 1'000'000;
  while (i + 2 <= size) {
    now += int64_t(data[i]) * 1000;
    const size_t n = std::min<size_t>(data[i + 1], size - i - 2);
    chunks.push_back({now, std::string(reinterpret_cast<const char*>(data + i + 2), n)});
    i += 2 + n;
  }

  const std::vector<int> whole = decode(sequence, sequence_key, chunks, false);
  // Ctrl-PgUp's scan code (132) puts it past 255; the keyboard buffer has no room for it and
  // drops it, as the programs give it no meaning.
  for (int k : whole)
    FUZZ_CHECK((k >= 1 && k <= 255) || k == keys::kCtrlPgUp ||
                   (keys::is_character(k) && keys::code_point(k) >= 0x80 &&
                    keys::code_point(k) <= 0x10FFFF),
               "key code " + std::to_string(k));
  const std::vector<int> bytewise = decode(sequence, sequence_key, chunks, true);
  auto list = [](const std::vector<int>& keys) {
    std::string s;
    for (int k : keys) s += " " + std::to_string(k);
    return s;
  };
  FUZZ_CHECK(whole == bytewise, "the keys depend on how the reads cut the bytes: read whole" +
                                    list(whole) + ", byte by byte" + list(bytewise));
  return 0;
}
