// The interpreter: the data space, the symbol table, string arrays, global declarations,
// function calls, statements and the expression evaluator, all reading the token program
// through one cursor. There is no tree: loops and calls move the cursor back, and skipping a
// statement is the same walk with every effect switched off. Built-ins are injected as a
// {name, handler} table. Every error throws ScriptError (line found from the cursor); the
// whole state lives in this object, so abandoning a run is destroying it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "script/script_error.h"
#include "script/token_program.h"

namespace script {

using Value = int16_t;

constexpr int kMaxArguments = 10;  // a call reads at most this many
constexpr int kArgCount = 11;      // a handler's array: zero after the last argument given
constexpr int kMaxSymbols = 100;
constexpr int kStringTableEntries = 50;
// Bounds of our own (a script could otherwise exhaust the machine's stack): calls in
// progress, and nested brackets, operators and statements counted together.
constexpr int kMaxCallDepth = 200;
constexpr int kMaxNesting = 1000;

// The data space: every address a script can hold designates one of its bytes. Address 0
// reads 0 (the empty string); bytes that designate nothing read 0 too.
constexpr uint16_t kMainCall = 0x0010;       // "main", 0, "(", ")", ";"
constexpr uint16_t kProgramBase = 0x0100;    // the token program
constexpr uint16_t kSymbolCells = 0x1200;    // 4 bytes a symbol: value, then array address
constexpr uint16_t kStringTable = 0x1400;    // 2 bytes an entry, low byte first
constexpr size_t kDataSpace = 0x10000;
static_assert(kProgramBase + kProgramSize <= kSymbolCells);
static_assert(kSymbolCells + 4 * kMaxSymbols <= kStringTable);

class Interpreter;
using BuiltinHandler = Value (*)(Interpreter& interpreter, const Value* args);
struct Builtin {
  const char* name;
  BuiltinHandler handler;
};

// Called every `every` statements executed or skipped: the runner looks for an end request
// there, the fuzzer enforces a budget by throwing.
struct StatementHook {
  unsigned every = 4096;
  void (*check)(void* context) = nullptr;
  void* context = nullptr;
};

struct ScriptSymbol {
  char name[kTokenTextMax + 1];
  uint8_t length;
  uint16_t function_position;  // position of the name's text in the definition; 0: none
  uint16_t array_address;      // first StringTable entry of a string array; 0: none
  int8_t builtin;              // index in the built-in table, or -1
};

class Interpreter {
 public:
  // `builtins` must outlive the interpreter; `host` is handed back to the handlers.
  Interpreter(std::span<const Builtin> builtins, void* host = nullptr);
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  void set_statement_hook(const StatementHook& hook);
  // Places the program in the data space; the cursor at its start.
  void load(const TokenProgram& program);
  void declare_globals();
  // Calls main through the constant call text; its result is ignored by the runner.
  Value call_main();

  // For the built-ins.
  void* host() const { return host_; }
  uint8_t byte_at(Value address) const { return data_[uint16_t(address)]; }
  uint16_t word_at(Value address) const;
  // The text from the address to the first zero byte.
  std::string text_at(Value address) const;

  [[noreturn]] void error(int code, std::string_view detail) const;

 private:
  [[noreturn]] void error_on_line(int line, int code, std::string_view detail) const;
  // The line of the position's token (1 outside the token program).
  int line_of(uint16_t position) const;

 public:

 private:
  // --- Cursor operations on the token program --------------------------------------
  int next_token() {
    while (data_[cursor_] == code::kLine) cursor_ = uint16_t(cursor_ + 4);
    return int8_t(data_[cursor_++]);
  }
  // The next token's code without reading it (line markers before it are passed).
  int peek() {
    while (data_[cursor_] == code::kLine) cursor_ = uint16_t(cursor_ + 4);
    return int8_t(data_[cursor_]);
  }
  bool accept(uint8_t c) {
    if (peek() != int8_t(c)) return false;
    ++cursor_;
    return true;
  }
  void expect(uint8_t c);
  const char* text() const { return reinterpret_cast<const char*>(data_ + cursor_); }
  void skip_text();
  void skip_balanced(uint8_t open, uint8_t close);

  // --- Symbols ------------------------------------------------------------------------
  int add_symbol(int base, const char* name, size_t length, uint16_t function_position,
                 uint16_t array_address);
  int find_symbol(int base, const char* name, size_t length, int top) const;
  // The scope rule: the frame from `scope` up, then the globals; error 5 if neither has it.
  int lookup(int scope, const char* name, size_t length) const;
  void pop_symbols(int mark) { top_ = mark; }
  Value value(int symbol) const;
  void set_value(int symbol, Value v);
  static uint16_t value_cell(int symbol) { return uint16_t(kSymbolCells + 4 * symbol); }
  // A word in the data space, low byte first (as word_at reads it).
  void put_word(uint16_t address, uint16_t v);
  void append_string(uint16_t address);

  // --- Declarations, calls, statements ----------------------------------------------
  void declare_variables(int base, int scope);
  void declare_string_array();
  Value call_function(uint16_t name_position, int scope);
  void execute_statement(int scope);
  void skip_statement(int scope);
  void execute_block(int scope);
  void if_statement(int scope);
  void while_statement(int scope);
  void for_statement(int scope);

  // --- Expressions, loosest level first -----------------------------------------------
  Value expression(int scope);
  Value logical_or(int scope);
  Value logical_and(int scope);
  Value equality(int scope);
  Value relation(int scope);
  Value sum(int scope);
  Value product(int scope);
  Value primary(int scope);
  Value name_primary(int prefix, int scope);
  Value constant();

  struct Nest;  // counts nesting for the duration of one construct

  std::span<const Builtin> builtins_;
  void* host_;
  TokenProgram program_;  // for its line markers
  StatementHook hook_;
  unsigned countdown_ = 0;
  uint16_t cursor_ = kProgramBase;
  ScriptSymbol symbols_[kMaxSymbols];
  int top_ = 0;
  int end_of_globals_ = 0;
  int string_count_ = 0;
  int skip_depth_ = 0;
  int nesting_ = 0;
  int calls_ = 0;
  Value return_value_ = 0;
  bool break_flag_ = false;
  bool return_flag_ = false;
  // Beyond the 64 KiB a zero byte or more, so that a text read from any address ends.
  uint8_t data_[kDataSpace + kTokenTextMax + 2] = {};
};

}  // namespace script
