// Temporary stand-in until the decoder's author replaces this file.
#include "platform/key_decoder.h"
namespace platform {
KeyDecoder::KeyDecoder() = default;
void KeyDecoder::feed(const uint8_t* b, size_t n, int64_t, std::vector<int>& out) { for (size_t i = 0; i < n; ++i) out.push_back(b[i]); }
void KeyDecoder::advance(int64_t, std::vector<int>&) {}
int64_t KeyDecoder::deadline_us() const { return -1; }
void KeyDecoder::add_sequence(std::string_view, int) {}
}
