// The one-line notices a line backend has for the user ("gone", "back", a refused
// connection), held until the program takes them. Bounded: a device that comes and goes all
// night keeps only the latest few, and a notice equal to the one before it is not queued
// twice.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace platform::posix {

class NoticeQueue {
 public:
  static constexpr size_t kCapacity = 8;

  void push(std::string notice) {
    if (!queue_.empty() && queue_.back() == notice) return;
    if (queue_.size() == kCapacity) queue_.pop_front();
    queue_.push_back(std::move(notice));
  }
  // The oldest notice, or empty when there is none.
  std::string take() {
    if (queue_.empty()) return {};
    std::string n = std::move(queue_.front());
    queue_.pop_front();
    return n;
  }
  size_t size() const { return queue_.size(); }

 private:
  std::deque<std::string> queue_;
};

}  // namespace platform::posix
