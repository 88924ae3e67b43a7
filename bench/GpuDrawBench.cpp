// 10,000 small draws per frame with the state changes the engine makes per
// draw (a blend state, a texture, a constant buffer), issued through the
// GPU layer and through the same GL calls written directly. The direct half
// is the yardstick: it talks to GL itself, on a context of its own.
#include "Base/Ref.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/HlslTestCompiler.h"

#include "DirectGl.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <vector>

namespace {

using namespace Halvenmark;
using namespace Halvenmark::Platform::Gpu;
using Halvenmark::Bench::DirectContext;
using Halvenmark::Bench::DirectProgram;

// Measures what a draw costs the CPU when state changes come with it. The layer half and the
// direct GL half share the compiled shaders, the triangle, the per-draw constants and the texels,
// so they differ only in the calls that issue the work. Each benchmark creates its objects, runs a
// frame lambda a few times untimed, then times the same lambda. A frame ends in a flush and not a
// wait, and cpu_per_draw is the figure to compare. ShaderSwitches reuses the setup to time changes
// of shader alone, in two forms.
constexpr int kDrawsPerFrame = 10000;
// Both 16 and 2 divide 256, so a given constant buffer always meets the same texture and blend
// state. Successive draws differ in all three, also across frames: draw 9999 uses blend 1, texture
// 15 and buffer 15, and the next frame starts at 0, 0 and 0. No bind repeats the one before it.
constexpr int kTextures = 16;
constexpr int kConstantBuffers = 256;
// In pixels, square. A triangle scaled by 0.1 has legs of 3.2 pixels here and covers about five,
// so little shading is done per draw.
constexpr int kTarget = 64;

// The order of the two float4 in Draw is the order of the eight floats DrawConstants returns. The
// position doubles as the texture coordinate, so the vertex buffer needs only one attribute.
const char* const kShader = R"(
cbuffer Draw : register(b0) { float4 offsetScale; float4 colour; };
Texture2D image : register(t0);
SamplerState imageSampler : register(s0);
struct VIn { float2 pos : POSITION; };
struct VOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; float4 colour : COLOR0; };
VOut VS(VIn i)
{
    VOut o;
    o.pos = float4(i.pos * offsetScale.zw + offsetScale.xy, 0.5, 1);
    o.uv = i.pos;
    o.colour = colour;
    return o;
}
float4 PS(VOut i) : SV_Target { return i.colour * image.Sample(imageSampler, i.uv); }
)";

struct Modules
{
    ShaderModule vs, ps;
};

const Modules& ShaderModules()
{
    // A function-local static, so the HLSL is compiled once on the first call and later benchmarks
    // reuse the result. If the vertex stage fails, the pixel stage is not tried; the log goes to
    // stderr.
    static const Modules modules = [] {
        Modules m;
        std::string log;
        if (!Test::CompileHlslForTest(kShader, "VS", ShaderStage::Vertex, m.vs, &log) ||
            !Test::CompileHlslForTest(kShader, "PS", ShaderStage::Pixel, m.ps, &log))
            std::fprintf(stderr, "shader: %s\n", log.c_str());
        return m;
    }();
    return modules;
}

// Per draw: where the triangle goes and its tint (two float4, 32 bytes).
std::array<float, 8> DrawConstants(int i)
{
    // Places the triangles on a 16 x 16 grid with cells of 0.125, which the 256 buffers fill
    // exactly once. For i = 17 the offset is (-0.875, -0.875) and the green tint 0.517.
    const float x = -1.0f + 0.125f * static_cast<float>(i % 16);
    const float y = -1.0f + 0.125f * static_cast<float>((i / 16) % 16);
    return {x, y, 0.1f, 0.1f, 1.0f, 0.5f + 0.001f * static_cast<float>(i % 100), 0.25f, 0.5f};
}

const float kTriangle[] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f};

std::array<uint32_t, 16> TextureTexels(int i)
{
    std::array<uint32_t, 16> texels;
    // The product puts i * 15 into each colour byte, a grey, under a full alpha byte. i = 15 gives
    // 0xE1E1E1. Up to i = 17 the bytes do not carry into each other; from 18 on they would, so
    // kTextures has to stay at 18 or below.
    texels.fill(0xFF000000u | static_cast<uint32_t>(i * 0x0F0F0F));
    return texels;
}

template <typename Frame>
void WarmUp(const Frame& frame)
{
    // Has to run before the state loop, since only the loop is timed.
    for (int i = 0; i < 3; ++i)
        frame();
}

// ---- Through the layer ------------------------------------------------------

void BM_LayerDraws(benchmark::State& state)
{
    // Declared ahead of everything created from them, so these two references are released last.
    Core::Ref<Device> device;
    Core::Ref<DeviceContext> context;
    if (Failed(CreateDevice(nullptr, nullptr, &device, nullptr, &context)))
    {
        state.SkipWithError("no GPU device");
        return;
    }
    const Modules& modules = ShaderModules();
    Core::Ref<VertexShader> vs;
    Core::Ref<PixelShader> ps;
    device->CreateVertexShader(modules.vs, &vs);
    device->CreatePixelShader(modules.ps, &ps);
    // Two floats at offset 0 of slot 0; the stride of 8 given to IASetVertexBuffers below must
    // match.
    const InputElementDesc element{"POSITION", 0, Format::R32G32_Float, 0, 0, InputClassification::PerVertexData, 0};
    Core::Ref<InputLayout> layout;
    device->CreateInputLayout(&element, 1, modules.vs, &layout);

    Texture2DDesc targetDesc;
    targetDesc.width = targetDesc.height = kTarget;
    targetDesc.format = Format::R8G8B8A8_Unorm;
    targetDesc.bindFlags = BindFlag::RenderTarget;
    Core::Ref<Texture2D> target;
    device->CreateTexture2D(targetDesc, nullptr, &target);
    Core::Ref<RenderTargetView> rtv;
    device->CreateRenderTargetView(target.Get(), nullptr, &rtv);

    BufferDesc vbDesc;
    vbDesc.byteWidth = sizeof kTriangle;
    vbDesc.usage = Usage::Immutable;
    vbDesc.bindFlags = BindFlag::VertexBuffer;
    const SubresourceData vbData{kTriangle, 0, 0};
    Core::Ref<Buffer> vb;
    device->CreateBuffer(vbDesc, &vbData, &vb);

    std::vector<Core::Ref<ShaderResourceView>> views(kTextures);
    for (int i = 0; i < kTextures; ++i)
    {
        Texture2DDesc d;
        d.width = d.height = 4;
        d.format = Format::R8G8B8A8_Unorm;
        d.usage = Usage::Immutable;
        d.bindFlags = BindFlag::ShaderResource;
        const auto texels = TextureTexels(i);
        // The row pitch is 16 bytes: four texels of four bytes each.
        const SubresourceData data{texels.data(), 16, 0};
        Core::Ref<Texture2D> texture;
        device->CreateTexture2D(d, &data, &texture);
        device->CreateShaderResourceView(texture.Get(), nullptr, &views[i]);
    }
    std::vector<Core::Ref<Buffer>> constants(kConstantBuffers);
    for (int i = 0; i < kConstantBuffers; ++i)
    {
        BufferDesc d;
        // Eight floats, the whole of the shader's Draw buffer; Direct3D wants constant buffer
        // sizes in multiples of 16.
        d.byteWidth = 32;
        d.usage = Usage::Immutable;
        d.bindFlags = BindFlag::ConstantBuffer;
        const auto values = DrawConstants(i);
        const SubresourceData data{values.data(), 0, 0};
        device->CreateBuffer(d, &data, &constants[i]);
    }
    Core::Ref<BlendState> blends[2];
    BlendDesc alpha;
    // The direct half spells out the same factors in glBlendFuncSeparatei. Change both together,
    // or the two halves no longer blend alike.
    alpha.renderTarget[0] = {true, Blend::SrcAlpha, Blend::InvSrcAlpha, BlendOp::Add, Blend::One, Blend::Zero,
                             BlendOp::Add, ColourWrite::All};
    BlendDesc additive;
    additive.renderTarget[0] = {true, Blend::One, Blend::One, BlendOp::Add, Blend::One, Blend::One, BlendOp::Add,
                                ColourWrite::All};
    device->CreateBlendState(alpha, &blends[0]);
    device->CreateBlendState(additive, &blends[1]);
    Core::Ref<SamplerState> sampler;
    device->CreateSamplerState(SamplerDesc(), &sampler);

    // From here to the samplers, state that stays the same for all draws is bound once, outside
    // the timed frame.
    RenderTargetView* targets[] = {rtv.Get()};
    context->OMSetRenderTargets(1, targets, nullptr);
    const Viewport viewport{0, 0, kTarget, kTarget, 0, 1};
    context->RSSetViewports(1, &viewport);
    context->IASetInputLayout(layout.Get());
    Buffer* vertexBuffers[] = {vb.Get()};
    const uint32_t stride = 8, offset = 0;
    context->IASetVertexBuffers(0, 1, vertexBuffers, &stride, &offset);
    context->IASetPrimitiveTopology(PrimitiveTopology::TriangleList);
    context->VSSetShader(vs.Get());
    context->PSSetShader(ps.Get());
    SamplerState* samplers[] = {sampler.Get()};
    context->PSSetSamplers(0, 1, samplers);

    // Kept out of line, so the warm-up and the timed loop call the same compiled function.
    const auto frame = [&]() __attribute__((noinline)) {
        for (int i = 0; i < kDrawsPerFrame; ++i)
        {
            context->OMSetBlendState(blends[i & 1].Get(), nullptr, kDefaultSampleMask);
            ShaderResourceView* view[] = {views[i % kTextures].Get()};
            context->PSSetShaderResources(0, 1, view);
            Buffer* cb[] = {constants[i % kConstantBuffers].Get()};
            context->VSSetConstantBuffers(0, 1, cb);
            context->Draw(3, 0);
        }
        context->Flush();
    };
    // Untimed: the driver compiles the programs at their first draw and the
    // rasteriser's scene memory is touched for the first time.
    WarmUp(frame);
    for (auto _ : state)
        frame();
    // Unbinds the objects before the references to them go out of scope.
    context->ClearState();
    state.counters["draws"] = benchmark::Counter(double(state.iterations()) * kDrawsPerFrame);
    // Rate and invert together give seconds per draw: 100 frames of 5 ms are 1,000,000 draws in
    // 0.5 s, shown as 500 ns.
    state.counters["cpu_per_draw"] = benchmark::Counter(double(state.iterations()) * kDrawsPerFrame,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LayerDraws)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// ---- The same GL calls written directly ---------------------------------

GLuint BindingOf(const ShaderModule& module, BindingKind kind)
{
    // Returns the first binding of the kind, or 0 when there is none. That is enough here, because
    // the test shader has a single texture and a single constant buffer.
    for (const ShaderBinding& b : module.bindings)
        if (b.kind == kind)
            return b.binding;
    return 0;
}

void BM_DirectGlDraws(benchmark::State& state)
{
    DirectContext direct;
    if (!direct.Open())
    {
        state.SkipWithError("no GL context");
        return;
    }
    const Modules& modules = ShaderModules();
    // Gives GL the Direct3D conventions the HLSL is written for: origin at the upper left and
    // depth from 0 to 1.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    GLuint pipeline;
    glCreateProgramPipelines(1, &pipeline);
    const GLuint vs = DirectProgram(modules.vs, GL_VERTEX_SHADER), ps = DirectProgram(modules.ps, GL_FRAGMENT_SHADER);
    glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, vs);
    glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, ps);
    glBindProgramPipeline(pipeline);

    GLuint target, framebuffer;
    glCreateTextures(GL_TEXTURE_2D, 1, &target);
    glTextureStorage2D(target, 1, GL_RGBA8, kTarget, kTarget);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, target, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, kTarget, kTarget);

    GLuint vb, vao;
    glCreateBuffers(1, &vb);
    // With no flags the storage can be neither mapped nor updated by the client, the counterpart
    // of Usage::Immutable in the layer half.
    glNamedBufferStorage(vb, sizeof kTriangle, kTriangle, 0);
    glCreateVertexArrays(1, &vao);
    glBindVertexArray(vao);
    // The location is read from the compiled module and not assumed; 0 is used if the module lists
    // no inputs.
    const GLuint location = modules.vs.inputs.empty() ? 0 : modules.vs.inputs[0].location;
    glEnableVertexAttribArray(location);
    glVertexAttribFormat(location, 2, GL_FLOAT, GL_FALSE, 0);
    glVertexAttribBinding(location, 0);
    // The last argument is the stride, two floats of four bytes.
    glBindVertexBuffer(0, vb, 0, 8);

    std::vector<GLuint> textures(kTextures), constants(kConstantBuffers);
    glCreateTextures(GL_TEXTURE_2D, kTextures, textures.data());
    for (int i = 0; i < kTextures; ++i)
    {
        const auto texels = TextureTexels(i);
        glTextureStorage2D(textures[i], 1, GL_RGBA8, 4, 4);
        glTextureSubImage2D(textures[i], 0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    }
    glCreateBuffers(kConstantBuffers, constants.data());
    for (int i = 0; i < kConstantBuffers; ++i)
    {
        const auto values = DrawConstants(i);
        glNamedBufferStorage(constants[i], 32, values.data(), 0);
    }
    GLuint sampler;
    // A sampler object overrides the filter and wrap settings of the texture on its unit, so the
    // 16 textures need none of their own.
    glCreateSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // GL pairs texture and sampler by unit, so the sampler is bound to the unit the pixel shader
    // reads its texture from.
    const GLuint unit = BindingOf(modules.ps, BindingKind::Texture);
    const GLuint cbBinding = BindingOf(modules.vs, BindingKind::ConstantBuffer);
    glBindSampler(unit, sampler);
    // Blending stays on for the whole run; the loop changes only the factors.
    glEnablei(GL_BLEND, 0);

    const auto frame = [&]() __attribute__((noinline)) {
        for (int i = 0; i < kDrawsPerFrame; ++i)
        {
            // Odd draws add and even draws blend by alpha, the same order as blends[i & 1] in the
            // layer half.
            if (i & 1)
                glBlendFuncSeparatei(0, GL_ONE, GL_ONE, GL_ONE, GL_ONE);
            else
                glBlendFuncSeparatei(0, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
            glBindTextureUnit(unit, textures[i % kTextures]);
            glBindBufferBase(GL_UNIFORM_BUFFER, cbBinding, constants[i % kConstantBuffers]);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        // Hands the commands to the driver without waiting for them to complete.
        glFlush();
    };
    WarmUp(frame);
    for (auto _ : state)
        frame();
    // Outside the timing: waits for the frames still queued before their objects are deleted.
    glFinish();
    glDeleteTextures(kTextures, textures.data());
    glDeleteTextures(1, &target);
    glDeleteBuffers(kConstantBuffers, constants.data());
    glDeleteBuffers(1, &vb);
    glDeleteVertexArrays(1, &vao);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteSamplers(1, &sampler);
    glDeleteProgramPipelines(1, &pipeline);
    glDeleteProgram(vs);
    glDeleteProgram(ps);
    state.counters["draws"] = benchmark::Counter(double(state.iterations()) * kDrawsPerFrame);
    state.counters["cpu_per_draw"] = benchmark::Counter(double(state.iterations()) * kDrawsPerFrame,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DirectGlDraws)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Which way to give GL Direct3D's freely combined stages, measured: one
// program per stage in a program pipeline (what the layer does), or one
// linked program per combination. Each draw switches between two pairs.
void ShaderSwitches(benchmark::State& state, bool linked)
{
    DirectContext direct;
    if (!direct.Open())
    {
        state.SkipWithError("no GL context");
        return;
    }
    const Modules& modules = ShaderModules();
    // No texture, constant buffer or blend state is switched in this function, so the difference
    // between its two modes comes from the shader changes.
    GLuint target, framebuffer, vb, vao, pipeline;
    glCreateTextures(GL_TEXTURE_2D, 1, &target);
    glTextureStorage2D(target, 1, GL_RGBA8, kTarget, kTarget);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, target, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, kTarget, kTarget);
    glCreateBuffers(1, &vb);
    glNamedBufferStorage(vb, sizeof kTriangle, kTriangle, 0);
    glCreateVertexArrays(1, &vao);
    glBindVertexArray(vao);
    const GLuint location = modules.vs.inputs.empty() ? 0 : modules.vs.inputs[0].location;
    glEnableVertexAttribArray(location);
    glVertexAttribFormat(location, 2, GL_FLOAT, GL_FALSE, 0);
    glVertexAttribBinding(location, 0);
    glBindVertexBuffer(0, vb, 0, 8);
    glCreateProgramPipelines(1, &pipeline);
    glBindProgramPipeline(pipeline);
    // Two copies of each stage stand for two different shader pairs.
    GLuint programs[2][2] = {};
    for (auto& pair : programs)
    {
        // The linked form puts both stages into pair[0] and leaves pair[1] at 0, which the
        // clean-up loop skips.
        if (linked)
            pair[0] = DirectProgram(modules.vs, GL_VERTEX_SHADER, &modules.ps);
        else
        {
            pair[0] = DirectProgram(modules.vs, GL_VERTEX_SHADER);
            pair[1] = DirectProgram(modules.ps, GL_FRAGMENT_SHADER);
        }
    }
    const auto frame = [&]() __attribute__((noinline)) {
        for (int i = 0; i < kDrawsPerFrame; ++i)
        {
            // Alternates the pairs, so every draw is a real switch. This holds across frames
            // because kDrawsPerFrame is even: the last draw uses pair 1 and the next frame starts
            // with pair 0.
            const GLuint* pair = programs[i & 1];
            // A program set by glUseProgram takes precedence over the bound pipeline, so the
            // pipeline bound above has no effect on the linked draws. That form costs one call per
            // switch, the separable form two.
            if (linked)
                glUseProgram(pair[0]);
            else
            {
                glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, pair[0]);
                glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, pair[1]);
            }
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        glFlush();
    };
    WarmUp(frame);
    for (auto _ : state)
        frame();
    glFinish();
    for (auto& pair : programs)
        for (GLuint program : pair)
            if (program)
                glDeleteProgram(program);
    glDeleteProgramPipelines(1, &pipeline);
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(1, &vb);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &target);
    state.counters["cpu_per_draw"] = benchmark::Counter(double(state.iterations()) * kDrawsPerFrame,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The two differ only in the flag, so their cpu_per_draw values can be compared directly.
void BM_SwitchSeparableStages(benchmark::State& state) { ShaderSwitches(state, false); }
void BM_SwitchLinkedPrograms(benchmark::State& state) { ShaderSwitches(state, true); }
BENCHMARK(BM_SwitchSeparableStages)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SwitchLinkedPrograms)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
