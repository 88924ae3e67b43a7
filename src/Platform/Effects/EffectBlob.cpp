#include "Platform/Effects/EffectBlob.h"

#include <cstring>

namespace Halvenmark::Platform::Effects {

namespace {

constexpr uint32_t kMaxTypeDepth = 16;
constexpr uint32_t kMaxString = 1u << 20;

class Writer
{
public:
    std::vector<uint8_t> bytes;

    void U8(uint8_t v) { bytes.push_back(v); }
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F64(double v)
    {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, 8);
        U32(static_cast<uint32_t>(bits));
        U32(static_cast<uint32_t>(bits >> 32));
    }
    void F32(float v)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        U32(bits);
    }
    void Str(const std::string& s)
    {
        U32(static_cast<uint32_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    void Bytes(const std::vector<uint8_t>& b)
    {
        U32(static_cast<uint32_t>(b.size()));
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
};

class Reader
{
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool ok = true;
    std::string error;

    size_t Remaining() const { return m_size - m_pos; }
    void Fail(const std::string& message)
    {
        if (ok)
            error = message;
        ok = false;
    }
    bool Need(size_t n)
    {
        if (!ok)
            return false;
        if (n > Remaining())
        {
            Fail("truncated at byte " + std::to_string(m_pos));
            return false;
        }
        return true;
    }
    uint8_t U8()
    {
        if (!Need(1))
            return 0;
        return m_data[m_pos++];
    }
    uint32_t U32()
    {
        if (!Need(4))
            return 0;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(m_data[m_pos + static_cast<size_t>(i)]) << (8 * i);
        m_pos += 4;
        return v;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    double F64()
    {
        const uint64_t low = U32();
        const uint64_t high = U32();
        const uint64_t bits = low | (high << 32);
        double v = 0;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    float F32()
    {
        const uint32_t bits = U32();
        float v = 0;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    // A count of items that take at least `itemBytes` each.
    uint32_t Count(size_t itemBytes)
    {
        const uint32_t n = U32();
        if (ok && static_cast<uint64_t>(n) * itemBytes > Remaining())
        {
            Fail("count " + std::to_string(n) + " exceeds the data");
            return 0;
        }
        return n;
    }
    std::string Str()
    {
        const uint32_t n = Count(1);
        if (!ok || n > kMaxString)
        {
            Fail("string too long");
            return {};
        }
        std::string s(reinterpret_cast<const char*>(m_data + m_pos), n);
        m_pos += n;
        return s;
    }
    std::vector<uint8_t> Bytes()
    {
        const uint32_t n = Count(1);
        if (!ok)
            return {};
        std::vector<uint8_t> b(m_data + m_pos, m_data + m_pos + n);
        m_pos += n;
        return b;
    }
    template <typename E>
    E Enum(uint32_t limit)
    {
        const uint32_t v = U8();
        if (v >= limit)
            Fail("value out of range");
        return static_cast<E>(v < limit ? v : 0);
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// ---- writing --------------------------------------------------------------

void WriteType(Writer& w, const TypeDesc& t)
{
    w.U8(static_cast<uint8_t>(t.base));
    w.U8(static_cast<uint8_t>(t.object));
    w.U32(t.rows);
    w.U32(t.columns);
    w.U32(t.elements);
    w.U8(t.rowMajor);
    w.U8(t.isMatrix);
    w.Str(t.name);
    w.Str(t.field);
    w.U32(static_cast<uint32_t>(t.members.size()));
    for (const TypeDesc& m : t.members)
        WriteType(w, m);
}

void WriteLocation(Writer& w, const SourceLocation& l)
{
    w.Str(l.file);
    w.U32(l.line);
}

void WriteAnnotations(Writer& w, const std::vector<Annotation>& list)
{
    w.U32(static_cast<uint32_t>(list.size()));
    for (const Annotation& a : list)
    {
        w.Str(a.name);
        WriteType(w, a.type);
        w.Str(a.text);
        w.U32(static_cast<uint32_t>(a.values.size()));
        for (double v : a.values)
            w.F64(v);
    }
}

void WriteReference(Writer& w, const StateReference& r)
{
    w.Str(r.variable);
    w.U32(r.index);
    w.U8(r.set);
}

void WriteDescription(Writer& w, const EffectDescription& d)
{
    w.U32(static_cast<uint32_t>(d.variables.size()));
    for (const Variable& v : d.variables)
    {
        w.Str(v.name);
        w.Str(v.semantic);
        WriteType(w, v.type);
        WriteAnnotations(w, v.annotations);
        w.Bytes(v.initialValue);
        w.I32(v.constantBuffer);
        w.U32(v.offset);
        w.U32(v.size);
        w.I32(v.explicitRegister);
        w.U32(static_cast<uint32_t>(v.state.size()));
        for (const StateAssignment& s : v.state)
        {
            w.Str(s.name);
            w.U32(s.index);
            w.U32(static_cast<uint32_t>(s.values.size()));
            for (double x : s.values)
                w.F64(x);
            w.Str(s.text);
        }
        w.U8(v.hasStateBlock);
        w.I32(v.shaderIndex);
        w.I32(v.slot);
        WriteLocation(w, v.location);
    }
    w.U32(static_cast<uint32_t>(d.constantBuffers.size()));
    for (const ConstantBuffer& b : d.constantBuffers)
    {
        w.Str(b.name);
        w.U32(b.size);
        w.I32(b.explicitRegister);
        w.I32(b.slot);
        w.U32(static_cast<uint32_t>(b.variables.size()));
        for (uint32_t v : b.variables)
            w.U32(v);
        WriteAnnotations(w, b.annotations);
    }
    w.U32(static_cast<uint32_t>(d.shaders.size()));
    for (const ShaderEntry& s : d.shaders)
    {
        w.U8(static_cast<uint8_t>(s.stage));
        w.Str(s.profile);
        w.Str(s.entryPoint);
        WriteLocation(w, s.location);
    }
    w.U32(static_cast<uint32_t>(d.techniques.size()));
    for (const Technique& t : d.techniques)
    {
        w.Str(t.name);
        WriteAnnotations(w, t.annotations);
        w.U32(static_cast<uint32_t>(t.passes.size()));
        for (const Pass& p : t.passes)
        {
            w.Str(p.name);
            WriteAnnotations(w, p.annotations);
            for (int s = 0; s < static_cast<int>(StageKind::Count); ++s)
            {
                w.I32(p.shaders[s]);
                w.U8(p.stageSet[s]);
            }
            WriteReference(w, p.blend);
            for (float f : p.blendFactor)
                w.F32(f);
            w.U32(p.sampleMask);
            WriteReference(w, p.depthStencil);
            w.U32(p.stencilRef);
            WriteReference(w, p.rasterizer);
            WriteLocation(w, p.location);
        }
    }
}

void WriteShaders(Writer& w, const std::vector<CompiledShader>& shaders)
{
    w.U32(static_cast<uint32_t>(shaders.size()));
    for (const CompiledShader& s : shaders)
    {
        const Gpu::ShaderModule& m = s.module;
        w.U8(static_cast<uint8_t>(m.stage));
        w.Str(m.entryPoint);
        w.U32(static_cast<uint32_t>(m.spirv.size()));
        for (uint32_t word : m.spirv)
            w.U32(word);
        w.U32(static_cast<uint32_t>(m.bindings.size()));
        for (size_t b = 0; b < m.bindings.size(); ++b)
        {
            w.U8(static_cast<uint8_t>(m.bindings[b].kind));
            w.U32(m.bindings[b].binding);
            w.U32(m.bindings[b].slot);
            w.U32(m.bindings[b].samplerSlot);
            w.U32(m.bindings[b].imageFormat);
            w.Str(b < s.bindingNames.size() ? s.bindingNames[b] : std::string());
        }
        w.U32(static_cast<uint32_t>(m.inputs.size()));
        for (const Gpu::ShaderInput& in : m.inputs)
        {
            w.Str(in.semanticName);
            w.U32(in.semanticIndex);
            w.U32(in.location);
        }
    }
}

// ---- reading --------------------------------------------------------------

bool ReadType(Reader& r, TypeDesc& t, uint32_t depth)
{
    if (depth > kMaxTypeDepth)
    {
        r.Fail("types nested too deeply");
        return false;
    }
    t.base = r.Enum<BaseType>(static_cast<uint32_t>(BaseType::Object) + 1);
    t.object = r.Enum<ObjectKind>(static_cast<uint32_t>(ObjectKind::DepthStencilView) + 1);
    t.rows = r.U32();
    t.columns = r.U32();
    t.elements = r.U32();
    t.rowMajor = r.U8() != 0;
    t.isMatrix = r.U8() != 0;
    t.name = r.Str();
    t.field = r.Str();
    if (t.rows > 4 || t.columns > 4)
        r.Fail("bad type shape");
    const uint32_t members = r.Count(20);
    for (uint32_t i = 0; i < members && r.ok; ++i)
    {
        t.members.emplace_back();
        ReadType(r, t.members.back(), depth + 1);
    }
    return r.ok;
}

void ReadLocation(Reader& r, SourceLocation& l)
{
    l.file = r.Str();
    l.line = r.U32();
}

void ReadAnnotations(Reader& r, std::vector<Annotation>& list)
{
    const uint32_t n = r.Count(16);
    for (uint32_t i = 0; i < n && r.ok; ++i)
    {
        Annotation a;
        a.name = r.Str();
        ReadType(r, a.type, 0);
        a.text = r.Str();
        const uint32_t values = r.Count(8);
        for (uint32_t k = 0; k < values && r.ok; ++k)
            a.values.push_back(r.F64());
        list.push_back(std::move(a));
    }
}

void ReadReference(Reader& r, StateReference& s)
{
    s.variable = r.Str();
    s.index = r.U32();
    s.set = r.U8() != 0;
}

void ReadDescription(Reader& r, EffectDescription& d)
{
    const uint32_t variables = r.Count(32);
    for (uint32_t i = 0; i < variables && r.ok; ++i)
    {
        Variable v;
        v.name = r.Str();
        v.semantic = r.Str();
        ReadType(r, v.type, 0);
        ReadAnnotations(r, v.annotations);
        v.initialValue = r.Bytes();
        v.constantBuffer = r.I32();
        v.offset = r.U32();
        v.size = r.U32();
        v.explicitRegister = r.I32();
        const uint32_t states = r.Count(12);
        for (uint32_t k = 0; k < states && r.ok; ++k)
        {
            StateAssignment s;
            s.name = r.Str();
            s.index = r.U32();
            const uint32_t values = r.Count(8);
            for (uint32_t x = 0; x < values && r.ok; ++x)
                s.values.push_back(r.F64());
            s.text = r.Str();
            v.state.push_back(std::move(s));
        }
        v.hasStateBlock = r.U8() != 0;
        v.shaderIndex = r.I32();
        v.slot = r.I32();
        ReadLocation(r, v.location);
        d.variables.push_back(std::move(v));
    }
    const uint32_t buffers = r.Count(20);
    for (uint32_t i = 0; i < buffers && r.ok; ++i)
    {
        ConstantBuffer b;
        b.name = r.Str();
        b.size = r.U32();
        b.explicitRegister = r.I32();
        b.slot = r.I32();
        const uint32_t members = r.Count(4);
        for (uint32_t k = 0; k < members && r.ok; ++k)
            b.variables.push_back(r.U32());
        ReadAnnotations(r, b.annotations);
        d.constantBuffers.push_back(std::move(b));
    }
    const uint32_t shaders = r.Count(13);
    for (uint32_t i = 0; i < shaders && r.ok; ++i)
    {
        ShaderEntry s;
        s.stage = r.Enum<StageKind>(static_cast<uint32_t>(StageKind::Count));
        s.profile = r.Str();
        s.entryPoint = r.Str();
        ReadLocation(r, s.location);
        d.shaders.push_back(std::move(s));
    }
    const uint32_t techniques = r.Count(12);
    for (uint32_t i = 0; i < techniques && r.ok; ++i)
    {
        Technique t;
        t.name = r.Str();
        ReadAnnotations(r, t.annotations);
        const uint32_t passes = r.Count(60);
        for (uint32_t p = 0; p < passes && r.ok; ++p)
        {
            Pass pass;
            pass.name = r.Str();
            ReadAnnotations(r, pass.annotations);
            for (int s = 0; s < static_cast<int>(StageKind::Count); ++s)
            {
                pass.shaders[s] = r.I32();
                pass.stageSet[s] = r.U8() != 0;
            }
            ReadReference(r, pass.blend);
            for (float& f : pass.blendFactor)
                f = r.F32();
            pass.sampleMask = r.U32();
            ReadReference(r, pass.depthStencil);
            pass.stencilRef = r.U32();
            ReadReference(r, pass.rasterizer);
            ReadLocation(r, pass.location);
            t.passes.push_back(std::move(pass));
        }
        d.techniques.push_back(std::move(t));
    }
}

void ReadShaders(Reader& r, std::vector<CompiledShader>& shaders)
{
    const uint32_t n = r.Count(17);
    for (uint32_t i = 0; i < n && r.ok; ++i)
    {
        CompiledShader s;
        Gpu::ShaderModule& m = s.module;
        m.stage = r.Enum<Gpu::ShaderStage>(static_cast<uint32_t>(Gpu::ShaderStage::Count));
        m.entryPoint = r.Str();
        const uint32_t words = r.Count(4);
        m.spirv.reserve(words);
        for (uint32_t k = 0; k < words && r.ok; ++k)
            m.spirv.push_back(r.U32());
        const uint32_t bindings = r.Count(21);
        for (uint32_t k = 0; k < bindings && r.ok; ++k)
        {
            Gpu::ShaderBinding b;
            b.kind = r.Enum<Gpu::BindingKind>(static_cast<uint32_t>(Gpu::BindingKind::UavCounter) + 1);
            b.binding = r.U32();
            b.slot = r.U32();
            b.samplerSlot = r.U32();
            b.imageFormat = r.U32();
            m.bindings.push_back(b);
            s.bindingNames.push_back(r.Str());
        }
        const uint32_t inputs = r.Count(12);
        for (uint32_t k = 0; k < inputs && r.ok; ++k)
        {
            Gpu::ShaderInput in;
            in.semanticName = r.Str();
            in.semanticIndex = r.U32();
            in.location = r.U32();
            m.inputs.push_back(std::move(in));
        }
        shaders.push_back(std::move(s));
    }
}

// Indices that point across the effect must land inside it.
bool CheckReferences(const CompiledEffect& e, std::string& error)
{
    const EffectDescription& d = e.description;
    if (e.shaders.size() != d.shaders.size())
        return error = "shader count differs from the entry count", false;
    for (size_t i = 0; i < d.shaders.size(); ++i)
        if (static_cast<int>(e.shaders[i].module.stage) != static_cast<int>(d.shaders[i].stage) ||
            e.shaders[i].module.spirv.empty())
            return error = "shader " + std::to_string(i) + " does not match its entry", false;
    for (const Variable& v : d.variables)
    {
        if (v.constantBuffer < -1 || v.constantBuffer >= static_cast<int32_t>(d.constantBuffers.size()))
            return error = "variable '" + v.name + "' names a missing constant buffer", false;
        if (v.shaderIndex < -1 || v.shaderIndex >= static_cast<int32_t>(d.shaders.size()))
            return error = "variable '" + v.name + "' names a missing shader", false;
        if (v.constantBuffer >= 0 &&
            (v.initialValue.size() > v.size ||
             static_cast<uint64_t>(v.offset) + v.size > d.constantBuffers[static_cast<size_t>(v.constantBuffer)].size))
            return error = "variable '" + v.name + "' lies outside its constant buffer", false;
    }
    for (const ConstantBuffer& b : d.constantBuffers)
        for (uint32_t v : b.variables)
            if (v >= d.variables.size())
                return error = "constant buffer '" + b.name + "' names a missing variable", false;
    for (const Technique& t : d.techniques)
        for (const Pass& p : t.passes)
            for (int32_t s : p.shaders)
                if (s < -1 || s >= static_cast<int32_t>(d.shaders.size()))
                    return error = "pass '" + p.name + "' names a missing shader", false;
    return true;
}

} // namespace

std::vector<uint8_t> EffectBlob::Write(const CompiledEffect& effect)
{
    Writer w;
    w.U32(kMagic);
    w.U32(kVersion);
    w.Str(effect.name);
    WriteDescription(w, effect.description);
    WriteShaders(w, effect.shaders);
    return std::move(w.bytes);
}

bool EffectBlob::Read(const uint8_t* data, size_t size, CompiledEffect& effect, std::string& errors)
{
    effect = CompiledEffect();
    if (!data && size > 0)
        return errors = "no data", false;
    Reader r(data, size);
    if (r.U32() != kMagic || !r.ok)
        return errors = "not a compiled effect", false;
    const uint32_t version = r.U32();
    if (version != kVersion)
        return errors = "compiled effect of version " + std::to_string(version) + ", expected " +
                        std::to_string(kVersion),
               false;
    CompiledEffect read;
    read.name = r.Str();
    ReadDescription(r, read.description);
    ReadShaders(r, read.shaders);
    if (r.ok && r.Remaining() != 0)
        r.Fail("trailing bytes");
    std::string error;
    if (r.ok && !CheckReferences(read, error))
        r.Fail(error);
    if (!r.ok)
    {
        errors = "compiled effect '" + read.name + "' is damaged: " + r.error;
        return false;
    }
    effect = std::move(read);
    return true;
}

} // namespace Halvenmark::Platform::Effects
