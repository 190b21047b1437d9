#include "script/script_error.h"

#include <cstdio>

namespace script {

std::string compose_error_line(int code, std::string_view detail, int line) {
  const char* message = code >= 0 && code < kErrorCount ? kErrorMessages[code] : "";
  char tail[32];
  std::snprintf(tail, sizeof tail, " line %d\n", line);
  std::string head = std::string("ZR Error: ") + message + " ";
  const size_t fixed = head.size() + std::string_view(tail).size();
  const size_t room = fixed < kMaxErrorLine ? kMaxErrorLine - fixed : 0;
  // A detail stops at its first zero byte, as the report's C string would.
  detail = detail.substr(0, detail.find('\0'));
  head.append(detail.substr(0, room));
  head += tail;
  return head;
}

std::string ScriptError::text() const { return compose_error_line(code, detail, line); }

}  // namespace script
