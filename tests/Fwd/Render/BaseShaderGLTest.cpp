/*
 * Drives BaseShader on a graphics device and compares what a compute shader sees with what the
 * RenderContext holds. A Probe names a semantic and the words expected from it; Check groups
 * probes into batches, and Run turns a batch into one effect, applies presets, dispatches it and
 * reads ProbeOut back. Probe results are compared as raw 32-bit words, so floats must match
 * exactly. Resources from the fixture's helpers live until TearDown, since tests and contexts pass
 * them on as raw pointers. The later tests use fixed effect sources for lookups, binding lists,
 * allocations and group counts.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/AnimationCaches/MDDNode.h"
#include "Fwd/Cameras/PanoramaCameraNode.h"
#include "Fwd/Cameras/UVCameraNode.h"
#include "Fwd/Particles/Core/DeepPixelBuffer.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Fwd/AllocationCounter.h"

namespace Halvenmark::Fwd {
namespace {

using Core::Matrix;
using Core::Vector2;
using Core::Vector3;
using Core::Vector4;
using Platform::Gpu::Format;
using Words = std::vector<uint32_t>;

// How a probe variable is declared and how many words it writes back.
enum class Kind
{
    // A new kind needs a case in ProbeSource, which declares the variable and copies it out. It
    // also needs one in WordCount unless it reads back four words, because four is the default
    // there. If the two disagree, the comparison covers the wrong number of words.
    Float,
    Int,
    Uint,
    Uint2,
    Uint3,
    Float2,
    Float3,
    Float4,
    Matrix,
    MatrixArray,  // elements 0, 1 and the last
    Float4Array,  // elements 0, 1 and the last
    Texture,      // texel (0, 0)
    TextureArray, // texel (0, 0) of slice 0
    Buffer,       // element 0 of a structured buffer
    RWBuffer,     // element 0 of a writable structured buffer
    RWTexture,    // texel (0, 0)
    RWVolume,     // texel (0, 0, 0)
    Raw160,       // ten float4
};

// One variable of a generated effect. The semantic is written into the source as given and is also
// the key of the preset lookup, so its letter case matters there even though the binding table
// ignores it.
struct Probe
{
    // count_ matters to the two array kinds, which use it as the declared length and to find the
    // last element; for the others it stays 1. A MatrixArray of 12 expects the words of elements
    // 0, 1 and 11.
    Probe(std::string semantic_, Kind kind_, Words expected_, int count_ = 1)
        : semantic(std::move(semantic_)), kind(kind_), expected(std::move(expected_)), count(count_)
    {
    }
    // The value set before the dispatch, and whether the dispatch must keep
    // it; `expected` is then what the preset alone reads back.
    Probe&& Preset(std::function<void(D3D11::ShaderParam&)> set, bool keep) &&
    {
        // The call works on a temporary Probe and hands it on as an rvalue, so a row in a braced
        // table can be built and given its preset in one expression.
        preset = std::move(set);
        keepPreset = keep;
        return std::move(*this);
    }

    std::string semantic;
    Kind kind;
    // Bit patterns in the order ProbeSource writes them, WordCount(kind) words long. A vector of
    // another length fails the comparison even if the words it has are right.
    Words expected;
    // Set through the lookup before the dispatch; with keepPreset the
    // dispatch must leave it, otherwise it must change it.
    std::function<void(D3D11::ShaderParam&)> preset;
    bool keepPreset = false;
    int count = 1;
};

// Reinterprets rather than converts: 1.0f becomes 0x3F800000, not 1. Comparing these words allows
// no rounding tolerance and tells -0.0f from 0.0f.
uint32_t Bits(float f)
{
    return std::bit_cast<uint32_t>(f);
}

// The overload is picked by the argument's type, so the literal in a row has to match the probe's
// kind. W(1.0f) gives 0x3F800000 for a Float, while W(1) and W(1u) both give the word 1 for an Int
// or Uint.
Words W(float f)
{
    return {Bits(f)};
}
Words W(int32_t i)
{
    return {static_cast<uint32_t>(i)};
}
Words W(uint32_t u)
{
    return {u};
}
Words W(const Vector2& v)
{
    return {Bits(v.x), Bits(v.y)};
}
Words W(const Vector3& v)
{
    return {Bits(v.x), Bits(v.y), Bits(v.z)};
}
Words W(const Vector4& v)
{
    return {Bits(v.x), Bits(v.y), Bits(v.z), Bits(v.w)};
}
// Sixteen words row by row, the order in which ProbeSource copies a float4x4. Element [r][c] lands
// at word r * 4 + c, so [3][0] is word 12.
Words W(const Matrix& m)
{
    Words out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.push_back(Bits(m.m[r][c]));
    return out;
}
Words Join(std::initializer_list<Words> parts)
{
    Words out;
    for (const Words& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}
// Matches the three elements ProbeSource copies from an array. count must be at least 2, since
// element 1 is read; with 6 the result joins elements 0, 1 and 5.
template <typename T>
Words FirstSecondLast(const T* values, int count)
{
    return Join({W(values[0]), W(values[1]), W(values[count - 1])});
}
// Returns the inverse by value so that it can stand inside a table row. The result is compared bit
// for bit, so it suits rows whose bound value comes from the same arithmetic; even another order
// of operations could change the last bit.
Matrix Inverse(const Matrix& m)
{
    Matrix out;
    out.Invert(m, false);
    return out;
}

// An invertible matrix of its own for each seed.
Matrix Mat(float seed)
{
    Matrix rotation;
    rotation.SetRotationXYZ(0.1f * seed, 0.2f * seed, 0.3f * seed);
    // The scale factors are at least 1 for the non-negative seeds used here, so combined with a
    // rotation the upper 3 x 3 part cannot become singular. Seed 2 scales by 1.2, 1.4 and 1.6.
    Matrix scale;
    scale.SetScaling(1.0f + 0.1f * seed, 1.0f + 0.2f * seed, 1.0f + 0.3f * seed);
    Matrix m = scale * rotation;
    // The last row takes the translation, (16, -16, 32) for seed 16. It alone tells the matrices
    // of two seeds apart, so a row bound to the wrong one cannot match by accident.
    m.m[3][0] = seed;
    m.m[3][1] = -seed;
    m.m[3][2] = 2.0f * seed;
    return m;
}

// Words to compare, which can be fewer than the words written: Float2 yields 2 although its
// generated code fills four, and Run therefore steps over it by 4. The default of four serves
// Float4 and the texture, buffer and writable kinds, which read back one float4.
int WordCount(const Probe& p)
{
    switch (p.kind)
    {
    case Kind::Float: case Kind::Int: case Kind::Uint: return 1;
    case Kind::Uint2: case Kind::Float2: return 2;
    case Kind::Uint3: case Kind::Float3: return 3;
    case Kind::Matrix: return 16;
    case Kind::MatrixArray: return 48;
    case Kind::Float4Array: return 12;
    case Kind::Raw160: return 40;
    default: return 4;
    }
}

// Declaration and the statements that copy the variable to ProbeOut from
// word `o` on.
std::string ProbeSource(const Probe& p, int index, int o)
{
    // Variable names come from the position in the batch, and the text in at is left open for the
    // caller to finish. With index 2 and o 8, put4(v, 0) begins with ProbeOut[8 + 0] =
    // asuint((P2)[0]).
    const std::string v = "P" + std::to_string(index);
    const std::string at = "ProbeOut[" + std::to_string(o) + " + ";
    // Copies a four-component expression to words first to first + 3. The parentheses around value
    // let the subscript apply to a whole constructor or Load call. asuint keeps the float's bits,
    // where a plain assignment to a uint would convert the number.
    auto put4 = [&](const std::string& value, int first) {
        std::string s;
        for (int c = 0; c < 4; ++c)
            s += at + std::to_string(first + c) + "] = asuint((" + value + ")[" + std::to_string(c) + "]);\n";
        return s;
    };
    // Index of the final array element as text, for example 63 for a count of 64. The non-array
    // kinds do not use it.
    const std::string last = std::to_string(p.count - 1);
    std::string decl, body;
    switch (p.kind)
    {
    case Kind::Float: decl = "float " + v; body = at + "0] = asuint(" + v + ");\n"; break;
    case Kind::Int: decl = "int " + v; body = at + "0] = asuint(" + v + ");\n"; break;
    case Kind::Uint: decl = "uint " + v; body = at + "0] = " + v + ";\n"; break;
    // Unsigned vectors go out one component at a time. Passing them to put4 through a float4
    // constructor would first turn the integer 320 into the float 320.0 and then write that
    // float's bits.
    case Kind::Uint2: decl = "uint2 " + v; body = at + "0] = " + v + ".x;\n" + at + "1] = " + v + ".y;\n"; break;
    case Kind::Uint3:
        decl = "uint3 " + v;
        body = at + "0] = " + v + ".x;\n" + at + "1] = " + v + ".y;\n" + at + "2] = " + v + ".z;\n";
        break;
    // Zeros pad the vector to the four components that put4 indexes.
    case Kind::Float2: decl = "float2 " + v; body = put4("float4(" + v + ", 0, 0)", 0).substr(0); break;
    case Kind::Float3: decl = "float3 " + v; body = put4("float4(" + v + ", 0)", 0); break;
    case Kind::Float4: decl = "float4 " + v; body = put4(v, 0); break;
    case Kind::Matrix:
        decl = "float4x4 " + v;
        // Subscripting a float4x4 in HLSL yields a row whatever its storage order, so this loop
        // produces the same sequence as the Matrix overload of W.
        for (int r = 0; r < 4; ++r)
            body += put4(v + "[" + std::to_string(r) + "]", r * 4);
        break;
    case Kind::MatrixArray:
        decl = "float4x4 " + v + "[" + std::to_string(p.count) + "]";
        // The three elements start at words 0, 16 and 32, and the third is the array's last rather
        // than element 2. For POINTSHADOWTRANSFORMS with 6 entries, the bottom row of element 5
        // goes to word 44.
        for (int e = 0; e < 3; ++e)
        {
            const std::string element = v + "[" + (e == 2 ? last : std::to_string(e)) + "]";
            for (int r = 0; r < 4; ++r)
                body += put4(element + "[" + std::to_string(r) + "]", e * 16 + r * 4);
        }
        break;
    case Kind::Float4Array:
        // Same choice of elements as for matrices, placed at words 0, 4 and 8 to agree with
        // FirstSecondLast.
        decl = "float4 " + v + "[" + std::to_string(p.count) + "]";
        body = put4(v + "[0]", 0) + put4(v + "[1]", 4) + put4(v + "[" + last + "]", 8);
        break;
    // Load takes integer coordinates and uses no sampler, so the texel comes back unfiltered. The
    // last component is the mip level; in the array form below, the third is the slice.
    case Kind::Texture: decl = "Texture2D<float4> " + v; body = put4(v + ".Load(int3(0, 0, 0))", 0); break;
    case Kind::TextureArray:
        decl = "Texture2DArray<float4> " + v;
        body = put4(v + ".Load(int4(0, 0, 0, 0))", 0);
        break;
    case Kind::Buffer: decl = "StructuredBuffer<float4> " + v; body = put4(v + "[0]", 0); break;
    // The writable kinds are read here and not written, so the value that comes back is the one
    // the resource was created with.
    case Kind::RWBuffer: decl = "RWStructuredBuffer<float4> " + v; body = put4(v + "[0]", 0); break;
    case Kind::RWTexture: decl = "RWTexture2D<float4> " + v; body = put4(v + "[int2(0, 0)]", 0); break;
    case Kind::RWVolume: decl = "RWTexture3D<float4> " + v; body = put4(v + "[int3(0, 0, 0)]", 0); break;
    case Kind::Raw160:
        // Ten float4 cover 160 bytes, or 40 words, of a structure without declaring its fields.
        // MaterialWords builds the matching expectation.
        decl = "float4 " + v + "[10]";
        for (int e = 0; e < 10; ++e)
            body += put4(v + "[" + std::to_string(e) + "]", e * 4);
        break;
    }
    // Float2 writes four words; only the first two are compared.
    return decl + " : " + p.semantic + ";\n//BODY\n" + body;
}

// Supplies numbered resources and the cycle of generating, dispatching and comparing. The helpers
// return raw pointers, while the vectors at the end of the class hold the references that keep
// those resources alive for the length of a test.
class BaseShaderGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void TearDown() override
    {
        // The references go before the base class does its own part, so no resource held by these
        // vectors is released after that step.
        m_resources.clear();
        m_volumes.clear();
        m_arrays.clear();
        m_buffers.clear();
        D3D11GLTest::TearDown();
    }

    // A 1 × 1 texture whose texel is (k, 1, 2, 3).
    D3D11::Texture* Tex(float k, bool unorderedAccess = false)
    {
        const float texel[4] = {k, 1.0f, 2.0f, 3.0f};
        // A second reference goes into m_resources below. Without it the texture would be released
        // when the local one leaves scope, and the returned pointer would dangle.
        auto texture = Core::MakeRefAdopted(new D3D11::Texture());
        EXPECT_TRUE(texture->Create(1, 1, 1, Format::R32G32B32A32_Float, false, texel, sizeof texel,
                                    Format::Unknown, unorderedAccess, Format::R32G32B32A32_Float));
        m_resources.push_back(texture);
        return texture.Get();
    }
    // Expected words of a Tex(k) probe; the constants must stay equal to the texel above. Volume
    // and Array use the same four numbers, so their rows are checked with this function too.
    static Words TexWords(float k) { return W(Vector4(k, 1.0f, 2.0f, 3.0f)); }

    // A one-element buffer holding (k, 10, 20, 30).
    D3D11::StructuredBuffer* Buf(float k)
    {
        // The tail 10, 20, 30 differs from the 1, 2, 3 of the textures, so a failed comparison
        // shows which sort of resource was read. One such buffer can serve both a Buffer and an
        // RWBuffer probe.
        const float element[4] = {k, 10.0f, 20.0f, 30.0f};
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        EXPECT_TRUE(buffer->Create(1, 16, false, true, element));
        m_buffers.push_back(buffer);
        return buffer.Get();
    }
    static Words BufWords(float k) { return W(Vector4(k, 10.0f, 20.0f, 30.0f)); }

    // Texel (0, 0, 0) is the only one with a value, and it is the one an RWVolume probe reads. The
    // sizes are parameters because the resolution rows are checked against them.
    D3D11::VolumeTexture* Volume(float k, uint32_t w, uint32_t h, uint32_t d)
    {
        // Widening w first makes the whole product a size_t. A 2 x 3 x 4 volume needs 96 floats,
        // and its rows are w * 16 = 32 bytes apart.
        std::vector<float> texels(size_t(w) * h * d * 4, 0.0f);
        texels[0] = k;
        texels[1] = 1.0f;
        texels[2] = 2.0f;
        texels[3] = 3.0f;
        auto volume = Core::MakeRefAdopted(new D3D11::VolumeTexture());
        EXPECT_TRUE(volume->Create(w, h, d, 1, Format::R32G32B32A32_Float, texels.data(), w * 16, Format::Unknown,
                                   true));
        m_volumes.push_back(volume);
        return volume.Get();
    }

    // A two-slice array for the TextureArray probe, which loads slice 0 and expects (k, 1, 2, 3)
    // there.
    D3D11::TextureArray* Array(float k)
    {
        Platform::Gpu::Texture2DDesc desc;
        desc.width = desc.height = 1;
        desc.arraySize = 2;
        desc.format = Format::R32G32B32A32_Float;
        desc.bindFlags = Platform::Gpu::BindFlag::ShaderResource;
        const float texel[4] = {k, 1.0f, 2.0f, 3.0f};
        auto array = Core::MakeRefAdopted(new D3D11::TextureArray());
        EXPECT_TRUE(array->CreateFromDesc(desc, texel, sizeof texel, Format::Unknown));
        m_arrays.push_back(array);
        return array.Get();
    }

    // A failed compilation is reported with the error text and the source, but the shader is still
    // returned. Callers must therefore test GetEffect() before they look up parameters.
    Core::Ref<BaseShader> MakeShader(const std::string& source)
    {
        auto shader = Core::MakeRefAdopted(new BaseShader());
        EXPECT_TRUE(shader->CreateFromMemory("probe.fx", source.data(), source.size(), nullptr, nullptr, 0))
            << shader->GetLastError() << "\n" << source;
        return shader;
    }

    // One effect with every probe, dispatched once against the context;
    // each probe's words as read back.
    std::vector<Words> Run(const std::vector<Probe>& probes, const RenderContext& ctx)
    {
        // Declarations and statements are gathered apart, because the variables belong at file
        // scope and the copies inside CS(). total is the next free word of ProbeOut and becomes
        // the base offset of the following probe.
        std::string decls, body;
        int total = 0;
        for (size_t i = 0; i < probes.size(); ++i)
        {
            const std::string source = ProbeSource(probes[i], static_cast<int>(i), total);
            // The marker is seven characters long with its newline, hence split + 7 below. The
            // first match is taken, so the marker must not occur in a declaration.
            const size_t split = source.find("//BODY\n");
            decls += source.substr(0, split);
            body += source.substr(split + 7);
            // Float2 takes four words because its generated code writes four. A Float, a Float2
            // and a Float in a row start at words 0, 1 and 5. The loop that reads the results back
            // has to advance in the same way.
            total += probes[i].kind == Kind::Float2 ? 4 : WordCount(probes[i]);
        }
        const std::string source = "RWStructuredBuffer<uint> ProbeOut : PROBEOUT;\n" + decls +
                                   "[numthreads(1, 1, 1)]\nvoid CS()\n{\n" + body +
                                   "}\ntechnique11 Probe { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }\n";
        Core::Ref<BaseShader> shader = MakeShader(source);
        std::vector<Words> results(probes.size());
        // MakeShader has already recorded the failure. One empty entry per probe is returned so
        // that Check can still index the results.
        if (!shader->GetEffect())
            return results;
        auto out = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        // Despite its name the array is filled with a non-zero pattern. A word the shader did not
        // write then differs from an expected 0, so a row such as NUMMULTIVIEWPORTS cannot pass on
        // untouched memory.
        std::vector<uint32_t> zeros(static_cast<size_t>(total), 0xDEADBEEFu);
        EXPECT_TRUE(out->Create(static_cast<uint32_t>(total), 4, false, true, zeros.data()));
        // The output view is set by hand for each effect. PROBEOUT has no entry in the binding
        // table, so the automatic binding leaves it in place.
        D3D11::ShaderParam* output = shader->GetParamBySemantic("PROBEOUT");
        EXPECT_NE(output, nullptr);
        if (output)
            output->Set(out->m_unorderedAccessView.Get());
        // Presets go in after the effect exists and before the dispatch, because the question is
        // what the automatic binding does to a value already there. The lookup returns the first
        // variable of a semantic, so a batch should hold a preset semantic only once.
        for (const Probe& probe : probes)
            if (probe.preset)
                if (D3D11::ShaderParam* param = shader->GetParamBySemantic(probe.semantic))
                    probe.preset(*param);
        // The technique has to be chosen before Dispatch, which runs the passes of the selected
        // one. A single group of one thread is enough, as the copies are plain sequential
        // statements.
        shader->SetTechnique(shader->GetTechniqueByName("Probe"));
        shader->Dispatch(ctx, 1, 1, 1);

        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadBuffer(m_device, m_context, out->m_buffer.Get());
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        int at = 0;
        for (size_t i = 0; i < probes.size(); ++i)
        {
            const int n = WordCount(probes[i]);
            // A read-back that is too short leaves the entry empty instead of copying past the end
            // of words.
            if (static_cast<size_t>(at + n) <= words.size())
                results[i].assign(words.begin() + at, words.begin() + at + n);
            at += probes[i].kind == Kind::Float2 ? 4 : n;
        }
        return results;
    }

    // Runs the probes in effects of at most `perEffect` variables and checks
    // each one's words.
    void Check(const std::vector<Probe>& probes, const RenderContext& ctx, size_t perEffect = 6)
    {
        // The upper end is clamped, so 40 probes at 16 per effect run as 16, 16 and 8. Tests with
        // resource probes ask for smaller batches, because textures and buffers use up binding
        // slots.
        for (size_t first = 0; first < probes.size(); first += perEffect)
        {
            const std::vector<Probe> batch(probes.begin() + first,
                                           probes.begin() + std::min(probes.size(), first + perEffect));
            const std::vector<Words> results = Run(batch, ctx);
            for (size_t i = 0; i < batch.size(); ++i)
            {
                SCOPED_TRACE(batch[i].semantic);
                // A preset that must be replaced is tested by inequality: expected then describes
                // the preset itself, and what the binding leaves instead is not pinned down. The
                // other probes, kept presets included, must match word for word.
                if (batch[i].preset && !batch[i].keepPreset)
                    EXPECT_NE(results[i], batch[i].expected) << "the binding left the preset value";
                else
                    EXPECT_EQ(results[i], batch[i].expected);
            }
        }
    }

    std::vector<Core::Ref<D3D11::Texture>> m_resources;
    std::vector<Core::Ref<D3D11::VolumeTexture>> m_volumes;
    std::vector<Core::Ref<D3D11::TextureArray>> m_arrays;
    std::vector<Core::Ref<D3D11::StructuredBuffer>> m_buffers;
};

// A context in which every value the table reads is distinct.
struct RichContext
{
    // The layer's resources here are the test's own, not the cache's: the
    // layer only points at them, and lets go of them first.
    ~RichContext()
    {
        layer.m_oitOffsetCountTexture.Reset();
        layer.m_alphaOITCountTexture.Reset();
        layer.m_oitSampleBuffer.Reset();
        layer.m_oitGBuffer.Reset();
        layer.m_depthStencil.Reset();
    }

    // Once FillNumbers has run, ctx points at the manager, layer, deep pixels, animation, camera
    // and shadow matrices beside it. The struct must therefore stay where it is; a copy would
    // still point into the original.
    RenderContext ctx;
    RenderManager manager;
    RenderLayer layer;
    // Members are destroyed in reverse order, so this goes before layer. The destructor body has
    // already reset the layer's lease on it by then.
    D3D11::DepthStencil layerDepth;
    DeepPixelBuffer deepPixels;
    MDDNode animation;
    UVCameraNode uvCamera;
    Matrix pointShadows[6];
};

// Gives the fields read by the numeric rows values that can be told apart.
// EveryResourceRowBindsItsContextResource also starts from this and adds the textures and buffers,
// so a change here can affect both tests.
void FillNumbers(RichContext& rich)
{
    RenderContext& ctx = rich.ctx;
    ctx.m_worldMatrix = Mat(1);
    ctx.m_localMatrix = Mat(2);
    ctx.m_parentMatrix = Mat(3);
    ctx.m_prevWorldMatrix = Mat(4);
    ctx.m_view = Mat(5);
    ctx.m_previousView = Mat(6);
    ctx.m_projection = Mat(7);
    ctx.m_previousProjection = Mat(8);
    // Both update calls follow the matrices they are meant to combine. The numeric test takes
    // products such as m_worldViewProjection from the context afterwards, so those rows check the
    // binding and not the matrix arithmetic.
    ctx.UpdateViewProjection();
    ctx.m_cloneInstance.m_transform = Mat(9);
    ctx.m_cloneInstance.m_previousTransform = Mat(10);
    ctx.UpdateWorldMatrices();
    ctx.m_clipBoxTransform = Mat(11);
    ctx.m_surface.m_proceduralTransform = Mat(12);
    ctx.m_surface.m_secondaryTransform = Mat(13);
    ctx.m_surface.m_mappingTransform = Mat(14);
    const Matrix falloff = Mat(15);
    // The state holds the matrix as sixteen consecutive words, row by row: i = 6 stores element
    // [1][2].
    for (int i = 0; i < 16; ++i)
        ctx.m_objectRenderState.SetFloat(ObjectStateWord::kFalloffTransform + i, falloff.m[i / 4][i % 4]);

    ctx.m_cameraPosition = Vector3(1.5f, 2.5f, 3.5f);
    ctx.m_time = 4.25f;
    ctx.m_prevTime = 4.0f;
    ctx.m_objectRenderState.SetFloat(ObjectStateWord::kGrowTime, 0.75f);
    ctx.m_objectRenderState.SetFloat(ObjectStateWord::kGrowBackTime, 0.125f);
    ctx.m_motionBlurVelocityScale = 0.3f;
    // Distances of 10 and 110 give a range of 100 and an inverse range of 1/100 in the derived fog
    // rows.
    ctx.m_fogNear = 10.0f;
    ctx.m_fogFar = 110.0f;
    ctx.m_fogColour = Vector4(0.1f, 0.2f, 0.3f, 0.4f);
    ctx.m_dofDistance = 12.0f;
    ctx.m_dofSpread = 3.0f;
    // These four values are expected unchanged under depthoffieldparams and as (1, 2, 1/4, 1/6)
    // under dofparamstransformed.
    ctx.m_focusParameters[0] = 1.0f;
    ctx.m_focusParameters[1] = 2.0f;
    ctx.m_focusParameters[2] = 4.0f;
    ctx.m_focusParameters[3] = 8.0f;
    // The tone map value is expected as 2 and as its reciprocal 0.5. The brightness maximum of 4
    // is expected as 1/4 under scenebrightnessmax and as 1/16 under scenebrightnessscale.
    ctx.m_toneMapValue = 2.0f;
    ctx.m_sceneBrightnessMax = 4.0f;
    ctx.m_nearClip = 0.5f;
    ctx.m_farClip = 500.0f;
    ctx.m_hemisphereColour0 = Vector4(1.0f, 0.0f, 0.5f, 1.0f);
    ctx.m_hemisphereColour1 = Vector4(0.0f, 1.0f, 0.25f, 1.0f);
    // The values change with the index, so reading a neighbouring element fails. Element 63 is
    // about (0.63, -0.63, 1, 126).
    for (int i = 0; i < 64; ++i)
        ctx.m_jitterSamples[i] = Vector4(0.01f * i, -0.01f * i, 1.0f, 2.0f * i);
    ctx.m_exponentialShadowK = 45.0f;
    for (int i = 0; i < 4; ++i)
        ctx.m_opacityShadowZValues[i] = Vector4(i, i + 0.5f, i + 0.25f, i + 0.75f);

    Scenegraph::LightDescription light;
    light.m_view = Mat(16);
    light.m_projection = Mat(17);
    light.m_viewProjection = Mat(18);
    // An untouched light takes index 0 and the filled one index 1, which m_currentShadowView
    // selects. A binding that used the first light regardless would fail the shadow rows.
    ctx.m_lightList.Add(Scenegraph::LightDescription());
    ctx.m_lightList.Add(light);
    ctx.m_currentShadowView = 1;
    for (int i = 0; i < 6; ++i)
        rich.pointShadows[i] = Mat(20.0f + i);
    ctx.m_pointShadowTransforms = rich.pointShadows;
    ctx.m_pointShadowPositionAttenuation = Vector4(5.0f, 6.0f, 7.0f, 0.5f);

    ctx.m_objectRenderState.m_words[ObjectStateWord::kMaterialIndex] = 7;
    ctx.m_objectRenderState.m_words[ObjectStateWord::kMaterialIndex2] = 3;
    ctx.m_objectIndex = 42;
    HalvenmarkResource::SurfaceProperties& s = ctx.m_surface;
    s.m_colour = Vector4(0.9f, 0.8f, 0.7f, 0.6f);
    s.m_specularColour = Vector4(0.5f, 0.4f, 0.3f, 0.2f);
    s.m_uvOffset = Vector2(0.1f, 0.2f);
    s.m_uvScale = Vector2(2.0f, 3.0f);
    s.m_diffuseUvOffset = Vector2(0.3f, 0.4f);
    s.m_diffuseUvScale = Vector2(4.0f, 5.0f);
    s.m_uvCrop = Vector4(0.1f, 0.2f, 0.8f, 0.9f);
    s.m_emissiveness = 0.35f;
    s.m_displacement = 1.25f;
    // With the centred flag set, displacementbias is expected as the offset minus one half: 0.2 -
    // 0.5 = -0.3.
    s.m_displacementOffset = 0.2f;
    s.m_displacementOffsetCentred = 1;
    s.m_normalSmoothness = 0.6f;
    // The shader is expected to receive the reciprocal of the strength, 1/4 for 4.
    s.m_normalMapStrength = 4.0f;
    // Flag value 5 has bits 0 and 2 set, so x and z change sign and NORMALMAPNORMALSCALE becomes
    // (-1, 1, -1).
    s.m_invertNormalFlags = 5;
    s.m_proceduralParameter = 0.45f;
    s.m_proceduralKind = 1;
    s.m_mappingType = 2;
    s.m_mappingSourceChannel = 3;
    s.m_uvDerivatives = 1;
    s.m_displacementFlags = 1;
    s.m_textureMipBias = -1.5f;
    s.m_flatShadeColours = 1;
    // The value 2 is expected to reach the shader as 1, which shows that the row passes a switch
    // and not the stored number.
    s.m_flipPolygons = 2;
    s.m_metallicness = 0.25f;
    s.m_specularity = 0.5f;
    s.m_lit = 1;
    s.m_rimLightingEnabled = 1;
    ctx.m_surface2.m_colour = Vector4(0.2f, 0.3f, 0.4f, 0.5f);
    ctx.m_surface2.m_density = 2.0f;
    ctx.m_objectRenderState.SetFloat(ObjectStateWord::kThreshold, 0.55f);
    ctx.m_objectRenderState.SetFloat(ObjectStateWord::kHardness, 12.0f);
    ctx.m_objectRenderState.SetFloat(ObjectStateWord::kFalloffPower, 1.75f);
    ctx.m_objectRenderState.m_words[ObjectStateWord::kFalloffMode] = 2;
    ctx.m_objectRenderState.SetFloat(ObjectStateWord::kMaxSubdivisionDistance, 30.0f);
    ctx.m_objectRenderState.SetFloat(ObjectStateWord::kMinSubdivisionDistance, 2.0f);

    ObjectDeformContext& d = ctx.m_objectDeformContext;
    d.m_hasVertexNormals = 1;
    d.m_hasVertexUvs = 1;
    d.m_maxTessellationFactor = 6.0f;
    d.m_lineThickness = 0.02f;
    d.m_normalDifference = 0.5f;
    d.m_lineDepthBias = 0.01f;
    // The fade rows expect the square of the sharpness times 100: 3 gives 900 and 0.5 gives 25.
    d.m_normalFadeSharpness = 3.0f;
    d.m_silhouetteFadeSharpness = 0.5f;
    d.m_lineWeights[0] = 0.1f;
    d.m_lineWeights[1] = 0.2f;
    d.m_lineWeights[2] = 0.3f;
    d.m_lineWeights[3] = 0.4f;
    d.m_lineMode = 2;
    d.m_useVertexColours = 1;
    // Colour and diffuse UVs ask for different sets, 2 and 1. The resource test puts a different
    // buffer in each set to see that both numbers are followed.
    ctx.m_objectRenderState.m_words[ObjectStateWord::kColourUvChannel] = 2;
    ctx.m_objectRenderState.m_words[ObjectStateWord::kDiffuseUvChannel] = 1;

    // The frame rate row expects 1.2 * 25. The node has no cache entries at this point, so its
    // vertex and frame counts are expected as 0 until the resource test adds one.
    rich.animation.m_frameRate = 1.2f;
    ctx.m_vertexAnimation = &rich.animation;
    ctx.m_frameRateRandomness = 0.35f;

    // A vector setting takes one state word per component, counted on from its first word. The
    // scale becomes (0.5, 1.5), the offset (0.25, 1.25) and the crop (0, 0.125, 0.25, 0.375).
    for (int i = 0; i < 2; ++i)
        ctx.m_objectRenderState.SetFloat(ObjectStateWord::kCloneUvScaleDelta + i, 0.5f + i);
    for (int i = 0; i < 2; ++i)
        ctx.m_objectRenderState.SetFloat(ObjectStateWord::kCloneUvOffsetDelta + i, 0.25f + i);
    for (int i = 0; i < 4; ++i)
        ctx.m_objectRenderState.SetFloat(ObjectStateWord::kCloneUvCropDelta + i, 0.125f * i);
    ctx.m_objectRenderState.m_words[ObjectStateWord::kCloneUvDeltaStride] = 64;

    CameraViewSet& views = ctx.m_viewSet;
    views.m_viewCount = 2;
    // The loop fills the arrays to their full length although m_viewCount is 2. The array rows
    // expect entries beyond the count as well, while MULTICAMERABACKPROJECT expects a view's own
    // clip planes for the first two entries alone.
    for (int i = 0; i < CameraViewSet::kMaxViews; ++i)
    {
        views.m_views[i] = Mat(30.0f + i);
        views.m_inverseViews[i] = Mat(50.0f + i);
        views.m_projections[i] = Mat(70.0f + i);
        views.m_viewProjections[i] = Mat(90.0f + i);
        views.m_eyePositions[i] = Vector4(i, 2.0f * i, 3.0f * i, 1.0f);
        views.m_nearClips[i] = 0.25f * (i + 1);
        views.m_farClips[i] = 100.0f * (i + 1);
    }
    // View 1 is given an origin and m_currentView selects it, so CURRENTMULTIVIEWOFFSET is
    // expected as (320, 16).
    views.m_viewports[1].m_x = 320.0f;
    views.m_viewports[1].m_y = 16.0f;
    ctx.m_currentEye = 1;
    ctx.m_currentView = 1;
    // The middle flag is left at its initial value and expected as 0, giving (1, 0, 1). Since this
    // camera is not a panorama, both interocular rows are expected at (0, 0, 0.1, 1) even for eye
    // 1.
    rich.uvCamera.m_flip[0] = 1;
    rich.uvCamera.m_flip[2] = 1;
    rich.uvCamera.m_uvChannel = 2;
    ctx.m_camera = &rich.uvCamera;
    for (int i = 0; i < 2; ++i)
    {
        ctx.m_objectRenderState.SetFloat(ObjectStateWord::kUvOutputScale + i, 1.5f + i);
        ctx.m_objectRenderState.SetFloat(ObjectStateWord::kUvOutputOffset + i, -0.5f - i);
    }

    ctx.m_sceneTriangleIndexOffset = 300;
    rich.manager.m_sceneTriangleCount = 1234;
    rich.manager.m_viewportShadingMode = 3;
    ctx.m_renderManager = &rich.manager;
    rich.deepPixels.m_width = 64;
    rich.deepPixels.m_height = 48;
    ctx.m_deepPixels = &rich.deepPixels;
    ctx.m_currentRenderLayer = &rich.layer;
    ctx.m_forceGbufferAlpha = 1;
}

// Runs the surface through the same record and conversion types the renderer provides, then copies
// the bytes. The row thus checks which surface is bound, not the conversion. The structure must be
// no larger than the 40 words of out, as sizeof gpu bytes are copied.
Words MaterialWords(const HalvenmarkResource::SurfaceProperties& surface)
{
    RenderMaterialRecord record;
    record.SetFromSurface(surface);
    ShaderStructures::MaterialProperties gpu;
    ConvertMaterialRecord(gpu, record);
    Words out(40);
    std::memcpy(out.data(), &gpu, sizeof gpu);
    return out;
}

// The numbers of every row of the table, read back from one context.
TEST_F(BaseShaderGLTest, EveryNumericRowBindsItsContextValue)
{
    // GTEST_SKIP returns from the test body, so nothing below runs without a device.
    if (NoDevice())
        GTEST_SKIP();
    RichContext rich;
    FillNumbers(rich);
    // The viewport rows take their size from the render device, not from the context. It is set
    // before the dispatch, and 320 x 200 gives the inverse rows 1/320 and 1/200.
    m_renderDevice->m_viewport.width = 320.0f;
    m_renderDevice->m_viewport.height = 200.0f;
    const RenderContext& c = rich.ctx;
    const Matrix& P = c.m_projection;
    const Scenegraph::LightDescription& s = c.m_lightList[1];
    // back gives the two depth terms of a perspective projection followed by the planes: near 0.5
    // and far 500 become (500 / 499.5, -250 / 499.5, 0.5, 500). ipv takes the reciprocals of the
    // first two diagonal entries and the first two entries of row 2.
    auto back = [](float n, float f) { return Vector4(f / (f - n), -n * f / (f - n), n, f); };
    auto ipv = [](const Matrix& p) { return Vector4(1.0f / p.m[0][0], 1.0f / p.m[1][1], p.m[2][0], p.m[2][1]); };
    Vector4 backs[12];
    // Views 0 and 1 use their own planes, 0.25 to 100 and 0.5 to 200. Entries from 2 on lie beyond
    // the view count and are expected to fall back to the context's planes, 0.5 and 500.
    for (int j = 0; j < 12; ++j)
        backs[j] = j < 2 ? back(c.m_viewSet.m_nearClips[j], c.m_viewSet.m_farClips[j]) : back(0.5f, 500.0f);

    // Rows fed by a plain field repeat the literal from FillNumbers. Derived rows spell out the
    // single-precision expression, such as 1.0f / 100.0f, because a value rounded another way
    // could differ in its last bit.
    const std::vector<Probe> probes = {
        // Transforms.
        {"world", Kind::Matrix, W(Mat(1))},
        {"localTransform", Kind::Matrix, W(Mat(2))},
        {"parentWorld", Kind::Matrix, W(Mat(3))},
        {"previousworld", Kind::Matrix, W(Mat(4))},
        {"view", Kind::Matrix, W(Mat(5))},
        {"previousview", Kind::Matrix, W(Mat(6))},
        {"proj", Kind::Matrix, W(Mat(7))},
        {"projectioninverse", Kind::Matrix, W(Inverse(Mat(7)))},
        {"worldview", Kind::Matrix, W(c.m_worldView)},
        {"previousworldview", Kind::Matrix, W(c.m_previousWorldView)},
        {"worldviewprojection", Kind::Matrix, W(c.m_worldViewProjection)},
        {"previousworldviewproj", Kind::Matrix, W(c.m_previousWorldViewProjection)},
        {"viewprojection", Kind::Matrix, W(c.m_viewProjection)},
        {"previousviewproj", Kind::Matrix, W(c.m_previousViewProjection)},
        {"worldinverse", Kind::Matrix, W(c.m_inverseWorld)},
        {"previousworldinverse", Kind::Matrix, W(Inverse(Mat(4)))},
        {"viewinverse", Kind::Matrix, W(c.m_inverseView)},
        {"worldviewinverse", Kind::Matrix, W(c.m_inverseWorldView)},
        {"viewprojinverse", Kind::Matrix, W(c.m_inverseViewProjection)},
        {"worldviewprojectioninverse", Kind::Matrix, W(c.m_inverseWorldViewProjection)},
        {"worldinversetranspose", Kind::Matrix, W(c.m_inverseTransposeWorld)},
        {"CLIPBOXTRANSFORM", Kind::Matrix, W(Mat(11))},
        {"PROCEDURALTEXTURETRANSFORM", Kind::Matrix, W(Mat(12))},
        {"COLOURCORRECTIONTRANSFORM", Kind::Matrix, W(Mat(13))},
        {"MAPPINGTRANSFORM", Kind::Matrix, W(Mat(14))},
        {"CLONETRANSFORM", Kind::Matrix, W(Mat(9))},
        {"CLONETRANSFORMINVERSETRANSPOSE", Kind::Matrix, W(c.m_cloneInstance.m_inverseTranspose)},
        {"CLONEPREVIOUSTRANSFORM", Kind::Matrix, W(Mat(10))},
        {"MATERIALSELECTFALLOFFTRANSFORM", Kind::Matrix, W(Mat(15))},
        // Camera, time, fog, depth of field, tone.
        {"campos", Kind::Float3, W(Vector3(1.5f, 2.5f, 3.5f))},
        {"currenttime", Kind::Float, W(4.25f)},
        {"previoustime", Kind::Float, W(4.0f)},
        {"fertilizer", Kind::Float, W(0.75f)},
        {"growbacktime", Kind::Float, W(0.125f)},
        {"motionblurvelocityscale", Kind::Float, W(0.3f)},
        {"fogmin", Kind::Float, W(10.0f)},
        {"fogfar", Kind::Float, W(110.0f)},
        {"fogrange", Kind::Float, W(100.0f)},
        {"inversefogrange", Kind::Float, W(1.0f / 100.0f)},
        {"fogcolor", Kind::Float4, W(Vector4(0.1f, 0.2f, 0.3f, 0.4f))},
        {"dofdistance", Kind::Float, W(12.0f)},
        {"dofspread", Kind::Float, W(3.0f)},
        {"depthoffieldparams", Kind::Float4, W(Vector4(1.0f, 2.0f, 4.0f, 8.0f))},
        {"dofparamstransformed", Kind::Float4, W(Vector4(1.0f, 2.0f, 0.25f, 1.0f / 6.0f))},
        {"tonemapvalue", Kind::Float, W(2.0f)},
        {"invtonemapvalue", Kind::Float, W(0.5f)},
        {"invtonemapvaluescaled", Kind::Float, W(0.5f * 0.6f)},
        {"scenebrightnessmax", Kind::Float, W(0.25f)},
        {"scenebrightnessscale", Kind::Float, W(1.0f / 16.0f)},
        {"CAMERANEAR", Kind::Float, W(0.5f)},
        {"CAMERAFAR", Kind::Float, W(500.0f)},
        {"CAMERABACKPROJECT", Kind::Float4, W(back(0.5f, 500.0f))},
        {"INVERSEPROJECTIONSCALE", Kind::Float2, W(Vector2(1.0f / P.m[0][0], 1.0f / P.m[1][1]))},
        {"INVERSEPROJECTIONVALUES", Kind::Float4, W(ipv(P))},
        {"HEMISPHERECOLOUR0", Kind::Float4, W(Vector4(1.0f, 0.0f, 0.5f, 1.0f))},
        {"HEMISPHERECOLOUR1", Kind::Float4, W(Vector4(0.0f, 1.0f, 0.25f, 1.0f))},
        {"jittersamples", Kind::Float4Array, FirstSecondLast(c.m_jitterSamples, 64), 64},
        {"exponentialshadowk", Kind::Float, W(45.0f)},
        {"opacityshadowzvalues", Kind::Float4Array, FirstSecondLast(c.m_opacityShadowZValues, 4), 4},
        // Viewport.
        {"screenresolution", Kind::Float2, W(Vector2(320.0f, 200.0f))},
        {"VIEWPORTSIZE", Kind::Float2, W(Vector2(320.0f, 200.0f))},
        {"invscreenresolution", Kind::Float2, W(Vector2(1.0f / 320.0f, 1.0f / 200.0f))},
        {"INVVIEWPORTSIZE", Kind::Float2, W(Vector2(1.0f / 320.0f, 1.0f / 200.0f))},
        {"VIEWPORTWIDTH", Kind::Float, W(320.0f)},
        {"VIEWPORTHEIGHT", Kind::Float, W(200.0f)},
        // Shadows.
        {"shadowview", Kind::Matrix, W(s.m_view)},
        {"shadowlightprojection", Kind::Matrix, W(s.m_projection)},
        {"shadowviewprojection", Kind::Matrix, W(s.m_viewProjection)},
        {"shadowviewinverse", Kind::Matrix, W(Inverse(s.m_view))},
        {"shadowworldview", Kind::Matrix, W(Mat(1) * s.m_view)},
        {"shadowworldviewinverse", Kind::Matrix, W(Inverse(Mat(1) * s.m_view))},
        {"shadowlightworldviewprojection", Kind::Matrix, W(Mat(1) * s.m_viewProjection)},
        {"POINTSHADOWTRANSFORMS", Kind::MatrixArray, FirstSecondLast(rich.pointShadows, 6), 6},
        {"POINTSHADOWPOSITIONATTENUATION", Kind::Float4, W(Vector4(5.0f, 6.0f, 7.0f, 0.5f))},
        // Surface and material.
        {"materialindex", Kind::Int, W(7)},
        {"MATERIALINDEX2", Kind::Int, W(3)},
        {"objectindex", Kind::Int, W(42)},
        {"materialcolour", Kind::Float4, W(Vector4(0.9f, 0.8f, 0.7f, 0.6f))},
        {"materialspecularcolour", Kind::Float4, W(Vector4(0.5f, 0.4f, 0.3f, 0.2f))},
        {"colouruvoffset", Kind::Float2, W(Vector2(0.1f, 0.2f))},
        {"uvscale", Kind::Float2, W(Vector2(2.0f, 3.0f))},
        {"diffuseuvoffset", Kind::Float2, W(Vector2(0.3f, 0.4f))},
        {"diffuseuvscale", Kind::Float2, W(Vector2(4.0f, 5.0f))},
        {"UVCROP", Kind::Float4, W(Vector4(0.1f, 0.2f, 0.8f, 0.9f))},
        {"materialluminosity", Kind::Float, W(0.35f)},
        {"displacement", Kind::Float, W(1.25f)},
        {"displacementbias", Kind::Float, W(0.2f - 0.5f)},
        {"NORMALSMOOTHING", Kind::Float, W(0.6f)},
        {"materialnormalmapstrength", Kind::Float, W(0.25f)},
        {"NORMALMAPNORMALSCALE", Kind::Float3, W(Vector3(-1.0f, 1.0f, -1.0f))},
        {"PROCEDURALTEXTUREPARAMETER", Kind::Float, W(0.45f)},
        {"PROCEDURALTEXTUREWEIGHT", Kind::Float, W(1.0f)},
        {"MAPPINGTYPE", Kind::Int, W(2)},
        {"MAPPINGSOURCECHANNEL", Kind::Int, W(3)},
        {"UVDERIVATIVESCALE", Kind::Float, W(1.0f)},
        {"OBJECTUSEVERTEXUVSFORDISPLACEMENT", Kind::Int, W(1)},
        {"COLOURTEXTUREMIPBIAS", Kind::Float, W(-1.5f)},
        {"FLATSHADEDCOLOURS", Kind::Int, W(1)},
        {"FLIPPOLYGONSENABLED", Kind::Int, W(1)},
        {"CURRENTMATERIALPARAMETERS", Kind::Raw160, MaterialWords(c.m_surface)},
        {"CURRENTMATERIALPARAMETERS2", Kind::Raw160, MaterialWords(c.m_surface2)},
        {"MATERIALSELECTTHRESHOLD", Kind::Float, W(0.55f)},
        {"MATERIALSELECTHARDNESS", Kind::Float, W(12.0f)},
        {"MATERIALSELECTFALLOFFPOWER", Kind::Float, W(1.75f)},
        {"MATERIALSELECTFALLOFFMODE", Kind::Int, W(2)},
        {"MAXSUBDIVISIONDISTANCE", Kind::Float, W(30.0f)},
        {"MINSUBDIVISIONDISTANCE", Kind::Float, W(2.0f)},
        // Object deformation.
        {"OBJECTUSEPERINDEXCOLOURS", Kind::Int, W(0)},
        {"OBJECTHASINDEXBUFFER", Kind::Int, W(0)},
        {"OBJECTHASVERTEXNORMALS", Kind::Uint, W(1u)},
        {"OBJECTHASVERTEXUVS", Kind::Uint, W(1u)},
        {"MAXTESSELLATIONFACTOR", Kind::Float, W(6.0f)},
        {"OBJECTLINETHICKNESS", Kind::Float, W(0.02f)},
        {"OBJECTLINENORMALDIFFERENCE", Kind::Float, W(0.5f)},
        {"OBJECTLINEZBIAS", Kind::Float, W(0.01f)},
        {"OBJECTLINENORMALDIFFERENCEFADE", Kind::Float, W(3.0f * 3.0f * 100.0f)},
        {"OBJECTLINESILHOUETTEFADE", Kind::Float, W(0.5f * 0.5f * 100.0f)},
        {"OBJECTLINEWEIGHTS0", Kind::Float4, W(Vector4(0.1f, 0.2f, 0.3f, 0.4f))},
        {"OBJECTLINEMODE", Kind::Uint, W(2u)},
        {"OBJECTLINEUSEVERTEXCOLOURS", Kind::Uint, W(1u)},
        // Vertex animation of a node without cache entries.
        {"VERTEXANIMNUMMDDVERTICES", Kind::Uint, W(0u)},
        {"VERTEXANIMNUMMDDFRAMES", Kind::Uint, W(0u)},
        {"VERTEXANIMMDDANIMATIONFRAMERATE", Kind::Float, W(1.2f * 25.0f)},
        {"VERTEXANIMMDDANIMATIONFRAMERATERANDOMNESS", Kind::Float, W(0.35f)},
        // Clones.
        {"CLONEUVSCALEDELTA", Kind::Float2, W(Vector2(0.5f, 1.5f))},
        {"CLONEUVOFFSETDELTA", Kind::Float2, W(Vector2(0.25f, 1.25f))},
        {"CLONEUVCROPDELTA", Kind::Float4, W(Vector4(0.0f, 0.125f, 0.25f, 0.375f))},
        {"CLONEUVDELTASTRIDE", Kind::Int, W(64)},
        // Multi-view and cameras.
        {"NUMMULTIVIEWPORTS", Kind::Uint, W(2u)},
        {"MULTIPROJECTIONS", Kind::MatrixArray, FirstSecondLast(c.m_viewSet.m_projections, 12), 12},
        {"MULTIVIEWPROJECTIONS", Kind::MatrixArray, FirstSecondLast(c.m_viewSet.m_viewProjections, 12), 12},
        {"MULTIVIEWTRANSFORMS", Kind::MatrixArray, FirstSecondLast(c.m_viewSet.m_views, 12), 12},
        {"MULTIVIEWINVERSETRANSFORMS", Kind::MatrixArray, FirstSecondLast(c.m_viewSet.m_inverseViews, 12), 12},
        {"MULTIVIEWEYEPOSITIONS", Kind::Float4Array, FirstSecondLast(c.m_viewSet.m_eyePositions, 12), 12},
        {"MULTICAMERABACKPROJECT", Kind::Float4Array, FirstSecondLast(backs, 12), 12},
        {"INVERSEPROJECTIONVALUESLEFT", Kind::Float4, W(ipv(c.m_viewSet.m_projections[0]))},
        {"INVERSEPROJECTIONVALUESRIGHT", Kind::Float4, W(ipv(c.m_viewSet.m_projections[1]))},
        {"CURRENTMULTIPROJECTION", Kind::Matrix, W(c.m_viewSet.m_projections[1])},
        {"CURRENTEYEINDEX", Kind::Uint, W(1u)},
        {"CURRENTMULTIVIEWINDEX", Kind::Uint, W(1u)},
        {"CURRENTMULTIVIEWOFFSET", Kind::Uint2, Words{320u, 16u}},
        {"UVCAMERAFLIP", Kind::Uint3, Words{1u, 0u, 1u}},
        {"UVCAMERACHANNEL", Kind::Int, W(2)},
        {"INTEROCCULAR360PARAMS", Kind::Float4, W(Vector4(0.0f, 0.0f, 0.1f, 1.0f))},
        {"INTEROCCULAR360PARAMSALL", Kind::Float4, W(Vector4(0.0f, 0.0f, 0.1f, 1.0f))},
        {"UVOUTPUTSCALE", Kind::Float2, W(Vector2(1.5f, 2.5f))},
        {"UVOUTPUTOFFSET", Kind::Float2, W(Vector2(-0.5f, -1.5f))},
        // Pass values.
        {"SCENETRIANGLEINDEXOFFSET", Kind::Uint, W(300u)},
        {"SCENETRIANGLECOUNT", Kind::Uint, W(1234u)},
        {"DEEPPIXELBUFFERSIZE", Kind::Uint2, Words{64u, 48u}},
        {"VIEWPORTSHADINGMODE", Kind::Uint, W(3u)},
        {"FORCEWRITEGBUFFERALPHA", Kind::Uint, W(1u)},
    };
    // These rows take constants and no resource slots apart from ProbeOut, so sixteen fit
    // comfortably into one effect.
    Check(probes, c, 16);
}

// Every texture, buffer and writable-view row binds the resource the context
// holds: each resource carries its own number, read back from element 0.
TEST_F(BaseShaderGLTest, EveryResourceRowBindsItsContextResource)
{
    if (NoDevice())
        GTEST_SKIP();
    RichContext rich;
    // The numbers are needed here too: the UV channels among them decide which UV buffers the two
    // UV rows must find.
    FillNumbers(rich);
    RenderContext& c = rich.ctx;
    using Slot = HalvenmarkResource::SurfaceProperties;
    c.m_environmentMap = Tex(62);
    c.m_diffuseEnvironmentMap = Tex(64);
    rich.manager.m_forwardSpotShadowArray = D3D11::TextureArrayLease::Unpooled(Array(168));
    // The second argument asks for a writable view, which the RWTexture row needs. Texture 154
    // below is created in the same way.
    c.m_deepOpaqueShadowMap = Tex(213, true);
    c.m_surface.m_textures[Slot::kColourSlot].m_texture = Tex(42);
    c.m_surface.m_textures[Slot::kDiffuseSlot].m_texture = Tex(47);
    c.m_surface.m_textures[Slot::kNormalMapSlot].m_texture = Tex(57);
    c.m_surface.m_textures[Slot::kSpecularSlot].m_texture = Tex(58);
    c.m_surface.m_textures[Slot::kAlphaSlot].m_texture = Tex(55);
    c.m_surface.m_textures[Slot::kDisplacementSlot].m_texture = Tex(59);
    c.m_surface.m_textures[Slot::kUvRemapSlot].m_texture = Tex(159);
    c.m_surface.m_textures[Slot::kRoughnessSlot].m_texture = Tex(160);
    c.m_surface.m_textures[Slot::kMetallicnessSlot].m_texture = Tex(161);
    c.m_surface.m_textures[Slot::kEmissivenessSlot].m_texture = Tex(162);
    c.m_surface2.m_textures[Slot::kColourSlot].m_texture = Tex(187);
    c.m_surface2.m_textures[Slot::kDiffuseSlot].m_texture = Tex(188);
    c.m_surface2.m_textures[Slot::kNormalMapSlot].m_texture = Tex(189);
    c.m_materialSelectTexture = Tex(185);
    ObjectDeformContext& d = c.m_objectDeformContext;
    d.m_deformedVertices = Buf(103);
    d.m_previousDeformedVertices = Buf(104);
    d.m_undeformedVertices = Buf(105);
    d.m_normals = Buf(106);
    d.m_vertexNormals = Buf(107);
    d.m_tangents = Buf(108);
    // Set 0 holds 1090, a number the rows of this test do not expect. A binding that ignored the
    // channel words and took the first set would therefore show up.
    d.m_uvs[0] = Buf(1090);
    d.m_uvs[1] = Buf(110);
    d.m_uvs[2] = Buf(109);
    d.m_vertexUvs = Buf(111);
    d.m_colours = Buf(112);
    d.m_indexColours = Buf(224);
    d.m_bakeColours = Buf(228);
    d.m_indices = Buf(113);
    d.m_wingedEdges = Buf(218);
    // The entry holds the position buffer, 500 vertices and 25 frames, and the three vertex
    // animation rows expect exactly these.
    rich.animation.m_cacheEntries.push_back({Buf(163), 500, 25});
    c.m_cloneInstance.m_transformBuffer = Buf(133);
    c.m_cloneInstance.m_inverseTransposeBuffer = Buf(134);
    c.m_cloneInstance.m_colourBuffer = Buf(135);
    c.m_cloneInstance.m_previousTransformBuffer = Buf(137);
    c.m_sceneTriangleBuffer = Buf(125);
    // This one buffer is expected under three semantics: RWDEEPPIXELBUFFER,
    // RWDEEPNORMALDEPTHPIXELBUFFER and DEEPPIXELBUFFER. The probes are split further down for that
    // reason.
    rich.deepPixels.m_pixelBuffer = D3D11::StructuredBufferLease::Unpooled(Buf(126));
    rich.deepPixels.m_pixelCountBuffer = D3D11::StructuredBufferLease::Unpooled(Buf(128));
    rich.deepPixels.m_cellCountTexture = D3D11::TextureLease::Unpooled(Tex(131));
    rich.deepPixels.m_cellOffsetTexture = D3D11::TextureLease::Unpooled(Tex(132));
    rich.layer.m_oitOffsetCountTexture = D3D11::TextureLease::Unpooled(Tex(153));
    rich.layer.m_alphaOITCountTexture = D3D11::TextureLease::Unpooled(Tex(154, true));
    rich.layer.m_oitSampleBuffer = D3D11::StructuredBufferLease::Unpooled(Buf(155));
    rich.layer.m_oitGBuffer = D3D11::StructuredBufferLease::Unpooled(Buf(156));
    // The layer reaches texture 214 through a depth stencil that lives in rich itself. The lease
    // refers to that member, which is why it has to be reset before the member is destroyed.
    rich.layerDepth.m_texture = Core::Ref<D3D11::Texture>(Tex(214));
    rich.layer.m_depthStencil = D3D11::DepthStencilLease::Unpooled(&rich.layerDepth);
    // Three different sizes expose swapped axes: the resolution is (2, 3, 4) and its inverse (0.5,
    // 1/3, 0.25). The normal target has another size, so taking the resolution from it would fail.
    c.m_voxelTarget = Volume(193, 2, 3, 4);
    c.m_voxelNormalTarget = Volume(194, 1, 1, 1);
    c.m_voxelPointBuffer = Buf(230);

    const std::vector<Probe> probes = {
        {"envmaptexture", Kind::Texture, TexWords(62)},
        {"diffuseenvironmentmap", Kind::Texture, TexWords(64)},
        {"FORWARDRENDERSPOTSHADOWBUFFER", Kind::TextureArray, TexWords(168)},
        {"RWDEEPOPAQUESHADOWMAP", Kind::RWTexture, TexWords(213)},
        {"materialcolourtexture", Kind::Texture, TexWords(42)},
        {"materialdiffusetexture", Kind::Texture, TexWords(47)},
        {"bumpmap", Kind::Texture, TexWords(57)},
        {"speculartexture", Kind::Texture, TexWords(58)},
        {"materialalphatexture", Kind::Texture, TexWords(55)},
        {"displacementmap", Kind::Texture, TexWords(59)},
        {"UVREMAPTEXTURE", Kind::Texture, TexWords(159)},
        {"ROUGHNESSMAP", Kind::Texture, TexWords(160)},
        {"METALLICNESSMAP", Kind::Texture, TexWords(161)},
        {"EMISSIVENESSMAP", Kind::Texture, TexWords(162)},
        {"MATERIALCOLOURTEXTURE2", Kind::Texture, TexWords(187)},
        {"MATERIALDIFFUSETEXTURE2", Kind::Texture, TexWords(188)},
        {"NORMALMAP2", Kind::Texture, TexWords(189)},
        {"MATERIALSELECTTEXTURE", Kind::Texture, TexWords(185)},
        {"OBJECTVERTEXBUFFER", Kind::Buffer, BufWords(103)},
        {"PREVIOUSOBJECTPOSITIONBUFFER", Kind::Buffer, BufWords(104)},
        {"UNDEFORMEDVERTEXBUFFER", Kind::Buffer, BufWords(105)},
        {"DEFORMEDNORMALBUFFER", Kind::Buffer, BufWords(106)},
        {"OBJECTVERTEXNORMALBUFFER", Kind::Buffer, BufWords(107)},
        {"DEFORMEDTANGENTBUFFER", Kind::Buffer, BufWords(108)},
        // Colour UVs from channel 2, diffuse UVs from channel 1.
        {"OBJECTUVBUFFER", Kind::Buffer, BufWords(109)},
        {"DEFORMEDDIFFUSEUVBUFFER", Kind::Buffer, BufWords(110)},
        {"DEFORMEDVERTEXUVBUFFER", Kind::Buffer, BufWords(111)},
        {"OBJECTCOLOURBUFFER", Kind::Buffer, BufWords(112)},
        {"DEFORMEDINDEXCOLOURBUFFER", Kind::Buffer, BufWords(224)},
        {"OBJECTUSEPERINDEXCOLOURS", Kind::Int, W(1)},
        {"OBJECTBAKECOLOURBUFFER", Kind::Buffer, BufWords(228)},
        {"OBJECTINDEXBUFFER", Kind::Buffer, BufWords(113)},
        {"OBJECTHASINDEXBUFFER", Kind::Int, W(1)},
        {"OBJECTWINGEDEDGEBUFFER", Kind::Buffer, BufWords(218)},
        {"VERTEXANIMMDDPOSITIONBUFFER", Kind::Buffer, BufWords(163)},
        {"VERTEXANIMNUMMDDVERTICES", Kind::Uint, W(500u)},
        {"VERTEXANIMNUMMDDFRAMES", Kind::Uint, W(25u)},
        {"CLONETRANSFORMBUFFER", Kind::Buffer, BufWords(133)},
        {"CLONETRANSFORMINVERSETRANSPOSEBUFFER", Kind::Buffer, BufWords(134)},
        {"CLONECOLOURBUFFER", Kind::Buffer, BufWords(135)},
        {"CLONEPREVIOUSTRANSFORMBUFFER", Kind::Buffer, BufWords(137)},
        {"RWSCENETRIANGLEBUFFER", Kind::RWBuffer, BufWords(125)},
        {"RWDEEPPIXELBUFFER", Kind::RWBuffer, BufWords(126)},
        {"RWDEEPPIXELCOUNTBUFFER", Kind::RWBuffer, BufWords(128)},
        {"RWDEEPNORMALDEPTHPIXELBUFFER", Kind::RWBuffer, BufWords(126)},
        {"DEEPPIXELBUFFER", Kind::Buffer, BufWords(126)},
        {"DEEPPIXELCELLCOUNTTEXTURE", Kind::Texture, TexWords(131)},
        {"DEEPPIXELCELLOFFSETTEXTURE", Kind::Texture, TexWords(132)},
        {"OITOFFSETCOUNTTEXTURE", Kind::Texture, TexWords(153)},
        {"RWOITACCUMULATIONCOUNTTEXTURE", Kind::RWTexture, TexWords(154)},
        {"RWOITSAMPLEBUFFER", Kind::RWBuffer, BufWords(155)},
        {"RWOITGBUFFER", Kind::RWBuffer, BufWords(156)},
        {"CURRENTLAYERDEPTHBUFFER", Kind::Texture, TexWords(214)},
        {"RWVOXELTARGETBUFFER", Kind::RWVolume, TexWords(193)},
        {"RWVOXELNORMALTARGETBUFFER", Kind::RWVolume, TexWords(194)},
        {"VOXELTARGETRESOLUTION", Kind::Float3, W(Vector3(2.0f, 3.0f, 4.0f))},
        {"INVVOXELTARGETRESOLUTION", Kind::Float3, W(Vector3(0.5f, 1.0f / 3.0f, 0.25f))},
        {"RWVOXELPOINTBUFFER", Kind::RWBuffer, BufWords(230)},
    };
    // Views of one buffer are not bound twice in one effect.
    std::vector<Probe> first, second;
    // Direct3D 11 does not keep a buffer bound for reading while it is also bound for writing. The
    // two extra rows over buffer 126 therefore go to a list of their own, and RWDEEPPIXELBUFFER
    // stays in the first.
    for (const Probe& probe : probes)
        (probe.semantic == "RWDEEPNORMALDEPTHPIXELBUFFER" || probe.semantic == "DEEPPIXELBUFFER" ? second : first)
            .push_back(probe);
    // Four probes and ProbeOut make at most five writable views in one effect, within the eight
    // slots of Direct3D 11 at feature level 11.0.
    Check(first, c, 4);
    // The list keeps the table's order, so index 0 is the writable view and index 1 the readable
    // one.
    Check({second[0]}, c);
    Check({second[1]}, c);
}

// The branches of the table: fallbacks, defaults and values left alone.
TEST_F(BaseShaderGLTest, ConditionalRows)
{
    if (NoDevice())
        GTEST_SKIP();
    using Slot = HalvenmarkResource::SurfaceProperties;
    RenderContext c;
    // Starts from the initial state and then sets just what the rows need. The point shadow
    // matrices, deep pixels, voxel targets and render layer are left unset, because rows below
    // test what happens without them.
    c.Reset();
    // Equal distances make the range 0. The expected 1 / 0.001 shows that the divisor is kept from
    // reaching zero; the normal map strength of 0 below is treated alike.
    c.m_fogNear = c.m_fogFar = 50.0f;
    c.m_surface.m_normalMapStrength = 0.0f;
    // With no views set, view 6 is expected at (6 % 4, 6 / 4), that is (2, 1).
    c.m_currentView = 6;
    // The second surface has no normal map, so NORMALMAP2 is expected to fall back to this one.
    c.m_surface.m_textures[Slot::kNormalMapSlot].m_texture = Tex(57);
    ObjectDeformContext& d = c.m_objectDeformContext;
    // No previous vertices and no separate vertex normals are supplied. Their rows are expected to
    // read the current vertices, 103, and the plain normals, 106.
    d.m_deformedVertices = Buf(103);
    d.m_normals = Buf(106);
    // Set 0 is the one UV set that is filled, and both DEFORMEDUVBUFFER and OBJECTVERTEXUVBUFFER
    // are expected to yield its 1090.
    d.m_uvs[0] = Buf(1090);
    // Without a buffer of previous transforms, CLONEPREVIOUSTRANSFORMBUFFER is expected to give
    // the current one.
    c.m_cloneInstance.m_transformBuffer = Buf(133);
    // A channel past the last UV set reads the last set, which is absent.
    c.m_objectRenderState.m_words[ObjectStateWord::kColourUvChannel] = 9;
    c.m_surface.m_flipPolygons = 1;
    MDDNode animation;
    c.m_vertexAnimation = &animation;
    PanoramaCameraNode panorama;
    // The three settings are expected in components x, y and w, with 0.1 in z: (0.5, 0.25, 0.1,
    // 2). The plain semantic gives the default while the current eye is 0.
    panorama.m_interoccularDistance.m_currentValue = 0.5f;
    panorama.m_convergenceDistance.m_currentValue = 0.25f;
    panorama.m_maxNearSeparation.m_currentValue = 2.0f;
    c.m_camera = &panorama;
    // A number made into a pointer, to be passed on as an address and not dereferenced. It fits in
    // 32 bits, so the high word of the pair is expected as 0.
    c.m_currentNode = reinterpret_cast<Scenegraph::BaseNode*>(uintptr_t(0x12345678));

    // Each call creates its resource at once and captures the raw pointer; the fixture's reference
    // keeps it alive until the preset runs inside Check.
    auto marker = [this](float k) { return [texture = Tex(k)](D3D11::ShaderParam& p) { p.Set(texture); }; };
    // Binds the writable view instead of the buffer. It also serves RWVOXELTARGETBUFFER, which
    // this test declares as a structured buffer, because the row asks just whether the view is
    // unbound.
    auto markerUav = [this](float k) {
        return [buffer = Buf(k)](D3D11::ShaderParam& p) { p.Set(buffer->m_unorderedAccessView.Get()); };
    };
    auto markerFloat = [](float v) { return [v](D3D11::ShaderParam& p) { p.Set(v); }; };
    // The preset captures this array by reference, so it has to outlive the Check call below.
    // Seeds from 200 on keep it distinct from the context's matrices.
    Matrix presetMatrices[6];
    for (int i = 0; i < 6; ++i)
        presetMatrices[i] = Mat(200.0f + i);
    const float projection00 = c.m_projection.m[0][0];
    (void)projection00;

    const std::vector<Probe> probes = {
        {"invfogrange", Kind::Float, W(1.0f / 0.001f)},
        {"normalmapstrength", Kind::Float, W(1.0f / 0.001f)},
        // Without views the offset is the view's cell in rows of four.
        {"CURRENTMULTIVIEWOFFSET", Kind::Uint2, Words{2u, 1u}},
        {"CURRENTMULTIPROJECTION", Kind::Matrix, W(c.m_projection)},
        {"INVERSEPROJECTIONVALUESLEFT", Kind::Float4, W(Vector4(1.0f, 1.0f, 0.0f, 0.0f))},
        {"NUMMULTIVIEWPORTS", Kind::Uint, W(0u)},
        {"PREVIOUSDEFORMEDVERTEXBUFFER", Kind::Buffer, BufWords(103)},
        {"DEFORMEDVERTEXNORMALBUFFER", Kind::Buffer, BufWords(106)},
        {"DEFORMEDUVBUFFER", Kind::Buffer, BufWords(1090)},
        {"OBJECTVERTEXUVBUFFER", Kind::Buffer, BufWords(1090)},
        {"CLONEPREVIOUSTRANSFORMBUFFER", Kind::Buffer, BufWords(133)},
        {"NORMALMAP2", Kind::Texture, TexWords(57)},
        {"FLIPPOLYGONSENABLED", Kind::Int, W(1)},
        {"OBJECTHASINDEXBUFFER", Kind::Int, W(0)},
        {"UVCAMERAFLIP", Kind::Uint3, Words{0u, 0u, 0u}},
        {"UVCAMERACHANNEL", Kind::Int, W(0)},
        // The eye condition: eye 0 gives the default, the other form does not
        // ask.
        {"INTEROCCULAR360PARAMS", Kind::Float4, W(Vector4(0.0f, 0.0f, 0.1f, 1.0f))},
        {"INTEROCCULAR360PARAMSALL", Kind::Float4, W(Vector4(0.5f, 0.25f, 0.1f, 2.0f))},
        {"PICKINGADDRESSVALUE", Kind::Uint2, Words{0x12345678u, 0u}},
        {"SCENETRIANGLECOUNT", Kind::Uint, W(0u)},
        {"VERTEXANIMNUMMDDVERTICES", Kind::Uint, W(0u)},
        Probe("VERTEXANIMMDDPOSITIONBUFFER", Kind::Buffer, BufWords(163)).Preset(
            [buffer = Buf(163)](D3D11::ShaderParam& p) { p.Set(buffer); }, false),
        // Never set automatically: explicit values survive the dispatch.
        Probe("alpha", Kind::Float, W(0.625f)).Preset(markerFloat(0.625f), true),
        Probe("materialdiffuse", Kind::Float, W(0.375f)).Preset(markerFloat(0.375f), true),
        Probe("CLONECOUNTBUFFER", Kind::Buffer, BufWords(901)).Preset(
            [buffer = Buf(901)](D3D11::ShaderParam& p) { p.Set(buffer); }, true),
        Probe("NUMCLONEINSTANCES", Kind::Uint, W(77u)).Preset([](D3D11::ShaderParam& p) { p.Set(77u); }, true),
        // Skipped without their source.
        Probe("POINTSHADOWTRANSFORMS", Kind::MatrixArray, FirstSecondLast(presetMatrices, 6), 6)
            .Preset([&presetMatrices](D3D11::ShaderParam& p) { p.Set(presetMatrices, 6); }, true),
        Probe("DEEPPIXELBUFFERSIZE", Kind::Uint2, Words{5u, 6u})
            .Preset([](D3D11::ShaderParam& p) { p.Set(std::pair<uint32_t, uint32_t>(5u, 6u)); }, true),
        Probe("VOXELTARGETRESOLUTION", Kind::Float3, W(Vector3(7.0f, 8.0f, 9.0f)))
            .Preset([](D3D11::ShaderParam& p) { p.Set(Vector3(7.0f, 8.0f, 9.0f)); }, true),
        // Without a render layer: the layer's textures are left alone, its
        // writable views are unbound.
        Probe("OITOFFSETCOUNTTEXTURE", Kind::Texture, TexWords(153)).Preset(marker(153), true),
        Probe("CURRENTLAYERDEPTHBUFFER", Kind::Texture, TexWords(214)).Preset(marker(214), true),
        Probe("RWOITSAMPLEBUFFER", Kind::RWBuffer, BufWords(155)).Preset(markerUav(155), false),
        Probe("RWOITGBUFFER", Kind::RWBuffer, BufWords(156)).Preset(markerUav(156), false),
        Probe("RWOITACCUMULATIONCOUNTTEXTURE", Kind::RWTexture, TexWords(154))
            .Preset([texture = Tex(154, true)](D3D11::ShaderParam& p) { p.Set(texture->m_unorderedAccessView.Get()); },
                    false),
        Probe("RWVOXELTARGETBUFFER", Kind::RWBuffer, BufWords(193)).Preset(markerUav(193), false),
        Probe("DEEPPIXELCELLCOUNTTEXTURE", Kind::Texture, TexWords(131)).Preset(marker(131), false),
    };
    // The tables mix textures, buffers and writable views, so the batches are kept to four. The
    // context is passed by reference and changed step by step for the checks that follow.
    Check(probes, c, 4);

    // Mirrored views turn the flip switch around.
    c.m_mirrored = 1;
    // Flip 1 and mirrored 1 cancel to 0. With flip 0 the mirrored view alone gives 1, so the
    // result is an exclusive or of the two.
    Check({{"FLIPPOLYGONSENABLED", Kind::Int, W(0)}}, c);
    c.m_surface.m_flipPolygons = 0;
    Check({{"FLIPPOLYGONSENABLED", Kind::Int, W(1)}}, c);
    // The panorama's parameters for the second eye.
    c.m_currentEye = 1;
    // The same camera gave the default while the eye was 0, so the change comes from m_currentEye
    // alone.
    Check({{"INTEROCCULAR360PARAMS", Kind::Float4, W(Vector4(0.5f, 0.25f, 0.1f, 2.0f))}}, c);
    // A picking address above 4 GiB keeps its high word.
    c.m_currentNode = reinterpret_cast<Scenegraph::BaseNode*>(uintptr_t(0x123456789ABCull));
    // The low word comes first: 0x123456789ABC splits into 0x56789ABC and 0x1234.
    Check({{"PICKINGADDRESSVALUE", Kind::Uint2, Words{0x56789ABCu, 0x1234u}}}, c);
}

// Three matrices share one semantic, one of them in capitals, and Plain has a semantic the table
// does not know. Row 3 of a matrix is its translation row, so the output shows directly which
// matrix arrived. The techniques have one and two passes.
const char* kTwins = R"(
RWStructuredBuffer<float4> Out : PROBEOUT;
float4x4 First : world;
float4x4 Second : world;
float4x4 Upper : WORLD;
float Plain : NOTINTABLE;
[numthreads(1, 1, 1)]
void CS()
{
    Out[0] = First[3];
    Out[1] = Second[3];
    Out[2] = Upper[3];
    Out[3] = float4(Plain, 0, 0, 0);
}
technique11 First { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
technique11 Second { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

TEST_F(BaseShaderGLTest, LookupsAndBindingLists)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<BaseShader> shader = MakeShader(kTwins);
    // A fatal assertion, because the lookups and binding lists below make no sense without a
    // compiled effect.
    ASSERT_NE(shader->GetEffect(), nullptr);
    D3D11::ShaderParam* first = shader->GetParamByName("First");
    D3D11::ShaderParam* second = shader->GetParamByName("Second");
    D3D11::ShaderParam* upper = shader->GetParamByName("Upper");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(upper, nullptr);
    // Of two variables with one semantic the first is found; letter case
    // counts in the lookup though not in the table.
    EXPECT_EQ(shader->GetParamBySemantic("world"), first);
    // The capital spelling finds the third variable, and a mixed spelling that no variable uses
    // finds none.
    EXPECT_EQ(shader->GetParamBySemantic("WORLD"), upper);
    EXPECT_EQ(shader->GetParamBySemantic("World"), nullptr);
    EXPECT_EQ(shader->GetParamBySemantic(std::string("NOTINTABLE")), shader->GetParamByName("Plain"));
    EXPECT_EQ(shader->GetParamByName("first"), nullptr);
    EXPECT_EQ(shader->GetParamByName(""), nullptr);

    // All three world variables are bound, in parameter order; the unknown
    // semantic is not.
    const Core::Array<SemanticBinding>& bindings = shader->GetSemanticBindings();
    // Three entries although the effect has five variables with semantics: PROBEOUT and NOTINTABLE
    // are left out. The count is asserted, as the lines below index the list.
    ASSERT_EQ(bindings.GetCount(), 3);
    EXPECT_EQ(bindings[0].m_param, first);
    EXPECT_EQ(bindings[1].m_param, second);
    EXPECT_EQ(bindings[2].m_param, upper);
    // All three share one semantic number, which shows that the table treats world and WORLD as
    // the same.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bindings[i].m_semanticId, 1u);
    // Both techniques are expected to list the same three bindings. Checking entry 1 confirms that
    // the order is kept and that the second variable of a repeated semantic is not dropped.
    for (const auto& technique : shader->GetTechniques())
    {
        const Core::Array<SemanticBinding>* list = shader->GetTechniqueBindings(technique.get());
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->GetCount(), 3);
        EXPECT_EQ((*list)[1].m_param, second);
    }
    // A null technique gives no list rather than the shader's full one.
    EXPECT_EQ(shader->GetTechniqueBindings(nullptr), nullptr);

    // Both variables of the semantic take the world matrix; every pass of
    // the technique runs.
    auto out = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    // Four elements of 16 bytes, one float4 for each Out index the shader writes.
    ASSERT_TRUE(out->Create(4, 16, false, true, nullptr));
    shader->GetParamBySemantic("PROBEOUT")->Set(out->m_unorderedAccessView.Get());
    // Plain is set by hand because no binding fills it, and its value must survive the dispatch.
    shader->GetParamBySemantic("NOTINTABLE")->Set(2.5f);
    RenderContext ctx;
    // The translation makes row 3 of the world matrix (1, 2, 3, 1), the value expected three times
    // in the output. The derived matrices are not updated, as the shader does not use them.
    ctx.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    shader->SetTechnique(shader->GetTechniqueByName("Second"));
    // Begin reports the number of passes, two for this technique. End closes the pair before
    // Dispatch runs the passes itself.
    EXPECT_EQ(shader->Begin(), 2u);
    shader->End();
    shader->Dispatch(ctx, 1, 1, 1);
    const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadBuffer(m_device, m_context, out->m_buffer.Get());
    std::vector<float> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), values.size() * 4);
    // Asserted because the loop and the last check index up to element 12; 64 bytes make 16
    // floats.
    ASSERT_EQ(values.size(), 16u);
    for (int v = 0; v < 3; ++v)
    {
        EXPECT_EQ(values[v * 4 + 0], 1.0f) << v;
        EXPECT_EQ(values[v * 4 + 1], 2.0f) << v;
        EXPECT_EQ(values[v * 4 + 2], 3.0f) << v;
        EXPECT_EQ(values[v * 4 + 3], 1.0f) << v;
    }
    // Float 12 is the x of Out[3], where the shader stores Plain.
    EXPECT_EQ(values[12], 2.5f);
}

// Checks that lookups by name and by semantic make no heap allocation, whether the key is found,
// missing or very long.
TEST_F(BaseShaderGLTest, LookupsAllocateNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<BaseShader> shader = MakeShader(kTwins);
    ASSERT_NE(shader->GetEffect(), nullptr);
    // The long keys are built before counting starts, since creating such strings allocates memory
    // itself.
    const std::string longKey(1023, 'W');
    const std::string longerKey(5000, 'w');
    D3D11::ShaderParam* found[6] = {};
    uint64_t allocations = 0;
    {
        // Just the lookups belong in this scope. Results are stored in a plain array and checked
        // after it, because test macros might allocate and spoil the count.
        Testing::AllocationCounter counter;
        found[0] = shader->GetParamBySemantic("world");
        found[1] = shader->GetParamBySemantic("NOTINTABLE");
        found[2] = shader->GetParamBySemantic(longKey);
        found[3] = shader->GetParamByName("Second");
        found[4] = shader->GetParamByName(longerKey);
        // A key of 5000 characters would expose a copy of the key that spills to the heap.
        found[5] = shader->GetParamBySemantic("worl");
        // The count is read while the counter still exists and kept in a variable outside the
        // scope.
        allocations = counter.GetCount();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_NE(found[0], nullptr);
    EXPECT_NE(found[1], nullptr);
    EXPECT_EQ(found[2], nullptr);
    EXPECT_NE(found[3], nullptr);
    EXPECT_EQ(found[4], nullptr);
    // worl is a prefix of an existing semantic and must not match, so the comparison covers the
    // whole key.
    EXPECT_EQ(found[5], nullptr);
}

// With one thread per group, Out[0] counts the groups run and Out[1] to Out[3] hold the highest
// group index plus one on each axis. These need interlocked operations, as groups may run at the
// same time. Out[4] can be written plainly because all groups store the same value.
const char* kGroups = R"(
RWStructuredBuffer<uint> Out : PROBEOUT;
uint Base : CURRENTEYEINDEX;
[numthreads(1, 1, 1)]
void CS(uint3 group : SV_GroupID)
{
    InterlockedAdd(Out[0], 1);
    InterlockedMax(Out[1], group.x + 1);
    InterlockedMax(Out[2], group.y + 1);
    InterlockedMax(Out[3], group.z + 1);
    Out[4] = Base;
}
technique11 Count { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
technique11 Twice
{
    pass { SetComputeShader(CompileShader(cs_5_0, CS())); }
    pass { SetComputeShader(CompileShader(cs_5_0, CS())); }
}
)";

TEST_F(BaseShaderGLTest, DispatchAndIndirectDispatchRunTheGroups)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<BaseShader> shader = MakeShader(kGroups);
    ASSERT_NE(shader->GetEffect(), nullptr);
    shader->SetTechnique(shader->GetTechniqueByName("Count"));
    RenderContext ctx;
    ctx.m_currentEye = 1;

    // Runs a dispatch against a fresh buffer and returns its five words. The zeros are needed
    // because the shader adds to and takes maxima over what is already there; reusing a buffer
    // would carry counts from one call to the next.
    auto run = [&](const std::function<void()>& dispatch) {
        const uint32_t zeros[5] = {};
        auto out = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        EXPECT_TRUE(out->Create(5, 4, false, true, zeros));
        // The new view has to be set before dispatch() is called, since the parameter otherwise
        // still refers to the buffer of the previous call.
        shader->GetParamBySemantic("PROBEOUT")->Set(out->m_unorderedAccessView.Get());
        dispatch();
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadBuffer(m_device, m_context, out->m_buffer.Get());
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        return words;
    };

    // 3 * 2 * 2 = 12 groups, the three sizes, then the eye index 1 from the context.
    EXPECT_EQ(run([&] { shader->Dispatch(ctx, 3, 2, 2); }), (std::vector<uint32_t>{12, 3, 2, 2, 1}));

    auto arguments = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer());
    // The dispatch arguments take four words; the fourth is padding.
    const uint32_t groups[4] = {4, 1, 3, 0};
    ASSERT_TRUE(arguments->Create(D3D11::DrawIndirectArgumentBuffer::kDispatch, groups));
    // The eye changes between the dispatches, so the final 5 below shows that the indirect path
    // binds the context's values afresh. The group count is 4 * 1 * 3 = 12, this time taken from
    // the argument buffer.
    ctx.m_currentEye = 5;
    EXPECT_EQ(run([&] { shader->DispatchIndirect(ctx, *arguments); }), (std::vector<uint32_t>{12, 4, 1, 3, 5}));

    // Every pass of the selected technique runs.
    shader->SetTechnique(shader->GetTechniqueByName("Twice"));
    // Two passes of 2 groups add up to 4, while the maxima stay at the sizes of a single pass. The
    // indirect call doubles in the same way, from 12 to 24.
    EXPECT_EQ(run([&] { shader->Dispatch(ctx, 2, 1, 1); }), (std::vector<uint32_t>{4, 2, 1, 1, 5}));
    EXPECT_EQ(run([&] { shader->DispatchIndirect(ctx, *arguments); }), (std::vector<uint32_t>{24, 4, 1, 3, 5}));
}

} // namespace
} // namespace Halvenmark::Fwd
