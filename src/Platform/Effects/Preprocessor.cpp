/*
 * Turns one source text and its includes into a single macro-expanded text, with a table that
 * gives the source file and line of every output line. Run resets the result, feeds the caller's
 * macros through the same code as #define and processes the top file, which recurses for includes.
 * Each file is cut into logical lines; directives change the shared macro table or the file's own
 * stack of #if groups, and kept lines are tokenised, expanded, joined and emitted. Position, macro
 * table and failed flag are shared through one Impl per run. Once failed is set the loops stop,
 * and the caller gets errors but no text.
 */
#include "Platform/Effects/Preprocessor.h"

#include "Platform/Effects/TextCase.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <sstream>

namespace Halvenmark::Platform::Effects {

namespace {

// The cast keeps bytes above 127 from reaching isalpha as negative values, for which its behaviour
// is undefined.
bool IsIdentStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool IsIdentChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Whitespace is a kind of its own and is not dropped: Define must see whether a "(" touches the
// macro name, Stringify must know where words were apart, and Join needs it to rebuild the line.
// Code that looks for the next meaningful token has to step over Space itself.
enum class TokenKind : uint8_t
{
    Identifier,
    Number,
    String,
    Punctuator,
    Space,
};

struct Token
{
    TokenKind kind = TokenKind::Space;
    std::string text;
    bool painted = false; // a macro name that must not expand again
};

using Tokens = std::vector<Token>;

// Splits one logical line (comments already removed) into tokens.
Tokens Tokenise(const std::string& line)
{
    Tokens tokens;
    size_t i = 0;
    const size_t n = line.size();
    while (i < n)
    {
        const char c = line[i];
        Token token;
        const size_t start = i;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v')
        {
            while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\f' || line[i] == '\v'))
                ++i;
            token.kind = TokenKind::Space;
        }
        else if (IsIdentStart(c))
        {
            while (i < n && IsIdentChar(line[i]))
                ++i;
            token.kind = TokenKind::Identifier;
        }
        else if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(line[i + 1]))))
        {
            // Numbers are taken loosely, as one run of letters, digits and dots, with a sign
            // allowed only right after e or E. So 1.5e-3f and 0x1F are one token each, while 1-2
            // is three. The first character is a digit or a dot, so line[i - 1] is not read until
            // the run has begun.
            while (i < n && (IsIdentChar(line[i]) || line[i] == '.' ||
                             ((line[i] == '+' || line[i] == '-') && (line[i - 1] == 'e' || line[i - 1] == 'E'))))
                ++i;
            token.kind = TokenKind::Number;
        }
        else if (c == '"' || c == '\'')
        {
            ++i;
            // A backslash is stepped over together with the character after it, so an escaped
            // quote does not end the string. An unclosed string runs to the end of the line and
            // still becomes a String token.
            while (i < n && line[i] != c)
                i += (line[i] == '\\' && i + 1 < n) ? 2 : 1;
            if (i < n)
                ++i;
            token.kind = TokenKind::String;
        }
        else
        {
            struct Operator
            {
                const char* text;
                size_t length;
            };
            // The first match wins, so the three-character operators must stay ahead of their
            // prefixes: with << before <<= the text a<<=1 would split into << and =. The ## entry
            // gives Substitute and Paste the paste operator as a single token.
            static const Operator kLong[] = {{"<<=", 3}, {">>=", 3}, {"##", 2}, {"<<", 2}, {">>", 2}, {"<=", 2},
                                             {">=", 2},  {"==", 2},  {"!=", 2}, {"&&", 2}, {"||", 2}, {"++", 2},
                                             {"--", 2},  {"+=", 2},  {"-=", 2}, {"*=", 2}, {"/=", 2}, {"%=", 2},
                                             {"&=", 2},  {"|=", 2},  {"^=", 2}, {"::", 2}, {"->", 2}};
            size_t length = 1;
            // Only these characters start a longer operator.
            if (i + 1 < n && std::strchr("#<>=!&|+-*/%^:", c))
                for (const Operator& op : kLong)
                    if (op.text[0] == c && line.compare(i, op.length, op.text) == 0)
                    {
                        length = op.length;
                        break;
                    }
            i += length;
            token.kind = TokenKind::Punctuator;
        }
        // The text is the exact slice of the line, and each branch above moves i by at least one
        // character. So the loop ends, and joining the tokens gives the line back unchanged.
        token.text = line.substr(start, i - start);
        tokens.push_back(std::move(token));
    }
    return tokens;
}

std::string Join(const Tokens& tokens)
{
    std::string out;
    for (const Token& t : tokens)
        out += t.text;
    return out;
}

struct MacroDefinition
{
    bool functionLike = false;
    // The "..." is not listed in parameters. The extra arguments are reached by the name
    // __VA_ARGS__, which Substitute gives the index parameters.size(), one past the named ones.
    bool variadic = false;
    std::vector<std::string> parameters;
    // Stored unexpanded, without spaces at either end. Names in it are looked up at each use, so a
    // macro defined or changed after this one still takes effect.
    Tokens body;
};

// A source file split into logical lines: continuations joined, comments
// replaced by a space, each line with the physical line it starts on.
struct LogicalLine
{
    std::string text;
    uint32_t line = 0;
};

std::vector<LogicalLine> SplitLines(const std::string& source)
{
    std::vector<LogicalLine> lines;
    LogicalLine current;
    current.line = 1;
    uint32_t physical = 1;
    bool inBlockComment = false;
    size_t i = 0;
    const size_t n = source.size();
    // Callers raise physical first, because the fresh line is stamped with its number here. The
    // assignment also puts current back into a known state after the move.
    auto endLine = [&]() {
        lines.push_back(std::move(current));
        current = LogicalLine();
        current.line = physical;
    };
    while (i < n)
    {
        const char c = source[i];
        // Tested before the comment state, so a continuation is joined inside block comments too.
        // Both LF and CRLF endings count, hence the step of 2 or 3.
        if (c == '\\' && (i + 1 < n) && (source[i + 1] == '\n' || (source[i + 1] == '\r' && i + 2 < n && source[i + 2] == '\n')))
        {
            i += source[i + 1] == '\n' ? 2 : 3;
            ++physical;
            continue;
        }
        if (inBlockComment)
        {
            if (c == '*' && i + 1 < n && source[i + 1] == '/')
            {
                inBlockComment = false;
                i += 2;
                continue;
            }
            // A block comment does not swallow its line ends. Each one still closes a logical
            // line, so the text after the comment keeps its true line number.
            if (c == '\n')
            {
                ++physical;
                endLine();
            }
            ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && source[i + 1] == '*')
        {
            inBlockComment = true;
            current.text += ' ';
            i += 2;
            continue;
        }
        if (c == '/' && i + 1 < n && source[i + 1] == '/')
        {
            while (i < n && source[i] != '\n')
                ++i;
            continue;
        }
        if (c == '"')
        {
            // Strings are copied whole so that comment markers inside stay.
            current.text += c;
            ++i;
            while (i < n && source[i] != '"' && source[i] != '\n')
            {
                if (source[i] == '\\' && i + 1 < n && source[i + 1] != '\n')
                    current.text += source[i++];
                current.text += source[i++];
            }
            if (i < n && source[i] == '"')
                current.text += source[i++];
            continue;
        }
        if (c == '\n')
        {
            ++physical;
            ++i;
            endLine();
            continue;
        }
        // Dropping the carriage return makes CRLF text give the same logical lines as LF text.
        if (c != '\r')
            current.text += c;
        ++i;
    }
    // Text that ends in a newline has already pushed its last line; without this test "a\n" would
    // give a second, empty line.
    if (!current.text.empty())
        lines.push_back(std::move(current));
    return lines;
}

} // namespace

// State of one run. The limits and the output are held by reference, so both must outlive this
// object; Run keeps it on its own stack.
struct Preprocessor::Impl
{
    const PreprocessorLimits& limits;
    // May be null, in which case an #include that is reached fails as a file that cannot be
    // opened.
    IncludeSource* includes = nullptr;
    PreprocessedSource& out;
    std::ostringstream errors;
    // Set by Error and not cleared again during the run. Functions that return tokens have no
    // other way to report failure, so their callers must test this before using the result.
    bool failed = false;
    std::map<std::string, MacroDefinition> macros;
    std::set<std::string> onceFiles;
    // Files open at the moment: 1 in the top file, 2 in a file it includes.
    uint32_t depth = 0;
    std::string file;
    // Used both for error messages and for the line table, so code that moves it to report an
    // error must put it back before Emit. It stays 0 while Run defines the caller's macros.
    uint32_t line = 0;
    size_t expansionTokens = 0; // made by macro expansion so far, against limits.maxExpansionTokens

    Impl(const PreprocessorLimits& l, IncludeSource* inc, PreprocessedSource& o) : limits(l), includes(inc), out(o) {}

    // Records the message at the current file and line but does not unwind anything. The caller
    // has to return or break by itself.
    void Error(const std::string& message)
    {
        errors << file << "(" << line << "): error: " << message << "\n";
        failed = true;
    }

    // ---- definitions -------------------------------------------------------

    void Define(const std::string& text)
    {
        Tokens tokens = Tokenise(text);
        size_t i = 0;
        while (i < tokens.size() && tokens[i].kind == TokenKind::Space)
            ++i;
        if (i >= tokens.size() || tokens[i].kind != TokenKind::Identifier)
        {
            Error("#define needs a macro name");
            return;
        }
        const std::string name = tokens[i++].text;
        MacroDefinition macro;
        // Spaces are deliberately not skipped here. In "F(x) x" the parenthesis touches the name
        // and opens a parameter list; in "F (x)" a Space token comes first, so F is a plain macro
        // whose body is (x).
        if (i < tokens.size() && tokens[i].text == "(")
        {
            macro.functionLike = true;
            ++i;
            bool closed = false;
            while (i < tokens.size())
            {
                const Token& t = tokens[i++];
                if (t.kind == TokenKind::Space || t.text == ",")
                    continue;
                if (t.text == ")")
                {
                    closed = true;
                    break;
                }
                if (t.text == "...")
                    macro.variadic = true;
                else if (t.kind == TokenKind::Identifier)
                    macro.parameters.push_back(t.text);
                else if (t.text == ".")
                {
                    // "..." arrives as three dots.
                    macro.variadic = true;
                    while (i < tokens.size() && tokens[i].text == ".")
                        ++i;
                }
                else
                {
                    Error("bad parameter list of macro '" + name + "'");
                    return;
                }
            }
            if (!closed)
            {
                Error("unterminated parameter list of macro '" + name + "'");
                return;
            }
        }
        while (i < tokens.size() && tokens[i].kind == TokenKind::Space)
            ++i;
        macro.body.assign(tokens.begin() + static_cast<long>(i), tokens.end());
        while (!macro.body.empty() && macro.body.back().kind == TokenKind::Space)
            macro.body.pop_back();
        // A redefinition replaces the old macro without an error. It is allowed even when the
        // table is full, as it adds no entry.
        if (macros.size() >= limits.maxMacros && !macros.count(name))
        {
            Error("too many macros");
            return;
        }
        macros[name] = std::move(macro);
    }

    // ---- expansion ---------------------------------------------------------

    // Counts tokens that expansion is about to make; false, with the error,
    // once the run's budget is spent.
    bool Spend(size_t tokens)
    {
        if (failed)
            return false;
        // The sum covers the whole run and is not reset between lines, so many small expansions
        // are bounded as well as one large one. With A1 defined as A0 A0, A2 as A1 A1 and so on,
        // A30 would ask for over a billion copies of A0. Charging before the tokens are made keeps
        // that memory from being used first.
        expansionTokens += tokens;
        if (expansionTokens <= limits.maxExpansionTokens)
            return true;
        Error("macro expansion too large");
        return false;
    }

    // Reads the arguments of a function-like invocation starting at the "("
    // at tokens[pos]; on success pos is past the ")".
    bool ReadArguments(const Tokens& tokens, size_t& pos, std::vector<Tokens>& arguments)
    {
        int nesting = 0;
        // There is at least one argument, even for F(), which gives one empty list; Expand sorts
        // out that case. Only commas outside inner parentheses split, so F((a, b), c) has two
        // arguments. If the ")" is not found, pos is left as it was.
        arguments.assign(1, Tokens());
        for (size_t i = pos + 1; i < tokens.size(); ++i)
        {
            const Token& t = tokens[i];
            if (t.text == "(")
                ++nesting;
            else if (t.text == ")")
            {
                if (nesting == 0)
                {
                    pos = i + 1;
                    return true;
                }
                --nesting;
            }
            else if (t.text == "," && nesting == 0)
            {
                arguments.emplace_back();
                continue;
            }
            arguments.back().push_back(t);
        }
        return false;
    }

    static Tokens Trim(const Tokens& tokens)
    {
        size_t b = 0;
        size_t e = tokens.size();
        while (b < e && tokens[b].kind == TokenKind::Space)
            ++b;
        while (e > b && tokens[e - 1].kind == TokenKind::Space)
            --e;
        return Tokens(tokens.begin() + static_cast<long>(b), tokens.begin() + static_cast<long>(e));
    }

    // Makes the string for the # operator from the argument as written. Outer spaces go and each
    // inner run of spaces becomes one. Quotes and backslashes are escaped only inside string
    // tokens, so the argument "a" with its quotes becomes "\"a\"".
    static std::string Stringify(const Tokens& tokens)
    {
        std::string text = "\"";
        bool space = false;
        for (const Token& t : Trim(tokens))
        {
            if (t.kind == TokenKind::Space)
            {
                space = true;
                continue;
            }
            if (space)
                text += ' ';
            space = false;
            for (char c : t.text)
            {
                if (t.kind == TokenKind::String && (c == '"' || c == '\\'))
                    text += '\\';
                text += c;
            }
        }
        return text + "\"";
    }

    // Puts the arguments in place of the parameters and hands the result to Paste; Expand then
    // rescans it. Ordinary arguments are expanded first, with no names hidden, so a macro may
    // appear in its own argument: with F(x) defined as x+1, F(F(1)) first turns the argument into
    // 1+1 and ends as 1+1+1.
    Tokens Substitute(const MacroDefinition& macro, const std::vector<Tokens>& arguments, uint32_t level)
    {
        auto argumentIndex = [&](const std::string& name) -> int {
            for (size_t k = 0; k < macro.parameters.size(); ++k)
                if (macro.parameters[k] == name)
                    return static_cast<int>(k);
            if (macro.variadic && name == "__VA_ARGS__")
                return static_cast<int>(macro.parameters.size());
            return -1;
        };
        auto argument = [&](int index) -> Tokens {
            if (index < static_cast<int>(macro.parameters.size()))
                return index < static_cast<int>(arguments.size()) ? arguments[static_cast<size_t>(index)] : Tokens();
            // The variadic part: the remaining arguments with their commas.
            Tokens rest;
            // For parameters (a, ...) and the call F(1, 2, 3) the pieces " 2" and " 3" are put
            // back together as " 2, 3". With no extra arguments the result is empty.
            for (size_t k = macro.parameters.size(); k < arguments.size(); ++k)
            {
                if (k > macro.parameters.size())
                    rest.push_back(Token{TokenKind::Punctuator, ",", false});
                rest.insert(rest.end(), arguments[k].begin(), arguments[k].end());
            }
            return rest;
        };
        // Each argument is expanded once, however often the body names it.
        std::vector<std::optional<Tokens>> expandedArguments(macro.parameters.size() + 1);
        Tokens result;
        const Tokens& body = macro.body;
        for (size_t i = 0; i < body.size() && !failed; ++i)
        {
            const Token& t = body[i];
            // Only a function-like macro gives # a meaning, and only before a parameter; setting i
            // to j then skips the parameter. Any other # falls through and is copied.
            if (t.text == "#" && macro.functionLike)
            {
                size_t j = i + 1;
                while (j < body.size() && body[j].kind == TokenKind::Space)
                    ++j;
                const int index = j < body.size() ? argumentIndex(body[j].text) : -1;
                if (index >= 0)
                {
                    result.push_back(Token{TokenKind::String, Stringify(argument(index)), false});
                    i = j;
                    continue;
                }
            }
            // Operands of ## are pasted unexpanded.
            bool besidePaste = false;
            // Spaces around ## do not count, so the nearest other token on each side decides. With
            // CAT(a, b) defined as a ## b and X defined as 1, CAT(X, 2) gives X2; expanding the
            // argument first would give 12.
            for (long j = static_cast<long>(i) + 1; j < static_cast<long>(body.size()); ++j)
            {
                if (body[static_cast<size_t>(j)].kind == TokenKind::Space)
                    continue;
                besidePaste = body[static_cast<size_t>(j)].text == "##";
                break;
            }
            for (long j = static_cast<long>(i) - 1; j >= 0 && !besidePaste; --j)
            {
                if (body[static_cast<size_t>(j)].kind == TokenKind::Space)
                    continue;
                besidePaste = body[static_cast<size_t>(j)].text == "##";
                break;
            }
            const int index = t.kind == TokenKind::Identifier ? argumentIndex(t.text) : -1;
            if (index >= 0)
            {
                // The extra last slot belongs to __VA_ARGS__. An empty optional means not expanded
                // yet, which differs from an argument that expanded to no tokens.
                std::optional<Tokens>& expanded = expandedArguments[static_cast<size_t>(index)];
                if (!besidePaste && !expanded)
                    expanded = Expand(Trim(argument(index)), level + 1);
                const Tokens value = besidePaste ? Trim(argument(index)) : *expanded;
                if (!Spend(value.size()))
                    break;
                result.insert(result.end(), value.begin(), value.end());
                continue;
            }
            if (!Spend(1))
                break;
            result.push_back(t);
        }
        if (failed)
            return Tokens();
        return Paste(result);
    }

    // Works from left to right: in a ## b ## c the pair ab is made first, becomes the last token
    // of the result and is then joined with c. Spaces on both sides of ## are dropped.
    static Tokens Paste(const Tokens& tokens)
    {
        Tokens result;
        for (size_t i = 0; i < tokens.size(); ++i)
        {
            if (tokens[i].text != "##")
            {
                result.push_back(tokens[i]);
                continue;
            }
            while (!result.empty() && result.back().kind == TokenKind::Space)
                result.pop_back();
            size_t j = i + 1;
            while (j < tokens.size() && tokens[j].kind == TokenKind::Space)
                ++j;
            std::string joined = result.empty() ? std::string() : result.back().text;
            if (!result.empty())
                result.pop_back();
            if (j < tokens.size())
                joined += tokens[j].text;
            // The joined text is split again because its kind may change: x and 1 make one
            // identifier, < and < one operator, and texts that do not fit together stay several
            // tokens. The new tokens are unpainted, so a pasted macro name can expand in the
            // rescan.
            Tokens re = Tokenise(joined);
            result.insert(result.end(), re.begin(), re.end());
            i = j;
        }
        return result;
    }

    // Replaces each macro name by its rescanned replacement and copies everything else. The names
    // being replaced travel down in active, while a null active starts with none hidden. Each
    // nested call adds a level, which bounds the recursion. After an error the returned tokens are
    // only partial.
    Tokens Expand(const Tokens& input, uint32_t level, std::set<std::string>* active = nullptr)
    {
        std::set<std::string> ownActive;
        std::set<std::string>& hidden = active ? *active : ownActive;
        if (level > limits.maxExpansionDepth)
        {
            Error("macro expansion too deep");
            return input;
        }
        Tokens output;
        for (size_t i = 0; i < input.size() && !failed; ++i)
        {
            const Token& t = input[i];
            if (t.kind != TokenKind::Identifier || t.painted)
            {
                output.push_back(t);
                continue;
            }
            auto found = macros.find(t.text);
            if (found == macros.end())
            {
                output.push_back(t);
                continue;
            }
            // With A defined as A + 1, the inner A is met while A is hidden, so it is painted and
            // the result stays A + 1. The paint outlives the hidden set, so a later rescan of
            // these tokens leaves the name alone too.
            if (hidden.count(t.text))
            {
                Token painted = t;
                painted.painted = true;
                output.push_back(painted);
                continue;
            }
            const MacroDefinition& macro = found->second;
            Tokens replacement;
            size_t next = i + 1;
            if (macro.functionLike)
            {
                size_t open = next;
                // A function-like name with no "(" after it is not an invocation and is copied as
                // it stands. Spaces between the name and the "(" are allowed here, unlike in
                // #define.
                while (open < input.size() && input[open].kind == TokenKind::Space)
                    ++open;
                if (open >= input.size() || input[open].text != "(")
                {
                    output.push_back(t);
                    continue;
                }
                std::vector<Tokens> arguments;
                size_t pos = open;
                if (!ReadArguments(input, pos, arguments))
                {
                    Error("unterminated invocation of macro '" + t.text + "'");
                    return output;
                }
                // F() was read as one empty argument. For a macro with no named parameters that
                // means no arguments; for one with a single parameter it is a valid empty argument
                // and must stay.
                if (arguments.size() == 1 && Trim(arguments[0]).empty() && macro.parameters.empty())
                    arguments.clear();
                if (arguments.size() < macro.parameters.size() ||
                    (!macro.variadic && arguments.size() > macro.parameters.size()))
                {
                    Error("macro '" + t.text + "' takes " + std::to_string(macro.parameters.size()) + " arguments");
                    return output;
                }
                replacement = Substitute(macro, arguments, level);
                next = pos;
            }
            else
            {
                // An object-like body is charged here, while Substitute charges for the tokens it
                // makes itself.
                if (!Spend(macro.body.size()))
                    return output;
                replacement = Paste(macro.body);
            }
            // A name that was hidden already does not get this far, so the erase below cannot
            // uncover a name that an outer call still hides.
            hidden.insert(t.text);
            Tokens expanded = Expand(replacement, level + 1, &hidden);
            hidden.erase(t.text);
            // The replacement may end in a function-like macro name whose
            // arguments follow in the rest of the input: rescan them together.
            if (failed)
                return output;
            if (!expanded.empty() && expanded.back().kind == TokenKind::Identifier && !expanded.back().painted)
            {
                auto tail = macros.find(expanded.back().text);
                if (tail != macros.end() && tail->second.functionLike)
                {
                    // With G(x) defined as x and F defined as G, the input F(1) first becomes G,
                    // and its "(1)" is still in the input. The two are joined and expanded to 1.
                    // The new call takes in all the input that is left, which is why this one
                    // returns right after it.
                    const size_t remaining = input.size() - next;
                    if (!Spend(expanded.size() + remaining))
                        return output;
                    Tokens rest(expanded);
                    rest.insert(rest.end(), input.begin() + static_cast<long>(next), input.end());
                    Tokens again = Expand(rest, level + 1, &hidden);
                    output.insert(output.end(), again.begin(), again.end());
                    return output;
                }
            }
            output.insert(output.end(), expanded.begin(), expanded.end());
            // next is the first token not yet used, and the loop adds one to i. A plain macro thus
            // goes on with the token after its name, a function-like one after its ")".
            i = next - 1;
            if (output.size() > limits.maxOutputBytes)
            {
                Error("macro expansion too large");
                return output;
            }
        }
        return output;
    }

    // ---- #if expressions ---------------------------------------------------

    struct ExpressionParser
    {
        // Evaluate fills this without Space tokens, so neighbours can be compared directly. It
        // must not change during parsing, as Primary and Binary hold pointers into it while pos
        // moves on.
        Tokens tokens;
        size_t pos = 0;
        bool bad = false;
        std::string message;

        const Token* Peek()
        {
            return pos < tokens.size() ? &tokens[pos] : nullptr;
        }
        bool Accept(const char* text)
        {
            if (pos < tokens.size() && tokens[pos].text == text)
            {
                ++pos;
                return true;
            }
            return false;
        }
        // Keeps the first message, since later ones tend to follow from it. Parsing is not
        // unwound: callers get a dummy value that Evaluate discards once bad is set.
        void Fail(const std::string& m)
        {
            if (!bad)
                message = m;
            bad = true;
        }

        // Reads one operand with its unary operators. All recursion in the parser comes through
        // here, so this one depth test protects the stack. A pair of parentheses costs two levels:
        // the operand of a bare expression is read at depth 1, the one inside (x) at depth 3.
        int64_t Primary(int depth)
        {
            if (depth > 200)
            {
                Fail("expression too deep");
                return 0;
            }
            const Token* t = Peek();
            if (!t)
            {
                Fail("missing operand");
                return 0;
            }
            if (Accept("("))
            {
                const int64_t v = Conditional(depth + 1);
                if (!Accept(")"))
                    Fail("missing ')'");
                return v;
            }
            if (Accept("!"))
                return !Primary(depth + 1);
            if (Accept("~"))
                return ~Primary(depth + 1);
            // Negating in unsigned arithmetic wraps, where negating INT64_MIN as a signed value
            // would be undefined.
            if (Accept("-"))
                return static_cast<int64_t>(0ull - static_cast<uint64_t>(Primary(depth + 1)));
            if (Accept("+"))
                return Primary(depth + 1);
            ++pos;
            if (t->kind == TokenKind::Number)
            {
                // The integer suffixes must go because the whole text has to be consumed below:
                // 10u becomes 10 and passes, while 1.5 stops at the dot and is refused. Base 0
                // lets the prefix choose, so 0x10 is 16 and 010 is 8.
                std::string digits = t->text;
                while (!digits.empty() && (digits.back() == 'u' || digits.back() == 'U' || digits.back() == 'l' || digits.back() == 'L'))
                    digits.pop_back();
                char* end = nullptr;
                const unsigned long long v = std::strtoull(digits.c_str(), &end, 0);
                if (!end || *end != '\0')
                {
                    Fail("'" + t->text + "' is not an integer");
                    return 0;
                }
                return static_cast<int64_t>(v);
            }
            if (t->kind == TokenKind::Identifier)
                return t->text == "true" ? 1 : 0; // undefined names count as 0
            // A character constant counts as its character code. Three characters are the two
            // quotes and one character between them, so escapes such as '\n' are refused.
            if (t->kind == TokenKind::String && t->text.size() == 3 && t->text[0] == '\'')
                return t->text[1];
            Fail("unexpected '" + t->text + "'");
            return 0;
        }

        // Higher numbers bind tighter. Zero means not a binary operator, which is how Binary comes
        // to stop at ")", "?", ":" or a stray token.
        static int Precedence(const std::string& op)
        {
            static const std::pair<const char*, int> kTable[] = {
                {"||", 1}, {"&&", 2}, {"|", 3}, {"^", 4}, {"&", 5}, {"==", 6}, {"!=", 6}, {"<", 7}, {">", 7},
                {"<=", 7}, {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9}, {"-", 9}, {"*", 10}, {"/", 10}, {"%", 10}};
            for (const auto& entry : kTable)
                if (op == entry.first)
                    return entry.second;
            return 0;
        }

        // Precedence climbing: reads one operand, then takes operators for as long as they bind at
        // least as tightly as minPrecedence. In 2+3*4 the right side of + is read with minimum 10,
        // takes 3*4 as 12, and the sum is 14.
        int64_t Binary(int minPrecedence, int depth)
        {
            int64_t left = Primary(depth + 1);
            while (!bad)
            {
                const Token* t = Peek();
                const int precedence = t ? Precedence(t->text) : 0;
                if (precedence == 0 || precedence < minPrecedence)
                    break;
                const std::string op = t->text;
                ++pos;
                // The added one makes equal operators group to the left. In 10-4-3 the right side
                // stops before the second minus, so the result is 6-3 and not 10-1.
                const int64_t right = Binary(precedence + 1, depth + 1);
                // The unsigned copies let +, - and * wrap instead of overflowing, which would be
                // undefined for signed values. Shift counts are masked to 0..63 for the same
                // reason, so 1 << 65 gives 2.
                const uint64_t l = static_cast<uint64_t>(left);
                const uint64_t r = static_cast<uint64_t>(right);
                if (op == "||") left = left || right;
                else if (op == "&&") left = left && right;
                else if (op == "|") left = static_cast<int64_t>(l | r);
                else if (op == "^") left = static_cast<int64_t>(l ^ r);
                else if (op == "&") left = static_cast<int64_t>(l & r);
                else if (op == "==") left = left == right;
                else if (op == "!=") left = left != right;
                else if (op == "<") left = left < right;
                else if (op == ">") left = left > right;
                else if (op == "<=") left = left <= right;
                else if (op == ">=") left = left >= right;
                else if (op == "<<") left = static_cast<int64_t>(l << (r & 63));
                else if (op == ">>") left = left >> (r & 63);
                else if (op == "+") left = static_cast<int64_t>(l + r);
                else if (op == "-") left = static_cast<int64_t>(l - r);
                else if (op == "*") left = static_cast<int64_t>(l * r);
                else if (right == 0 || (left == INT64_MIN && right == -1))
                {
                    // Only / and % are left at this point of the chain. INT64_MIN divided by -1
                    // does not fit in 64 bits, so it is refused with the same message as a zero
                    // divisor.
                    Fail("division by zero in #if");
                    return 0;
                }
                else if (op == "/") left = left / right;
                else left = left % right;
            }
            return left;
        }

        // Both branches are parsed whichever is chosen, since pos has to end up past the whole
        // expression. The recursion after ":" groups to the right: a ? b : c ? d : e reads as a ?
        // b : (c ? d : e).
        int64_t Conditional(int depth)
        {
            const int64_t condition = Binary(1, depth);
            if (Accept("?"))
            {
                const int64_t a = Conditional(depth + 1);
                if (!Accept(":"))
                    Fail("missing ':'");
                const int64_t b = Conditional(depth + 1);
                return condition ? a : b;
            }
            return condition;
        }
    };

    // Returns false with an error recorded and value untouched, or true with value set. The order
    // matters: with X defined as 0, expanding first would turn defined(X) into defined(0) and lose
    // the name that is asked about.
    bool Evaluate(const std::string& text, bool& value)
    {
        // defined X and defined(X) are resolved before expansion.
        Tokens raw = Tokenise(text);
        Tokens resolved;
        for (size_t i = 0; i < raw.size(); ++i)
        {
            if (raw[i].text != "defined")
            {
                resolved.push_back(raw[i]);
                continue;
            }
            size_t j = i + 1;
            while (j < raw.size() && raw[j].kind == TokenKind::Space)
                ++j;
            bool parenthesised = j < raw.size() && raw[j].text == "(";
            if (parenthesised)
                ++j;
            while (j < raw.size() && raw[j].kind == TokenKind::Space)
                ++j;
            if (j >= raw.size() || raw[j].kind != TokenKind::Identifier)
            {
                Error("'defined' needs a macro name");
                return false;
            }
            const bool isDefined = macros.count(raw[j].text) > 0;
            if (parenthesised)
            {
                ++j;
                while (j < raw.size() && raw[j].kind == TokenKind::Space)
                    ++j;
                if (j >= raw.size() || raw[j].text != ")")
                {
                    Error("missing ')' after 'defined'");
                    return false;
                }
            }
            // A number token passes through the expansion below unchanged, so the answer cannot be
            // taken for a macro name.
            resolved.push_back(Token{TokenKind::Number, isDefined ? "1" : "0", false});
            i = j;
        }
        ExpressionParser parser;
        for (Token& t : Expand(resolved, 0))
            if (t.kind != TokenKind::Space)
                parser.tokens.push_back(std::move(t));
        if (failed)
            return false;
        if (parser.tokens.empty())
        {
            Error("#if with no expression");
            return false;
        }
        const int64_t result = parser.Conditional(0);
        // The parser stops at the first token it cannot use, so leftovers have to be checked here;
        // otherwise 1 2 would pass as 1.
        if (!parser.bad && parser.pos != parser.tokens.size())
            parser.Fail("unexpected '" + parser.tokens[parser.pos].text + "'");
        if (parser.bad)
        {
            Error("bad #if expression: " + parser.message);
            return false;
        }
        value = result != 0;
        return true;
    }

    // ---- files -------------------------------------------------------------

    void Emit(const std::string& text)
    {
        out.text += text;
        out.text += '\n';
        // One entry per newline written, so output line n is lines[n - 1], as Locate expects. Text
        // passed in must hold no newline of its own, or the entries after it would be off.
        out.lines.push_back(SourceLocation{file, line});
        if (out.text.size() > limits.maxOutputBytes)
            Error("preprocessed output too large");
    }

    // One open #if group. A nested group copies its parent's state into parentActive, so nothing
    // inside skipped text can become active.
    struct Conditional
    {
        bool active;       // lines of this branch are kept
        bool taken;        // some branch of this group was taken
        bool parentActive; // the group itself is inside kept text
        bool sawElse;
    };

    // The text must contain a "#", which ProcessFile has checked. The name ends at the first
    // character that cannot be in an identifier, so #if(X) and #include"a" work without a space.
    static void SplitDirective(const std::string& text, std::string& directive, std::string& rest)
    {
        size_t i = text.find('#') + 1;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        const size_t start = i;
        while (i < text.size() && IsIdentChar(text[i]))
            ++i;
        directive = text.substr(start, i - start);
        rest = text.substr(i);
    }

    static std::string TrimText(const std::string& text)
    {
        size_t b = 0;
        size_t e = text.size();
        while (b < e && std::isspace(static_cast<unsigned char>(text[b])))
            ++b;
        while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1])))
            --e;
        return text.substr(b, e - b);
    }

    // Takes the name between the delimiters, has the include source open it and processes the text
    // in place, so its lines land in the output at this point. Anything after the closing
    // delimiter is ignored.
    void Include(const std::string& argument)
    {
        std::string spec = TrimText(argument);
        if (spec.empty() || (spec[0] != '"' && spec[0] != '<'))
        {
            // A macro may name the file.
            spec = TrimText(Join(Expand(Tokenise(spec), 0)));
        }
        const char close = spec.empty() ? 0 : (spec[0] == '"' ? '"' : (spec[0] == '<' ? '>' : 0));
        const size_t end = close ? spec.find(close, 1) : std::string::npos;
        if (!close || end == std::string::npos)
        {
            Error("#include expects \"file\" or <file>");
            return;
        }
        const std::string name = spec.substr(1, end - 1);
        // The top file counts as a level. With a limit of 2 it may include a file, but that file
        // may include no other.
        if (depth + 1 > limits.maxIncludeDepth)
        {
            Error("#include nested too deeply at '" + name + "'");
            return;
        }
        std::string resolved;
        std::string text;
        if (!includes || !includes->Open(name, file, resolved, text))
        {
            Error("cannot open include file '" + name + "'");
            return;
        }
        // This has to wait until after Open, which supplies the resolved name. Two spellings that
        // resolve to one name are then recognised as the same file.
        if (onceFiles.count(Lower(resolved)))
            return;
        ProcessFile(resolved, text);
    }

    // Processes one file and appends its output; Include calls it again for nested files. The
    // position of the including file is saved here and put back at the end. Skipped lines and most
    // directives emit nothing, so output and source lines match only through the line table.
    void ProcessFile(const std::string& name, const std::string& source)
    {
        if (source.size() > limits.maxInputBytes)
        {
            Error("file '" + name + "' is too large");
            return;
        }
        const std::string savedFile = file;
        const uint32_t savedLine = line;
        file = name;
        ++depth;
        // Each name is listed once, in the order first entered. The top file is therefore in
        // front, where Locate looks for its fallback.
        if (std::find(out.files.begin(), out.files.end(), name) == out.files.end())
            out.files.push_back(name);
        const std::vector<LogicalLine> lines = SplitLines(source);
        // The stack belongs to this file alone, so an included file cannot close an #if opened by
        // the file that includes it.
        std::vector<Conditional> stack;
        // A macro invocation spread over several lines: its text so far,
        // how far its lines leave it, where it starts and over how many
        // lines it runs.
        std::string pending;
        bool inInvocation = false;
        InvocationScan scan;
        uint32_t pendingLine = 0;
        uint32_t pendingLines = 0;
        for (size_t index = 0; index < lines.size() && !failed; ++index)
        {
            line = lines[index].line;
            const std::string& text = lines[index].text;
            const bool active = stack.empty() || stack.back().active;
            size_t first = 0;
            while (first < text.size() && (text[first] == ' ' || text[first] == '\t'))
                ++first;
            if (first < text.size() && text[first] == '#' && !inInvocation)
            {
                std::string directive;
                std::string rest;
                SplitDirective(text, directive, rest);
                Directive(directive, rest, stack, active, name);
                continue;
            }
            if (!active)
                continue;
            // Each line is scanned once, carrying on from the lines before.
            const uint32_t startLine = inInvocation ? pendingLine : line;
            if (!inInvocation)
            {
                scan = InvocationScan();
                pending = text;
            }
            else
            {
                // The space stands for the line break and keeps the last word of one line from
                // growing into the first word of the next.
                pending += ' ';
                pending += text;
            }
            ScanInvocations(Tokenise(text), scan);
            const bool more = index + 1 < lines.size();
            // Arguments still open at the end of the file: the invocation is
            // unterminated, and nothing of the line is expanded.
            if (scan.state == Unfinished::OpenArguments && !more)
            {
                // The error is reported where the invocation begins, not at the last line of the
                // file.
                line = startLine;
                Error("unterminated invocation of macro '" + scan.name + "'");
                break;
            }
            if (scan.state != Unfinished::No && more)
            {
                if (!inInvocation)
                {
                    // With maxInvocationLines at 2, two lines in a row may be left unfinished and
                    // the third has to finish the invocation; a third unfinished line is an error.
                    inInvocation = true;
                    pendingLine = line;
                    pendingLines = 0;
                }
                // The arguments may go on over the next lines, within bounds.
                if (++pendingLines > limits.maxInvocationLines || pending.size() > limits.maxInvocationBytes)
                {
                    line = startLine;
                    Error("unterminated invocation of macro '" + scan.name + "': its arguments run past " +
                          std::to_string(limits.maxInvocationLines) + " lines or " +
                          std::to_string(limits.maxInvocationBytes) + " bytes");
                    break;
                }
                // Keep the output line count: an empty line stands in.
                Emit("");
                continue;
            }
            inInvocation = false;
            const std::string logical = std::move(pending);
            pending.clear();
            const uint32_t here = line;
            line = startLine;
            const std::string expanded = Join(Expand(Tokenise(logical), 0));
            line = here;
            Emit(expanded);
        }
        // The loops above leave by break on an error, so the position and depth below are restored
        // in that case too.
        if (!failed && !stack.empty())
            Error("#if without #endif");
        --depth;
        file = savedFile;
        line = savedLine;
    }

    enum class Unfinished
    {
        No,
        NameAtEnd,     // a function-like macro's name ends the line
        OpenArguments, // the line ends inside an invocation's arguments
    };

    // How far the lines read so far leave a function-like macro invocation,
    // and that macro's name.
    struct InvocationScan
    {
        Unfinished state = Unfinished::No;
        uint32_t nesting = 0; // parentheses of the arguments still open
        std::string name;
    };

    // Steps over tokens from i until the open parentheses close: true with i
    // past the closing ")", false at the end with the nesting left.
    static bool CloseArguments(const Tokens& tokens, size_t& i, uint32_t& nesting)
    {
        // nesting must be at least 1 on entry, or the decrement of this unsigned counter would
        // wrap. Starting at 1, the tokens a ( b ) ) raise it to 2, lower it to 1 and reach 0 at
        // the last ")".
        for (; i < tokens.size(); ++i)
        {
            if (tokens[i].text == "(")
                ++nesting;
            else if (tokens[i].text == ")" && --nesting == 0)
            {
                ++i;
                return true;
            }
        }
        return false;
    }

    // Carries the scan over the tokens of one more line.
    void ScanInvocations(const Tokens& tokens, InvocationScan& scan)
    {
        size_t i = 0;
        if (scan.state == Unfinished::NameAtEnd)
        {
            while (i < tokens.size() && tokens[i].kind == TokenKind::Space)
                ++i;
            // A blank line does not settle the question, so the state stays and the "(" may still
            // come on a later line.
            if (i >= tokens.size())
                return;
            // Without a "(" the earlier name was not an invocation. Token i is not consumed, so
            // the loop below still looks at it and can find an invocation that starts there.
            if (tokens[i].text != "(")
                scan.state = Unfinished::No;
            else
            {
                scan.state = Unfinished::OpenArguments;
                scan.nesting = 1;
                ++i;
            }
        }
        if (scan.state == Unfinished::OpenArguments)
        {
            if (!CloseArguments(tokens, i, scan.nesting))
                return;
            scan.state = Unfinished::No;
        }
        for (; i < tokens.size(); ++i)
        {
            if (tokens[i].kind != TokenKind::Identifier)
                continue;
            auto found = macros.find(tokens[i].text);
            if (found == macros.end() || !found->second.functionLike)
                continue;
            size_t open = i + 1;
            while (open < tokens.size() && tokens[open].kind == TokenKind::Space)
                ++open;
            // Noted before the outcome is known, because the caller needs the name for its message
            // if the arguments stay open.
            scan.name = tokens[i].text;
            // The name ends the line: its arguments may follow on the next.
            if (open >= tokens.size())
            {
                scan.state = Unfinished::NameAtEnd;
                return;
            }
            if (tokens[open].text != "(")
                continue;
            // The arguments are stepped over as a whole. Invocations inside them need no scan of
            // their own, as their parentheses are counted in the same nesting.
            i = open + 1;
            scan.nesting = 1;
            if (!CloseArguments(tokens, i, scan.nesting))
            {
                scan.state = Unfinished::OpenArguments;
                return;
            }
            --i; // the loop steps past the ")"
        }
    }

    // Conditional directives are handled even in skipped text, or the #endif of a nested group
    // would close the outer one. Every other directive acts only when active. After an error the
    // stack may be out of step, which does no harm as ProcessFile stops.
    void Directive(const std::string& directive, const std::string& rest, std::vector<Conditional>& stack, bool active,
                   const std::string& name)
    {
        if (directive == "if" || directive == "ifdef" || directive == "ifndef")
        {
            // In skipped text the condition is not evaluated, so a malformed #if there raises no
            // error; the group is still pushed, with all its branches off.
            bool value = false;
            if (active)
            {
                if (directive == "if")
                {
                    if (!Evaluate(rest, value))
                        return;
                }
                else
                {
                    const Tokens tokens = Trim(Tokenise(rest));
                    if (tokens.empty() || tokens[0].kind != TokenKind::Identifier)
                    {
                        Error("#" + directive + " needs a macro name");
                        return;
                    }
                    // Comparing the two booleans covers both directives: for #ifndef the right
                    // side is false, so the result is true just when the macro is missing.
                    value = (macros.count(tokens[0].text) > 0) == (directive == "ifdef");
                }
            }
            stack.push_back(Conditional{active && value, active && value, active, false});
            return;
        }
        if (directive == "elif" || directive == "else" || directive == "endif")
        {
            if (stack.empty())
            {
                Error("#" + directive + " without #if");
                return;
            }
            Conditional& top = stack.back();
            if (directive == "endif")
            {
                // This ends the life of the reference top, so nothing may use it before the
                // return.
                stack.pop_back();
                return;
            }
            if (top.sawElse)
            {
                Error("#" + directive + " after #else");
                return;
            }
            if (directive == "else")
            {
                // Taken only if no earlier branch was. For #if 0, #elif 1, #else the flags active
                // and taken go from false, false to true, true at the #elif, and the #else then
                // turns active off.
                top.sawElse = true;
                top.active = top.parentActive && !top.taken;
                top.taken = top.taken || top.active;
                return;
            }
            // Once a branch has been taken, later #elif conditions are not evaluated at all, so an
            // error in one of them goes unnoticed. value then stays false and the branch is
            // skipped.
            bool value = false;
            if (top.parentActive && !top.taken && !Evaluate(rest, value))
                return;
            top.active = top.parentActive && !top.taken && value;
            top.taken = top.taken || top.active;
            return;
        }
        if (!active)
            return;
        if (directive == "define")
            Define(rest);
        else if (directive == "undef")
        {
            // Removing a macro that does not exist is no error, and anything after the name is
            // ignored.
            const Tokens tokens = Trim(Tokenise(rest));
            if (tokens.empty() || tokens[0].kind != TokenKind::Identifier)
                Error("#undef needs a macro name");
            else
                macros.erase(tokens[0].text);
        }
        else if (directive == "include")
            Include(rest);
        else if (directive == "pragma")
        {
            const std::string argument = TrimText(rest);
            if (argument == "once")
                onceFiles.insert(Lower(name));
            else
                Emit("#pragma " + argument);
        }
        else if (directive == "error")
            Error("#error " + TrimText(rest));
        else if (Lower(directive) == "line" || directive == "warning" || directive.empty())
        {
            // Line directives are dropped: the line table already maps every
            // output line to its source.
        }
        else
            Error("unknown directive '#" + directive + "'");
    }
};

Preprocessor::Preprocessor() = default;
Preprocessor::~Preprocessor() = default;

// Runs the whole job with fresh state, so macros and once-files do not carry over between calls.
// errors is overwritten, also on success. All given macros are defined before the result is
// checked, so several bad ones are reported together.
bool Preprocessor::Run(const std::string& name, const std::string& text, const std::vector<Macro>& macros,
                       IncludeSource* includes, PreprocessedSource& out, std::string& errors)
{
    out = PreprocessedSource();
    Impl impl(m_limits, includes, out);
    impl.file = name;
    for (const Macro& macro : macros)
    {
        if (macro.name.empty())
            continue;
        // The space keeps a definition such as (1) from being read as a parameter list. A name
        // given as F(x) still makes a function-like macro, as its own parenthesis touches it. An
        // empty definition gives an empty body, not 1.
        impl.Define(macro.name + " " + macro.definition);
    }
    if (!impl.failed)
        impl.ProcessFile(name, text);
    errors = impl.errors.str();
    if (impl.failed)
    {
        // The files list is kept, so Locate still has a file name to offer if the top file was
        // entered.
        out.text.clear();
        out.lines.clear();
    }
    return !impl.failed;
}

// Output lines count from 1. A number outside the table comes back unchanged with the top file's
// name, or an empty name if no file was entered.
SourceLocation PreprocessedSource::Locate(uint32_t outputLine) const
{
    if (outputLine >= 1 && outputLine <= lines.size())
        return lines[outputLine - 1];
    return SourceLocation{files.empty() ? std::string() : files.front(), outputLine};
}

// The key is folded, but the name is stored as given. Adding a name again, in any spelling that
// folds to the same key, replaces the earlier text.
void MemoryIncludeSource::Add(const std::string& name, const std::string& text)
{
    m_files[Lower(name)] = {name, text};
}

bool MemoryIncludeSource::Open(const std::string& name, const std::string&, std::string& resolvedName,
                               std::string& text)
{
    auto found = m_files.find(Lower(name));
    if (found == m_files.end())
        return false;
    resolvedName = found->second.first;
    text = found->second.second;
    return true;
}

} // namespace Halvenmark::Platform::Effects
