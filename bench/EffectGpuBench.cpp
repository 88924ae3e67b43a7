// Effect layer costs on the device: a ten-technique effect from its blob to
// live shaders, and applying a pass that sets ten parameters, a texture, a
// sampler and a blend state, beside the same GL calls written directly.

#include "DirectGl.h"

#include "Base/Ref.h"
#include "Platform/Effects/EffectBlob.h"
#include "Platform/Effects/EffectCompiler.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Halvenmark;
using namespace Halvenmark::Platform;
using namespace Halvenmark::Platform::Effects;
using Halvenmark::Bench::DirectContext;
using Halvenmark::Bench::DirectProgram;

// A thousand passes per timed iteration spread the cost of the single flush that follows them, and
// the pass counters divide by this same constant.
constexpr int kPassesPerIteration = 1000;
constexpr int kTarget = 64;
// Has to match the P0 to P9 variables declared in kPassEffect: the lookup builds the names from
// this count, and the by-hand copies write this many 16-byte slots into the uniform block.
constexpr int kParameters = 10;

// Each parameter feeds a stage: P0 places the triangle in the vertex shader, P1 to P9 are summed
// in the pixel shader. With P0.zw at 0.1 the triangle spans 0.1 clip units, which is 3.2 pixels of
// the 64-pixel target, so little of the work is filling. The position doubles as the texture
// coordinate, so one vertex attribute is enough.
const char* const kPassEffect = R"(
float4 P0; float4 P1; float4 P2; float4 P3; float4 P4;
float4 P5; float4 P6; float4 P7; float4 P8; float4 P9;
Texture2D Image;
SamplerState Linear { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };
BlendState Additive { BlendEnable[0] = TRUE; SrcBlend = ONE; DestBlend = ONE; };
struct VOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
VOut VS(float2 pos : POSITION) { VOut o; o.pos = float4(pos * P0.zw + P0.xy, 0.5, 1); o.uv = pos; return o; }
float4 PS(VOut i) : SV_Target
{
    return Image.Sample(Linear, i.uv) * (P1 + P2 + P3 + P4 + P5 + P6 + P7 + P8 + P9);
}
technique11 Draw { pass { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, PS()));
                          SetBlendState(Additive, float4(0, 0, 0, 0), 0xFFFFFFFF); } }
)";

// Builds the effect source by appending one vertex shader, pixel shader and technique per number
// to a shared header. For i = 3 it adds VS3, PS3 and T3, where VS3 scales the position by 3 and
// PS3 reads Params[3], so no two shaders have the same body. The loop bound must stay within the
// size of Params.
std::string TenTechniques()
{
    std::string text = R"(
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4 Params[10] : PARAMS;
Texture2D Image : IMAGE;
SamplerState Linear { Filter = MIN_MAG_MIP_LINEAR; };
BlendState Add { BlendEnable[0] = TRUE; SrcBlend = ONE; DestBlend = ONE; };
DepthStencilState NoDepth { DepthEnable = FALSE; };
struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
)";
    for (int i = 0; i < 10; ++i)
    {
        const std::string n = std::to_string(i);
        text += "VSOut VS" + n + "(float3 p : POSITION, float2 uv : TEXCOORD0) { VSOut o; o.pos = mul(float4(p * " + n +
                ", 1), WorldViewProj); o.uv = uv; return o; }\n";
        text += "float4 PS" + n + "(VSOut i) : SV_Target { return Image.Sample(Linear, i.uv) * Params[" + n + "]; }\n";
        text += "technique11 T" + n + " { pass P0 { SetVertexShader(CompileShader(vs_5_0, VS" + n +
                "())); SetPixelShader(CompileShader(ps_5_0, PS" + n +
                "())); SetBlendState(Add, float4(0, 0, 0, 0), 0xFFFFFFFF); SetDepthStencilState(NoDepth, 0); } }\n";
    }
    return text;
}

// Fills the effect and returns true, or prints the compiler's messages to stderr and returns
// false. It takes no device, so callers can run it before or after opening one.
bool CompileEffect(const std::string& text, CompiledEffect& effect)
{
    // Static because options only keeps its address. Neither effect in these benchmarks has an
    // include, so an empty source is enough.
    static MemoryIncludeSource none;
    EffectCompileOptions options;
    options.includes = &none;
    std::string errors;
    if (!EffectCompiler::Compile("bench.fx", text, options, effect, errors))
    {
        std::fprintf(stderr, "%s", errors.c_str());
        return false;
    }
    return true;
}

// One device for the process: opening one costs about 0.1 s.
struct LayerDevice
{
    Core::Ref<Gpu::Device> device;
    Core::Ref<Gpu::DeviceContext> context;
    bool Open()
    {
        // Only the first successful call creates anything; later calls find the device and reuse
        // it. After a failure the pointer is still null, so the next benchmark tries again.
        // Success is judged by the device pointer, not by the creation call's result.
        if (!device)
            Gpu::CreateDevice(nullptr, nullptr, &device, nullptr, &context);
        return device.Get() != nullptr;
    }
};

LayerDevice& Layer()
{
    // Built on the first call and kept until the process exits, so the benchmarks that use the
    // layer share one context and the state bound on it.
    static LayerDevice layer;
    return layer;
}

void BM_BlobLoadAndShaderCreationTenTechniques(benchmark::State& state)
{
    if (!Layer().Open())
        return state.SkipWithError("no GPU device");
    CompiledEffect effect;
    if (!CompileEffect(TenTechniques(), effect))
        return state.SkipWithError("compile failed");
    // Compiling and serialising happen once, before the loop, so only reading the blob and
    // creating the runtime objects are timed.
    const std::vector<uint8_t> blob = EffectBlob::Write(effect);
    std::string errors;
    for (auto _ : state)
    {
        // Declared inside the loop so that each iteration starts from empty objects; their
        // destruction is therefore part of the measured time too.
        CompiledEffect loaded;
        EffectRuntime runtime;
        // The order matters: Create uses what Read has filled in, and the short circuit skips it
        // when reading fails. Both report through the same string, which becomes the skip message.
        if (!EffectBlob::Read(blob.data(), blob.size(), loaded, errors) ||
            !runtime.Create(Layer().device.Get(), loaded, errors))
            return state.SkipWithError(errors.c_str());
        benchmark::DoNotOptimize(runtime);
    }
}
BENCHMARK(BM_BlobLoadAndShaderCreationTenTechniques)->Unit(benchmark::kMillisecond);

// Three corners of two floats each, (0,0), (1,0) and (0,1), which gives the 8-byte stride used
// wherever this buffer is bound.
const float kTriangle[] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f};

float ParameterValue(int iteration, int parameter)
{
    // Runs from 0 to 0.49 and wraps: iteration 49 with parameter 3 gives 52 % 50 = 2, so 0.02.
    // Consecutive passes always get a different value for a given parameter, so no pass repeats
    // the constants of the one before.
    return 0.01f * static_cast<float>((iteration + parameter) % 50);
}

void BM_EffectPassApply(benchmark::State& state)
{
    if (!Layer().Open())
        return state.SkipWithError("no GPU device");
    Gpu::Device* device = Layer().device.Get();
    Gpu::DeviceContext* context = Layer().context.Get();
    CompiledEffect effect;
    if (!CompileEffect(kPassEffect, effect))
        return state.SkipWithError("compile failed");
    // Everything from here to the loop is untimed setup shared by both arguments, including the
    // hand-bound objects that argument 0 never uses.
    EffectRuntime runtime;
    std::string errors;
    if (!runtime.Create(device, effect, errors))
        return state.SkipWithError(errors.c_str());

    Gpu::Texture2DDesc targetDesc;
    targetDesc.width = targetDesc.height = kTarget;
    targetDesc.format = Gpu::Format::R8G8B8A8_Unorm;
    targetDesc.bindFlags = Gpu::BindFlag::RenderTarget;
    Core::Ref<Gpu::Texture2D> target;
    device->CreateTexture2D(targetDesc, nullptr, &target);
    Core::Ref<Gpu::RenderTargetView> rtv;
    device->CreateRenderTargetView(target.Get(), nullptr, &rtv);
    Gpu::Texture2DDesc imageDesc;
    imageDesc.width = imageDesc.height = 4;
    imageDesc.format = Gpu::Format::R8G8B8A8_Unorm;
    imageDesc.bindFlags = Gpu::BindFlag::ShaderResource;
    const std::vector<uint32_t> texels(16, 0xFF808080u);
    // The row pitch is 16 bytes: four texels of four bytes.
    const Gpu::SubresourceData imageData{texels.data(), 16, 0};
    Core::Ref<Gpu::Texture2D> image;
    device->CreateTexture2D(imageDesc, &imageData, &image);
    Core::Ref<Gpu::ShaderResourceView> imageView;
    device->CreateShaderResourceView(image.Get(), nullptr, &imageView);
    Gpu::BufferDesc vbDesc;
    vbDesc.byteWidth = sizeof kTriangle;
    vbDesc.usage = Gpu::Usage::Immutable;
    vbDesc.bindFlags = Gpu::BindFlag::VertexBuffer;
    // An immutable buffer can't be written later, so its contents have to be supplied at creation.
    const Gpu::SubresourceData vbData{kTriangle, 0, 0};
    Core::Ref<Gpu::Buffer> vb;
    device->CreateBuffer(vbDesc, &vbData, &vb);
    const Gpu::InputElementDesc element{"POSITION", 0, Gpu::Format::R32G32_Float, 0, 0,
                                        Gpu::InputClassification::PerVertexData, 0};
    Core::Ref<Gpu::InputLayout> layout;
    // The layout is created against the vertex shader of technique 0, pass 0, the pass that both
    // variants draw with, so the attribute matches that shader's input.
    device->CreateInputLayout(&element, 1, runtime.GetEffect().PassShader(0, 0, StageKind::Vertex)->module, &layout);

    Gpu::RenderTargetView* targets[] = {rtv.Get()};
    context->OMSetRenderTargets(1, targets, nullptr);
    const Gpu::Viewport viewport{0, 0, kTarget, kTarget, 0, 1};
    context->RSSetViewports(1, &viewport);
    context->IASetInputLayout(layout.Get());
    Gpu::Buffer* vertexBuffers[] = {vb.Get()};
    const uint32_t stride = 8, offset = 0;
    context->IASetVertexBuffers(0, 1, vertexBuffers, &stride, &offset);
    context->IASetPrimitiveTopology(Gpu::PrimitiveTopology::TriangleList);

    // Names are resolved to indices once here, so the timed loop pays for setting values and not
    // for string lookups.
    int parameters[kParameters];
    for (int p = 0; p < kParameters; ++p)
    {
        std::string name = "P";
        name += std::to_string(p);
        parameters[p] = runtime.GetEffect().FindVariable(name);
    }
    const int imageVariable = runtime.GetEffect().FindVariable("Image");

    // The yardstick on the layer: the same objects bound by hand.
    const CompiledEffect& compiled = runtime.GetEffect();
    // Made from the same compiled modules as the runtime's effect, so both arguments run identical
    // shader code and differ only in how state gets bound.
    Core::Ref<Gpu::VertexShader> vs;
    Core::Ref<Gpu::PixelShader> ps;
    device->CreateVertexShader(compiled.PassShader(0, 0, StageKind::Vertex)->module, &vs);
    device->CreatePixelShader(compiled.PassShader(0, 0, StageKind::Pixel)->module, &ps);
    // Relies on the block holding P0 to P9 being the first constant buffer in the description.
    const uint32_t blockSize = compiled.description.constantBuffers[0].size;
    Gpu::BufferDesc blockDesc;
    blockDesc.byteWidth = blockSize;
    // Dynamic usage with CPU write access is what allows the discarding map in the loop.
    blockDesc.usage = Gpu::Usage::Dynamic;
    blockDesc.cpuAccessFlags = Gpu::CpuAccess::Write;
    blockDesc.bindFlags = Gpu::BindFlag::ConstantBuffer;
    Core::Ref<Gpu::Buffer> block;
    device->CreateBuffer(blockDesc, nullptr, &block);
    Core::Ref<Gpu::SamplerState> sampler;
    device->CreateSamplerState(Gpu::SamplerDesc(), &sampler);
    Gpu::BlendDesc additive;
    additive.renderTarget[0].blendEnable = true;
    additive.renderTarget[0].destBlend = Gpu::Blend::One;
    Core::Ref<Gpu::BlendState> blend;
    device->CreateBlendState(additive, &blend);
    std::vector<uint8_t> values(blockSize, 0);
    const bool byHand = state.range(0) == 1;

    // Counts across timed iterations instead of restarting, so the parameter values keep moving
    // from one batch to the next.
    int iteration = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kPassesPerIteration; ++i, ++iteration)
        {
            if (!byHand)
            {
                for (int p = 0; p < kParameters; ++p)
                {
                    const float value[4] = {ParameterValue(iteration, p), 0.1f, 0.1f, 0.1f};
                    runtime.SetValue(parameters[p], value, sizeof value);
                }
                runtime.SetResource(imageVariable, imageView.Get());
                // Has to come after the values and the resource are set and before the draw, since
                // applying is what puts them on the context.
                runtime.ApplyPass(context, 0, 0);
                context->Draw(3, 0);
                continue;
            }
            for (int p = 0; p < kParameters; ++p)
            {
                const float value[4] = {ParameterValue(iteration, p), 0.1f, 0.1f, 0.1f};
                // Each float4 fills one 16-byte register, so parameter 3 lands at byte 48 and the
                // ten together take 160 bytes.
                std::memcpy(values.data() + p * 16, value, sizeof value);
            }
            Gpu::MappedSubresource mapped;
            // Discarding gives fresh memory, so earlier draws still queued keep their own
            // constants. The old contents are lost, which is why the whole block is copied and not
            // just the changed parts.
            context->Map(block.Get(), 0, Gpu::MapType::WriteDiscard, 0, &mapped);
            std::memcpy(mapped.data, values.data(), blockSize);
            context->Unmap(block.Get(), 0);
            context->VSSetShader(vs.Get());
            context->PSSetShader(ps.Get());
            Gpu::Buffer* blocks[] = {block.Get()};
            // Both stages need the block: the vertex shader reads P0 and the pixel shader reads
            // the other nine.
            context->VSSetConstantBuffers(0, 1, blocks);
            context->PSSetConstantBuffers(0, 1, blocks);
            Gpu::ShaderResourceView* views[] = {imageView.Get()};
            context->PSSetShaderResources(0, 1, views);
            Gpu::SamplerState* samplers[] = {sampler.Get()};
            context->PSSetSamplers(0, 1, samplers);
            context->OMSetBlendState(blend.Get(), nullptr, Gpu::kDefaultSampleMask);
            context->Draw(3, 0);
        }
        // Submits the batch without waiting for the GPU, so the loop mainly measures the CPU side.
        context->Flush();
    }
    // The context outlives this function, so the bindings are dropped before the local objects go
    // away and the next benchmark starts from default state.
    context->ClearState();
    // Passes divided by CPU time, then inverted, gives the time for one pass in seconds: an
    // iteration of 2 ms of CPU time comes out as 2 microseconds.
    state.counters["cpu_ns_per_pass"] = benchmark::Counter(double(state.iterations()) * kPassesPerIteration,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Argument 0 applies the pass through the effect runtime; argument 1 makes
// the same calls on the layer by hand.
BENCHMARK(BM_EffectPassApply)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same work as hand-written GL: the ten values into the uniform block,
// the program pipeline, texture, sampler and blend state bound, one draw.
// Argument 0 binds everything every pass, as a naive apply would; argument 1
// binds once and then only uploads and draws, the floor any apply can reach.
void BM_DirectGlPassApply(benchmark::State& state)
{
    CompiledEffect effect;
    if (!CompileEffect(kPassEffect, effect))
        return state.SkipWithError("compile failed");
    DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    const CompiledShader* vsModule = effect.PassShader(0, 0, StageKind::Vertex);
    const CompiledShader* psModule = effect.PassShader(0, 0, StageKind::Pixel);
    // Selects the Direct3D convention of an upper-left origin and clip depth from 0 to 1, in place
    // of GL's lower-left origin and -1 to 1.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    GLuint pipeline;
    glCreateProgramPipelines(1, &pipeline);
    // Each stage is a program of its own, which is what lets the pipeline object combine them with
    // glUseProgramStages.
    const GLuint vs = DirectProgram(vsModule->module, GL_VERTEX_SHADER);
    const GLuint ps = DirectProgram(psModule->module, GL_FRAGMENT_SHADER);
    glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, vs);
    glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, ps);

    GLuint target, framebuffer;
    glCreateTextures(GL_TEXTURE_2D, 1, &target);
    glTextureStorage2D(target, 1, GL_RGBA8, kTarget, kTarget);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, target, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, kTarget, kTarget);
    GLuint vb, vao;
    glCreateBuffers(1, &vb);
    glNamedBufferStorage(vb, sizeof kTriangle, kTriangle, 0);
    glCreateVertexArrays(1, &vao);
    glBindVertexArray(vao);
    // The location comes from the compiled module's first input, so the vertex format follows what
    // the shader really declares; with no inputs listed it falls back to 0.
    const GLuint location = vsModule->module.inputs.empty() ? 0 : vsModule->module.inputs[0].location;
    glEnableVertexAttribArray(location);
    glVertexAttribFormat(location, 2, GL_FLOAT, GL_FALSE, 0);
    glVertexAttribBinding(location, 0);
    // Binding point 0 is the one the attribute was just tied to, and the stride of 8 is two
    // floats.
    glBindVertexBuffer(0, vb, 0, 8);
    const std::vector<uint32_t> texels(16, 0xFF808080u);
    GLuint image;
    glCreateTextures(GL_TEXTURE_2D, 1, &image);
    glTextureStorage2D(image, 1, GL_RGBA8, 4, 4);
    glTextureSubImage2D(image, 0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    GLuint sampler;
    glCreateSamplers(1, &sampler);
    // The magnification filter is left alone because GL already defaults to linear. The image has
    // immutable storage with one level, so the mipmapped filter still finds the texture complete.
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const int globals = effect.FindConstantBuffer("$Globals");
    const uint32_t blockSize = effect.description.constantBuffers[static_cast<size_t>(globals)].size;
    GLuint block;
    glCreateBuffers(1, &block);
    glNamedBufferData(block, blockSize, nullptr, GL_DYNAMIC_DRAW);
    // The binding numbers are read from each module's own list, as the two stages may place the
    // same block differently. If a stage listed several blocks, the last would win; a kind that
    // isn't listed leaves 0.
    GLuint vsBlock = 0, psBlock = 0, unit = 0;
    for (const auto& b : vsModule->module.bindings)
        if (b.kind == Gpu::BindingKind::ConstantBuffer)
            vsBlock = b.binding;
    for (const auto& b : psModule->module.bindings)
        if (b.kind == Gpu::BindingKind::ConstantBuffer)
            psBlock = b.binding;
        else if (b.kind == Gpu::BindingKind::Texture)
            unit = b.binding;
    std::vector<uint8_t> values(blockSize, 0);
    const bool bindOnce = state.range(0) == 1;
    // The whole state of the pass except the uniform data, which is uploaded separately in the
    // loop.
    auto bind = [&] {
        glBindProgramPipeline(pipeline);
        glBindBufferBase(GL_UNIFORM_BUFFER, vsBlock, block);
        glBindBufferBase(GL_UNIFORM_BUFFER, psBlock, block);
        glBindTextureUnit(unit, image);
        // GL pairs a sampler object with a texture by unit, so both must go to the same number.
        glBindSampler(unit, sampler);
        glEnablei(GL_BLEND, 0);
        // Colour is added to the target, while alpha is simply replaced by the source value.
        glBlendFuncSeparatei(0, GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
    };
    // Argument 1 depends on this call alone for its bindings; for argument 0 it is repeated before
    // every draw.
    bind();

    int iteration = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kPassesPerIteration; ++i, ++iteration)
        {
            for (int p = 0; p < kParameters; ++p)
            {
                // The same values in the same layout as the layer benchmark, so the two upload
                // identical constants for a given pass number.
                const float value[4] = {ParameterValue(iteration, p), 0.1f, 0.1f, 0.1f};
                std::memcpy(values.data() + p * 16, value, sizeof value);
            }
            // Fresh storage each time (orphaning), as the layer's discarding map does.
            glNamedBufferData(block, blockSize, values.data(), GL_DYNAMIC_DRAW);
            // Skipping this is valid because giving the buffer new storage keeps its name, so the
            // uniform block bindings still refer to it.
            if (!bindOnce)
                bind();
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        glFlush();
    }
    // Waits outside the timed loop for the queued draws to complete before their objects are
    // deleted.
    glFinish();
    glDeleteBuffers(1, &block);
    glDeleteSamplers(1, &sampler);
    glDeleteTextures(1, &image);
    glDeleteTextures(1, &target);
    glDeleteBuffers(1, &vb);
    glDeleteVertexArrays(1, &vao);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteProgramPipelines(1, &pipeline);
    glDeleteProgram(vs);
    glDeleteProgram(ps);
    // Computed as in the layer benchmark, so the figures can be compared directly.
    state.counters["cpu_ns_per_pass"] = benchmark::Counter(double(state.iterations()) * kPassesPerIteration,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DirectGlPassApply)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
