/*
 * Turns HLSL effect text into a live effect, binds its passes and caches the input layouts they
 * are drawn with. Text goes through Preprocess into m_preprocessed, then Compile makes a blob of
 * it and hands that to Create; a finished blob can enter at Create directly. Create fills the
 * parameters, techniques and constant buffer overrides from the effect's description, and the pass
 * methods work on those. Drawing takes the pass count from Begin, then calls BeginPass and EndPass
 * around the work of each pass. A compile that fails leaves its message in m_lastError.
 */
#include "D3D11/Shader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "Base/LogMessage.h"
#include "Core/File/FileStream.h"
#include "Core/File/FileStreamIncludeSource.h"
#include "Core/System/StringUtils.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderDevice.h"
#include "Platform/Effects/EffectBlob.h"
#include "Platform/Effects/EffectCompiler.h"
#include "Platform/Effects/EffectCompilerProcess.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::D3D11 {

using namespace Platform;

namespace {

bool EqualNoCase(const std::string& a, const char* b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    // The casts matter: std::tolower is undefined for negative values, which a plain char above
    // 127 can be.
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Without a render device the options fall back to compute shaders 5.0 on and one sample; a sample
// count of 0 in the settings also becomes 1.
Effects::EffectCompileOptions DeviceCompileOptions()
{
    Effects::EffectCompileOptions options;
    options.computeShaders50 = !g_renderDevice || g_renderDevice->m_featureLevel >= Gpu::FeatureLevel::Level11_0;
    options.multisampleCount = g_renderDevice ? std::max<uint32_t>(1, g_renderDevice->m_settings.m_sampleCount) : 1;
    return options;
}

// The exact comparison behind a layout cache hit, since different declarations can share a hash.
// Order counts here, though HashElements ignores it.
bool SameElements(const std::vector<Gpu::InputElementDesc>& held, const Gpu::InputElementDesc* elements,
                  uint32_t count)
{
    if (held.size() != count)
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        const Gpu::InputElementDesc& a = held[i];
        const Gpu::InputElementDesc& b = elements[i];
        // Names are compared by content, because equal semantics may sit at different addresses. A
        // null name equals only another null, and strcmp never sees one.
        const bool sameName = (a.semanticName && b.semanticName) ? std::strcmp(a.semanticName, b.semanticName) == 0
                                                                 : a.semanticName == b.semanticName;
        if (!sameName || a.semanticIndex != b.semanticIndex || a.format != b.format || a.inputSlot != b.inputSlot ||
            a.alignedByteOffset != b.alignedByteOffset || a.inputSlotClass != b.inputSlotClass ||
            a.instanceDataStepRate != b.instanceDataStepRate)
            return false;
    }
    return true;
}

} // namespace

// The registration is what brings OnEndFrame calls; a shader constructed while there is no render
// device is not registered.
Shader::Shader()
{
    if (g_renderDevice)
        g_renderDevice->AddListener(this);
}

Shader::~Shader()
{
    // Leaves the listener list first, so that no device callback reaches a shader that is half
    // torn down.
    if (g_renderDevice)
        g_renderDevice->RemoveListener(this);
    m_inputLayouts.clear();
    if (m_effect)
    {
        // Techniques and parameters were created with a pointer to this shader, so they go while
        // the effect is still there.
        m_techniques.clear();
        m_params.clear();
        m_effect.reset();
    }
    m_compiled.reset();
}

bool Shader::CreateFromFile(const std::string& path, Effects::IncludeSource* includes, const ShaderMacro* defines,
                            uint32_t flags)
{
    if (m_effect)
    {
        HM_REPORT(Core::Assert, "false") << "Shader.Create: allready created";
        return false;
    }
    Core::FileStream stream;
    if (!stream.Open(path))
    {
        m_lastError = "Unable to open shaderfile";
        HM_REPORT(Core::Assert, "false") << "unable to open shaderfile: " << path;
        return false;
    }
    HM_REPORT(Core::Info, "") << "Shader.Create: " << path;
    const uint64_t size = stream.GetSize();
    // The limit is checked before the buffer is allocated, so an oversized file costs no memory.
    if (size > kMaxFileSize)
    {
        m_lastError = "Unable to open shaderfile";
        HM_REPORT(Core::Assert, "false") << "shaderfile too large: " << path << " (" << size << " bytes, at most "
                                         << kMaxFileSize << ")";
        return false;
    }
    // The extra byte keeps the text NUL-terminated and gives even an empty file a valid pointer.
    // An empty file is then turned down by Preprocess for its zero length.
    std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
    if (size > 0 && stream.Read(buffer.data(), size) != size)
    {
        m_lastError = "Unable to open shaderfile";
        HM_REPORT(Core::Assert, "false") << "unable to open shaderfile: " << path;
        return false;
    }
    m_fileName = path;
    // A file comes from the project: outside input.
    m_sourceFromOutside = true;
    // Includes beside the file are found through the file streams, in the
    // archive the file itself was read from.
    Core::FileStreamIncludeSource fileIncludes(stream.GetArchive());
    // The caller's include source wins over the file-based one. The latter is a local, which is
    // enough because includes are resolved entirely within Preprocess.
    if (!Preprocess(path, buffer.data(), static_cast<size_t>(size), includes ? includes : &fileIncludes, defines))
        return false;
    return Compile(path, m_preprocessed.data(), m_preprocessed.size(), flags);
}

// Leaves the outside-source mark as it is, so a caller with foreign text sets it beforehand. With
// null includes, Preprocess uses an empty include source and not the file streams.
bool Shader::CreateFromMemory(const std::string& name, const char* text, size_t length,
                              Effects::IncludeSource* includes, const ShaderMacro* defines, uint32_t flags)
{
    if (!Preprocess(name, text, length, includes, defines))
        return false;
    return Compile(name, m_preprocessed.data(), m_preprocessed.size(), flags);
}

std::vector<Effects::Macro> Shader::BuildMacros(const ShaderMacro* defines, bool computeShaders50,
                                                uint32_t multisampleCount)
{
    // The caller's list may be null, and a macro with a null definition is passed on as an empty
    // one. At most 252 of them are taken: with the three added below and the terminator that makes
    // 256, which is kMaxMacros.
    std::vector<Effects::Macro> macros;
    // Room for the device's three and the terminating pair.
    for (uint32_t i = 0; defines && defines[i].name && macros.size() < kMaxMacros - 4; ++i)
        macros.push_back({defines[i].name, defines[i].definition ? defines[i].definition : ""});
    if (computeShaders50)
        macros.push_back({"CS50_ENABLED", "1"});
    macros.push_back({"WARPSIZE", "64"});
    macros.push_back({"NUM_MSAA_SAMPLES", std::to_string(std::max<uint32_t>(1, multisampleCount))});
    return macros;
}

std::string Shader::DropLineDirectives(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    while (start < text.size() && text[start] != '\0')
    {
        size_t end = start;
        while (end < text.size() && text[end] != '\n' && text[end] != '\0')
            ++end;
        if (end < text.size() && text[end] == '\n')
            ++end;
        const std::string line = text.substr(start, end - start);
        if (!(line.size() >= 6 && EqualNoCase(line.substr(0, 6), "#line ")))
            out += line;
        start = end;
    }
    return out;
}

bool Shader::Preprocess(const std::string& name, const char* text, size_t length, Effects::IncludeSource* includes,
                        const ShaderMacro* defines)
{
    if (m_effect)
    {
        HM_REPORT(Core::Assert, "false") << "Shader.Create: already created";
        return false;
    }
    // Create stores its bytes only when m_compiled is empty, so an earlier blob has to go before
    // new text is taken.
    m_compiled.reset();
    if (!text)
        HM_REPORT(Core::Assert, "data != 0") << "invalid data";
    if (length == 0)
        HM_REPORT(Core::Assert, "dataSize > 0") << "invalid dataSize";
    // Both reports above can fire for one call; the failure itself is decided here, once, before
    // the text is touched.
    if (!text || length == 0)
    {
        m_lastError = "invalid data";
        return false;
    }
    // Read as a NUL-terminated string within the length given.
    m_source.assign(text, strnlen(text, length));
    // Cleared ahead of the run, so a failure does not leave the text of an earlier one behind.
    // m_source keeps the new text even then.
    m_preprocessed.clear();

    // The same device options feed the macros here; the compile step afterwards no longer looks at
    // the device.
    Effects::EffectCompileOptions options = DeviceCompileOptions();
    const std::vector<Effects::Macro> macros =
        BuildMacros(defines, options.computeShaders50, options.multisampleCount);
    Effects::MemoryIncludeSource none;
    Effects::Preprocessor preprocessor;
    Effects::PreprocessedSource out;
    std::string errors;
    if (!preprocessor.Run(name, m_source, macros, includes ? includes : &none, out, errors))
    {
        if (!errors.empty())
        {
            HM_REPORT(Core::Warning, "") << "Shader.Preprocess: \n" << errors;
            m_lastError = errors;
        }
        else
        {
            HM_REPORT(Core::Warning, "") << "unable to create shader";
            m_lastError = "unable to create shader";
        }
        return false;
    }
    // Must come before the move on the next line, which empties `out`, its text included.
    m_preprocessed = DropLineDirectives(out.text);
    m_origin = std::move(out);
    return true;
}

namespace {

// Rewrites "name(line)" at the start of error lines to the file and line the
// preprocessed line came from.
std::string LocateErrors(const std::string& errors, const std::string& name, const Effects::PreprocessedSource& origin)
{
    std::string out;
    size_t start = 0;
    while (start < errors.size())
    {
        size_t end = errors.find('\n', start);
        // Takes the newline into the line, so the pieces join up again unchanged; a last line
        // without one runs to the end of the text.
        end = end == std::string::npos ? errors.size() : end + 1;
        std::string line = errors.substr(start, end - start);
        const std::string prefix = name + "(";
        if (line.compare(0, prefix.size(), prefix) == 0)
        {
            size_t digits = prefix.size();
            uint32_t number = 0;
            // The bound stops the count after at most nine significant digits, so the number stays
            // below 1000000000 and cannot overflow. If more digits follow, the next character is
            // not ")" and the line is kept as it was.
            while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits])) && number < 100000000)
                number = number * 10 + static_cast<uint32_t>(line[digits++] - '0');
            if (digits > prefix.size() && digits < line.size() && line[digits] == ')')
            {
                const Effects::SourceLocation where = origin.Locate(number);
                line = where.file + "(" + std::to_string(where.line) + line.substr(digits);
            }
        }
        out += line;
        start = end;
    }
    return out;
}

} // namespace

// Passes no origin, so errors keep the line numbers of the text as given. The shader's own effect
// and stored blob are not touched.
std::optional<std::vector<uint8_t>> Shader::CompileToBlob(const std::string& name, const char* text, size_t length)
{
    return CompileBlob(name, text, length, nullptr, true);
}

// The shared compile step of Compile and CompileToBlob. It yields bytes or nullopt, and on failure
// m_lastError is never left empty: a general message stands in when the compiler gave none.
std::optional<std::vector<uint8_t>> Shader::CompileBlob(const std::string& name, const char* text, size_t length,
                                                        const Effects::PreprocessedSource* origin,
                                                        bool inChildProcess)
{
    if (!text || length == 0)
    {
        m_lastError = "invalid data";
        return std::nullopt;
    }
    // The text is preprocessed already: no macros of the caller's, no
    // includes, and nothing read from the device (this runs on worker threads).
    const std::string source(text, strnlen(text, length));
    std::vector<uint8_t> blob;
    std::string errors;
    bool compiled = false;
    if (inChildProcess)
    {
        compiled = Effects::EffectCompilerProcess::Compile(name, source, blob, errors);
    }
    else
    {
        Effects::EffectCompileOptions options;
        Effects::MemoryIncludeSource none;
        options.includes = &none;
        Effects::CompiledEffect effect;
        compiled = Effects::EffectCompiler::Compile(name, source, options, effect, errors);
        // The in-process compiler yields a structure, not bytes. It is written out as a blob
        // because Create takes its input through EffectBlob::Read.
        if (compiled)
            blob = Effects::EffectBlob::Write(effect);
    }
    if (!compiled)
    {
        if (origin)
            errors = LocateErrors(errors, name, *origin);
        if (!errors.empty())
        {
            HM_REPORT(Core::Warning, "") << "Shader.Create: \n" << errors;
            m_lastError = errors;
        }
        else
        {
            HM_REPORT(Core::Warning, "") << "unable to create shader";
            m_lastError = "unable to create shader";
        }
        return std::nullopt;
    }
    return blob;
}

bool Shader::Compile(const std::string& name, const char* text, size_t length, uint32_t flags)
{
    // Text that is this shader's own preprocessed source has its lines' origins.
    const bool preprocessedHere = text == m_preprocessed.data() && !m_origin.lines.empty();
    std::optional<std::vector<uint8_t>> blob =
        CompileBlob(name, text, length, preprocessedHere ? &m_origin : nullptr, m_sourceFromOutside);
    if (!blob)
        return false;
    const bool created = Create(blob->data(), blob->size(), flags);
    // Moved only after Create, which reads from this blob. The bytes are kept even when Create
    // fails, for instance without a device, so GetCompiledEffect can still return them.
    m_compiled = std::move(blob);
    return created;
}

bool Shader::Create(const void* data, size_t length, uint32_t flags)
{
    if (flags == 0)
        flags = kDefaultEffectFlags;
    m_effectFlags = flags;
    // Keeps a copy for callers that come here directly with compiled bytes. When a blob is already
    // stored, this leaves it alone.
    if (!m_compiled && data)
        m_compiled.emplace(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);

    // Built in a local, so a failure up to and including OnCreateEffect leaves the current effect,
    // parameters and techniques as they were.
    auto effect = std::make_unique<Effects::EffectRuntime>();
    Effects::CompiledEffect compiled;
    std::string errors;
    // The order carries the checks: null data and a missing device stop the chain before the blob
    // is read, and the runtime effect is created only from a blob that read successfully.
    if (!data || !GpuDevice() ||
        !Effects::EffectBlob::Read(static_cast<const uint8_t*>(data), length, compiled, errors) ||
        !effect->Create(GpuDevice(), compiled, errors))
    {
        HM_REPORT(Core::Warning, "") << "Shader::Create failed.";
        if (!errors.empty())
            m_lastError = errors;
        return false;
    }
    if (!OnCreateEffect())
        return false;

    m_effect = std::move(effect);
    // A reference into the effect just adopted, valid for as long as m_effect holds it.
    const Effects::EffectDescription& description = m_effect->GetEffect().description;
    m_params.clear();
    m_techniques.clear();
    // The old selection pointed into the list just cleared and would dangle if no technique is
    // created below.
    m_selectedTechnique = nullptr;
    for (size_t i = 0; i < description.variables.size(); ++i)
    {
        auto param = std::make_unique<ShaderParam>();
        // A parameter that fails to create is left out, so a position in m_params need not match
        // the index in the description. With 5 variables of which one fails, the first constant
        // buffer lands at 4, not 5.
        if (param->Create(this, ShaderParam::Target::Variable, static_cast<int>(i)))
            m_params.push_back(std::move(param));
    }
    for (size_t i = 0; i < description.constantBuffers.size(); ++i)
    {
        auto param = std::make_unique<ShaderParam>();
        if (param->Create(this, ShaderParam::Target::ConstantBuffer, static_cast<int>(i)))
            m_params.push_back(std::move(param));
    }
    // Sized by the description, not by the parameters created, so its index is always the effect's
    // own buffer index. Overrides set for an earlier effect are dropped.
    m_constantBufferOverrides.assign(description.constantBuffers.size(), nullptr);
    for (size_t i = 0; i < description.techniques.size(); ++i)
    {
        auto technique = std::make_unique<ShaderTechnique>(this);
        if (technique->Create(static_cast<int>(i)))
            m_techniques.push_back(std::move(technique));
    }
    if (!m_techniques.empty())
        m_selectedTechnique = m_techniques.front().get();
    // Runs last, so a derived class also finds the default technique selected and the override
    // table sized.
    return OnEffectCreated();
}

ShaderParam* Shader::GetParam(uint32_t index)
{
    HM_ASSERT(index < m_params.size()) << "index out of bounds";
    return index < m_params.size() ? m_params[index].get() : nullptr;
}

// Returns the first match, ignoring case. Variables are stored ahead of constant buffers, so a
// variable wins over a buffer of the same name.
ShaderParam* Shader::GetParamByName(const std::string& name)
{
    for (const auto& param : m_params)
        if (EqualNoCase(param->GetName(), name.c_str()))
            return param.get();
    return nullptr;
}

ShaderParam* Shader::GetParamBySemantic(const char* semantic)
{
    if (!semantic)
        return nullptr;
    // Parameters without a semantic are skipped, so asking for an empty one finds nothing.
    for (const auto& param : m_params)
        if (!param->GetSemantic().empty() && EqualNoCase(param->GetSemantic(), semantic))
            return param.get();
    return nullptr;
}

ShaderTechnique* Shader::GetTechnique(uint32_t index)
{
    HM_ASSERT(index < m_techniques.size()) << "index out of bounds";
    return index < m_techniques.size() ? m_techniques[index].get() : nullptr;
}

ShaderTechnique* Shader::GetTechniqueByName(const char* name)
{
    if (!name)
        return nullptr;
    // Unlike parameter names, technique names must match in case.
    for (const auto& technique : m_techniques)
        if (technique->GetDesc().name == name)
            return technique.get();
    return nullptr;
}

// Null is stored too and answered with false; Begin then reports 0 passes and BeginPass refuses.
// The technique is not checked for belonging to this shader.
bool Shader::SetTechnique(ShaderTechnique* technique)
{
    HM_ASSERT(m_effect != 0) << "invalid effect";
    m_selectedTechnique = technique;
    return technique != nullptr;
}

// Only reports the number of passes; no state is bound until BeginPass.
uint32_t Shader::Begin()
{
    HM_ASSERT(m_effect != 0) << "invalid effect";
    HM_ASSERT(m_selectedTechnique != 0) << "invalid technique";
    return m_selectedTechnique ? m_selectedTechnique->GetPassCount() : 0;
}

bool Shader::BeginPass(uint32_t pass)
{
    HM_ASSERT(m_effect != 0) << "invalid effect";
    HM_ASSERT(m_selectedTechnique != 0) << "invalid technique";
    if (!m_effect || !m_selectedTechnique)
        return false;
    if (pass >= m_selectedTechnique->GetDesc().passes)
    {
        HM_REPORT(Core::Assert, "pass < m_selectedTechnique->GetDesc().Passes") << "invalid pass index";
        return false;
    }
    if (!GpuContext())
        return false;
    Gpu::DeviceContext* context = GpuContext();
    const int technique = m_selectedTechnique->GetIndex();
    // Has to come before the overrides below, since applying the pass binds the effect's own
    // buffers and would replace them.
    if (!m_effect->ApplyPass(context, technique, static_cast<int>(pass)))
        return false;
    // Constant buffers given from outside replace the effect's own at their
    // register, for every stage of the pass.
    const Effects::CompiledEffect& effect = m_effect->GetEffect();
    for (size_t i = 0; i < m_constantBufferOverrides.size(); ++i)
    {
        Gpu::Buffer* buffer = m_constantBufferOverrides[i].Get();
        const int32_t slot = effect.description.constantBuffers[i].slot;
        // No override, or a buffer without a register: the effect's own binding stands.
        if (!buffer || slot < 0)
            continue;
        static constexpr std::array<std::pair<Effects::StageKind, Gpu::ShaderStage>, 6> kStages = {{
            {Effects::StageKind::Vertex, Gpu::ShaderStage::Vertex},
            {Effects::StageKind::Hull, Gpu::ShaderStage::Hull},
            {Effects::StageKind::Domain, Gpu::ShaderStage::Domain},
            {Effects::StageKind::Geometry, Gpu::ShaderStage::Geometry},
            {Effects::StageKind::Pixel, Gpu::ShaderStage::Pixel},
            {Effects::StageKind::Compute, Gpu::ShaderStage::Compute},
        }};
        for (const auto& [kind, stage] : kStages)
            if (effect.PassShader(technique, static_cast<int>(pass), kind))
                context->SetConstantBuffers(stage, static_cast<uint32_t>(slot), 1, &buffer);
    }
    return true;
}

// Clears the compute stage's resources and unordered access views, as D3D11 does not let a
// resource be bound for reading and for unordered access at once. Bindings of the graphics stages
// stay.
void Shader::EndPass()
{
    if (!GpuContext())
        return;
    Gpu::DeviceContext* context = GpuContext();
    std::array<Gpu::ShaderResourceView*, Gpu::kInputResourceSlots> views{};
    context->CSSetShaderResources(0, static_cast<uint32_t>(views.size()), views.data());
    std::array<Gpu::UnorderedAccessView*, Gpu::kUavSlots> uavs{};
    // Below feature level 11_0, compute shaders have a single unordered access slot, so only that
    // one is cleared.
    const uint32_t uavCount = g_renderDevice->m_featureLevel >= Gpu::FeatureLevel::Level11_0 ? Gpu::kUavSlots : 1;
    context->CSSetUnorderedAccessViews(0, uavCount, uavs.data(), nullptr);
}

void Shader::End()
{
    HM_ASSERT(m_effect != 0) << "invalid effect";
}

// Views are handed to parameters for one frame at a time: each parameter gets null for both kinds
// here, and callers set their views again in the next frame.
void Shader::OnEndFrame()
{
    for (const auto& param : m_params)
    {
        // The casts pick the overload; a bare nullptr would fit both pointer types.
        param->Set(static_cast<Gpu::ShaderResourceView*>(nullptr));
        param->Set(static_cast<Gpu::UnorderedAccessView*>(nullptr));
    }
}

// The index is the buffer's place in the effect's description. It shows at the next BeginPass.
// Out-of-range indices are ignored, which before Create means all of them, as the table is still
// empty.
void Shader::SetConstantBufferOverride(int constantBuffer, Gpu::Buffer* buffer)
{
    if (constantBuffer >= 0 && static_cast<size_t>(constantBuffer) < m_constantBufferOverrides.size())
        m_constantBufferOverrides[static_cast<size_t>(constantBuffer)] = Core::Ref<Gpu::Buffer>(buffer);
}

// A null name hashes to 5381. Names that differ only after the 16th character share a hash, which
// SameElements sorts out by comparing them whole.
uint32_t Shader::HashSemanticName(const char* name)
{
    // h(i) = c(i) + 4 h(i + 1), ending in 5381 at the NUL or the 16th character.
    size_t length = 0;
    while (name && length < 16 && name[length] != '\0')
        ++length;
    uint32_t h = 5381;
    // Runs from the last character to the first. For "AB": 66 + 4 * 5381 = 21590, then 65 + 4 *
    // 21590 = 86425. The signed char cast gives bytes above 127 the same value on every compiler.
    for (size_t i = length; i-- > 0;)
        h = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(name[i]))) + 4u * h;
    return h;
}

uint32_t Shader::HashElements(const Gpu::InputElementDesc* elements, uint32_t count)
{
    uint32_t hash = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const Gpu::InputElementDesc& e = elements[i];
        uint32_t h = HashSemanticName(e.semanticName) + 7u * e.semanticIndex + 23u * static_cast<uint32_t>(e.format) +
                     37u * static_cast<uint32_t>(e.inputSlotClass) + 41u * e.instanceDataStepRate;
        // Slot and offset enter as well: declarations that differ only there
        // need layouts of their own.
        h += 43u * e.inputSlot + 47u * e.alignedByteOffset;
        // XOR makes the hash independent of element order, and two identical elements cancel out.
        // Such collisions are harmless, because a cache hit compares the elements one by one.
        hash ^= h;
    }
    return hash;
}

uint64_t Shader::LayoutKey(const Gpu::InputElementDesc* elements, uint32_t count, const PassSignature* signature)
{
    const uint64_t address = reinterpret_cast<uintptr_t>(signature);
    // Folds the address to 32 bits: 0x1234567890 gives 0x34567890 ^ 0x12 = 0x34567882. Signatures
    // count by address, so equal ones at two addresses get separate layouts.
    const uint32_t identity = static_cast<uint32_t>(address ^ (address >> 32));
    return (static_cast<uint64_t>(HashElements(elements, count)) << 32) | identity;
}

InputLayout* Shader::GetInputLayout(const VertexElement* elements, uint32_t count, const PassSignature* signature,
                                    uint32_t signatureSize)
{
    // Checked before the copy, as the array below holds exactly kMaxLayoutElements entries.
    if (count > kMaxLayoutElements)
    {
        HM_WARNING() << "Error: invalid input layout for shader.";
        return nullptr;
    }
    std::array<Gpu::InputElementDesc, kMaxLayoutElements> descs{};
    for (uint32_t i = 0; i < count; ++i)
        descs[i] = elements[i].element;
    return GetInputLayoutFromElements(descs.data(), count, signature, signatureSize);
}

// Finds or makes the layout for a declaration and signature. The cache holds a reference, so the
// returned pointer is borrowed: it stays valid while this shader lives, unless the caller takes a
// reference of its own.
InputLayout* Shader::GetInputLayoutFromElements(const Gpu::InputElementDesc* elements, uint32_t count,
                                                const PassSignature* signature, uint32_t signatureSize)
{
    const uint64_t key = LayoutKey(elements, count, signature);
    // Several entries may share a key, so the whole range is searched and both signature and
    // elements must match.
    auto [first, last] = m_inputLayouts.equal_range(key);
    for (auto it = first; it != last; ++it)
        if (it->second->GetSignature() == signature && SameElements(it->second->GetElements(), elements, count))
            return it->second.Get();
    if (count > kMaxLayoutElements)
    {
        // More than a declaration can hold is refused, never truncated.
        HM_WARNING() << "Error: invalid input layout for shader.";
        return nullptr;
    }
    Core::Ref<InputLayout> layout = Core::MakeRefAdopted(new InputLayout());
    // A failed layout is not cached, so the next request with the same declaration tries again and
    // warns again.
    if (!layout->Create(elements, count, signature, signatureSize))
    {
        HM_WARNING() << "Error: invalid input layout for shader.";
        return nullptr;
    }
    // The map's copy of the reference keeps the layout alive once the local one goes out of scope.
    // A multimap also keeps entries already stored under this key.
    m_inputLayouts.emplace(key, layout);
    return layout.Get();
}

// Counts layouts, not keys, so entries that collide are counted separately.
size_t Shader::GetInputLayoutCount() const
{
    return m_inputLayouts.size();
}

} // namespace Halvenmark::D3D11
