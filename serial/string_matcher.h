// The matcher behind the wait for strings: one automaton over all the strings watched
// (Aho-Corasick), fed the received bytes one at a time. It finds every occurrence of every
// string whatever came before it: a false start ("llogin:", "\r\r\n") never hides a match.
// Pure: no clock, no port; modem.h's waits feed it.
#pragma once

#include <cstdint>
#include <vector>

namespace serial {

class StringMatcher {
 public:
  // `strings`: the list up to its first empty entry (or null pointer), at most `most` of
  // them. Bytes compare as unsigned; nothing is cut, so the matcher is as large as the
  // strings' total length.
  StringMatcher(const char* const* strings, int most);

  // The index of the string that the byte completes, or -1. Where several end at the same
  // byte, the first in list order wins. The bytes fed before a match still count after it:
  // the CR LF that ends one result line can begin the next.
  int feed(uint8_t byte);
  // Forgets every byte fed so far.
  void reset() { state_ = 0; }
  int count() const { return count_; }

 private:
  struct Node {
    int32_t first_child = -1;
    int32_t next_sibling = -1;
    int32_t fail = 0;  // the node of the longest proper suffix that is also a prefix
    int32_t best = -1;  // lowest index of a string ending here, through the fail links too
    uint8_t byte = 0;   // the byte on the edge from the parent
  };
  int32_t child(int32_t node, uint8_t byte) const;

  std::vector<Node> nodes_;  // node 0 is the root: nothing matched
  int32_t state_ = 0;
  int count_ = 0;
};

}  // namespace serial
