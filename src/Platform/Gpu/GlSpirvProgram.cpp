/*
 * Turns a SPIR-V module into a separable GL program: checks the input, validates the words,
 * rewrites them for the driver, then specializes and links. Validation sees the module's own
 * words, before any rewriting. Modules that passed are remembered for the whole process under a
 * lock, so devices share the outcome. Failures come back as 0 or false with the reason in the
 * caller's string.
 */
#include "Platform/Gpu/GlSpirvProgram.h"

#include "Platform/Gpu/GlHeaders.h"
#include "Platform/Gpu/GlWorkarounds.h"

#include <spirv-tools/libspirv.hpp>

#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_set>

namespace Halvenmark::Platform::Gpu {

namespace {

GLenum GlShaderType(ShaderStage stage)
{
    switch (stage)
    {
    case ShaderStage::Vertex: return GL_VERTEX_SHADER;
    case ShaderStage::Hull: return GL_TESS_CONTROL_SHADER;
    case ShaderStage::Domain: return GL_TESS_EVALUATION_SHADER;
    case ShaderStage::Geometry: return GL_GEOMETRY_SHADER;
    case ShaderStage::Pixel: return GL_FRAGMENT_SHADER;
    default: return GL_COMPUTE_SHADER;
    }
}

// The info log of a shader or program object, read through the matching
// pair of GL queries.
template <class GetIv, class GetLog>
std::string InfoLog(GLuint object, GetIv getIv, GetLog getLog)
{
    // The reported length counts the closing null, so the returned string may end in one; a length
    // of 0 gives an empty string.
    GLint length = 0;
    getIv(object, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        getLog(object, length, nullptr, log.data());
    return log;
}

std::string ShaderLog(GLuint shader) { return InfoLog(shader, glGetShaderiv, glGetShaderInfoLog); }

std::string ProgramLog(GLuint program) { return InfoLog(program, glGetProgramiv, glGetProgramInfoLog); }

constexpr uint32_t kOpExtension = 10;
constexpr uint32_t kOpDecorate = 71;
constexpr uint32_t kDecorationBuiltIn = 11;
constexpr uint32_t kBuiltInInstanceId = 6;
constexpr uint32_t kBuiltInInstanceIndex = 43;
constexpr uint32_t kOpDecorateString = 5632;
constexpr uint32_t kOpMemberDecorateString = 5633;

// The name with its closing null is 31 bytes, so it needs at least 8 operand words. Comparing the
// null as well keeps out longer names that merely begin the same way.
bool IsHlslExtension(const uint32_t* operands, size_t count)
{
    static constexpr char kName[] = "SPV_GOOGLE_hlsl_functionality1";
    return count * 4 >= sizeof(kName) && std::memcmp(operands, kName, sizeof(kName)) == 0;
}

// Modules that validated, by their whole words: an effect made again (a
// device reopened, a shader made per object) reaches the driver without a
// second validation. A hit compares every word, so only a module that did
// validate is let through. Past the budget new modules are validated each
// time and not kept.
class ValidatedModules
{
public:
    // 64 shifted left by 20 is 67,108,864 bytes, counting the modules' words but not the set's own
    // overhead.
    static constexpr size_t kBudgetBytes = size_t(64) << 20;

    bool Validate(const std::vector<uint32_t>& spirv, std::string& error)
    {
        const std::string_view bytes(reinterpret_cast<const char*>(spirv.data()), spirv.size() * sizeof(uint32_t));
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_modules.count(std::string(bytes)) != 0)
                return true;
        }
        // Runs outside the lock, so that threads can validate different modules side by side. Two
        // threads may both validate the same new module, which costs time but changes nothing.
        if (!ValidateSpirv(spirv, error))
            return false;
        std::lock_guard<std::mutex> guard(m_lock);
        // emplace reports whether the module was new, so one that two threads validated at once is
        // counted a single time.
        if (m_bytes + bytes.size() <= kBudgetBytes && m_modules.emplace(bytes).second)
            m_bytes += bytes.size();
        return true;
    }

private:
    // Guards both the set and its byte count. Nothing is ever removed, so the count only grows.
    std::mutex m_lock;
    std::unordered_set<std::string> m_modules;
    size_t m_bytes = 0;
};

ValidatedModules& Validated()
{
    static ValidatedModules modules;
    return modules;
}

} // namespace

std::vector<uint32_t> StripHlslDecorations(const std::vector<uint32_t>& spirv)
{
    // A SPIR-V header is five words long; anything shorter has no instructions to walk and goes
    // back unchanged.
    if (spirv.size() < 5)
        return spirv;
    std::vector<uint32_t> out(spirv.begin(), spirv.begin() + 5);
    out.reserve(spirv.size());
    size_t i = 5;
    while (i < spirv.size())
    {
        // An instruction's first word holds its length in words in the upper half and its opcode
        // in the lower: 0x00040047 is 4 words of opcode 71, a decoration.
        const uint32_t count = spirv[i] >> 16, op = spirv[i] & 0xFFFF;
        // A length of 0 would keep the loop in place forever, and one past the end would copy
        // words that are not there.
        if (count == 0 || i + count > spirv.size())
            return spirv; // malformed: leave it to the driver to refuse
        const bool drop = op == kOpDecorateString || op == kOpMemberDecorateString ||
                          (op == kOpExtension && IsHlslExtension(&spirv[i + 1], count - 1));
        if (!drop)
            out.insert(out.end(), spirv.begin() + static_cast<std::ptrdiff_t>(i),
                spirv.begin() + static_cast<std::ptrdiff_t>(i + count));
        i += count;
    }
    return out;
}

bool ValidateSpirvOnce(const std::vector<uint32_t>& spirv, std::string& error)
{
    return Validated().Validate(spirv, error);
}

bool ValidateSpirv(const std::vector<uint32_t>& spirv, std::string& error)
{
    spvtools::SpirvTools tools(SPV_ENV_OPENGL_4_5);
    tools.SetMessageConsumer([&error](spv_message_level_t, const char*, const spv_position_t& position, const char* text) {
        // Keeps the first message only, so `error` has to be empty on entry for the complaint to
        // be recorded.
        if (error.empty())
            error = "word " + std::to_string(position.index) + ": " + text;
    });
    spvtools::ValidatorOptions options;
    // Buffers keep Direct3D's packing (tight float3s, fxc's cbuffer
    // offsets), which GL's block rules do not describe; the driver takes
    // the offsets as they are.
    options.SetSkipBlockLayout(true);
    return tools.Validate(spirv.data(), spirv.size(), options);
}

// Rewrites words in place without changing the module's length. The walk stops at a malformed
// instruction, leaving whatever was changed before it.
void CountInstancesFromZero(std::vector<uint32_t>& spirv)
{
    size_t i = 5;
    while (i < spirv.size())
    {
        const uint32_t count = spirv[i] >> 16, op = spirv[i] & 0xFFFF;
        if (count == 0 || i + count > spirv.size())
            return;
        // The four words are the opcode, the target id, the decoration and its value, so a value
        // of 43 after decoration 11 becomes 6. Other built-ins are left alone.
        if (op == kOpDecorate && count == 4 && spirv[i + 2] == kDecorationBuiltIn &&
            spirv[i + 3] == kBuiltInInstanceIndex)
            spirv[i + 3] = kBuiltInInstanceId;
        i += count;
    }
}

// Works on a copy, so the module keeps its original words. The program cache hashes this result
// too, so a change to the rewriting here also changes the digests, and older records stop
// matching.
std::vector<uint32_t> SpirvForDriver(const std::vector<uint32_t>& spirv)
{
    std::vector<uint32_t> words =
        Workarounds::Active(Workaround::StripHlslDecorations) ? StripHlslDecorations(spirv) : spirv;
    CountInstancesFromZero(words);
    return words;
}

uint32_t CreateSeparableProgram(const ShaderModule& module, void* specializeShader, std::string& log, bool validated)
{
    // The cheap checks come first, so that neither validation nor any GL object is spent on a
    // request that cannot succeed.
    if (module.spirv.size() < 5 || module.entryPoint.empty())
    {
        log = "empty SPIR-V module or entry point";
        return 0;
    }
    const auto specialize = reinterpret_cast<PFNGLSPECIALIZESHADERARBPROC>(specializeShader);
    if (!specialize)
    {
        log = "glSpecializeShaderARB is not available";
        return 0;
    }
    // The driver trusts what it is given (a cut-off module crashes it), so
    // nothing reaches it that has not validated.
    if (!validated && !ValidateSpirvOnce(module.spirv, log))
        return 0;
    const std::vector<uint32_t> words = SpirvForDriver(module.spirv);
    const GLuint shader = glCreateShader(GlShaderType(module.stage));
    glShaderBinary(1, &shader, GL_SHADER_BINARY_FORMAT_SPIR_V_ARB, words.data(),
        static_cast<GLsizei>(words.size() * sizeof(uint32_t)));
    // For SPIR-V this takes the place of compiling, and its outcome is read as the compile status.
    // No specialization constants are passed, so the module's defaults stand.
    specialize(shader, module.entryPoint.c_str(), 0, nullptr, nullptr);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE)
    {
        log = ShaderLog(shader);
        glDeleteShader(shader);
        return 0;
    }
    const GLuint program = glCreateProgram();
    // Takes effect at the next link, so it must be set before glLinkProgram.
    glProgramParameteri(program, GL_PROGRAM_SEPARABLE, GL_TRUE);
    glAttachShader(program, shader);
    glLinkProgram(program);
    // The linked program keeps its own code. Deleting a shader that is still attached would only
    // mark it, so it is detached first and goes at once.
    glDetachShader(program, shader);
    glDeleteShader(shader);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE)
    {
        // The log belongs to the program object and has to be read before the delete.
        log = ProgramLog(program);
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

} // namespace Halvenmark::Platform::Gpu
