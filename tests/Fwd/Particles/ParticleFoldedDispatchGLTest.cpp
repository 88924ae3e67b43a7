#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Renderers/ParticleGPUSortedPointRenderNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"

// Dispatch arguments the GPU writes from its own counts: past 65535 groups
// they fold into y with x rounded up, exactly as the CPU sizes its passes,
// so that no element of a long list is dropped.

namespace Halvenmark::Fwd {
namespace {

struct Fold
{
    uint32_t count;
    uint32_t x;
    uint32_t y;
};

constexpr Fold kFolds[] = {
    {0, 0, 1},
    {64, 1, 1},
    {65, 2, 1},
    {4194240, 65535, 1},
    {4194241, 32768, 2},
    {65537u * 64u, 32769, 2},
    {16777216, 32768, 8},
};

class ParticleFoldedDispatchGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    // Runs the technique with the count in the raw count buffer bound as
    // `countSemantic`; answers the arguments it wrote.
    std::vector<uint32_t> Generate(BaseShader& shader, const char* technique, const char* countSemantic,
                                   uint32_t count)
    {
        D3D11::DrawIndirectArgumentBuffer arguments;
        EXPECT_TRUE(arguments.Create(D3D11::DrawIndirectArgumentBuffer::kDispatch, nullptr));
        const uint32_t words[4] = {count, 0, 0, 0};
        m_context->UpdateSubresource(arguments.GetCountBuffer()->m_buffer.Get(), 0, nullptr, words, 0, 0);
        D3D11::ShaderTechnique* found = shader.GetTechniqueByName(technique);
        EXPECT_NE(found, nullptr) << technique;
        if (!found)
            return {};
        shader.SetTechnique(found);
        if (D3D11::ShaderParam* param = shader.GetParamBySemantic(countSemantic))
            param->Set(arguments.GetCountBuffer());
        SetWritable(shader, "RWDRAWCALLBUFFER", arguments.GetWritableBuffer());
        shader.Dispatch(m_ctx, 1, 1, 1);
        SetWritable(shader, "RWDRAWCALLBUFFER", nullptr);
        return Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context,
                                                           arguments.GetWritableBuffer()->m_buffer.Get());
    }

    void CheckFolds(BaseShader& shader, const char* technique, const char* countSemantic)
    {
        for (const Fold& fold : kFolds)
        {
            SCOPED_TRACE(fold.count);
            const ShaderStructures::ParticleDispatch cpu = ShaderStructures::ParticleDispatchFor(fold.count);
            EXPECT_EQ(cpu.x, fold.x);
            EXPECT_EQ(cpu.y, fold.y);
            // Enough threads for every element, none more than one group
            // row short.
            EXPECT_GE(uint64_t(cpu.x) * cpu.y * 64, fold.count);
            const std::vector<uint32_t> gpu = Generate(shader, technique, countSemantic, fold.count);
            ASSERT_GE(gpu.size(), 3u);
            EXPECT_EQ(gpu[0], fold.x);
            EXPECT_EQ(gpu[1], fold.y);
            EXPECT_EQ(gpu[2], 1u);
        }
    }

    RenderContext m_ctx;
};

TEST_F(ParticleFoldedDispatchGLTest, TheRespawnListArgumentsFold)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUNode root;
    ASSERT_NE(root.GetUpdateShader(), nullptr);
    CheckFolds(*root.GetUpdateShader(), "GenerateRespawnListDispatchCall", "RESPAWNCOUNTBUFFER");
    // The integration's listing pass writes them in its first group, in
    // place of a pass of their own.
    CheckFolds(*root.GetUpdateShader(), "GenerateEmitterParticlesBuffer", "RESPAWNCOUNTBUFFER");
}

TEST_F(ParticleFoldedDispatchGLTest, TheCullingAndSortingArgumentsFold)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUSortedPointRenderNode renderer;
    ASSERT_NE(renderer.GetBuiltInShader(), nullptr);
    CheckFolds(*renderer.GetBuiltInShader(), "GenerateFoldedDispatchCall", "ELEMENTCOUNTBUFFER");
}

} // namespace
} // namespace Halvenmark::Fwd
