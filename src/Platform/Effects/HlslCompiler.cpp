/*
 * Compiles one entry point of an effect's HLSL to SPIR-V through glslang, and turns glslang's
 * messages into ones that name the source file and line. Compile initialises the library, runs
 * CompileUnguarded and converts exceptions into error text. CompileUnguarded rewrites
 * compare-stores, then parses, links, maps bindings and generates code, stopping at the first step
 * that fails. The log is read only on failure, so warnings from a successful compile are not
 * passed on. Calls share just the one-time initialisation and the compile counter.
 */
#include "Platform/Effects/HlslCompiler.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <sstream>

namespace Halvenmark::Platform::Effects {

namespace {

// Counts parse attempts, failed ones included. Atomic, so that concurrent compiles lose no
// increment.
std::atomic<uint64_t> s_compileCount{0};

// glslang needs its process-wide setup before it is used. call_once makes concurrent first callers
// wait for it; should it throw, the flag stays unset and the next compile tries again.
void InitialiseOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

// Hull and domain are what glslang calls tessellation control and evaluation. The vertex stage has
// no case of its own and takes the default.
EShLanguage LanguageOf(StageKind stage)
{
    switch (stage)
    {
    case StageKind::Hull: return EShLangTessControl;
    case StageKind::Domain: return EShLangTessEvaluation;
    case StageKind::Geometry: return EShLangGeometry;
    case StageKind::Pixel: return EShLangFragment;
    case StageKind::Compute: return EShLangCompute;
    default: return EShLangVertex;
    }
}

// The HLSL compiler accepts InterlockedCompareStore and then emits nothing
// for it, so the store silently never happens. A compare-exchange whose
// original value goes to a private variable nobody reads is the same
// operation; the optimiser drops the dead variable.
const char* const kCompareStoreDiscard = "HmCompareStoreDiscard";

// The cast matters: isalnum is undefined for a negative char, which a non-ASCII byte can be where
// char is signed.
bool IsIdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Rewrites every InterlockedCompareStore(dest, compare, value) call, free
// function or buffer method, into InterlockedCompareExchange(dest, compare,
// value, discard). Line breaks stay where they are, so that the compiler's
// line numbers still map through the line table. False when there is none.
bool RewriteCompareStores(const std::string& hlsl, std::string& out)
{
    static const std::string kName = "InterlockedCompareStore";
    out.clear();
    bool rewrote = false;
    size_t i = 0;
    const size_t n = hlsl.size();
    // Each turn consumes a comment, a whole word, a complete call or one other character. Taking
    // words whole keeps a longer name such as MyInterlockedCompareStore from matching at its tail.
    while (i < n)
    {
        const char c = hlsl[i];
        if (c == '/' && i + 1 < n && (hlsl[i + 1] == '/' || hlsl[i + 1] == '*'))
        {
            // Comments are copied untouched, so a call mentioned in one is not rewritten. A line
            // comment stops before its newline, and an unterminated block comment runs to the end
            // of the text.
            const bool line = hlsl[i + 1] == '/';
            const size_t end = line ? hlsl.find('\n', i) : hlsl.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? n : (line ? end : end + 2);
            out.append(hlsl, i, stop - i);
            i = stop;
            continue;
        }
        if (!IsIdentifierChar(c))
        {
            out += c;
            ++i;
            continue;
        }
        size_t end = i;
        while (end < n && IsIdentifierChar(hlsl[end]))
            ++end;
        // Whitespace and line breaks may stand between the name and its parenthesis; without a
        // parenthesis the name is not a call and is copied as it is.
        size_t open = end;
        while (open < n && std::isspace(static_cast<unsigned char>(hlsl[open])))
            ++open;
        if (hlsl.compare(i, end - i, kName) != 0 || open >= n || hlsl[open] != '(')
        {
            out.append(hlsl, i, end - i);
            i = end;
            continue;
        }
        // The call's closing parenthesis; an unbalanced call is left for the
        // compiler to report.
        size_t close = open;
        int depth = 0;
        for (; close < n; ++close)
        {
            // Round and square brackets share one depth count. For `(b[f(i)], 0, 1)` it rises to 3
            // at the inner parenthesis and first returns to 0 at the last one, which ends the
            // call.
            if (hlsl[close] == '(' || hlsl[close] == '[')
                ++depth;
            else if ((hlsl[close] == ')' || hlsl[close] == ']') && --depth == 0)
                break;
        }
        if (close >= n)
        {
            out.append(hlsl, i, end - i);
            i = end;
            continue;
        }
        out += "InterlockedCompareExchange";
        // Copies the original text from just after the name up to the closing parenthesis, line
        // breaks included. `InterlockedCompareStore(d, 0, 1)` becomes
        // `InterlockedCompareExchange(d, 0, 1, HmCompareStoreDiscard)`.
        out.append(hlsl, end, close - end);
        out += ", ";
        out += kCompareStoreDiscard;
        out += ')';
        i = close + 1;
        rewrote = true;
    }
    return rewrote;
}

bool CompileUnguarded(const std::string& hlsl, const PreprocessedSource& lines, const ShaderEntry& entry,
                      const HlslCompileOptions& options, std::vector<uint32_t>& spirv, std::string& errors)
{
    const EShLanguage language = LanguageOf(entry.stage);
    glslang::TShader shader(language);
    std::string rewritten;
    const bool compareStores = RewriteCompareStores(hlsl, rewritten);
    const std::string& source = compareStores ? rewritten : hlsl;
    // Declared ahead of the source, so that the source's lines keep their
    // numbers.
    const std::string preamble = std::string("static uint ") + kCompareStoreDiscard + ";\n";
    // glslang keeps the pointer, not a copy, so the string has to live until parsing is over. The
    // same holds for the text, length and name passed below.
    if (compareStores)
        shader.setPreamble(preamble.c_str());
    const char* text = source.c_str();
    const int length = static_cast<int>(source.size());
    // This name stands before the line number in log messages. TranslateLog looks for the number
    // after the first colon, so the name must not contain one.
    const char* name = "effect";
    shader.setStringsWithLengthsAndNames(&text, &length, &name, 1);
    shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientOpenGL, 100);
    shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setEnvTargetHlslFunctionality1();
    shader.setEntryPoint(entry.entryPoint.c_str());
    // Bindings and locations left open by the source are assigned by mapIO, after linking.
    shader.setAutoMapBindings(true);
    shader.setAutoMapLocations(true);
    shader.setHlslIoMapping(true);
    // Here textures become combined texture-samplers and separate sampler variables disappear, so
    // the option changes which bindings the module has.
    if (options.combineSamplers)
        shader.setTextureSamplerTransformMode(EShTexSampTransUpgradeTextureRemoveSampler);
    const EShMessages messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgReadHlsl);
    ++s_compileCount;
    if (!shader.parse(GetDefaultResources(), 100, false, messages))
    {
        errors = HlslCompiler::TranslateLog(shader.getInfoLog(), lines);
        return false;
    }
    // Declared after the shader so that it is destroyed first: the program refers to the shader
    // without owning it.
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages) || !program.mapIO())
    {
        errors = HlslCompiler::TranslateLog(std::string(program.getInfoLog()) + shader.getInfoLog(), lines);
        // TranslateLog drops lines it does not recognise, so its result can be empty even though
        // linking failed. The caller still gets a message, placed at the entry point.
        if (errors.empty())
            errors = entry.location.file + "(" + std::to_string(entry.location.line) + "): error: linking '" +
                     entry.entryPoint + "' failed\n";
        return false;
    }
    const glslang::TIntermediate* intermediate = program.getIntermediate(language);
    if (!intermediate)
    {
        errors = entry.location.file + "(" + std::to_string(entry.location.line) + "): error: no code for '" +
                 entry.entryPoint + "'\n";
        return false;
    }
    glslang::SpvOptions spvOptions;
    // Without the optimizer HLSL is not legalised: resources passed to
    // functions stay as they are and drivers refuse them.
    spvOptions.disableOptimizer = false;
    spv::SpvBuildLogger logger;
    // Emptied first, so that the check below judges this run's output alone.
    spirv.clear();
    glslang::GlslangToSpv(*intermediate, spirv, &logger, &spvOptions);
    const std::string messagesText = logger.getAllMessages();
    if (spirv.empty())
    {
        errors = entry.location.file + "(" + std::to_string(entry.location.line) + "): error: SPIR-V generation of '" +
                 entry.entryPoint + "' failed: " + messagesText + "\n";
        return false;
    }
    return true;
}

} // namespace

bool HlslCompiler::Compile(const std::string& hlsl, const PreprocessedSource& lines, const ShaderEntry& entry,
                           const HlslCompileOptions& options, std::vector<uint32_t>& spirv, std::string& errors)
{
    errors.clear();
    try
    {
        // Inside the try, so that a failing initialisation is reported like any other error.
        InitialiseOnce();
        return CompileUnguarded(hlsl, lines, entry, options, spirv, errors);
    }
    catch (const std::exception& e)
    {
        errors = entry.location.file + "(" + std::to_string(entry.location.line) + "): error: compiling '" +
                 entry.entryPoint + "' failed: " + e.what() + "\n";
    }
    catch (...)
    {
        errors = entry.location.file + "(" + std::to_string(entry.location.line) + "): error: compiling '" +
                 entry.entryPoint + "' failed in the HLSL compiler\n";
    }
    // Reached only after an exception, which may have left partial output behind.
    spirv.clear();
    return false;
}

uint64_t HlslCompiler::GetCompileCount()
{
    return s_compileCount.load();
}

std::string HlslCompiler::TranslateLog(const std::string& log, const PreprocessedSource& lines)
{
    std::istringstream in(log);
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line))
    {
        // "ERROR: effect:12: 'x' : undeclared identifier"
        std::string severity;
        if (line.rfind("ERROR: ", 0) == 0)
            severity = "error";
        else if (line.rfind("WARNING: ", 0) == 0)
            severity = "warning";
        else
            continue;
        // 7 and 9 are the lengths of the two prefixes. For the sample line `rest` begins
        // `effect:12:`, the colons are at 6 and 9, and the text between them is 12.
        std::string rest = line.substr(severity == "error" ? 7 : 9);
        const size_t colon = rest.find(':');
        const size_t second = colon == std::string::npos ? std::string::npos : rest.find(':', colon + 1);
        if (colon != std::string::npos && second != std::string::npos)
        {
            const std::string number = rest.substr(colon + 1, second - colon - 1);
            char* end = nullptr;
            const unsigned long value = std::strtoul(number.c_str(), &end, 10);
            // The whole text between the colons must be a number. Otherwise the line falls through
            // and is reported without a line number.
            if (!number.empty() && end && *end == '\0')
            {
                const SourceLocation where = lines.Locate(static_cast<uint32_t>(value));
                std::string message = rest.substr(second + 1);
                while (!message.empty() && message.front() == ' ')
                    message.erase(message.begin());
                out << where.file << "(" << where.line << "): " << severity << ": " << message << "\n";
                continue;
            }
        }
        // Messages without a place ("N compilation errors") carry no news.
        if (rest.find("compilation errors") != std::string::npos || rest.find("compilation terminated") != std::string::npos)
            continue;
        // A message without a usable line number is attributed to the first source file, or to
        // `effect` when the file list is empty.
        out << (lines.files.empty() ? std::string("effect") : lines.files.front()) << ": " << severity << ": " << rest
            << "\n";
    }
    return out.str();
}

} // namespace Halvenmark::Platform::Effects
