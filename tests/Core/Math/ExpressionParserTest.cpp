/*
 * Runs expression strings through a parser and checks the value, the result text and the variables
 * left behind. A table covers operators, functions and refused input with a new parser for each
 * row, while the variable tests keep one parser across several calls to show what persists. The
 * last tests cover the free functions that wrap an evaluation and the integer conversion and
 * factorial helpers.
 */
#include "Core/Math/ExpressionParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace Halvenmark::Core {
namespace {

// For rows with ok false, value is not used: the test then checks that the output was left alone.
struct ExpressionCase
{
    std::string expression;
    bool ok;
    double value;
    const char* text; // null: not compared
};

TEST(ExpressionParserTest, EvaluatesTableOfExpressions)
{
    const std::string longest = "1" + std::string(252, ' ') + "+1"; // 256 - 1 characters
    // Several rows pin rules that differ from C or from common notation. Powers group from the
    // left, so 2^3^2 is 8^2 = 64, and a leading minus binds tighter than ^, so -2^2 is 4. The ||
    // operator is a bitwise exclusive or: 6 || 3 is 5. Operands of % lose their fraction, so 7.9 %
    // 3 is 7 % 3 = 1. A shift by 33 acts as a shift by 1. A factorial sign needs a space before a
    // following operator: 5! + 1 is 121, but 5!+1 is refused.
    const ExpressionCase cases[] = {
        {"2+3*4", true, 14, "14"},
        {"(2+3)*4", true, 20, "20"},
        {"2^3^2", true, 64, "64"},
        {"-2^2", true, 4, "4"},
        {"2*-3", true, -6, "-6"},
        {"--3", false, 0, nullptr},
        {"5 % 3", true, 2, nullptr},
        {"-7 % 3", true, -1, nullptr},
        {"7.9 % 3", true, 1, nullptr},
        {"5 % 0", false, 0, nullptr},
        {"-2147483648 % -1", false, 0, nullptr},
        {"6 || 3", true, 5, nullptr},
        {"1 << 33", true, 2, nullptr},
        {"-8 >> 1", true, -4, nullptr},
        {"12 & 10 | 1", true, 9, nullptr},
        {"1 + 2 < 4", true, 1, nullptr},
        {"2 <> 2", true, 0, nullptr},
        {"3 >= 3", true, 1, nullptr},
        {"1 / 0", true, std::numeric_limits<double>::infinity(), "inf"},
        {"3!", true, 6, "6"},
        {"3! !", true, 720, "720"},
        {"3!!", false, 0, nullptr},
        {"2.5!", true, 0, nullptr},
        {"0!", true, 1, nullptr},
        {"-3!", true, -3, nullptr},
        {"5!+1", false, 0, nullptr},
        {"5! + 1", true, 121, nullptr},
        {"sqrt(16) + Abs(-2)", true, 6, nullptr},
        {"Sign(-0.5) + factorial(4) + log10(1000)", true, 26, nullptr},
        {"cos (0)", true, 1, nullptr},
        {"nope(1)", false, 0, nullptr},
        {"pi", true, 3.141592653589793, "3.14159"},
        {"e", true, 2.718281828459045, nullptr},
        {"a == 1", false, 0, nullptr},
        {"1 = 1", true, 1, nullptr},
        {"+3", false, 0, nullptr},
        {"", false, 0, nullptr},
        {"  ", false, 0, nullptr},
        {"1.2.3", true, 1.2, nullptr},
        {"1.5e2", true, 150, nullptr},
        {"(1+2", false, 0, nullptr},
        {"1 2", false, 0, nullptr},
        {"1 # 2", false, 0, nullptr},
        {"1 *! 2", false, 0, nullptr},
        {"1e400 & 1", true, 0, nullptr}, // out-of-range operands truncate to -2^31
        {std::string(32, '1'), false, 0, nullptr},
        {longest, true, 2, "2"},
        {longest + " ", false, 0, nullptr},
    };

    for (const ExpressionCase& c : cases)
    {
        SCOPED_TRACE("expression: [" + c.expression + "]");
        // A new parser for each row keeps ANS and assigned variables from reaching the next one.
        ExpressionParser parser;
        // No row yields this value, so finding it unchanged shows that nothing was written.
        double value = -12345.0;
        const char* text = parser.Evaluate(c.expression.c_str(), value);
        EXPECT_EQ(text != nullptr, c.ok);
        if (c.ok)
        {
            // Infinity minus infinity is NaN, so an infinite result is compared for equality and
            // not by distance.
            if (std::isinf(c.value))
                EXPECT_EQ(value, c.value);
            else
                EXPECT_NEAR(value, c.value, 1e-12);
            if (c.text && text)
            {
                EXPECT_STREQ(text, c.text);
            }
            // A successful evaluation also stores its result under the name ANS.
            double answer = 0.0;
            EXPECT_TRUE(parser.GetVariable("ANS", answer));
            EXPECT_EQ(answer, value);
        }
        else
        {
            EXPECT_EQ(value, -12345.0) << "a failed evaluation writes nothing";
        }
    }
}

TEST(ExpressionParserTest, VariablesAssignAndIgnoreCase)
{
    ExpressionParser parser;
    parser.SetVariable("Value0", 0.5);
    double value = 0.0;
    ASSERT_NE(parser.Evaluate("Value0 * 2", value), nullptr);
    EXPECT_EQ(value, 1.0);

    // An assignment evaluates to the assigned value and replaces the variable whatever the case of
    // its name.
    ASSERT_NE(parser.Evaluate("value0=3", value), nullptr);
    EXPECT_EQ(value, 3.0);
    double stored = 0.0;
    EXPECT_TRUE(parser.GetVariable("VALUE0", stored));
    EXPECT_EQ(stored, 3.0);

    // Comparison, not assignment, when the name is not first.
    ASSERT_NE(parser.Evaluate("3 = Value0", value), nullptr);
    EXPECT_EQ(value, 1.0);

    // An assignment made before a failure stays.
    EXPECT_EQ(parser.Evaluate("Value1 = 4 + undefined", value), nullptr);
    // The variable holds 4, the part evaluated before the unknown name, although Evaluate returned
    // null.
    EXPECT_TRUE(parser.GetVariable("value1", stored));
    EXPECT_EQ(stored, 4.0);

    // The constants hide variables of the same name.
    parser.SetVariable("PI", 1.0);
    ASSERT_NE(parser.Evaluate("pi", value), nullptr);
    EXPECT_EQ(value, 3.141592653589793);
}

TEST(ExpressionParserTest, VariableListKeepsOrderAndRemovesByMovingLast)
{
    ExpressionParser parser;
    parser.SetVariable("a", 1);
    parser.SetVariable("b", 2);
    parser.SetVariable("c", 3);
    parser.SetVariable("B", 20); // replaces b in place
    EXPECT_EQ(parser.GetNumVariables(), 3);
    double value = 0.0;
    ASSERT_TRUE(parser.GetVariableByIndex(1, value));
    EXPECT_EQ(value, 20.0);

    // Removing index 0 moves the last entry, c = 3, into its place, leaving c and b. An index is
    // therefore not a stable handle across a removal.
    EXPECT_TRUE(parser.RemoveVariable("A"));
    EXPECT_FALSE(parser.RemoveVariable("a"));
    ASSERT_TRUE(parser.GetVariableByIndex(0, value));
    EXPECT_EQ(value, 3.0);
    // Two entries remain, so index 2 is now just past the end.
    EXPECT_FALSE(parser.GetVariableByIndex(2, value));
    EXPECT_FALSE(parser.GetVariableByIndex(-1, value));

    // Names are identified by their first 30 characters.
    const std::string longName(31, 'n');
    // The stored name has 31 letters and the lookup 30 in the other case, so both cutting and case
    // folding are needed for a match.
    parser.SetVariable(longName.c_str(), 7);
    EXPECT_TRUE(parser.GetVariable(std::string(30, 'N').c_str(), value));
    EXPECT_EQ(value, 7.0);
}

TEST(ExpressionParserTest, FreeFunctionsUseFourValues)
{
    bool success = false;
    // Multiplication comes first: 1 + 2 * 3 - 4 = 3. Only Value0 to Value3 are defined, so Value4
    // fails and returns 0; the flag is what separates that from a true result of 0.
    EXPECT_EQ(EvaluateExpression("Value0 + Value1 * Value2 - value3", 1, 2, 3, 4, success), 3.0);
    EXPECT_TRUE(success);
    EXPECT_EQ(EvaluateExpression("Value4", 1, 2, 3, 4, success), 0.0);
    EXPECT_FALSE(success);

    // The text form has no flag and signals failure with an empty string.
    EXPECT_EQ(EvaluateExpressionText("1/4"), "0.25");
    EXPECT_EQ(EvaluateExpressionText("1/"), "");
}

TEST(ExpressionParserTest, IntegerConversionAndFactorialAreBounded)
{
    struct Truncation
    {
        double in;
        int32_t out;
    };
    // Conversion drops the fraction first, so 2147483647.5 and -2147483648.9 still fit. Whatever
    // lies outside the range, NaN and infinities included, gives the lowest int32. That value is
    // written as -2147483647 - 1 because 2147483648 does not fit an int literal.
    const Truncation truncations[] = {
        {2.9, 2}, {-2.9, -2}, {2147483647.5, 2147483647}, {-2147483648.9, -2147483647 - 1},
        {2147483648.0, -2147483647 - 1}, {-1e300, -2147483647 - 1},
        {std::numeric_limits<double>::quiet_NaN(), -2147483647 - 1},
        {std::numeric_limits<double>::infinity(), -2147483647 - 1},
    };
    for (const Truncation& t : truncations)
        EXPECT_EQ(TruncateToInt32(t.in), t.out) << t.in;

    // Negative whole numbers come back unchanged, and 1e12, which is beyond int32, gives 0 as the
    // fraction 2.5 does in the table. Doubles overflow after 170!, so the large case below can end
    // early.
    EXPECT_EQ(Factorial(5), 120.0);
    EXPECT_EQ(Factorial(-4), -4.0);
    EXPECT_EQ(Factorial(1e12), 0.0);
    // A whole number near the top of the range stops once the product overflows.
    EXPECT_TRUE(std::isinf(Factorial(2147483647.0)));
}

} // namespace
} // namespace Halvenmark::Core
