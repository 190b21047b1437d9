// The interpreter and evaluator on a table of small programs: each gives the transcript of
// its sendchar (numbers) and sendstring (texts) calls, or the error line it ends with.
#include <gtest/gtest.h>

#include <string>

#include "tests/script/stub_builtins.h"

namespace script {
namespace {

using testing::run;
using testing::StubHost;

struct Case {
  const char* name;
  const char* source;
  const char* expected;
};

// Empty because a row needs no set-up: the whole input is the source text, and GetParam() supplies
// the row.
class InterpreterTable : public ::testing::TestWithParam<Case> {};

// Output and error arrive in one string from run(), so a single comparison covers both kinds of
// row. The source is added to a failure message because the row's name alone does not show the
// program.
TEST_P(InterpreterTable, GivesTranscriptOrError) {
  EXPECT_EQ(run(GetParam().source), GetParam().expected) << GetParam().source;
}

// Values are 16-bit and signed: 300 * 300 is 90000, less 65536 gives 24464, and the constant 40000
// becomes -25536. Dereferencing gives one byte, low byte first, so x = 258 (0x0102) reads as 2,
// then 1. In a + b = 3 the assignment belongs to reading b, so with a at 1 the sum is 4. An
// undeclared name is an error even in a branch not taken, but a division by zero there is not.
// Duplicate parameters are found at the call, so an uncalled f(a, a) passes.
const Case kCases[] = {
    // Precedence and associativity.
    {"MulBeforeAdd", "main() { sendchar(2 + 3 * 4); }\n", "14"},
    {"SubtractionLeftToRight", "main() { sendchar(10 - 3 - 2); }\n", "5"},
    {"DivisionTruncates", "main() { sendchar(7 / 2); }\n", "3"},
    {"NegativeDivisionTowardZero", "main() { int x; x = 0 - 7; sendchar(x / 2); }\n", "-3"},
    {"ParenthesesFirst", "main() { sendchar((2 + 3) * 4); }\n", "20"},
    {"NotTakesOnlyThePrimary", "main() { int a; a = 0; sendchar(!a == 1); sendchar(!(a == 1)); }\n",
     "1 1"},
    {"NotBindsTighterThanProduct", "main() { sendchar(!0 * 5); }\n", "5"},
    {"ComparisonInsideEquality", "main() { int a, b; a = 1; b = 2; sendchar(a < b == 1); }\n",
     "1"},
    {"SignedComparison", "main() { sendchar(0xFFFF < 1); sendchar(0 - 1 >= 0); }\n", "1 0"},
    {"LogicalResultsAreOneOrZero", "main() { sendchar(5 && 7); sendchar(0 || 9); sendchar(0 || 0); }\n",
     "1 1 0"},
    // Assignment as part of reading a variable.
    {"AssignmentInsideOperand", "main() { int a, b; a = 1; sendchar(a + b = 3); sendchar(b); }\n",
     "4 3"},
    {"AssignmentChains", "main() { int a, b; sendchar(a = b = 3); sendchar(a); sendchar(b); }\n",
     "3 3 3"},
    {"StringKeepsItsAddress", "main() { int s; s = \"hi\"; sendstring(s); sendchar(s == s); }\n",
     "hi 1"},
    // No short circuit: both sides run with their calls.
    {"AndCallsRightSide", "f() { sendchar(9); return 1; }\nmain() { sendchar(0 && f()); }\n",
     "9 0"},
    {"OrCallsRightSide", "f() { sendchar(9); return 1; }\nmain() { sendchar(1 || f()); }\n",
     "9 1"},
    // Increment and decrement.
    {"PostIncrement", "main() { int i; i = 5; sendchar(i++); sendchar(i); }\n", "5 6"},
    {"PreIncrement", "main() { int i; i = 5; sendchar(++i); sendchar(i); }\n", "6 6"},
    {"PostDecrement", "main() { int i; i = 5; sendchar(i--); sendchar(i); }\n", "5 4"},
    {"PreDecrement", "main() { int i; i = 5; sendchar(--i); sendchar(i); }\n", "4 4"},
    {"IncrementStatement", "main() { int i; i++; i = ++i; sendchar(i); }\n", "2"},
    {"StatementBeginsWithIncrement", "main() {\n  ++i;\n}\n", "ZR Error: Out of place P line 2"},
    // Dereference and addresses.
    {"DereferenceString", "main() { sendchar(*\"AB\"); sendchar(*(\"AB\" + 1)); }\n", "65 66"},
    {"DereferenceAddressOf", "main() { int x; x = 258; sendchar(*&x); sendchar(*(&x + 1)); }\n",
     "2 1"},
    {"DereferenceZeroAndNowhere", "main() { sendchar(*0); sendchar(*0x7000); sendchar(*0xFFFF); }\n",
     "0 0 0"},
    // 16-bit values.
    {"SumWraps", "main() { sendchar(32767 + 1); sendchar(300 * 300); }\n", "-32768 24464"},
    {"ConstantsWrap", "main() { sendchar(99999); sendchar(40000); sendchar(0x8000); }\n",
     "-31073 -25536 -32768"},
    {"MinIntOverMinusOne", "main() { int m; m = 0x8000; sendchar(m / (0 - 1)); }\n", "-32768"},
    {"CharConstantValue", "main() { sendchar('A' + 1); }\n", "66"},
    {"DivideByZero", "main() {\n  int x;\n  x = 10 / 0;\n}\n", "ZR Error: Divide by zero  line 3"},
    {"DivideByZeroSkipped", "main() { int x; if (0) x = 10 / 0; sendchar(1); }\n", "1"},
    // Names.
    {"DuplicateLocal", "main() {\n  int a, a;\n}\n", "ZR Error: Duplicate ident a line 2"},
    {"DuplicateGlobalAndBuiltin", "int message;\nmain() { }\n",
     "ZR Error: Duplicate ident message line 1"},
    {"DuplicateFunction", "f() { }\nf() { }\nmain() { }\n", "ZR Error: Duplicate ident f line 2"},
    {"BlockMayHideOuterName",
     "int a;\nmain() { a = 1; { int a; a = 2; sendchar(a); } sendchar(a); }\n", "2 1"},
    {"Undeclared", "main() {\n  y = 1;\n}\n", "ZR Error: Undeclared ident y line 2"},
    {"UndeclaredInSkippedCode", "main() {\n  if (0) {\n    y = 1;\n  }\n}\n",
     "ZR Error: Undeclared ident y line 3"},
    {"CallersLocalsInvisible", "f() { sendchar(x); }\nmain() { int x; f(); }\n",
     "ZR Error: Undeclared ident x line 1"},
    {"GlobalsDeclaredAfterBodyVisible", "main() { sendchar(g); }\nint g = 4;\n", "4"},
    {"GlobalInitialiserCallsBuiltin", "int g = message(1);\nmain() { sendchar(g); }\n", "7"},
    {"GlobalInitialiserCannotCallScript", "f() { }\nint g = f();\nmain() { }\n",
     "ZR Error: Undeclared ident f line 2"},
    {"GlobalInitialiserUsesEarlierGlobal", "int a = 3, b = a * 2;\nmain() { sendchar(b); }\n",
     "6"},
    {"SymbolTableFull",
     "int a0,a1,a2,a3,a4,a5,a6,a7,a8,a9,b0,b1,b2,b3,b4,b5,b6,b7,b8,b9,c0,c1,c2,c3,c4,c5,c6,c7,"
     "c8,c9,d0,d1,d2,d3,d4,d5,d6,d7,d8,d9,e0,e1,e2,e3,e4,e5,e6,e7,e8,e9,f0,f1,f2,f3,f4,f5,f6,f7,"
     "f8,f9,g0,g1,g2,g3,g4,g5,g6,g7,g8,g9,h0,h1,h2,h3,h4,h5,h6,h7,h8,h9,i0,i1,i2,i3,i4,i5,i6,i7;\n"
     "main() { int x; }\n",
     "ZR Error: Symbol table full  line 2"},
    {"MainIsAVariable", "int main;\n", "ZR Error: Not a function main line 1"},
    // String arrays.
    {"FortyNineStringsFit",
     "char *s[] = {\"0\",\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\",\"0\",\"1\",\"2\",\"3\","
     "\"4\",\"5\",\"6\",\"7\",\"8\",\"9\",\"0\",\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\","
     "\"0\",\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\",\"0\",\"1\",\"2\",\"3\",\"4\",\"5\","
     "\"6\",\"7\",\"8\"};\nmain() { sendchar(1); }\n",
     "1"},
    {"FiftiethStringTooMany",
     "char *s[] = {\"0\",\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\",\"0\",\"1\",\"2\",\"3\","
     "\"4\",\"5\",\"6\",\"7\",\"8\",\"9\",\"0\",\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\","
     "\"0\",\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\",\"0\",\"1\",\"2\",\"3\",\"4\",\"5\","
     "\"6\",\"7\",\"8\"};\nchar *t[] = {};\nmain() { }\n",
     "ZR Error: Too many strings  line 2"},
    {"CharVariableNotArray", "char *p = \"x\", c;\nmain() { sendstring(p); }\n", "x"},
    // Calls and arguments.
    {"FunctionUsedBeforeDefinition", "main() { sendchar(f(2)); }\nf(a) { return a * 10; }\n",
     "20"},
    {"MainAfterOthersCallsLater", "g() { return h(); }\nmain() { sendchar(g()); }\nh() { return 5; }\n",
     "5"},
    {"EleventhArgumentNotEvaluated",
     "main() { message(1,2,3,4,5,6,7,8,9,10,sendchar(99)); sendchar(0); }\n", "0"},
    {"TrailingCommaInArguments", "f(a) { return a; }\nmain() { sendchar(f(4,)); }\n", "4"},
    {"TooManyArguments", "f(a, b) { }\nmain() {\n  f(1, 2, 3);\n}\n", "ZR Error: Missing , line 1"},
    {"TooFewArguments", "f(a, b) { }\nmain() {\n  f(1);\n}\n", "ZR Error: Missing ) line 1"},
    {"DuplicateParameterAtCall", "f(a, a) { }\nmain() {\n  sendchar(1);\n  f(1, 2);\n}\n",
     "1 ZR Error: Duplicate ident a line 1"},
    {"DuplicateParameterUncalled", "f(a, a) { }\nmain() { sendchar(1); }\n", "1"},
    {"Recursion", "fact(n) { if (n < 2) return 1; return n * fact(n - 1); }\nmain() { sendchar(fact(7)); }\n",
     "5040"},
    {"ReturnsLastCallResult", "f() { waitfor(\"x\"); }\nmain() { sendchar(f()); }\n", "0"},
    {"ReturnsBuiltinResult", "f() { message(1); }\nmain() { sendchar(f()); }\n", "7"},
    {"NoCallReturnsZero", "f() { int x; x = 3; }\nmain() { sendchar(f()); }\n", "0"},
    {"FunctionWithIntIsNotADefinition", "int f() { }\nmain() { }\n", "ZR Error: Missing ; line 1"},
    {"MainWithParameter", "main(x) {\n}\n", "ZR Error: Missing ) line 1"},
    {"NoMain", "\n\nf() { }\n", "ZR Error: Undeclared ident main line 1"},
    {"AddressOfFunction", "f() { }\nmain() {\n  sendchar(&f);\n}\n", "ZR Error: Out of place @ line 3"},
    {"IncrementFunction", "f() { }\nmain() { ++f; }\n", "ZR Error: Out of place P line 2"},
    {"FunctionWithoutArguments", "f() { }\nmain() {\n  f;\n}\n", "ZR Error: Missing ( line 3"},
    {"SkippedFunctionWithoutArguments", "f() { }\nmain() {\n  if (0) f;\n}\n",
     "ZR Error: Unmatched ()  line 3"},
    // Statements: return and break.
    {"IfReturnsFirstBranch", "f(c) { if (c) return 1; else return 2; }\nmain() { sendchar(f(1)); sendchar(f(0)); }\n",
     "1 2"},
    {"ReturnInsideWhile", "f() { int i; while (1) { i++; if (i == 3) return i; } sendchar(99); }\nmain() { sendchar(f()); }\n",
     "3"},
    {"BreakInsideIfInLoop", "main() { int i; while (i < 10) { if (i == 4) break; i++; } sendchar(i); }\n",
     "4"},
    {"BreakEndsOnlyInnerLoop",
     "main() { int i, j; for (i = 0; i < 3; i++) { for (j = 0; j < 9; j++) if (j == 1) break; sendchar(i); } }\n",
     "0 1 2"},
    {"BreakOutsideLoopEndsFunction", "f() { sendchar(1); break; sendchar(2); }\nmain() { f(); sendchar(3); }\n",
     "1 3"},
    {"ForLoop", "main() { int i; for (i = 0; i < 4; i++) sendchar(i); }\n", "0 1 2 3"},
    {"ForEmptyHeader", "main() { int i; for (;;) { if (i++ == 2) break; } sendchar(i); }\n", "3"},
    {"WhileInUntakenBranch", "main() { if (0) while (1) sendchar(1); sendchar(2); }\n", "2"},
    {"ForInUntakenBranch", "main() { int i; if (0) for (i = 0; 1; i++) sendchar(i); sendchar(i); }\n",
     "0"},
    {"ElseChain", "main() { if (0) sendchar(1); else sendchar(2); if (1) sendchar(3); else sendchar(4); }\n",
     "2 3"},
    {"LoopWithLocals", "main() { int i; while (i < 3) { int j; j = i * 2; sendchar(j); i++; } }\n",
     "0 2 4"},
    // Statements that are not.
    {"StatementBeginsWithMinus", "main() {\n  -1;\n}\n", "ZR Error: Out of place - line 2"},
    {"EmptyStatement", "main() {\n  ;\n}\n", "ZR Error: Out of place ; line 2"},
    {"ElseWithoutIf", "main() {\n  else x;\n}\n", "ZR Error: Out of place e line 2"},
    {"DeclarationAfterStatement", "main() {\n  int a;\n  a = 1;\n  int b;\n}\n",
     "ZR Error: Out of place i line 4"},
    {"GlobalStatementIsABadDefinition", "x = 1;\n", "ZR Error: Unmatched ()  line 1"},
    {"GlobalConstant", "\n1;\n", "ZR Error: Out of place C line 2"},
    {"UnmatchedBrace", "main() {\n  {\n}\n", "ZR Error: Unmatched {}  line 4"},
    // A missing token is reported on the line of the token it should have followed, however
    // many lines (blank, or a comment) stand before the next token.
    {"MissingSemicolonEndOfLine1", "int a\nmain() { }\n", "ZR Error: Missing ; line 1"},
    {"MissingSemicolonEndOfLine5",
     "main()\n{\n  int a;\n  a = 1;\n  a = 2\n  a = 3;\n}\n", "ZR Error: Missing ; line 5"},
    {"MissingSemicolonEndOfLastLine", "main() { }\nint a\n", "ZR Error: Missing ; line 2"},
    {"MissingSemicolonBeforeBlankLines",
     "main()\n{\n  int a;\n\n\n\n\n\n\n\n  a = 1\n\n  a = 2;\n}\n",
     "ZR Error: Missing ; line 11"},
    {"MissingSemicolonBeforeAComment",
     "main()\n{\n  int a\n  /* two\n  lines */\n  a = 2;\n}\n", "ZR Error: Missing ; line 3"},
    {"MissingSemicolonOnTheSameLine", "main() {\n  sendchar(1) sendchar(2);\n}\n",
     "1 ZR Error: Missing ; line 2"},
    {"MissingCloseParen", "main() {\n  sendchar((1 + 2);\n}\n", "ZR Error: Missing ) line 2"},
    {"MissingCloseParenAtEndOfLine", "main() {\n  sendchar((1 + 2)\n  ;\n}\n",
     "ZR Error: Missing ) line 2"},
    // quit ends the run at once.
    {"QuitEndsRun", "main() { sendchar(1); quit(0); sendchar(2); }\n", "1 quit"},
    // Our own bounds.
    {"EndlessRecursion", "f() { f(); }\nmain() { f(); }\n", "ZR Error: Nesting too deep f line 1"},
};

// Makes the row's name the last part of the test's name, in place of an index, so one row can be
// picked with a filter. GoogleTest wants these names unique and made of letters, digits and
// underscores, which a new row must respect.
std::string case_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a parameter would be printed as the raw bytes of the struct, which here are pointers
// and tell a reader nothing.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
// ValuesIn copies the rows; the pointers in the copies stay valid because they lead to string
// literals.
INSTANTIATE_TEST_SUITE_P(Interpreter, InterpreterTable, ::testing::ValuesIn(kCases), case_name);

// A builtin gets eleven slots, but no more than ten arguments are passed on. With twelve given,
// the eleventh slot is therefore 0 and not 11.
TEST(Interpreter, ArgumentsArriveInElevenSlots) {
  StubHost h;
  // The short call comes second on purpose: its ten zeros show that values of the fuller call
  // before it do not linger in the slots.
  run("main() { message(1,2,3,4,5,6,7,8,9,10,11,12); message(5); }\n", &h);
  ASSERT_EQ(h.calls.size(), 2u);
  EXPECT_EQ(h.calls[0], "message(1,2,3,4,5,6,7,8,9,10,0)");
  EXPECT_EQ(h.calls[1], "message(5,0,0,0,0,0,0,0,0,0,0)");
}

// The stub lists the strings it finds up to the zero entry, so the recorded calls show both the
// contents and the end of a list. The comma after "cd" must not add an entry, and the empty array
// must still have its zero, or the second call would run on into other data.
TEST(Interpreter, StringArrayIsAZeroEndedListOfAddresses) {
  StubHost h;
  // As with *&x in the table, *&w gives the low byte of the address held in w. The list of w has
  // three entries of two bytes, so e's list starts 6 further on and w minus e is -6. That holds
  // while both addresses lie in the same 256-byte stretch; otherwise the low bytes would differ by
  // 250.
  run("char *w[] = {\"ab\", \"cd\",};\nchar *e[] = {};\n"
      "main() { waitforstrings(w); waitforstrings(e); sendchar(*&w - *&e); }\n", &h);
  // The sendchar in the program is not counted here: its output goes to out, not to calls.
  // Asserting the size first protects the indexing below.
  ASSERT_EQ(h.calls.size(), 2u);
  EXPECT_EQ(h.calls[0], "waitforstrings(ab,cd)");
  EXPECT_EQ(h.calls[1], "waitforstrings()");
  // The two arrays' cells hold addresses three entries apart (ab, cd, zero).
  EXPECT_EQ(h.out, "-6");
}

// Guards against state that outlives a run. The global n starts at 2 and is raised to 3, so the
// loop sends 0 1 2; if n kept its value, the second run would send 0 1 2 3. The string array and
// the literal do the same check for string storage.
TEST(Interpreter, SecondRunGivesTheSameResult) {
  const char* source =
      "char *a[] = {\"x\", \"y\"};\nint n = 2;\n"
      "main() { int i; n++; for (i = 0; i < n; i++) sendchar(i); sendstring(\"s\"); }\n";
  // The first result is checked against a fixed text too, since two equal but wrong runs would
  // otherwise pass.
  const std::string first = run(source);
  EXPECT_EQ(first, "0 1 2 s");
  EXPECT_EQ(run(source), first);
}

TEST(Interpreter, WaitforResultDrivesControlFlow) {
  StubHost h;
  // The results are handed out in order, one for each waitfor call: -1 counts as true and lets the
  // body run once, then 0 ends the loop. The transcript is therefore "1 2".
  h.waitfor_results = {-1, 0};
  EXPECT_EQ(run("main() { while (waitfor(\"ok\")) sendchar(1); sendchar(2); }\n", &h), "1 2");
  // Two calls mean that the condition is evaluated once per pass, including the one that ends the
  // loop.
  EXPECT_EQ(h.calls.size(), 2u);
}

// Nested source makes the interpreter nest its own calls, so unlimited depth would exhaust the
// stack. Parentheses, repeated ! and blocks are tried separately because a limit on one kind need
// not cover the others.
TEST(Interpreter, DeepBracketsAreAnErrorNotACrash) {
  // The brackets balance, so depth is the only thing wrong with this program.
  const std::string deep = "main() { sendchar(" + std::string(2000, '(') + "1" +
                           std::string(2000, ')') + "); }\n";
  // 26 is the length of the expected text; what follows it, such as a line number, is left out of
  // the comparison.
  EXPECT_EQ(run(deep).substr(0, 26), "ZR Error: Nesting too deep");
  const std::string nots = "main() { sendchar(" + std::string(3000, '!') + "1); }\n";
  EXPECT_EQ(run(nots).substr(0, 26), "ZR Error: Nesting too deep");
  // Blocks nest as statements, outside of expressions, and need a limit there as well.
  const std::string blocks = "main() " + std::string(1500, '{') + std::string(1500, '}') + "\n";
  EXPECT_EQ(run(blocks).substr(0, 26), "ZR Error: Nesting too deep");
  // Within the bounds nesting just works.
  EXPECT_EQ(run("main() { sendchar(" + std::string(100, '(') + "1" + std::string(100, ')') +
                "); }\n"),
            "1");
}

// The hook is to be called once for every ten statements, not for each one. The loop runs its body
// for i from 0 to 99 and passes over it once more when the condition fails; with the while and the
// block that makes 103 statements, hence at least 10 calls.
TEST(Interpreter, StatementHookRunsEveryNStatements) {
  struct Count {
    int calls = 0;
  } count;
  StatementHook hook;
  hook.every = 10;
  hook.context = &count;
  // The lambda captures nothing, so the counter reaches it through context as a void pointer. The
  // cast must name the same type that context was set from.
  hook.check = [](void* c) { ++static_cast<Count*>(c)->calls; };
  StubHost h;
  // Called directly, with the builtins and the host spelled out, in order to pass the hook along.
  run_program("main() { int i; while (i < 100) i++; }\n", testing::kStubBuiltins, &h, hook);
  // 101 passes of the while's body (the last skipped), the while itself and the block.
  EXPECT_GE(count.calls, 10);
  // The upper bound leaves room for counting a pass of the loop and its body separately, about 200
  // statements, but fails if the hook runs at every statement.
  EXPECT_LE(count.calls, 21);
}

}  // namespace
}  // namespace script
