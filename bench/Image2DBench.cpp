// One hundred Image 2D nodes a frame (each submits its element and draws it
// with the node's own effect, its texture, colour and blend state) beside a
// hand-written GL program of the same effect making the same hundred draws
// with the same per-draw uniform-block update, texture binding and blend
// state change.

#include "BenchRenderDevice.h"
#include "DirectEffect.h"
#include "DirectGl.h"

#include "Base/Ref.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/Geometry/Image2DNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace Halvenmark::EmbeddedEffectText {
extern const char kImage2DShaderSource[];
}

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

// Both benchmarks lay the nodes out as ten columns with i % 10 and i / 10, and derive a grey of 40
// + 2 * i from the index. Index 99 gives 238; from index 108 on the grey would no longer fit in a
// byte.
constexpr int kNodes = 100;
// A quad from -1 to 1 scaled by 0.1 covers a tenth of the target's width, about 6.4 pixels here,
// so there is little pixel work beside the cost of issuing a draw.
constexpr uint32_t kTarget = 64;
constexpr int32_t kTransparentPass = 1;

bool EngineOpen()
{
    return Bench::SharedRenderDevice().device.Get() != nullptr;
}

// A 4 x 4 texture of one grey per node.
Core::Ref<D3D11::Texture> NodeTexture(int i)
{
    Core::Ref<D3D11::Texture> texture = Core::MakeRefAdopted(new D3D11::Texture);
    // Every channel gets the same value, alpha included, so the texels are partly transparent:
    // node 0 has 40 in all four, node 99 has 238.
    const std::vector<uint8_t> texels(4 * 4 * 4, uint8_t(40 + 2 * i));
    (void)texture->Create(4, 4, 1, Format::R8G8B8A8_Unorm, false, texels.data(), 16);
    return texture;
}

void BM_Image2DNodes(benchmark::State& state)
{
    if (!EngineOpen())
        return state.SkipWithError("no GPU device");
    Platform::Gpu::DeviceContext* context = Bench::SharedRenderDevice().context.Get();
    D3D11::RenderDevice& device = *Bench::SharedRenderDevice().renderDevice;
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    ctx.m_renderManager = &manager;
    // Holds a reference to each texture for the whole run, since the nodes are given raw pointers.
    // Declared before the nodes, it is destroyed after them.
    std::vector<Core::Ref<D3D11::Texture>> textures;
    std::vector<std::unique_ptr<Fwd::Image2DNode>> nodes;
    for (int i = 0; i < kNodes; ++i)
    {
        textures.push_back(NodeTexture(i));
        auto node = std::make_unique<Fwd::Image2DNode>();
        node->SetEndTime(100000);
        node->m_defaultTexture = textures.back().Get();
        // Alternating modes make neighbouring nodes differ in blend state, in step with the i % 2
        // test of the GL loop.
        node->m_blendMode = i % 2 ? Fwd::Image2DNode::kBlendBlend : Fwd::Image2DNode::kBlendAdditive;
        node->m_worldMatrix.SetScaling(0.1f, 0.1f, 1.0f);
        // The translation sits in row 3 of the matrix. Node 37 is in column 7, row 3, so it lands
        // at x = 0.36, y = -0.36.
        node->m_worldMatrix.m[3][0] = -0.9f + 0.18f * float(i % 10);
        node->m_worldMatrix.m[3][1] = -0.9f + 0.18f * float(i / 10);
        nodes.push_back(std::move(node));
    }
    Core::Ref<D3D11::RenderTarget> target = Core::MakeRefAdopted(new D3D11::RenderTarget);
    target->Create(kTarget, kTarget, Format::R8G8B8A8_Unorm, 1);
    D3D11::RenderTarget* const targets[1] = {target.Get()};
    (void)device.m_renderTargetStack.Push(targets, 1, nullptr, false);
    for (auto _ : state)
    {
        manager.ResetFrame();
        // Submission fills m_effectElements, which the next loop draws, so both halves of a node's
        // cost are timed.
        for (auto& node : nodes)
            node->SubmitRenderJobs(ctx, &manager);
        for (int32_t i = 0; i < manager.m_effectElements.GetCount(); ++i)
            manager.m_effectElements[i]->Draw(ctx, &manager, kTransparentPass);
        context->Flush();
    }
    (void)device.m_renderTargetStack.Pop();
    // Done while the nodes still exist: locals are destroyed in reverse order, so the nodes go
    // before the manager.
    manager.ResetFrame();
    context->ClearState();
    // Rate and invert together turn the draw count into CPU seconds per draw: 1000 draws in 0.002
    // s give 2 microseconds.
    state.counters["cpu_ns_per_draw"] = benchmark::Counter(double(state.iterations()) * kNodes,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Image2DNodes)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same hundred draws as hand-written GL with the node's own effect: per
// draw the 576-byte block (fresh storage, as a discarding map gives), the
// texture, and the blend function the two alternating blend modes need.
void BM_DirectGlImage2DQuads(benchmark::State& state)
{
    if (!EngineOpen())
        return state.SkipWithError("no GPU device");
    Bench::DirectEffect plain;
    if (!plain.Compile("Image2DShader", EmbeddedEffectText::kImage2DShaderSource))
        return state.SkipWithError(plain.error.c_str());
    // Declared ahead of the target and the mesh, so it outlives both. The GL calls below need its
    // context.
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    // Gives GL the Direct3D clip conventions, a flipped y origin and depth from 0 to 1.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    const GLuint program = Bench::DirectProgram(plain.vertex->module, GL_VERTEX_SHADER, &plain.pixel->module);
    const Bench::DirectTarget target(kTarget);
    const float positions[12] = {-1, 1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0};
    // Both triangles wind the same way and share the edge between corners 1 and 2.
    const uint32_t indices[6] = {2, 1, 0, 3, 1, 2};
    const GLuint location = plain.vertex->module.inputs.empty() ? 0 : plain.vertex->module.inputs[0].location;
    const Bench::DirectIndexedMesh quad(positions, sizeof positions, indices, sizeof indices, location);
    const GLuint binding = Bench::UniformBlockBinding(plain.vertex->module);
    GLuint block = 0, sampler = 0;
    glCreateBuffers(1, &block);
    glNamedBufferData(block, plain.blockSize, nullptr, GL_DYNAMIC_DRAW);
    glCreateSamplers(1, &sampler);
    // The textures have a single level of immutable storage, so they are complete even under a
    // mipmap filter.
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    std::vector<GLuint> textures(kNodes);
    glCreateTextures(GL_TEXTURE_2D, kNodes, textures.data());
    for (int i = 0; i < kNodes; ++i)
    {
        const std::vector<uint8_t> texels(4 * 4 * 4, uint8_t(40 + 2 * i));
        glTextureStorage2D(textures[size_t(i)], 1, GL_RGBA8, 4, 4);
        glTextureSubImage2D(textures[size_t(i)], 0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    }
    // Program, block binding, sampler and depth state are set once, outside the timed loop,
    // leaving it only the work that changes per draw.
    glUseProgram(program);
    glBindBufferBase(GL_UNIFORM_BUFFER, binding, block);
    glBindSampler(0, sampler);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    std::vector<float> values(plain.blockSize / sizeof(float), 0.0f);
    for (auto _ : state)
    {
        for (int i = 0; i < kNodes; ++i)
        {
            // World (row 0 of the block): the node's placement.
            values[0] = values[5] = 0.1f;
            values[10] = values[15] = 1.0f;
            // Elements 12 and 13 are m[3][0] and m[3][1] of the engine's matrix, so both sides
            // place node i alike.
            values[12] = -0.9f + 0.18f * float(i % 10);
            values[13] = -0.9f + 0.18f * float(i / 10);
            // Respecifying the storage lets earlier draws keep their data without a wait. The
            // buffer name is unchanged, so the binding made before the loop still holds.
            glNamedBufferData(block, plain.blockSize, values.data(), GL_DYNAMIC_DRAW);
            glBindTextureUnit(0, textures[size_t(i)]);
            if (i % 2)
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            else
                glBlendFunc(GL_SRC_ALPHA, GL_ONE);
            glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
        }
        // Submits the frame without waiting for the GPU, so the loop mainly times the issuing of
        // draws; glFinish waits once, after timing.
        glFlush();
    }
    glFinish();
    glDeleteTextures(kNodes, textures.data());
    glDeleteSamplers(1, &sampler);
    glDeleteBuffers(1, &block);
    glDeleteProgram(program);
    state.counters["cpu_ns_per_draw"] = benchmark::Counter(double(state.iterations()) * kNodes,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DirectGlImage2DQuads)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
