#pragma once

#include "base/function_ref.h"
#include "base/result.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace korvel::mesh {

enum class BinaryOp : std::uint8_t { Add = 0, Sub = 1, Mul = 2, Div = 3, Pow = 4 };

/// The functions a formula can call; all take one argument but atan2 and pow (two) and min and max (any number).
enum class Function : std::uint8_t {
    Sin = 0,
    Cos = 1,
    Tan = 2,
    Asin = 3,
    Acos = 4,
    Atan = 5,
    Sinh = 6,
    Cosh = 7,
    Tanh = 8,
    Sqrt = 9,
    Cbrt = 10,
    Abs = 11,
    Exp = 12,
    Ln = 13,
    Log10 = 14,
    Log2 = 15,
    Sign = 16,
    Floor = 17,
    Ceil = 18,
    Round = 19,
    Atan2 = 20,
    Pow = 21,
    Min = 22,
    Max = 23,
};

/// A formula in the angle p around a waveguide's axis.
class Expression {
public:
    struct Node {
        enum class Kind : std::uint8_t { Number, P, Name, Negate, Binary, Call };
        Kind kind = Kind::Number;
        double number = 0.0;
        std::string name;
        BinaryOp op = BinaryOp::Add;
        Function function = Function::Sin;
        std::vector<std::size_t> children; ///< Indices among the expression's nodes.
        bool operator==(const Node&) const = default;
    };

    /// Reads a formula: numbers, p, pi, + - * / ^ (right to left), parentheses and calls such as atan2(p, 2).
    static Result<Expression> parse(std::string_view text);

    /// The value at p. A name without value, a domain error or a division by zero give NaN or an infinity.
    double eval(double p) const;

    /// Visits every node before its children, the left before the right.
    void walk(FunctionRef<void(const Node&)> visitor) const;

    bool uses_p() const;

    /// The names other than p, each once, in byte order.
    std::set<std::string> names_without_value() const;

    /// The number 0.
    Expression() : Expression({Node{}}) {}

    /// A tree made by hand: `nodes` with the root last.
    explicit Expression(std::vector<Node> nodes);

    bool operator==(const Expression&) const = default;

private:
    double eval_node(std::size_t index, double p) const;
    void walk_node(std::size_t index, FunctionRef<void(const Node&)> visitor) const;

    std::vector<Node> nodes_;
};

} // namespace korvel::mesh
