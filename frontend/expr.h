// Expressions over the machine, as the monitor writes them: numbers
// (hexadecimal unless #decimal; $1F and 0x1F too), registers and flags by
// name, [ADDR] the byte and {ADDR} the word at an address, symbols and
// FILE:LINE, with + - & | ^ ~, == != < > <= >=, && || ! and brackets.
// Breakpoint conditions, the displays at every stop and a debugger's
// evaluate read them; evaluating one reads the machine and allocates nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---- registers and flags by name -------------------------------------------
// An index into the table of registers, pairs, halves and flags, or -1.
int find_reg(std::string_view name);
const char* reg_name(int i);
unsigned reg_bits(int i); // 1 (a flag), 8 or 16
unsigned reg_max(int i);
unsigned reg_get(int i);
void reg_set(int i, unsigned v);

class Expr {
public:
    // False with the reason; symbols are looked up now.
    bool parse(std::string_view text, std::string& why);
    // The value, 32 bits wide; comparisons and && || ! give 0 or 1.
    std::uint32_t eval() const;
    const std::string& text() const { return text_; }
    bool empty() const { return code_.empty(); }

    bool operator==(const Expr& other) const { return text_ == other.text_; }

    // The deepest an expression's evaluation may go.
    static constexpr std::size_t DEPTH = 32;

    enum class Op : std::uint8_t {
        Number, Register, Byte, Word,          // operands
        Negate, Not, Complement, Truth,        // one operand
        Add, Subtract, And, Or, Xor,           // two
        Equal, NotEqual, Less, Greater, LessOrEqual, GreaterOrEqual,
        // && and ||: the left operand decides alone when it can, and the
        // right one is skipped, up to the step `value`.
        SkipIfFalse, SkipIfTrue,
    };
    struct Step {
        Op op;
        std::uint32_t value = 0; // a number, or a register's index
    };

private:
    std::vector<Step> code_; // postfix
    std::string text_;
};
