#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/ShaderCache.h"
#include "Fwd/Render/ShaderCompile.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "TestSupport/ReportCapture.h"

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

class ShaderCompileGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    // A shader preprocessed for the variant whose generated code is `code`.
    Core::Ref<BaseShader> Preprocessed(const char* code)
    {
        auto shader = Core::MakeRefAdopted(new BaseShader());
        auto include = std::make_unique<ShaderInclude>(code);
        const std::string text = kVariantSource;
        EXPECT_TRUE(shader->Preprocess("UnknownShader", text.data(), text.size(), include.get(), nullptr))
            << shader->GetLastError();
        return shader;
    }

    uint32_t RunAndRead(BaseShader& shader)
    {
        const uint32_t zero = 0;
        auto out = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        EXPECT_TRUE(out->Create(1, 4, false, true, &zero));
        EXPECT_TRUE(shader.SetTechnique(shader.GetTechniqueByName("ColorNormal")));
        shader.GetParamBySemantic("PROBEOUT")->Set(out->m_unorderedAccessView.Get());
        RenderContext ctx;
        shader.Dispatch(ctx, 1, 1, 1);
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadBuffer(m_device, m_context, out->m_buffer.Get());
        uint32_t value = 0;
        if (bytes.size() >= 4)
            std::memcpy(&value, bytes.data(), 4);
        return value;
    }
};

TEST_F(ShaderCompileGLTest, ThreadsCompileVariantsAndTheCacheRemakesThem)
{
    if (NoDevice())
        GTEST_SKIP();
    std::vector<std::unique_ptr<ShaderCompileThread>> threads;
    for (uint32_t value : {11u, 22u})
    {
        const std::string code = "#define GENERATED_VALUE " + std::to_string(value) + "\n";
        threads.push_back(std::make_unique<ShaderCompileThread>(Preprocessed(code.c_str()),
                                                                ShaderVariantKeyWords{value, 0, 0, code}));
        ASSERT_TRUE(threads.back()->Start());
    }
    ShaderCache* cache = ShaderCache::AddRefInstance();
    for (auto& thread : threads)
    {
        thread->WaitForExit();
        thread->Finish();
        ASSERT_NE(thread->GetShader(), nullptr);
        ASSERT_NE(thread->GetBlob(), nullptr);
        EXPECT_EQ(RunAndRead(*thread->GetShader()), thread->GetKey().m_featureMask);
        const std::vector<uint8_t>& blob = *thread->GetBlob();
        cache->Store(thread->GetShader()->GetPreprocessedSource(), blob.data(), static_cast<uint32_t>(blob.size()));
    }

    // The second variant again, from the cache: the same preprocessed text
    // finds the blob, and the effect made from it runs without compiling.
    Core::Ref<BaseShader> again = Preprocessed("#define GENERATED_VALUE 22\n");
    const ShaderCache::Entry* entry = cache->Load(again->GetPreprocessedSource());
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(again->Create(entry->m_data.data(), entry->m_size, 0));
    EXPECT_EQ(RunAndRead(*again), 22u);
    threads.clear();
    cache->Release();
}

TEST_F(ShaderCompileGLTest, FailedCompileLeavesNoShader)
{
    if (NoDevice())
        GTEST_SKIP();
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
