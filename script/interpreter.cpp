/*
 * Runs a script straight from its token bytes by recursive descent, with no syntax tree: loops and
 * calls simply move cursor_ back and read the tokens again. The program, the string table and the
 * variables' cells all lie in data_, so a 16-bit Value can serve as a number or an address. The
 * calls go in order: load copies the program in, declare_globals enters the built-ins, functions
 * and globals, and call_main runs main. Code that must not run is still parsed, with skip_depth_
 * above zero holding back its effects, so that the cursor ends up behind it.
 */
#include "script/interpreter.h"

#include <cstring>

namespace script {

namespace {

// The call of main as token bytes. It starts with the name's text, which is where call_function
// expects its position to point.
constexpr char kMainText[] = {'m', 'a', 'i', 'n', '\0', '(', ')', ';', '\0'};

std::string code_text(int code) { return std::string(1, char(code)); }

}  // namespace

// Counts one level of recursion for as long as it lives, so that a deeply nested script ends in a
// script error before it can exhaust the C++ stack. The destructor also takes the level off when
// an exception passes through.
struct Interpreter::Nest {
  Nest(Interpreter& in, int& counter, int limit, std::string_view detail = {}) : counter_(counter) {
    if (++counter_ > limit) {
      // A constructor that throws gets no destructor call, so the level is taken off by hand
      // first.
      --counter_;
      in.error(kNestingTooDeep, detail);
    }
  }
  ~Nest() { --counter_; }
  int& counter_;
};

Interpreter::Interpreter(std::span<const Builtin> builtins, void* host)
    : builtins_(builtins), host_(host) {
  std::memcpy(data_ + kMainCall, kMainText, sizeof kMainText);
}

void Interpreter::set_statement_hook(const StatementHook& hook) {
  hook_ = hook;
  // The countdown starts full: with every = 100 the first check comes at the 100th statement.
  countdown_ = hook_.every;
}

void Interpreter::load(const TokenProgram& program) {
  program_ = program;
  std::memcpy(data_ + kProgramBase, program.bytes, kProgramSize);
  cursor_ = kProgramBase;
}

uint16_t Interpreter::word_at(Value address) const {
  // Negative values are the upper half of the address range: -1 is address 65535, and the high
  // byte of a word there comes from address 0.
  const uint16_t a = uint16_t(address);
  return uint16_t(data_[a] | data_[uint16_t(a + 1)] << 8);
}

std::string Interpreter::text_at(Value address) const {
  const char* p = reinterpret_cast<const char*>(data_ + uint16_t(address));
  return std::string(p, std::strlen(p));
}

void Interpreter::error(int code, std::string_view detail) const {
  // The line of the token read last: the nearest marker before the cursor. (Searching from
  // the cursor itself would name the next line whenever that token ends its line, since the
  // cursor then rests on the marker.) 1 outside the token program, as while the constant
  // call of main is read.
  error_on_line(line_of(uint16_t(cursor_ - 1)), code, detail);
}

void Interpreter::error_on_line(int line, int code, std::string_view detail) const {
  // This never returns. Callers rely on that: lookup, for one, would otherwise hand out -1 as a
  // symbol index.
  throw ScriptError{code, std::string(detail), line};
}

int Interpreter::line_of(uint16_t position) const {
  if (position < kProgramBase || position >= kProgramBase + kProgramSize) return 1;
  return program_.line_at(position - kProgramBase);
}

// --- Cursor operations ------------------------------------------------------------------

void Interpreter::expect(uint8_t c) {
  uint16_t end = cursor_;
  // The code is narrowed to a signed byte to match the form in which tokens are read; unnarrowed,
  // a code of 0x80 or more would compare as a different number.
  if (next_token() == int8_t(c)) return;
  // What is missing belongs after the token before it, as a C compiler reports a missing
  // ";": on that token's line, not on the line where the next token stands. The line
  // markers in between (a peek may have passed them already) are stepped back over; a
  // marker is the only thing whose last byte is a digit, every text ending in its zero.
  while (end >= kProgramBase + 4 && data_[end - 4] == code::kLine && data_[end - 1] >= '0' &&
         data_[end - 1] <= '9')
    end = uint16_t(end - 4);
  error_on_line(line_of(uint16_t(end - 1)), kMissing, code_text(c));
}

void Interpreter::skip_text() { cursor_ = uint16_t(cursor_ + std::strlen(text()) + 1); }

void Interpreter::skip_balanced(uint8_t open, uint8_t close) {
  const int unmatched = open == '(' ? kUnmatchedParens : kUnmatchedBraces;
  if (next_token() != int8_t(open)) error(unmatched, "");
  // The opening token counts as depth 1. For "((a)+1)" the depth goes 1, 2, 1, 0, and the cursor
  // stops just after the last ")".
  for (int depth = 1; depth > 0;) {
    const int t = next_token();
    if (t == kEndToken) error(unmatched, "");
    if (t == int8_t(open)) {
      ++depth;
    } else if (t == int8_t(close)) {
      --depth;
    } else if (t == code::kName || t == code::kConstant || t == code::kString) {
      // Names, constants and strings carry text that must be stepped over as a whole; a string
      // holding "}" would otherwise close the block.
      skip_text();
    }
  }
}

// --- Symbols ----------------------------------------------------------------------------

int Interpreter::find_symbol(int base, const char* name, size_t length, int top) const {
  // The newest symbol is tried first, so a declaration in an inner block hides an outer one of the
  // same name.
  for (int i = top - 1; i >= base; --i) {
    const ScriptSymbol& s = symbols_[i];
    if (s.length == length && s.name[0] == name[0] && std::memcmp(s.name, name, length) == 0)
      return i;
  }
  return -1;
}

int Interpreter::lookup(int scope, const char* name, size_t length) const {
  // The current function's symbols, from `scope` up, come before the globals. A caller's locals
  // lie between the two ranges and are not found.
  int s = find_symbol(scope, name, length, top_);
  if (s < 0) s = find_symbol(0, name, length, end_of_globals_);
  if (s < 0) error(kUndeclaredIdent, std::string_view(name, length));
  return s;
}

int Interpreter::add_symbol(int base, const char* name, size_t length,
                            uint16_t function_position, uint16_t array_address) {
  // Only symbols from `base` up count as duplicates, which lets a block reuse a name from outside
  // it.
  if (find_symbol(base, name, length, top_) >= 0)
    error(kDuplicateIdent, std::string_view(name, length));
  if (top_ == kMaxSymbols) error(kSymbolTableFull, "");
  ScriptSymbol& s = symbols_[top_];
  std::memcpy(s.name, name, length);
  s.name[length] = '\0';
  s.length = uint8_t(length);
  s.function_position = function_position;
  s.array_address = array_address;
  s.builtin = -1;
  // A symbol has two words in data_: its value, cleared here, and two bytes further on its array
  // address, which "&" on an array refers to.
  put_word(value_cell(top_), 0);
  put_word(uint16_t(value_cell(top_) + 2), array_address);
  return top_++;
}

Value Interpreter::value(int symbol) const { return Value(word_at(Value(value_cell(symbol)))); }

void Interpreter::set_value(int symbol, Value v) { put_word(value_cell(symbol), uint16_t(v)); }

void Interpreter::put_word(uint16_t address, uint16_t v) {
  data_[address] = uint8_t(v);
  data_[uint16_t(address + 1)] = uint8_t(v >> 8);
}

void Interpreter::append_string(uint16_t address) {
  // The zero that ends each array takes an entry too, so it counts towards this limit.
  if (string_count_ == kStringTableEntries) error(kTooManyStrings, "");
  put_word(uint16_t(kStringTable + 2 * string_count_++), address);
}

// --- Global declarations ----------------------------------------------------------------

void Interpreter::declare_globals() {
  // The built-ins first, in table order, with a non-zero function marker.
  for (size_t i = 0; i < builtins_.size(); ++i) {
    const char* name = builtins_[i].name;
    // The built-ins must be the first symbols entered: call_function uses one index for both
    // symbols_ and builtins_.
    const int s = add_symbol(0, name, std::strlen(name), 1, 0);
    symbols_[s].builtin = int8_t(i);
  }
  cursor_ = kProgramBase;
  for (;;) {
    const int t = next_token();
    if (t == kEndToken) break;
    if (t == code::kName) {
      // script function: name "(" names ")" block; the body is read when it runs.
      const uint16_t position = cursor_;
      const char* name = text();
      // The position kept is that of the name's text, so a call can step over the name and find
      // the parameter list behind it.
      add_symbol(0, name, std::strlen(name), position, 0);
      skip_text();
      skip_balanced('(', ')');
      skip_balanced('{', '}');
    } else if (t == code::kChar || t == code::kInt) {
      if (t == code::kChar) {
        // "char" "*" name "[" is a string array; anything else a variable declaration.
        const uint16_t after = cursor_;
        bool array = false;
        if (accept('*') && accept(code::kName)) {
          skip_text();
          array = accept('[');
        }
        // The look ahead is undone, since both declaration readers start right after the keyword.
        cursor_ = after;
        if (array) {
          declare_string_array();
          continue;
        }
      }
      declare_variables(0, 0);
    } else {
      error(kOutOfPlace, code_text(t));
    }
  }
  // Everything entered from here on is a parameter or a local, and is popped again when its block
  // or call ends.
  end_of_globals_ = top_;
}

// "char" "*" name "[" "]" "=" "{" strings separated by "," "}" ";"
void Interpreter::declare_string_array() {
  expect('*');
  expect(code::kName);
  const char* name = text();
  // The array's address is the next free table entry, taken before its strings are added: with 3
  // entries in use it is kStringTable + 6.
  add_symbol(0, name, std::strlen(name), 0, uint16_t(kStringTable + 2 * string_count_));
  skip_text();
  expect('[');
  expect(']');
  expect('=');
  expect('{');
  // An empty list and a comma after the last string are both accepted.
  while (accept(code::kString)) {
    append_string(cursor_);
    skip_text();
    if (!accept(',')) break;
  }
  append_string(0);
  expect('}');
  expect(';');
}

// ("int" | "char") declarator { "," declarator } ";" -- declarator: ["*"] name ["=" expression]
// The keyword is read already. Duplicates are checked from `base`.
void Interpreter::declare_variables(int base, int scope) {
  do {
    // The star is read and dropped: a pointer gets the same 16-bit cell as any other variable.
    accept('*');
    expect(code::kName);
    const char* name = text();
    // The name exists before its initializer is read, so in "int x = x;" the right side is the new
    // x, still 0.
    const int s = add_symbol(base, name, std::strlen(name), 0, 0);
    skip_text();
    if (accept('=')) {
      const Value v = expression(scope);
      if (skip_depth_ == 0) set_value(s, v);
    }
  } while (accept(','));
  expect(';');
}

// --- Calls ------------------------------------------------------------------------------

Value Interpreter::call_main() { return call_function(kMainCall, top_); }

// Runs the call whose name text stands at name_position and puts the cursor back where it was on
// entry. A caller inside an expression therefore still has to step over the argument list, as
// name_primary does.
Value Interpreter::call_function(uint16_t name_position, int scope) {
  const uint16_t saved = cursor_;
  return_value_ = 0;
  cursor_ = name_position;
  const char* name = text();
  const size_t length = std::strlen(name);
  Nest depth(*this, calls_, kMaxCallDepth, std::string_view(name, length));
  skip_text();
  expect('(');

  // Starting from zeros makes an argument that was not passed read as 0 in a built-in.
  Value args[kArgCount] = {};
  int count = 0;
  while (count < kMaxArguments) {
    if (accept(')')) break;
    // Arguments are evaluated in the caller's scope, before any parameter exists.
    args[count++] = expression(scope);
    if (accept(',')) continue;
    expect(')');
    break;
  }

  // The built-ins by name, in table order, before any script function.
  int b = -1;
  for (size_t i = 0; i < builtins_.size() && b < 0; ++i)
    if (symbols_[i].length == length && std::memcmp(symbols_[i].name, name, length) == 0)
      b = int(i);
  if (b >= 0) {
    const Value r = builtins_[b].handler(*this, args);
    return_value_ = r;
    cursor_ = saved;
    return r;
  }

  // call_main arrives here without a lookup, so a script with no main is reported as undeclared,
  // and a variable named main as not a function.
  const int f = find_symbol(0, name, length, end_of_globals_);
  if (f < 0) error(kUndeclaredIdent, std::string_view(name, length));
  if (!symbols_[f].function_position) error(kNotAFunction, std::string_view(name, length));

  cursor_ = symbols_[f].function_position;
  skip_text();
  expect('(');
  // The new frame starts above all the caller's symbols, which puts the caller's locals out of
  // lookup's reach.
  const int frame = top_;
  // The loop follows the arguments passed, so the counts must agree: two arguments for one
  // parameter fail at the missing ",", one argument for two parameters at the missing ")".
  for (int i = 0; i < count; ++i) {
    if (i > 0) expect(',');
    expect(code::kName);
    const char* param = text();
    const int s = add_symbol(frame, param, std::strlen(param), 0, 0);
    set_value(s, args[i]);
    skip_text();
  }
  expect(')');
  execute_block(frame);
  pop_symbols(frame);
  cursor_ = saved;
  // A return ends only this function; left set, the flag would stop the caller's blocks as well.
  break_flag_ = return_flag_ = false;
  return return_value_;
}

// --- Statements -------------------------------------------------------------------------

void Interpreter::execute_statement(int scope) {
  Nest nest(*this, nesting_, kMaxNesting);
  // Skipped statements count too, since they also pass through here.
  if (hook_.check && --countdown_ == 0) {
    countdown_ = hook_.every;
    hook_.check(hook_.context);
  }
  const int t = next_token();
  switch (t) {
    case '{':
      // The brace goes back because execute_block reads it itself. One byte is enough, as any line
      // markers lie before the token.
      --cursor_;
      execute_block(scope);
      return;
    case code::kIf:
      if_statement(scope);
      return;
    case code::kWhile:
      while_statement(scope);
      return;
    case code::kFor:
      for_statement(scope);
      return;
    case code::kReturn:
      // "return" [expression] ";"
      if (!accept(';')) {
        // The expression is read even while skipping, to bring the cursor to the ";".
        const Value v = expression(scope);
        if (skip_depth_ == 0) return_value_ = v;
        expect(';');
      }
      if (skip_depth_ == 0) return_flag_ = true;
      return;
    case code::kBreak:
      expect(';');
      if (skip_depth_ == 0) break_flag_ = true;
      return;
    case code::kName:
      // expression ";"
      --cursor_;
      expression(scope);
      expect(';');
      return;
    default:
      // Only a name can begin an expression statement, so "++x;" and a lone ";" end here.
      error(kOutOfPlace, code_text(t));
  }
}

// Parses a statement with its effects held back, so the cursor passes it and its syntax is still
// checked. A counter is used because skipped statements nest.
void Interpreter::skip_statement(int scope) {
  ++skip_depth_;
  execute_statement(scope);
  --skip_depth_;
}

// "{" { declaration } { statement } "}"
void Interpreter::execute_block(int scope) {
  const uint16_t start = cursor_;
  const int mark = top_;
  expect('{');
  for (;;) {
    const int t = peek();
    if (t != code::kChar && t != code::kInt) break;
    ++cursor_;
    // Duplicates are checked within this block only, but initializers see the whole function from
    // `scope` up.
    declare_variables(mark, scope);
  }
  while (!break_flag_ && !return_flag_) {
    if (accept('}')) break;
    execute_statement(scope);
  }
  pop_symbols(mark);
  // However the block was left, the cursor ends after its "}".
  cursor_ = start;
  skip_balanced('{', '}');
}

// "if" "(" expression ")" statement { "else" statement }
void Interpreter::if_statement(int scope) {
  expect('(');
  const Value condition = expression(scope);
  expect(')');
  // Both branches are always walked, one of them without effects; that is how the cursor gets past
  // the whole statement.
  if (condition)
    execute_statement(scope);
  else
    skip_statement(scope);
  while (accept(code::kElse)) {
    if (condition)
      skip_statement(scope);
    else
      execute_statement(scope);
  }
}

// "while" "(" expression ")" statement
void Interpreter::while_statement(int scope) {
  const uint16_t condition_position = cursor_;
  if (skip_depth_ > 0) {
    // Skipping: the condition read once, the body once.
    expect('(');
    expression(scope);
    expect(')');
    skip_statement(scope);
    return;
  }
  Value condition = 1;
  while (condition && !break_flag_ && !return_flag_) {
    cursor_ = condition_position;
    expect('(');
    condition = expression(scope);
    expect(')');
    // When the condition turns false the body is skipped once more, which leaves the cursor behind
    // the loop.
    if (condition)
      execute_statement(scope);
    else
      skip_statement(scope);
  }
  // The loop uses up a break, but return_flag_ stays set so that the enclosing blocks stop too.
  break_flag_ = false;
}

// "for" "(" [expression] ";" [expression] ";" [expression] ")" statement
void Interpreter::for_statement(int scope) {
  const uint16_t header = cursor_;
  expect('(');
  if (!accept(';')) {
    expression(scope);
    expect(';');
  }
  // The header runs out of textual order, so three positions are kept: the condition, the body,
  // found by skipping the whole header, and the increment, known once the condition has been read.
  const uint16_t condition_position = cursor_;
  cursor_ = header;
  skip_balanced('(', ')');
  const uint16_t body = cursor_;

  if (skip_depth_ > 0) {
    // Skipping: each header expression read once, the body skipped once.
    cursor_ = condition_position;
    if (!accept(';')) {
      expression(scope);
      expect(';');
    }
    if (!accept(')')) {
      expression(scope);
      expect(')');
    }
    cursor_ = body;
    skip_statement(scope);
    return;
  }
  for (;;) {
    cursor_ = condition_position;
    if (!accept(';')) {
      if (!expression(scope)) break;  // an empty condition is true
      expect(';');
    }
    const uint16_t increment = cursor_;
    cursor_ = body;
    execute_statement(scope);
    // Leaving here means a break or return does not run the increment.
    if (break_flag_ || return_flag_) break;
    cursor_ = increment;
    if (!accept(')')) {
      expression(scope);
      expect(')');
    }
  }
  // The loop can end with the cursor in the header or after the body, so it is set to the body and
  // that is skipped once.
  cursor_ = body;
  skip_statement(scope);
  break_flag_ = false;
}

// --- Expressions ------------------------------------------------------------------------

Value Interpreter::expression(int scope) {
  // Statements and expressions share nesting_, so the limit covers the two together.
  Nest nest(*this, nesting_, kMaxNesting);
  return logical_or(scope);
}

// Both operands of || and && are always evaluated, with all their effects.
Value Interpreter::logical_or(int scope) {
  Value v = logical_and(scope);
  while (accept(code::kOr)) {
    const Value r = logical_and(scope);
    // The operator gives 0 or 1, so "5 || 0" is 1, while a lone operand passes through unchanged.
    v = Value(v != 0 || r != 0);
  }
  return v;
}

Value Interpreter::logical_and(int scope) {
  Value v = equality(scope);
  while (accept(code::kAnd)) {
    const Value r = equality(scope);
    v = Value(v != 0 && r != 0);
  }
  return v;
}

Value Interpreter::equality(int scope) {
  Value v = relation(scope);
  for (;;) {
    if (accept(code::kEqual)) {
      // Comparisons group from the left: "3 == 3 == 1" compares 1 with 1 and gives 1.
      v = Value(v == relation(scope));
    } else if (accept(code::kNotEqual)) {
      v = Value(v != relation(scope));
    } else {
      return v;
    }
  }
}

Value Interpreter::relation(int scope) {
  // Here too the left pair goes first: "5 > 3 > 1" becomes "1 > 1", which is 0.
  Value v = sum(scope);
  for (;;) {
    switch (peek()) {
      case '<': ++cursor_; v = Value(v < sum(scope)); break;
      case '>': ++cursor_; v = Value(v > sum(scope)); break;
      case code::kLessEqual: ++cursor_; v = Value(v <= sum(scope)); break;
      case code::kGreaterEqual: ++cursor_; v = Value(v >= sum(scope)); break;
      default: return v;
    }
  }
}

Value Interpreter::sum(int scope) {
  Value v = product(scope);
  for (;;) {
    switch (peek()) {
      // Sums wrap at 16 bits: 32767 + 1 gives -32768.
      case '+': ++cursor_; v = Value(uint16_t(v + product(scope))); break;
      case '-': ++cursor_; v = Value(uint16_t(v - product(scope))); break;
      default: return v;
    }
  }
}

Value Interpreter::product(int scope) {
  Value v = primary(scope);
  for (;;) {
    switch (peek()) {
      case '*':
        ++cursor_;
        // The product is formed in int and then cut to 16 bits: 300 * 300 = 90000 becomes 24464.
        v = Value(uint16_t(int(v) * int(primary(scope))));
        break;
      case '/': {
        ++cursor_;
        const Value d = primary(scope);
        if (d == 0) {
          // Skipped code may well show a zero divisor, since a skipped call yields 0; only a
          // division that really runs is an error.
          if (skip_depth_ == 0) error(kDivideByZero, "");
          v = 0;
        } else if (!(v == -32768 && d == -1)) {  // the one quotient past 16 bits stays
          v = Value(v / d);
        }
        break;
      }
      default: return v;
    }
  }
}

Value Interpreter::primary(int scope) {
  const int t = next_token();
  switch (t) {
    case '(': {
      const Value v = expression(scope);
      expect(')');
      return v;
    }
    case '!': {
      // Prefix operators recurse without passing through expression, so a long run of "!" or "*"
      // needs its own level count.
      Nest nest(*this, nesting_, kMaxNesting);
      return Value(primary(scope) == 0);
    }
    case '*': {
      Nest nest(*this, nesting_, kMaxNesting);
      // Reads one byte, 0 to 255. The star binds to the primary alone, so "*p + 1" adds 1 to the
      // byte read.
      return Value(data_[uint16_t(primary(scope))]);
    }
    case code::kConstant:
      return constant();
    case code::kString: {
      const uint16_t address = cursor_;
      skip_text();
      // A string's value is the address of its text within the loaded program.
      return Value(address);
    }
    case code::kName:
      return name_primary(0, scope);
    case code::kIncrement:
    case code::kDecrement:
    case code::kAddressOf:
      // The prefix must stand directly before a name, so "++(x)" is refused.
      expect(code::kName);
      return name_primary(t, scope);
    default:
      error(kOutOfPlace, code_text(t));
  }
}

// A name at the cursor (its I code read), with the prefix before it (P, D, @ or 0).
Value Interpreter::name_primary(int prefix, int scope) {
  const uint16_t name_position = cursor_;
  const char* name = text();
  const size_t length = std::strlen(name);
  const int s = lookup(scope, name, length);
  cursor_ = uint16_t(cursor_ + length + 1);
  const ScriptSymbol& symbol = symbols_[s];

  if (symbol.function_position) {
    if (prefix) error(kOutOfPlace, code_text(prefix));
    // A skipped call does not even evaluate its arguments. Either way the cursor is now just after
    // the name, and the argument list is stepped over next.
    const Value v = skip_depth_ ? Value(0) : call_function(name_position, scope);
    skip_balanced('(', ')');
    return v;
  }
  // Arrays return before "=" and "++" are looked at, so an array name cannot be assigned to.
  if (symbol.array_address)
    return prefix == code::kAddressOf ? Value(value_cell(s) + 2) : Value(symbol.array_address);

  if (prefix == code::kAddressOf) return Value(value_cell(s));
  const bool effects = skip_depth_ == 0;
  // The order below decides the result: prefix change, assignment, reading the value, postfix
  // change. With x at 5, "++x" gives 6, while "x++" gives 5 and leaves 6.
  if (effects && prefix == code::kIncrement) set_value(s, Value(uint16_t(value(s) + 1)));
  if (effects && prefix == code::kDecrement) set_value(s, Value(uint16_t(value(s) - 1)));
  if (accept('=')) {
    // The right side extends as far as an expression can.
    const Value r = expression(scope);
    if (effects) set_value(s, r);
  }
  // Read after any assignment, so "x = y = 3" passes the 3 on to x.
  const Value v = value(s);
  if (accept(code::kIncrement)) {
    if (effects) set_value(s, Value(uint16_t(v + 1)));
  } else if (accept(code::kDecrement)) {
    if (effects) set_value(s, Value(uint16_t(v - 1)));
  }
  return v;
}

// Decimal text with an optional minus, taken modulo 65536.
Value Interpreter::constant() {
  const char* p = text();
  const bool negative = *p == '-';
  if (negative) ++p;
  uint16_t v = 0;
  // Digits wrap as they are added: "40000" ends up as -25536, and "-32768" comes out exact.
  for (; *p >= '0' && *p <= '9'; ++p) v = uint16_t(v * 10 + (*p - '0'));
  skip_text();
  return Value(negative ? uint16_t(-v) : v);
}

}  // namespace script
