#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Halvenmark::Core {

struct ExpressionVariable
{
    // A name is identified by its first kSignificant characters.
    static constexpr int kSignificant = 30;
    char name[32];
    double value;
};

// Evaluates one-line arithmetic expressions in double precision by recursive
// descent straight over the text. Failure is a flag, never an exception or a
// report: users type these expressions and may type anything.
class ExpressionParser
{
public:
    static constexpr int kMaxExpression = 256; // expressions this long or longer fail
    static constexpr int kMaxToken = 32;       // tokens longer than 31 fail

    enum TokenType : int32_t
    {
        kNone = -1,
        kDelimiter = 0,
        kNumber = 1,
        kVariable = 2,
        kFunction = 3,
        kUnknown = 4,
    };

    ExpressionParser();

    // The result as "%g" text, or null on failure (value is then untouched).
    // On success the variable "Ans" holds the value.
    [[nodiscard]] const char* Evaluate(const char* expression, double& value);

    void SetVariable(const char* name, double value);
    [[nodiscard]] bool GetVariable(const char* name, double& value) const;
    bool RemoveVariable(const char* name);
    [[nodiscard]] bool GetVariableByIndex(int index, double& value) const;
    int GetNumVariables() const { return static_cast<int>(m_variables.size()); }
    // Forgets every variable ("Ans" too) and keeps the table's storage, so
    // an evaluator used again sees what a fresh one sees, without allocating.
    void ClearVariables() { m_variables.clear(); }

private:
    void GetToken();
    bool TokenIs(const char* text) const;
    bool IsEnd() const;

    void EvaluateStatement(double& result);
    void EvaluateBitwise(double& result);
    void EvaluateComparison(double& result);
    void EvaluateAdditive(double& result);
    void EvaluateMultiplicative(double& result);
    void EvaluatePower(double& result);
    void EvaluateUnary(double& result);
    void EvaluateCall(double& result);
    void EvaluatePrimary(double& result);

    int OperatorCode() const;
    double ApplyOperator(int code, double left, double right);
    double ApplyFunction(const char* name, double argument);
    int FindVariable(const char* name) const;

    char m_expression[kMaxExpression];
    int m_position = 0;
    char m_token[kMaxToken];
    int32_t m_tokenType = kNone;
    double m_result = 0.0;
    char m_resultText[kMaxExpression];
    std::vector<ExpressionVariable> m_variables;
    bool m_error = false;
};

// Truncation to a 32-bit integer for every double: NaN and values outside the
// 32-bit range give -2147483648, as the hardware conversion does.
int32_t TruncateToInt32(double value);

// x(x-1)...2 for whole x, 1 for 0 and 1, x for negative whole x, 0 otherwise.
double Factorial(double x);

// Evaluates with the variables Value0 to Value3; 0 and success false on failure.
double EvaluateExpression(const char* expression, float value0, float value1, float value2,
                          float value3, bool& success);

// The result text of a fresh evaluator, or the empty string on failure.
std::string EvaluateExpressionText(const char* expression);

} // namespace Halvenmark::Core
