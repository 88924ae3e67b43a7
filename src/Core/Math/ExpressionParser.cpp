/*
 * Turns one line of text into a double by recursive descent. GetToken cuts the stored expression
 * into a single current token, and the Evaluate methods split the grammar by precedence, from
 * EvaluateStatement, the loosest, down to EvaluatePrimary. They expect their first token to be
 * loaded already and leave the first one they cannot use to their caller. A failure sets m_error
 * and the descent runs on, so results mean nothing until Evaluate has checked that flag. Variables
 * outlive an evaluation.
 */
#include "Core/Math/ExpressionParser.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace Halvenmark::Core {

namespace {

constexpr double kE = 2.718281828459045;
constexpr double kPiDouble = 3.141592653589793;
// GetToken reads a run of these as one token, so "<=" is a single operator. The minus is absent
// because it forms a token by itself, which lets 2*-3 split correctly.
constexpr const char* kOperatorCharacters = "&|<>=+/*%^!";

// The operators by the exact text of their token; the index is the code.
constexpr const char* kOperators[] = {
    "&", "|", "<<", ">>", "=", "<>", "<", ">", "<=", ">=", "+", "-", "*", "/", "%", "||", "^", "!",
};
// The order must follow kOperators entry for entry, since OperatorCode returns the array index.
// The six comparisons must also stay adjacent, because EvaluateComparison tests them as a range.
enum Operator
{
    kAnd, kOr, kShiftLeft, kShiftRight, kEqual, kNotEqual, kLess, kGreater, kLessEqual,
    kGreaterEqual, kAdd, kSubtract, kMultiply, kDivide, kModulo, kXor, kPower, kFactorial,
    kNoOperator = -1,
};

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Case-insensitive comparison of at most n characters.
bool EqualNoCase(const char* a, const char* b, int n = std::numeric_limits<int>::max())
{
    for (int i = 0; i < n; ++i)
    {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
        if (a[i] == 0)
            return true;
    }
    return true;
}

} // namespace

// NaN fails both comparisons, so the negated test catches it too. The test must precede the cast,
// which C++ leaves undefined for values out of range.
int32_t TruncateToInt32(double value)
{
    // The open interval (-2^31 - 1, 2^31) truncates into range.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

double Factorial(double x)
{
    // Rejects fractions and NaN, and also whole values beyond 32 bits: 3e9 converts to
    // -2147483648, differs from x and gives 0.
    if (x != static_cast<double>(TruncateToInt32(x)))
        return 0.0;
    if (x < 0.0)
        return x;
    double product = 1.0;
    for (double k = x; k > 1.0; k -= 1.0)
    {
        product *= k;
        // Beyond 170! the product is infinite; further factors change nothing.
        if (std::isinf(product))
            break;
    }
    return product;
}

ExpressionParser::ExpressionParser()
{
    m_expression[0] = 0;
    m_token[0] = 0;
    m_resultText[0] = 0;
}

// The returned pointer leads into m_resultText, so the next successful call overwrites the text
// and it dies with the parser. An assignment in the expression is stored during EvaluateStatement,
// before the final check.
const char* ExpressionParser::Evaluate(const char* expression, double& value)
{
    m_error = false;
    if (!expression || std::strlen(expression) >= static_cast<size_t>(kMaxExpression))
        return nullptr;
    std::strcpy(m_expression, expression);
    m_position = 0;

    GetToken();
    if (IsEnd())
        return nullptr;

    double result = 0.0;
    EvaluateStatement(result);
    // A token left over means the text was not one whole expression: "2 3" stops after the 2 and
    // fails.
    if (m_error || !IsEnd())
        return nullptr;

    m_result = result;
    // Ans is updated after the evaluation, so Ans+1 works with the previous result.
    SetVariable("Ans", result);
    value = result;
    std::snprintf(m_resultText, sizeof(m_resultText), "%g", result);
    return m_resultText;
}

// Reads the token at m_position and leaves m_position right behind it. The type and text set first
// are the mark that IsEnd looks for; calling again at the end yields it again.
void ExpressionParser::GetToken()
{
    m_tokenType = kDelimiter;
    m_token[0] = 0;

    const char* text = m_expression;
    int p = m_position;
    while (text[p] == ' ' || text[p] == '\t')
        ++p;

    const int start = p;
    const char c = text[p];
    if (c == 0)
    {
        m_position = p;
        return;
    }
    // These are tokens of one character even when repeated, so 2--3 reads as 2 minus -3 and gives
    // 5.
    if (c == '(' || c == ')' || c == '-')
    {
        ++p;
    }
    else if (std::strchr(kOperatorCharacters, c))
    {
        // strchr also finds the terminating zero, so without the test for it the scan would run
        // past the text.
        while (text[p] != 0 && std::strchr(kOperatorCharacters, text[p]))
            ++p;
    }
    else if (IsDigit(c) || c == '.')
    {
        m_tokenType = kNumber;
        while (IsDigit(text[p]) || text[p] == '.')
            ++p;
        if (text[p] == 'E' || text[p] == 'e')
        {
            ++p;
            if (text[p] == '+' || text[p] == '-')
                ++p;
            while (IsDigit(text[p]))
                ++p;
        }
    }
    else if (IsLetter(c) || c == '_')
    {
        while (IsLetter(text[p]) || IsDigit(text[p]) || text[p] == '_')
            ++p;
        // Looks past blanks without consuming them to tell a call from a variable, so SIN (1) is
        // still a call.
        int next = p;
        while (text[next] == ' ' || text[next] == '\t')
            ++next;
        m_tokenType = text[next] == '(' ? kFunction : kVariable;
    }
    else
    {
        m_tokenType = kUnknown;
        m_error = true;
        ++p;
    }

    // An over-long token fails the evaluation; the buffer keeps its start.
    int length = p - start;
    if (length > kMaxToken - 1)
    {
        m_error = true;
        length = kMaxToken - 1;
    }
    std::memcpy(m_token, text + start, static_cast<size_t>(length));
    m_token[length] = 0;
    m_position = p;
}

bool ExpressionParser::TokenIs(const char* text) const
{
    return m_tokenType == kDelimiter && std::strcmp(m_token, text) == 0;
}

bool ExpressionParser::IsEnd() const
{
    return m_tokenType == kDelimiter && m_token[0] == 0;
}

// Compares the whole token, so "<" does not match "<=". Parentheses, the end and unlisted runs
// such as "==" give kNoOperator, which ends the callers' loops.
int ExpressionParser::OperatorCode() const
{
    if (m_tokenType != kDelimiter)
        return kNoOperator;
    for (int i = 0; i < static_cast<int>(std::size(kOperators)); ++i)
        if (std::strcmp(m_token, kOperators[i]) == 0)
            return i;
    return kNoOperator;
}

// An assignment needs a variable as the first token and exactly "=" as the second. Elsewhere "="
// compares: x=3 stores 3, (x)=3 gives 1 or 0, and a=b=3 stores the outcome of b=3 in a.
void ExpressionParser::EvaluateStatement(double& result)
{
    if (m_tokenType == kVariable)
    {
        // Look one token ahead for an assignment, and step back if there is none.
        const int savedPosition = m_position;
        const int32_t savedType = m_tokenType;
        char savedToken[kMaxToken];
        std::memcpy(savedToken, m_token, sizeof(savedToken));

        GetToken();
        if (TokenIs("="))
        {
            GetToken();
            EvaluateBitwise(result);
            SetVariable(savedToken, result);
            return;
        }
        // Position, type and text must go back together, so that the next GetToken reads the token
        // after the name again.
        m_position = savedPosition;
        m_tokenType = savedType;
        std::memcpy(m_token, savedToken, sizeof(savedToken));
    }
    EvaluateBitwise(result);
}

// The four operators of this level share one precedence and run left to right, so 1|2&2 is (1|2)&2
// = 2, unlike in C.
void ExpressionParser::EvaluateBitwise(double& result)
{
    EvaluateComparison(result);
    for (int op = OperatorCode(); op == kAnd || op == kOr || op == kShiftLeft || op == kShiftRight;
         op = OperatorCode())
    {
        GetToken();
        double right = 0.0;
        EvaluateComparison(right);
        result = ApplyOperator(op, result, right);
    }
}

// Comparisons yield 1 or 0 and chain left to right: 3>2>1 becomes 1>1, which gives 0.
void ExpressionParser::EvaluateComparison(double& result)
{
    EvaluateAdditive(result);
    for (int op = OperatorCode(); op >= kEqual && op <= kGreaterEqual; op = OperatorCode())
    {
        GetToken();
        double right = 0.0;
        EvaluateAdditive(right);
        result = ApplyOperator(op, result, right);
    }
}

void ExpressionParser::EvaluateAdditive(double& result)
{
    EvaluateMultiplicative(result);
    for (int op = OperatorCode(); op == kAdd || op == kSubtract; op = OperatorCode())
    {
        GetToken();
        double right = 0.0;
        EvaluateMultiplicative(right);
        result = ApplyOperator(op, result, right);
    }
}

// The exclusive or, written ||, ranks with multiplication: 2*3||1 is 6 xor 1, which is 7.
void ExpressionParser::EvaluateMultiplicative(double& result)
{
    EvaluatePower(result);
    for (int op = OperatorCode(); op == kMultiply || op == kDivide || op == kModulo || op == kXor;
         op = OperatorCode())
    {
        GetToken();
        double right = 0.0;
        EvaluatePower(right);
        result = ApplyOperator(op, result, right);
    }
}

void ExpressionParser::EvaluatePower(double& result)
{
    // Left-associative: 2^3^2 is (2^3)^2.
    EvaluateUnary(result);
    // The minus belongs to the operands, so -2^2 is (-2)^2 = 4 and 2^-1 is 0.5.
    while (OperatorCode() == kPower)
    {
        GetToken();
        double right = 0.0;
        EvaluateUnary(right);
        result = ApplyOperator(kPower, result, right);
    }
}

// Takes at most one leading minus. The sign is applied before a factorial, so -3! calls
// Factorial(-3), which hands back -3.
void ExpressionParser::EvaluateUnary(double& result)
{
    const bool negate = TokenIs("-");
    if (negate)
        GetToken();
    EvaluateCall(result);
    if (negate)
        result = -result;
    while (OperatorCode() == kFactorial)
    {
        GetToken();
        result = Factorial(result);
    }
}

void ExpressionParser::EvaluateCall(double& result)
{
    if (m_tokenType != kFunction)
    {
        EvaluatePrimary(result);
        return;
    }
    // GetToken overwrites m_token, so the name is copied. Being local, it survives nested calls
    // such as SQRT(ABS(-16)), which gives 4.
    char name[kMaxToken];
    std::memcpy(name, m_token, sizeof(name));
    GetToken();
    EvaluatePrimary(result);
    result = ApplyFunction(name, result);
}

// Parentheses restart at EvaluateBitwise, not at EvaluateStatement, so an assignment cannot stand
// inside them. A missing operand, as in "2+", falls through to the error at the end.
void ExpressionParser::EvaluatePrimary(double& result)
{
    if (TokenIs("("))
    {
        GetToken();
        EvaluateBitwise(result);
        if (!TokenIs(")"))
            m_error = true;
        GetToken();
        return;
    }
    if (m_tokenType == kNumber)
    {
        result = std::strtod(m_token, nullptr);
        GetToken();
        return;
    }
    if (m_tokenType == kVariable)
    {
        // The constants hide variables of the same names.
        if (EqualNoCase(m_token, "E"))
            result = kE;
        else if (EqualNoCase(m_token, "PI"))
            result = kPiDouble;
        else if (!GetVariable(m_token, result))
            m_error = true;
        GetToken();
        return;
    }
    m_error = true;
}

// The bitwise operators, || and % truncate both sides to 32 bits first, so 6.9&3 is 6&3 = 2.
double ExpressionParser::ApplyOperator(int code, double left, double right)
{
    switch (code)
    {
    case kAnd: return TruncateToInt32(left) & TruncateToInt32(right);
    case kOr: return TruncateToInt32(left) | TruncateToInt32(right);
    case kShiftLeft:
        // Shifting as unsigned avoids signed overflow, and the mask keeps the count in 0 to 31, as
        // larger counts are undefined: 1<<33 gives 2.
        return static_cast<int32_t>(static_cast<uint32_t>(TruncateToInt32(left))
                                    << (static_cast<uint32_t>(TruncateToInt32(right)) & 31u));
    case kShiftRight:
        return TruncateToInt32(left) >> (static_cast<uint32_t>(TruncateToInt32(right)) & 31u);
    case kEqual: return left == right ? 1.0 : 0.0;
    case kNotEqual: return left != right ? 1.0 : 0.0;
    case kLess: return left < right ? 1.0 : 0.0;
    case kGreater: return left > right ? 1.0 : 0.0;
    case kLessEqual: return left <= right ? 1.0 : 0.0;
    case kGreaterEqual: return left >= right ? 1.0 : 0.0;
    case kAdd: return left + right;
    case kSubtract: return left - right;
    case kMultiply: return left * right;
    case kDivide: return left / right;
    case kModulo:
    {
        const int32_t a = TruncateToInt32(left);
        const int32_t b = TruncateToInt32(right);
        // Both cases are undefined for an integer remainder in C++. Otherwise the sign follows the
        // left side: -7%3 is -1.
        if (b == 0 || (a == std::numeric_limits<int32_t>::min() && b == -1))
        {
            m_error = true;
            return 0.0;
        }
        return a % b;
    }
    case kXor: return TruncateToInt32(left) ^ TruncateToInt32(right);
    case kPower: return std::pow(left, right);
    default:
        m_error = true;
        return 0.0;
    }
}

// Names match in any letter case but must match whole, so LOG does not catch LOG10. Angles are in
// radians. SQRT(-1) gives NaN without setting m_error.
double ExpressionParser::ApplyFunction(const char* name, double x)
{
    struct Function
    {
        const char* name;
        double (*apply)(double);
    };
    static const Function kFunctions[] = {
        {"ABS", [](double v) { return std::fabs(v); }},
        {"EXP", [](double v) { return std::exp(v); }},
        {"SIGN", [](double v) { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }},
        {"SQRT", [](double v) { return std::sqrt(v); }},
        {"LOG", [](double v) { return std::log(v); }},
        {"LOG10", [](double v) { return std::log10(v); }},
        {"SIN", [](double v) { return std::sin(v); }},
        {"COS", [](double v) { return std::cos(v); }},
        {"TAN", [](double v) { return std::tan(v); }},
        {"ASIN", [](double v) { return std::asin(v); }},
        {"ACOS", [](double v) { return std::acos(v); }},
        {"ATAN", [](double v) { return std::atan(v); }},
        {"FACTORIAL", [](double v) { return Factorial(v); }},
    };
    for (const Function& f : kFunctions)
        if (EqualNoCase(name, f.name))
            return f.apply(x);
    m_error = true;
    return 0.0;
}

// The limit matches the cut made by SetVariable, so a name of 31 characters is found by its first
// 30.
int ExpressionParser::FindVariable(const char* name) const
{
    for (size_t i = 0; i < m_variables.size(); ++i)
        if (EqualNoCase(m_variables[i].name, name, ExpressionVariable::kSignificant))
            return static_cast<int>(i);
    return -1;
}

void ExpressionParser::SetVariable(const char* name, double value)
{
    if (!name)
        return;
    const int index = FindVariable(name);
    ExpressionVariable* variable = nullptr;
    if (index >= 0)
    {
        variable = &m_variables[static_cast<size_t>(index)];
    }
    else
    {
        m_variables.push_back(ExpressionVariable{});
        variable = &m_variables.back();
    }
    // strncpy writes no terminator when the name fills the limit, so one is set by hand.
    std::strncpy(variable->name, name, ExpressionVariable::kSignificant);
    variable->name[ExpressionVariable::kSignificant] = 0;
    variable->value = value;
}

bool ExpressionParser::GetVariable(const char* name, double& value) const
{
    if (!name)
        return false;
    const int index = FindVariable(name);
    if (index < 0)
        return false;
    value = m_variables[static_cast<size_t>(index)].value;
    return true;
}

// The last entry fills the gap, which changes its index for GetVariableByIndex: after removing
// index 0 of 4, the former index 3 is at 0.
bool ExpressionParser::RemoveVariable(const char* name)
{
    if (!name)
        return false;
    const int index = FindVariable(name);
    if (index < 0)
        return false;
    m_variables[static_cast<size_t>(index)] = m_variables.back();
    m_variables.pop_back();
    return true;
}

bool ExpressionParser::GetVariableByIndex(int index, double& value) const
{
    if (index < 0 || index >= static_cast<int>(m_variables.size()))
        return false;
    value = m_variables[static_cast<size_t>(index)].value;
    return true;
}

double EvaluateExpression(const char* expression, float value0, float value1, float value2,
                          float value3, bool& success)
{
    ExpressionParser parser;
    parser.SetVariable("Value0", value0);
    parser.SetVariable("Value1", value1);
    parser.SetVariable("Value2", value2);
    parser.SetVariable("Value3", value3);
    double value = 0.0;
    success = parser.Evaluate(expression, value) != nullptr;
    return success ? value : 0.0;
}

std::string EvaluateExpressionText(const char* expression)
{
    ExpressionParser parser;
    double value = 0.0;
    const char* text = parser.Evaluate(expression, value);
    // The text lives inside the local parser, so it has to be copied before the function returns.
    return text ? std::string(text) : std::string();
}

} // namespace Halvenmark::Core
