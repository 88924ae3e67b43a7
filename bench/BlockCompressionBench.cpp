// GPU block compression of a 1920 x 1080 frame, one frame each iteration:
// BC1 (argument 0) and BC3 (argument 1) through the compressor node, beside
// plain GL making the same three passes with the same compiled shaders on
// objects made once (the copy draw into an 8-bit target, the encoding
// dispatch into a texture of integer blocks, the image copy into the block-
// compressed texture). Both wait for the device at the end of every frame,
// so the figures are whole frames. The node's side also reports the GPU
// objects created and the growth of the render-target cache after its
// first two frames, which a steady frame keeps at zero.
//
// Measured (Release, llvmpipe, real time, medians of 3 interleaved): on a
// quiet machine (load average 7) BC1 7.41 ms against 7.38 ms, 1.00x, and
// BC3 6.78 ms against 7.63 ms, 0.89x; at load average 20, BC1 21.0 ms
// against 23.5 ms, 0.89x, and BC3 20.5 ms against 20.0 ms, 1.03x. No GPU
// object is created and the cache does not grow after the second frame.

#include "BenchRenderDevice.h"
#include "DirectGl.h"

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/ImageCompression/DXTCompressionPostProcess.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr uint32_t kWarmFrames = 2;

bool EngineOpen()
{
    return Bench::SharedRenderDevice().device.Get() != nullptr;
}

std::vector<uint8_t> Frame()
{
    std::mt19937 random(7);
    std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = uint8_t((i / 4 % kWidth) / 8 + (i / 4 / kWidth) / 5 + random() % 32);
    return rgba;
}

void BM_BlockCompressionFrame(benchmark::State& state)
{
    if (!EngineOpen())
        return state.SkipWithError("no GPU device");
    const bool bc3 = state.range(0) == 1;
    D3D11::RenderDevice& device = *Bench::SharedRenderDevice().renderDevice;
    D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
    const std::vector<uint8_t> rgba = Frame();
    Core::Ref<D3D11::Texture> source = Core::MakeRefAdopted(new D3D11::Texture());
    Core::Ref<D3D11::Texture> output = Core::MakeRefAdopted(new D3D11::Texture());
    if (!source->Create(kWidth, kHeight, 1, Format::R8G8B8A8_Unorm, false, rgba.data(), kWidth * 4) ||
        !output->Create(kWidth, kHeight, 1, bc3 ? Format::BC3_Unorm : Format::BC1_Unorm, false, nullptr, 0))
        return state.SkipWithError("no textures");
    {
        Fwd::DXTCompressionPostProcess compressor;
        Fwd::RenderContext ctx;
        auto frame = [&] {
            const bool compressed = bc3 ? compressor.CompressDXT5(output.Get(), source.Get(), ctx)
                                        : compressor.CompressDXT1(output.Get(), source.Get(), ctx, false);
            glFinish();
            return compressed;
        };
        for (uint32_t i = 0; i < kWarmFrames; ++i)
            if (!frame())
                return state.SkipWithError("compression failed");
        const uint64_t objects = Bench::SharedRenderDevice().device->GetCreatedObjectCount();
        const uint64_t kilobytes = cache.GetTotalKilobytes();
        for (auto _ : state)
            benchmark::DoNotOptimize(frame());
        state.counters["gpu_objects_after_frame_2"] =
            double(Bench::SharedRenderDevice().device->GetCreatedObjectCount() - objects);
        state.counters["cache_kb_growth_after_frame_2"] = double(cache.GetTotalKilobytes()) - double(kilobytes);
    }
}
BENCHMARK(BM_BlockCompressionFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The $Globals block as the effect declares it, with its initial values
// (the dither matrix) and the alpha threshold of a frame without alpha.
std::vector<uint8_t> GlobalBlock(const Platform::Effects::CompiledEffect& effect)
{
    const int globals = effect.FindConstantBuffer("$Globals");
    if (globals < 0)
        return {};
    const auto& buffer = effect.description.constantBuffers[size_t(globals)];
    std::vector<uint8_t> block(buffer.size, 0);
    for (uint32_t index : buffer.variables)
    {
        const auto& variable = effect.description.variables[index];
        if (!variable.initialValue.empty() && variable.offset + variable.initialValue.size() <= block.size())
            std::memcpy(&block[variable.offset], variable.initialValue.data(), variable.initialValue.size());
        if (variable.semantic == "DXT1ALPHATHRESHOLD" && variable.offset + 4 <= block.size())
        {
            const float threshold = -1.0f;
            std::memcpy(&block[variable.offset], &threshold, 4);
        }
    }
    return block;
}

// Binds every uniform block of a module to `ubo` and every texture of it to
// `texture`.
void BindModule(const Platform::Gpu::ShaderModule& module, GLuint ubo, GLuint texture)
{
    for (const auto& binding : module.bindings)
    {
        if (binding.kind == Platform::Gpu::BindingKind::ConstantBuffer)
            glBindBufferBase(GL_UNIFORM_BUFFER, binding.binding, ubo);
        else if (binding.kind == Platform::Gpu::BindingKind::Texture)
            glBindTextureUnit(binding.binding, texture);
    }
}

GLuint ImageUnit(const Platform::Gpu::ShaderModule& module)
{
    for (const auto& binding : module.bindings)
        if (binding.kind == Platform::Gpu::BindingKind::ImageUav)
            return binding.binding;
    return 0;
}

void BM_DirectGlBlockCompressionFrame(benchmark::State& state)
{
    if (!EngineOpen())
        return state.SkipWithError("no GPU device");
    const bool bc3 = state.range(0) == 1;
    // The node's own compiled effect: the same SPIR-V on both sides.
    Fwd::DXTCompressionPostProcess compressor;
    Fwd::BaseShader* shader = Fwd::DXTCompressionPostProcess::SharedEffect();
    if (!shader || !shader->GetEffect())
        return state.SkipWithError("no effect");
    const Platform::Effects::CompiledEffect& effect = shader->GetEffect()->GetEffect();
    using Platform::Effects::StageKind;
    const int copyTechnique = effect.FindTechnique("CopySources");
    const int encodeTechnique = effect.FindTechnique(bc3 ? "DXT5Compress" : "DXT1Compress");
    const auto* vertex = effect.PassShader(copyTechnique, 0, StageKind::Vertex);
    const auto* pixel = effect.PassShader(copyTechnique, 0, StageKind::Pixel);
    const auto* compute = effect.PassShader(encodeTechnique, 0, StageKind::Compute);
    if (!vertex || !pixel || !compute)
        return state.SkipWithError("effect without its passes");
    const std::vector<uint8_t> globals = GlobalBlock(effect);
    const std::vector<uint8_t> rgba = Frame();

    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    const GLuint copyProgram = Bench::DirectProgram(vertex->module, GL_VERTEX_SHADER, &pixel->module);
    const GLuint encodeProgram = Bench::DirectProgram(compute->module, GL_COMPUTE_SHADER);
    const uint32_t blocksWide = kWidth / 4, blocksHigh = kHeight / 4;
    GLuint textures[4];
    glCreateTextures(GL_TEXTURE_2D, 4, textures);
    const GLuint source = textures[0], copy = textures[1], blocks = textures[2], output = textures[3];
    glTextureStorage2D(source, 1, GL_RGBA8, kWidth, kHeight);
    glTextureSubImage2D(source, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glTextureStorage2D(copy, 1, GL_RGBA8, kWidth, kHeight);
    glTextureStorage2D(blocks, 1, bc3 ? GL_RGBA32UI : GL_RG32UI, blocksWide, blocksHigh);
    glTextureStorage2D(output, 1, bc3 ? GL_COMPRESSED_RGBA_S3TC_DXT5_EXT : GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, kWidth,
                       kHeight);
    GLuint framebuffer = 0, ubo = 0;
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, copy, 0);
    glCreateBuffers(1, &ubo);
    glNamedBufferStorage(ubo, GLsizeiptr(globals.size()), globals.data(), 0);
    const float positions[12] = {-1, 1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0};
    const uint32_t indices[6] = {0, 1, 2, 2, 1, 3};
    const GLuint location = vertex->module.inputs.empty() ? 0 : vertex->module.inputs[0].location;
    const Bench::DirectIndexedMesh quad(positions, sizeof positions, indices, sizeof indices, location);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    const GLuint groupsX = Fwd::DXTCompressionPostProcess::GroupCount(kWidth);
    const GLuint groupsY = Fwd::DXTCompressionPostProcess::GroupCount(kHeight);
    for (auto _ : state)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, kWidth, kHeight);
        glUseProgram(copyProgram);
        BindModule(vertex->module, ubo, source);
        BindModule(pixel->module, ubo, source);
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
        glUseProgram(encodeProgram);
        BindModule(compute->module, ubo, copy);
        glBindImageTexture(ImageUnit(compute->module), blocks, 0, GL_FALSE, 0, GL_WRITE_ONLY,
                           bc3 ? GL_RGBA32UI : GL_RG32UI);
        glDispatchCompute(groupsX, groupsY, 1);
        glMemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT);
        glCopyImageSubData(blocks, GL_TEXTURE_2D, 0, 0, 0, 0, output, GL_TEXTURE_2D, 0, 0, 0, 0, blocksWide,
                           blocksHigh, 1);
        glFinish();
    }
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteBuffers(1, &ubo);
    glDeleteTextures(4, textures);
    glDeleteProgram(copyProgram);
    glDeleteProgram(encodeProgram);
}
BENCHMARK(BM_DirectGlBlockCompressionFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace
