#pragma once

#include "Platform/Effects/EffectDescription.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The C-style preprocessor of effect files: object- and function-like macros
// (with # and ##), conditionals with integer expressions and defined(),
// #include through an include source, #pragma once, #error. Other pragmas
// pass through to the compiler. Every output line remembers the file and
// line it came from, so that later errors name the original source; the
// output carries no line directives.
namespace Halvenmark::Platform::Effects {

struct Macro
{
    std::string name;
    std::string definition;
};

// Finds included files. `includer` is the resolved name of the including
// file (empty for the top file). The caller supplies it: the layer reads no
// files of its own.
class IncludeSource
{
public:
    virtual ~IncludeSource() = default;
    virtual bool Open(const std::string& name, const std::string& includer, std::string& resolvedName,
                      std::string& text) = 0;
};

// Includes served from memory by name (compared without case), for tests and
// for headers the program carries.
class MemoryIncludeSource final : public IncludeSource
{
public:
    void Add(const std::string& name, const std::string& text);
    bool Open(const std::string& name, const std::string& includer, std::string& resolvedName,
              std::string& text) override;

private:
    std::map<std::string, std::pair<std::string, std::string>> m_files; // key: lower-case name
};

struct PreprocessedSource
{
    std::string text;                   // lines ended by '\n'
    std::vector<SourceLocation> lines;  // one per line of text
    std::vector<std::string> files;     // every file read, top file first

    // The original location of a 1-based output line; the top file's name
    // and the line itself when out of range.
    SourceLocation Locate(uint32_t outputLine) const;
};

// Bounds that keep hostile input from exhausting the process.
struct PreprocessorLimits
{
    uint32_t maxIncludeDepth = 32;
    // Macros expanding inside macros, arguments and rescans included.
    uint32_t maxExpansionDepth = 256;
    size_t maxOutputBytes = 64u << 20;
    size_t maxInputBytes = 16u << 20;
    uint32_t maxMacros = 65536;
    // Tokens that macro expansion may make over a whole run: every
    // replacement, every argument put in place and every rescan counted,
    // whether or not it reaches the output. Real effects take a few
    // thousand; a handful of nested self-multiplying macros would take
    // billions.
    size_t maxExpansionTokens = 1u << 17;
    // An invocation whose arguments run over the following lines may span
    // this many lines and bytes; a longer one is taken for unterminated.
    uint32_t maxInvocationLines = 1024;
    size_t maxInvocationBytes = 256u << 10;
};

class Preprocessor
{
public:
    Preprocessor();
    ~Preprocessor();

    void SetLimits(const PreprocessorLimits& limits) { m_limits = limits; }

    // Preprocesses `text` named `name`. On failure `errors` holds one line
    // per error, "file(line): error: message".
    bool Run(const std::string& name, const std::string& text, const std::vector<Macro>& macros,
             IncludeSource* includes, PreprocessedSource& out, std::string& errors);

private:
    struct Impl;
    PreprocessorLimits m_limits;
};

} // namespace Halvenmark::Platform::Effects
