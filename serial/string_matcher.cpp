#include "serial/string_matcher.h"

#include <cstring>

namespace serial {

StringMatcher::StringMatcher(const char* const* strings, int most) {
  size_t total = 1;
  while (count_ < most && strings[count_] && strings[count_][0])
    total += std::strlen(strings[count_++]);
  nodes_.reserve(total);
  nodes_.emplace_back();

  // The trie of all strings; a node where a string ends keeps the first such string.
  for (int i = 0; i < count_; ++i) {
    int32_t node = 0;
    for (const char* p = strings[i]; *p; ++p) {
      const uint8_t b = uint8_t(*p);
      int32_t next = child(node, b);
      if (next < 0) {
        next = int32_t(nodes_.size());
        Node n;
        n.byte = b;
        n.next_sibling = nodes_[size_t(node)].first_child;
        nodes_.push_back(n);
        nodes_[size_t(node)].first_child = next;
      }
      node = next;
    }
    if (nodes_[size_t(node)].best < 0) nodes_[size_t(node)].best = i;
  }

  // Fail links breadth first, so that a node's suffix (shallower) is finished before it; the
  // best index takes in the strings that end as suffixes of this node's text.
  std::vector<int32_t> queue;
  queue.reserve(nodes_.size());
  for (int32_t c = nodes_[0].first_child; c >= 0; c = nodes_[size_t(c)].next_sibling)
    queue.push_back(c);  // fail 0: a one-byte prefix has no proper suffix
  for (size_t head = 0; head < queue.size(); ++head) {
    const int32_t u = queue[head];
    for (int32_t v = nodes_[size_t(u)].first_child; v >= 0; v = nodes_[size_t(v)].next_sibling) {
      const uint8_t b = nodes_[size_t(v)].byte;
      int32_t f = nodes_[size_t(u)].fail;
      while (f != 0 && child(f, b) < 0) f = nodes_[size_t(f)].fail;
      const int32_t g = child(f, b);
      Node& n = nodes_[size_t(v)];
      n.fail = g >= 0 ? g : 0;
      const int32_t inherited = nodes_[size_t(n.fail)].best;
      if (inherited >= 0 && (n.best < 0 || inherited < n.best)) n.best = inherited;
      queue.push_back(v);
    }
  }
}

int32_t StringMatcher::child(int32_t node, uint8_t byte) const {
  for (int32_t c = nodes_[size_t(node)].first_child; c >= 0; c = nodes_[size_t(c)].next_sibling)
    if (nodes_[size_t(c)].byte == byte) return c;
  return -1;
}

int StringMatcher::feed(uint8_t byte) {
  int32_t next = child(state_, byte);
  while (next < 0 && state_ != 0) {
    state_ = nodes_[size_t(state_)].fail;
    next = child(state_, byte);
  }
  state_ = next >= 0 ? next : 0;
  return nodes_[size_t(state_)].best;
}

}  // namespace serial
