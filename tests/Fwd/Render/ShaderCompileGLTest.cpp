/*
 * Takes shader text through its whole life on a test device: expanding includes, compiling on
 * worker threads, keeping the compiled bytes, and making variants again from memory, from disk or
 * from a saved set. The variant tests run a compute effect that writes one number and read it
 * back, so a wrong or stale variant shows up as a wrong value. Captured debug lines that begin
 * with "Miss Hash : " tell a compile from a cache hit. Two further tests run the distance and
 * random headers on the device and hold them against CPU copies. Tests that need the device skip
 * themselves when there is none.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Base/LogMessage.h"
#include "Core/File/MemStream.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DefaultShaderInstance.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/ShaderCache.h"
#include "Fwd/Render/ShaderCompile.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Fwd/Shader.h"
#include "Fwd/Render/HashReference.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::Fwd {
namespace {

// A variant's text: the generated code defines the value it writes, and a
// shared header must be found for it to compile.
const char* kVariantSource = R"(
#include "ShaderStreams.h"
#include "GeneratedProceduralShaderCode.h"
RWStructuredBuffer<uint> Out : PROBEOUT;
[numthreads(1, 1, 1)]
void CS() { Out[0] = GENERATED_VALUE; }
technique11 ColorNormal { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

// The two helpers split the work at the point the tests care about. Preprocessed returns a shader
// that holds expanded text but no effect yet; RunAndRead needs one whose effect exists, with the
// ColorNormal technique and the PROBEOUT buffer that kVariantSource declares.
class ShaderCompileGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    // A shader preprocessed for the variant whose generated code is `code`.
    Core::Ref<BaseShader> Preprocessed(const char* code)
    {
        auto shader = Core::MakeRefAdopted(new BaseShader());
        // The include handler dies when this method returns, while the compile happens later and
        // elsewhere. The headers and the generated code must therefore be fully expanded into the
        // shader's text by Preprocess.
        auto include = std::make_unique<ShaderInclude>(code);
        const std::string text = kVariantSource;
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and can't be
        // used in a method that returns something.
        EXPECT_TRUE(shader->Preprocess("UnknownShader", text.data(), text.size(), include.get(), nullptr))
            << shader->GetLastError();
        return shader;
    }

    // Answers the one uint the effect writes, or 0 when the readback is shorter than four bytes.
    // The buffer also starts at 0, so the tests use values such as 7, 11 and 22, which a dispatch
    // that wrote nothing can't produce.
    uint32_t RunAndRead(BaseShader& shader)
    {
        const uint32_t zero = 0;
        auto out = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        EXPECT_TRUE(out->Create(1, 4, false, true, &zero));
        EXPECT_TRUE(shader.SetTechnique(shader.GetTechniqueByName("ColorNormal")));
        shader.GetParamBySemantic("PROBEOUT")->Set(out->m_unorderedAccessView.Get());
        RenderContext ctx;
        // One group of one thread, as the kernel has numthreads(1, 1, 1), so Out[0] has exactly
        // one writer.
        shader.Dispatch(ctx, 1, 1, 1);
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadBuffer(m_device, m_context, out->m_buffer.Get());
        uint32_t value = 0;
        if (bytes.size() >= 4)
            std::memcpy(&value, bytes.data(), 4);
        return value;
    }
};

// Both compiles are started before either is waited for, so two variants are in flight at the same
// time. The blobs they give then go into the cache under their preprocessed text, and one variant
// is rebuilt from there.
TEST_F(ShaderCompileGLTest, ThreadsCompileVariantsAndTheCacheRemakesThem)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<std::unique_ptr<ShaderCompileThread>> threads;
    for (uint32_t value : {11u, 22u})
    {
        const std::string code = "#define GENERATED_VALUE " + std::to_string(value) + "\n";
        // The value goes into the key's feature mask as well as into the code. That lets the check
        // below ask each thread's own key what number its shader has to write: 11 for the first,
        // 22 for the second.
        threads.push_back(std::make_unique<ShaderCompileThread>(Preprocessed(code.c_str()),
                                                                ShaderVariantKeyWords{value, 0, 0, code}));
        ASSERT_TRUE(threads.back()->Start());
    }
    // Takes a reference on the cache that is given back at the end of the test; the entry looked
    // up below is used inside that span.
    ShaderCache* cache = ShaderCache::AddRefInstance();
    for (auto& thread : threads)
    {
        // The order is wait, then Finish, then read: the shader and the blob are asked for only
        // after both calls have been made.
        thread->WaitForExit();
        thread->Finish();
        ASSERT_NE(thread->GetShader(), nullptr);
        ASSERT_NE(thread->GetBlob(), nullptr);
        EXPECT_EQ(RunAndRead(*thread->GetShader()), thread->GetKey().m_featureMask);
        const std::vector<uint8_t>& blob = *thread->GetBlob();
        // The cache is addressed by the expanded source, not by the key words, so a later shader
        // finds the blob only if its preprocessing yields the same text.
        cache->Store(thread->GetShader()->GetPreprocessedSource(), blob.data(), static_cast<uint32_t>(blob.size()));
    }

    // The second variant again, from the cache: the same preprocessed text
    // finds the blob, and the effect made from it runs without compiling.
    Core::Ref<BaseShader> again = Preprocessed("#define GENERATED_VALUE 22\n");
    const ShaderCache::Entry* entry = cache->Load(again->GetPreprocessedSource());
    ASSERT_NE(entry, nullptr);
    // The effect is made straight from the stored bytes; no source and no include handler are
    // passed here.
    ASSERT_TRUE(again->Create(entry->m_data.data(), entry->m_size, 0));
    EXPECT_EQ(RunAndRead(*again), 22u);
    threads.clear();
    cache->Release();
}

// Start still succeeds for a shader that can't compile. The failure becomes visible after Finish,
// as a null shader, a null blob and a report.
TEST_F(ShaderCompileGLTest, FailedCompileLeavesNoShader)
{
    if (NoDevice())
        GTEST_SKIP();
    // The capture is in place before the thread starts, so a report raised at any stage up to
    // Finish is caught.
    TestSupport::ReportCapture reports;
    // GENERATED_VALUE is left undefined: the preprocessing succeeds, the
    // compile does not.
    ShaderCompileThread thread(Preprocessed(nullptr), ShaderVariantKeyWords{});
    ASSERT_TRUE(thread.Start());
    thread.WaitForExit();
    thread.Finish();
    EXPECT_EQ(thread.GetShader(), nullptr);
    EXPECT_EQ(thread.GetBlob(), nullptr);
    EXPECT_TRUE(reports.Contains("shader error"));
}

} // namespace
} // namespace Halvenmark::Fwd

namespace Halvenmark::Fwd {
namespace {

// Follows the reference count of the shared shader through nested scopes: the first handle creates
// it, the second raises the count to 2, leaving the inner scope brings it back to 1, and leaving
// the outer one makes GetShared answer null again.
TEST(DefaultShaderInstanceTest, HandlesShareOneShaderAndTheLastFreesIt)
{
    // A precondition as much as a check: a handle still alive from an earlier test would make the
    // counts below one too high.
    ASSERT_EQ(DefaultShaderInstance::GetShared(), nullptr);
    {
        DefaultShaderInstance first;
        Shader* shared = DefaultShaderInstance::GetShared();
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(&first.Get(), shared);
        EXPECT_EQ(shared->GetSource(), DefaultShaderInstance::GetSource());
        {
            DefaultShaderInstance second;
            EXPECT_EQ(&second.Get(), shared);
            EXPECT_EQ(shared->GetRefCount(), 2);
        }
        EXPECT_EQ(DefaultShaderInstance::GetShared(), shared);
        EXPECT_EQ(shared->GetRefCount(), 1);
    }
    EXPECT_EQ(DefaultShaderInstance::GetShared(), nullptr);
}

TEST_F(ShaderCompileGLTest, MaterialSourceCompilesWithItsIncludes)
{
    if (NoDevice())
        GTEST_SKIP();
    // Generated shading code always defines its three stage functions.
    const char* code =
        "#define SHADING_NODE_ARGUMENTS inout float3 worldPosition, float3 localPosition, float3 viewPosition, "
        "inout float2 uv, inout float3 worldNormal, inout float4 colour\n"
        "void EvaluateVertexShadingNodes(SHADING_NODE_ARGUMENTS) {}\n"
        "void EvaluateTessellationShadingNodes(SHADING_NODE_ARGUMENTS) {}\n"
        "void EvaluatePixelShadingNodes(SHADING_NODE_ARGUMENTS) { colour = float4(1, 0, 0, 1); }\n";
    // Macro lists end at a pair of null pointers, so this one is empty. Its first name is null,
    // which is why the trace message below tests the name before using it.
    const D3D11::ShaderMacro none[] = {{nullptr, nullptr}};
    const D3D11::ShaderMacro nodes[] = {{"USE_SHADING_NODES", "1"}, {nullptr, nullptr}};
    const D3D11::ShaderMacro views[] = {{"NUM_MULTI_VIEWPORTS", "3"}, {nullptr, nullptr}};
    // Each define set gets a new shader and a new include handler, so nothing compiled for one set
    // can carry over to the next.
    for (const D3D11::ShaderMacro* defines : {none, nodes, views})
    {
        SCOPED_TRACE(defines[0].name ? defines[0].name : "no defines");
        auto shader = Core::MakeRefAdopted(new BaseShader());
        ShaderInclude include(code);
        ASSERT_TRUE(shader->CreateFromMemory("UnknownShader", DefaultShaderInstance::GetSource(),
                                             DefaultShaderInstance::GetSourceLength(), &include, defines, 0))
            << shader->GetLastError();
        EXPECT_NE(shader->GetTechniqueByName("ColorNormal"), nullptr);
    }
}

} // namespace
} // namespace Halvenmark::Fwd

namespace Halvenmark::Fwd {
namespace {

// SetDebugOutput is given a plain function, which can't carry state of its own, so the captured
// lines live at namespace scope. The tests clear them just before each step whose output they
// examine.
std::vector<std::string> g_lines;
void CaptureLine(const char* line)
{
    g_lines.emplace_back(line);
}

// A search that starts and ends at position 0 matches only a prefix: for "Miss Hash : " it yields
// 0 when the line begins that way and npos otherwise, whatever text follows the prefix.
bool HasLine(const std::string& prefix)
{
    for (const std::string& line : g_lines)
    {
        if (line.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

// The absence of a miss line is the proof here: the first GetVariant logs one, the second, after
// the variants were dropped, must not, and both shaders still have to write 7.
TEST_F(ShaderCompileGLTest, OnDemandVariantsComeFromTheBlobCacheOnceCompiled)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::SetDebugOutput(&CaptureLine);
    // The length passed counts the terminating zero as well, hence the + 1.
    auto owner = Core::MakeRefAdopted(new Shader(kVariantSource, std::strlen(kVariantSource) + 1));
    Shader& shader = *owner;
    shader.SetUseDiskCache(true);
    const ShaderVariantKey key{0, 0, 0, "#define GENERATED_VALUE 7\n"};

    g_lines.clear();
    ShaderVariant* first = shader.GetVariant(key);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(HasLine("Miss Hash : "));
    EXPECT_EQ(RunAndRead(*first->m_shader), 7u);

    // Forgetting the variants keeps the compiled bytes: the same key is made
    // again without compiling.
    shader.ClearVariants();
    g_lines.clear();
    ShaderVariant* again = shader.GetVariant(key);
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(HasLine("Miss Hash : "));
    EXPECT_EQ(RunAndRead(*again->m_shader), 7u);
    // Detaches the capture, so that output from later tests no longer lands in g_lines.
    Core::SetDebugOutput(nullptr);
}

// Walks a precompile list through two lifetimes of the shared shader. The first compiles and
// leaves its result in the folder; the second is given the list that the first produced and must
// make the same variant without a miss.
TEST_F(ShaderCompileGLTest, PrecompiledListRoundTripsThroughTheDiskCache)
{
    if (NoDevice())
        GTEST_SKIP();
    TestSupport::TempFolder folder;
    // The folder is chosen before the first material exists and stays the same for both blocks,
    // which is how the second block can find what the first one stored.
    ShaderCache::SetDeviceFolder(folder.Path());
    Core::SetDebugOutput(&CaptureLine);
    std::string list;
    {
        DefaultShaderInstance material;
        EXPECT_TRUE(material.Get().GetUseDiskCache());
        EXPECT_EQ(material.GetPrecompiledList(), "version_001 ");
        TestSupport::ReportCapture reports;
        material.Precompile("version_001 ");
        EXPECT_TRUE(reports.Contains("Precompiled 0 shaders."));

        g_lines.clear();
        // Four tokens give one variant. VERSION_002 is passed over like the leading version word,
        // although its case differs, and 1F_3 and 1f_3 are the same pair of hexadecimal numbers,
        // so the second adds nothing.
        material.Precompile("version_001 1F_3 VERSION_002 1f_3");
        EXPECT_TRUE(reports.Contains("Precompiled 1 shaders."));
        ASSERT_EQ(material.Get().GetNumVariants(), 1);
        const ShaderVariant* variant = material.Get().GetVariants()[0];
        // The list carries just the first two key words. The third is filled in as
        // kWholeVariantExtra and the code stays empty.
        EXPECT_EQ(variant->m_key, (ShaderVariantKey{0x1f, 3, ShaderVariantKey::kWholeVariantExtra, ""}));
        ASSERT_NE(variant->m_shader, nullptr);
        EXPECT_NE(variant->m_shader->GetTechniqueByName("ColorNormal"), nullptr);
        EXPECT_TRUE(HasLine("Miss Hash : "));
        list = material.GetPrecompiledList();
        // The list comes back in lower case with the duplicate gone and a space after each token,
        // so it can be fed to Precompile again as it stands.
        EXPECT_EQ(list, "version_001 1f_3 ");
    }
    // With the last handle gone, neither the shared shader nor the cache instance is left, so what
    // the next block finds can't come from memory.
    EXPECT_EQ(DefaultShaderInstance::GetShared(), nullptr);
    EXPECT_EQ(ShaderCache::GetInstance(), nullptr);

    // A later start: nothing in memory, the variant comes from the file.
    g_lines.clear();
    {
        DefaultShaderInstance material;
        material.Precompile(list);
        ASSERT_EQ(material.Get().GetNumVariants(), 1);
        EXPECT_NE(material.Get().GetVariants()[0]->m_shader->GetTechniqueByName("ColorNormal"), nullptr);
        EXPECT_FALSE(HasLine("Miss Hash : "));
    }
    Core::SetDebugOutput(nullptr);
    ShaderCache::SetDeviceFolder("");
}

// Saves two compiled variants, loads them into the shader they came from and then into an
// unrelated one, and finally loads a set whose blob is junk.
TEST_F(ShaderCompileGLTest, VariantSetCarriesVariantsToAnotherShader)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::MemStream set;
    {
        DefaultShaderInstance material;
        material.Precompile("version_001 1_0 2_0");
        ASSERT_EQ(material.Get().GetNumVariants(), 2);
        ASSERT_TRUE(ShaderVariantSet::Save(material.Get(), set));

        // Loading into the shader that has both keys adds nothing.
        set.Seek(0, Core::Stream::kSeekStart);
        EXPECT_TRUE(ShaderVariantSet::Load(material.Get(), set));
        EXPECT_EQ(material.Get().GetNumVariants(), 2);
    }
    Shader other(DefaultShaderInstance::GetSource(), DefaultShaderInstance::GetSourceLength());
    set.Seek(0, Core::Stream::kSeekStart);
    ASSERT_TRUE(ShaderVariantSet::Load(other, set));
    ASSERT_EQ(other.GetNumVariants(), 2);
    // Entries keep their saved order: the pair 2_0 was precompiled second, so it sits at index 1
    // in the other shader too.
    EXPECT_EQ(other.GetVariants()[1]->m_key, (ShaderVariantKey{2, 0, ShaderVariantKey::kWholeVariantExtra, ""}));
    EXPECT_NE(other.GetVariants()[1]->m_shader->GetTechniqueByName("ColorNormal"), nullptr);
    // Starts the next load from zero variants, so the count checked at the end belongs to the
    // broken set alone.
    other.ClearVariants();

    // A set whose blob is not an effect drops that entry with a report.
    Core::MemStream broken;
    ASSERT_TRUE(ShaderVariantSet::Write(broken, {StoredShaderVariant{{4, 0, 0, ""}, {1, 2, 3, 4}}}));
    broken.Seek(0, Core::Stream::kSeekStart);
    TestSupport::ReportCapture reports;
    // Load still answers true: the stream itself is well formed, and only the entry whose four
    // bytes aren't an effect is dropped.
    EXPECT_TRUE(ShaderVariantSet::Load(other, broken));
    EXPECT_EQ(other.GetNumVariants(), 0);
    EXPECT_TRUE(reports.Contains("shader error"));
}

} // namespace
} // namespace Halvenmark::Fwd

namespace Halvenmark::Fwd {
namespace {

struct P3
{
    float x, y, z;
};

float Len(float a, float b)
{
    return std::sqrt(a * a + b * b);
}
float Len(float a, float b, float c)
{
    return std::sqrt(a * a + b * b + c * c);
}

// The same solids computed on the CPU, in the order the kernel writes them.
std::vector<float> CpuDistances(P3 p)
{
    // The box distance works on q = |p| - half size. The positive parts of q give the distance
    // outside, the largest negative part the depth inside. For the point (-0.05, 0.6, 0.1), q is
    // (-0.45, 0.35, -0.9): only y is outside, so the distance is 0.35.
    const float qx = std::fabs(p.x) - 0.5f, qy = std::fabs(p.y) - 0.25f, qz = std::fabs(p.z) - 1.0f;
    const float box = Len(std::max(qx, 0.0f), std::max(qy, 0.0f), std::max(qz, 0.0f)) +
                      std::min(std::max(qx, std::max(qy, qz)), 0.0f);
    const float cosA = std::cos(0.5f), sinA = std::sin(0.5f);
    const float ax = std::fabs(p.x), ay = std::fabs(p.y), az = std::fabs(p.z);
    return {
        Len(p.x, p.y, p.z) - 0.75f,
        box,
        Len(Len(p.x, p.z) - 1.0f, p.y) - 0.25f,
        Len(p.x - 0.1f, p.z + 0.2f) - 0.5f,
        cosA * Len(p.x, p.y) - sinA * p.z,
        p.x * 0.6f + p.y * 0.8f + 0.3f,
        std::max(az - 0.5f, std::max(ax * 0.866025f + ay * 0.5f, ay) - 0.4f),
        std::max(az - 0.5f, std::max(ax * 0.866025f + p.y * 0.5f, -p.y) - 0.4f * 0.5f),
    };
}

// Four threads write eight floats each, thread i from index 8i on, which fills the 32 elements
// exactly. The order of the calls has to stay that of the list CpuDistances returns.
const char* kDistanceKernel = R"(
#include "signeddistancefunctions.h"
RWStructuredBuffer<float> Out : PROBEOUT;
static const float3 kPoints[4] = {float3(0.3, -0.2, 0.9), float3(1.5, 0.4, -0.7), float3(-0.05, 0.6, 0.1),
                                  float3(-2.0, -1.0, 2.5)};
[numthreads(4, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID)
{
    float3 p = kPoints[id.x];
    uint o = id.x * 8;
    Out[o + 0] = sdSphere(p, 0.75);
    Out[o + 1] = sdBox(p, float3(0.5, 0.25, 1.0));
    Out[o + 2] = sdTorus(p, float2(1.0, 0.25));
    Out[o + 3] = sdCylinder(p, float3(0.1, -0.2, 0.5));
    Out[o + 4] = sdCone(p, float2(cos(0.5), sin(0.5)));
    Out[o + 5] = sdPlane(p, float4(0.6, 0.8, 0.0, 0.3));
    Out[o + 6] = sdHexPrism(p, float2(0.4, 0.5));
    Out[o + 7] = sdTriPrism(p, float2(0.4, 0.5));
}
technique11 Distances { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

TEST_F(ShaderCompileGLTest, DistanceHeaderMatchesTheCpu)
{
    if (NoDevice())
        GTEST_SKIP();
    auto shader = Core::MakeRefAdopted(new BaseShader());
    ShaderInclude include;
    ASSERT_TRUE(shader->CreateFromMemory("UnknownShader", kDistanceKernel, std::strlen(kDistanceKernel), &include,
                                         nullptr, 0))
        << shader->GetLastError();
    // 32 is four points times eight functions.
    const std::vector<float> zeros(32, 0.0f);
    auto out = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(out->Create(32, 4, false, true, zeros.data()));
    ASSERT_TRUE(shader->SetTechnique(shader->GetTechniqueByName("Distances")));
    shader->GetParamBySemantic("PROBEOUT")->Set(out->m_unorderedAccessView.Get());
    RenderContext ctx;
    shader->Dispatch(ctx, 1, 1, 1);
    const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadBuffer(m_device, m_context, out->m_buffer.Get());
    ASSERT_EQ(bytes.size(), 32u * 4);
    std::vector<float> gpu(32);
    std::memcpy(gpu.data(), bytes.data(), bytes.size());
    // These repeat kPoints inside the kernel; the two tables must be changed together, or the
    // comparison is between different points.
    const P3 points[4] = {{0.3f, -0.2f, 0.9f}, {1.5f, 0.4f, -0.7f}, {-0.05f, 0.6f, 0.1f}, {-2.0f, -1.0f, 2.5f}};
    for (int i = 0; i < 4; ++i)
    {
        const std::vector<float> cpu = CpuDistances(points[i]);
        for (int f = 0; f < 8; ++f)
            EXPECT_NEAR(gpu[i * 8 + f], cpu[f], 1e-4f) << "point " << i << " function " << f;
    }
}

} // namespace
} // namespace Halvenmark::Fwd

namespace Halvenmark::Fwd {
namespace {

using Test::HashUintReference;

// Shifting right by 8 keeps the top 24 bits, which a float holds exactly, and the factor is 2^-24.
// The largest result is 16777215 / 16777216, so 1 is never reached.
float CpuHashFloat3(int32_t x, int32_t y, int32_t z)
{
    const uint32_t h =
        HashUintReference(uint32_t(x) ^ HashUintReference(uint32_t(y) ^ HashUintReference(uint32_t(z))));
    return float(h >> 8) * (1.0f / 16777216.0f);
}

// Value noise: the hashes at the eight corners of the cell, blended along x, then y, then z. The
// result is a weighted mean of values from [0, 1), which is why the test can also demand that
// range of the GPU.
float CpuHashNoise(float px, float py, float pz)
{
    // floor, not truncation, so that negative coordinates work: -1.3 belongs to cell -2 with
    // offset 0.7.
    const float cx = std::floor(px), cy = std::floor(py), cz = std::floor(pz);
    auto fade = [](float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); };
    const float fx = fade(px - cx), fy = fade(py - cy), fz = fade(pz - cz);
    const int x = int(cx), y = int(cy), z = int(cz);
    auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
    auto v = [&](int i, int j, int k) { return CpuHashFloat3(x + i, y + j, z + k); };
    const float x00 = lerp(v(0, 0, 0), v(1, 0, 0), fx), x10 = lerp(v(0, 1, 0), v(1, 1, 0), fx);
    const float x01 = lerp(v(0, 0, 1), v(1, 0, 1), fx), x11 = lerp(v(0, 1, 1), v(1, 1, 1), fx);
    return lerp(lerp(x00, x10, fy), lerp(x01, x11, fy), fz);
}

// Bit i moves to bit 31 - i. Scaled by 2^-32 this gives the second Hammersley coordinate: 1
// becomes 0.5, and 3 becomes 0.5 + 0.25 = 0.75.
uint32_t ReverseBits(uint32_t x)
{
    uint32_t r = 0;
    for (int i = 0; i < 32; ++i)
        r |= ((x >> i) & 1u) << (31 - i);
    return r;
}

const char* kRandomKernel = R"(
#include "ShaderRandom.h"
RWStructuredBuffer<uint> Out : PROBEOUT;
[numthreads(8, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID)
{
    uint i = id.x;
    uint o = i * 5;
    Out[o + 0] = HashUint(i * 977u + 13u);
    Out[o + 1] = asuint(HashFloat(i));
    Out[o + 2] = asuint(HashNoise(float3(i * 0.37 - 1.3, i * -0.61 + 0.2, i * 0.23 + 5.1)));
    float2 h = Hammersley(i, 8);
    Out[o + 3] = asuint(h.x);
    Out[o + 4] = asuint(h.y);
}
technique11 Random { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

TEST_F(ShaderCompileGLTest, RandomHeaderMatchesTheCpu)
{
    if (NoDevice())
        GTEST_SKIP();
    auto shader = Core::MakeRefAdopted(new BaseShader());
    ShaderInclude include;
    ASSERT_TRUE(shader->CreateFromMemory("UnknownShader", kRandomKernel, std::strlen(kRandomKernel), &include,
                                         nullptr, 0))
        << shader->GetLastError();
    // Eight threads with five words each.
    const std::vector<uint32_t> zeros(40, 0);
    auto out = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(out->Create(40, 4, false, true, zeros.data()));
    ASSERT_TRUE(shader->SetTechnique(shader->GetTechniqueByName("Random")));
    shader->GetParamBySemantic("PROBEOUT")->Set(out->m_unorderedAccessView.Get());
    RenderContext ctx;
    shader->Dispatch(ctx, 1, 1, 1);
    const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadBuffer(m_device, m_context, out->m_buffer.Get());
    ASSERT_EQ(bytes.size(), 40u * 4);
    std::vector<uint32_t> words(40);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    // The kernel stores its floats through asuint, so that one uint buffer can hold hashes and
    // floats. Copying the four bytes back restores the float; a cast would convert the number
    // instead.
    auto asFloat = [](uint32_t w) {
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    };
    for (uint32_t i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(i);
        const uint32_t* w = &words[i * 5];
        // Integer hashes, the 24-bit float and i / 8 are exact on both sides and are compared for
        // equality. The noise and the reversed-bit value go through arithmetic that may round
        // differently and get a tolerance.
        EXPECT_EQ(w[0], HashUintReference(i * 977u + 13u));
        EXPECT_EQ(asFloat(w[1]), float(HashUintReference(i) >> 8) * (1.0f / 16777216.0f));
        const float noise = CpuHashNoise(i * 0.37f - 1.3f, i * -0.61f + 0.2f, i * 0.23f + 5.1f);
        EXPECT_NEAR(asFloat(w[2]), noise, 1e-5f);
        EXPECT_GE(asFloat(w[2]), 0.0f);
        EXPECT_LT(asFloat(w[2]), 1.0f);
        EXPECT_EQ(asFloat(w[3]), float(i) / 8.0f);
        EXPECT_NEAR(asFloat(w[4]), float(ReverseBits(i)) * 2.3283064365386963e-10f, 1e-7f);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
