#include "mesh/waveguide/expression.h"

#include "base/contract.h"
#include "base/format.h"
#include "mesh/geometry/angles.h"
#include "mesh/geometry/numbers.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace korvel::mesh {
namespace {

using Node = Expression::Node;
using Kind = Node::Kind;

constexpr std::size_t most_nesting = 100;
constexpr double largest_integer_power = 64.0;

constexpr std::array<std::pair<std::string_view, Function>, 25> function_names{{
    {"sin", Function::Sin},     {"cos", Function::Cos},     {"tan", Function::Tan},     {"asin", Function::Asin},
    {"acos", Function::Acos},   {"atan", Function::Atan},   {"sinh", Function::Sinh},   {"cosh", Function::Cosh},
    {"tanh", Function::Tanh},   {"sqrt", Function::Sqrt},   {"cbrt", Function::Cbrt},   {"abs", Function::Abs},
    {"exp", Function::Exp},     {"ln", Function::Ln},       {"log", Function::Ln},      {"log10", Function::Log10},
    {"log2", Function::Log2},   {"sign", Function::Sign},   {"floor", Function::Floor}, {"ceil", Function::Ceil},
    {"round", Function::Round}, {"atan2", Function::Atan2}, {"pow", Function::Pow},     {"min", Function::Min},
    {"max", Function::Max},
}};

std::size_t least_arguments(Function function) {
    return function == Function::Atan2 || function == Function::Pow ? 2 : 1;
}

/// Binary powering for whole exponents up to 64, the standard function otherwise.
double power(double base, double exponent) {
    if (!(std::abs(exponent) <= largest_integer_power) || exponent != std::trunc(exponent))
        return std::pow(base, exponent);
    const auto whole = static_cast<long>(exponent);
    double result = 1.0, square = base;
    for (unsigned long rest = static_cast<unsigned long>(std::abs(whole)); rest != 0; rest >>= 1) {
        if (rest & 1)
            result *= square;
        square *= square;
    }
    return whole < 0 ? 1.0 / result : result;
}

double call_function(Function function, const std::vector<double>& arguments) {
    const double x = arguments[0];
    switch (function) {
    case Function::Sin: return std::sin(x);
    case Function::Cos: return std::cos(x);
    case Function::Tan: return std::tan(x);
    case Function::Asin: return std::asin(x);
    case Function::Acos: return std::acos(x);
    case Function::Atan: return std::atan(x);
    case Function::Sinh: return std::sinh(x);
    case Function::Cosh: return std::cosh(x);
    case Function::Tanh: return std::tanh(x);
    case Function::Sqrt: return std::sqrt(x);
    case Function::Cbrt: return std::cbrt(x);
    case Function::Abs: return std::abs(x);
    case Function::Exp: return std::exp(x);
    case Function::Ln: return std::log(x);
    case Function::Log10: return std::log10(x);
    case Function::Log2: return std::log2(x);
    case Function::Sign: return std::isnan(x) ? x : x > 0.0 ? 1.0 : x < 0.0 ? -1.0 : 0.0;
    case Function::Floor: return std::floor(x);
    case Function::Ceil: return std::ceil(x);
    case Function::Round: return std::round(x);
    case Function::Atan2: return std::atan2(x, arguments[1]);
    case Function::Pow: return power(x, arguments[1]);
    case Function::Min: {
        double least = infinity;
        for (const double value : arguments)
            least = std::isnan(value) ? least : std::min(least, value);
        return least;
    }
    case Function::Max: {
        double most = -infinity;
        for (const double value : arguments)
            most = std::isnan(value) ? most : std::max(most, value);
        return most;
    }
    }
    contract_broken("a known function");
}

/// Recursive descent: sum := product (('+' | '-') product)*; product := unary (('*' | '/') unary)*;
/// unary := '-' unary | power; power := atom ('^' unary)?; atom := number | name | name '(' sum (',' sum)* ')' |
/// '(' sum ')'.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    Result<Expression> run() && {
        auto root = sum();
        if (root && peek() != '\0')
            root = unexpected();
        if (!root)
            return fail(root.error());
        // Evaluation recurses as deep as the tree, which a long chain of sums makes deep without nesting.
        std::vector<std::size_t> depths;
        for (const Node& node : nodes_) {
            std::size_t depth = 1;
            for (const std::size_t child : node.children)
                depth = std::max(depth, depths[child] + 1);
            if (depth > most_nesting)
                return fail("the formula nests too deeply");
            depths.push_back(depth);
        }
        return Expression(std::move(nodes_));
    }

private:
    using Parsed = Result<std::size_t>;

    char peek() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])))
            ++at_;
        return at_ < text_.size() ? text_[at_] : '\0';
    }

    bool take(char wanted) {
        if (peek() != wanted)
            return false;
        ++at_;
        return true;
    }

    Failure unexpected() {
        if (peek() == '\0')
            return fail("the formula ends too soon");
        return fail("the formula cannot read '{}' at position {}", text_.substr(at_, 1), at_ + 1);
    }

    std::size_t add(Node node) {
        nodes_.push_back(std::move(node));
        return nodes_.size() - 1;
    }

    std::size_t binary(BinaryOp op, std::size_t left, std::size_t right) {
        return add({.kind = Kind::Binary, .op = op, .children = {left, right}});
    }

    Parsed nested(Parsed (Parser::*rule)()) {
        if (++depth_ > most_nesting)
            return fail("the formula nests too deeply");
        Parsed parsed = (this->*rule)();
        --depth_;
        return parsed;
    }

    /// Operands joined from left to right by either of two operators.
    struct Operators {
        char first;
        BinaryOp first_op;
        char second;
        BinaryOp second_op;
    };

    Parsed left_to_right(Parsed (Parser::*operand)(), Operators operators) {
        Parsed left = nested(operand);
        while (left) {
            BinaryOp op{};
            if (take(operators.first))
                op = operators.first_op;
            else if (take(operators.second))
                op = operators.second_op;
            else
                break;
            const Parsed right = nested(operand);
            left = right ? Parsed(binary(op, *left, *right)) : right;
        }
        return left;
    }

    Parsed sum() { return left_to_right(&Parser::product, {'+', BinaryOp::Add, '-', BinaryOp::Sub}); }

    Parsed product() { return left_to_right(&Parser::unary, {'*', BinaryOp::Mul, '/', BinaryOp::Div}); }

    Parsed unary() {
        if (take('-')) {
            const Parsed operand = nested(&Parser::unary);
            return operand ? Parsed(add({.kind = Kind::Negate, .children = {*operand}})) : operand;
        }
        if (take('+'))
            return nested(&Parser::unary);
        Parsed base = nested(&Parser::atom);
        if (base && take('^')) {
            const Parsed exponent = nested(&Parser::unary);
            return exponent ? Parsed(binary(BinaryOp::Pow, *base, *exponent)) : exponent;
        }
        return base;
    }

    Parsed atom() {
        const char next = peek();
        if (take('(')) {
            const Parsed inner = sum();
            if (inner && !take(')'))
                return unexpected();
            return inner;
        }
        if (std::isdigit(static_cast<unsigned char>(next)) || next == '.')
            return number();
        if (std::isalpha(static_cast<unsigned char>(next)) || next == '_')
            return name();
        return unexpected();
    }

    Parsed number() {
        const std::size_t start = at_;
        while (at_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[at_])) || text_[at_] == '.'))
            ++at_;
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            std::size_t end = at_ + 1;
            if (end < text_.size() && (text_[end] == '+' || text_[end] == '-'))
                ++end;
            if (end < text_.size() && std::isdigit(static_cast<unsigned char>(text_[end]))) {
                at_ = end;
                while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_])))
                    ++at_;
            }
        }
        const std::string_view spelled = text_.substr(start, at_ - start);
        const auto value = parse_double(spelled);
        if (!value)
            return fail("the formula cannot read the number '{}'", spelled);
        return add({.number = *value});
    }

    Parsed name() {
        const std::size_t start = at_;
        while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_'))
            ++at_;
        const std::string_view word = text_.substr(start, at_ - start);
        if (!take('(')) {
            if (word == "p")
                return add({.kind = Kind::P});
            if (word == "pi")
                return add({.number = half_turn});
            return add({.kind = Kind::Name, .name = std::string(word)});
        }
        const auto known = std::ranges::find(function_names, word, &std::pair<std::string_view, Function>::first);
        if (known == function_names.end())
            return fail("the formula calls '{}', which is no function", word);
        Node call{.kind = Kind::Call, .function = known->second};
        do {
            const Parsed argument = sum();
            if (!argument)
                return argument;
            call.children.push_back(*argument);
        } while (take(','));
        if (!take(')'))
            return unexpected();
        if (call.children.size() < least_arguments(call.function))
            return fail("'{}' takes {} arguments", word, least_arguments(call.function));
        return add(std::move(call));
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t depth_ = 0;
    std::vector<Node> nodes_;
};

} // namespace

Expression::Expression(std::vector<Node> nodes) : nodes_(std::move(nodes)) {
    require(!nodes_.empty(), "an expression with a root");
}

Result<Expression> Expression::parse(std::string_view text) {
    return Parser(text).run();
}

double Expression::eval(double p) const {
    return eval_node(nodes_.size() - 1, p);
}

double Expression::eval_node(std::size_t index, double p) const {
    const Node& node = nodes_[index];
    switch (node.kind) {
    case Kind::Number: return node.number;
    case Kind::P: return p;
    case Kind::Name: return not_a_number;
    case Kind::Negate: return -eval_node(node.children.at(0), p);
    case Kind::Binary: {
        const double left = eval_node(node.children.at(0), p), right = eval_node(node.children.at(1), p);
        switch (node.op) {
        case BinaryOp::Add: return left + right;
        case BinaryOp::Sub: return left - right;
        case BinaryOp::Mul: return left * right;
        case BinaryOp::Div: return left / right;
        case BinaryOp::Pow: return power(left, right);
        }
        break;
    }
    case Kind::Call: {
        require(node.children.size() >= least_arguments(node.function), "a call with its arguments");
        std::vector<double> arguments;
        for (const std::size_t child : node.children)
            arguments.push_back(eval_node(child, p));
        return call_function(node.function, arguments);
    }
    }
    contract_broken("a known kind of node");
}

void Expression::walk(FunctionRef<void(const Node&)> visitor) const {
    walk_node(nodes_.size() - 1, visitor);
}

void Expression::walk_node(std::size_t index, FunctionRef<void(const Node&)> visitor) const {
    visitor(nodes_[index]);
    for (const std::size_t child : nodes_[index].children)
        walk_node(child, visitor);
}

bool Expression::uses_p() const {
    bool found = false;
    walk([&](const Node& node) { found |= node.kind == Kind::P; });
    return found;
}

std::set<std::string> Expression::names_without_value() const {
    std::set<std::string> names;
    walk([&](const Node& node) {
        if (node.kind == Kind::Name)
            names.insert(node.name);
    });
    return names;
}

} // namespace korvel::mesh
