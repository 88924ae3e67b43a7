// The GPU video codec on a 1920 x 1080 frame, one encode and one decode
// each iteration: through the codec node (EncodeFrame, then DecodeFrame of
// its buffer), beside plain GL running the same compute passes and the
// same final draw with the same compiled shaders on objects made once.
// Both wait for the device at the end of every frame, so the figures are
// whole frames. The node's side also reports the GPU objects created and the
// growth of the render-target cache after its first two frames, which a
// steady frame keeps at zero.
//
// Measured (Release, llvmpipe, real time, load average about 8): 28.9 ms
// against 26.9 ms, 1.07x, and at a second moment 31.2 ms against 31.6 ms,
// 0.99x; a third run 28.5 ms against 31.1 ms, 0.92x. The node's frame
// includes the decoder's check of the frame's tables, a copy of 8,438 words
// to the CPU that waits for the encoder. No GPU object is created, the
// cache does not grow after the second frame, and the heap sees 4 blocks
// over 147 frames (0.03 a frame: the benchmark's own bookkeeping).

#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "HeapAccounting.h"

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/ImageCompression/VideoCompressionPostProcess.h"
#include "Fwd/PostProcess/ImageCompression/VkrtFrame.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Halvenmark;
using Platform::Gpu::Format;

// Compares the codec node with a hand-written GL replay of its passes on the same synthetic frame.
// The node side leases its encoded buffer and decoded target from the render-target cache, and
// takes its counters after warm-up frames. The GL side borrows the node's compiled shaders, finds
// resources by semantic name and runs ten compute passes and a draw in a fixed order. The encoded
// frame buffer is what joins encoder and decoder on both sides.
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
// Untimed frames that let the node and the cache create what they keep, so the counters start from
// a settled state.
constexpr uint32_t kWarmFrames = 2;

// The GL benchmark asks for this as well, because it takes its shaders from the engine's codec
// effect.
bool EngineOpen()
{
    return Bench::SharedRenderDevice().device.Get() != nullptr;
}

// Smooth gradients with a little noise, like a rendered frame.
std::vector<uint8_t> Frame()
{
    // The fixed seed gives the same pixels on each call, so both benchmarks encode the same image.
    std::mt19937 random(7);
    std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
    for (size_t p = 0; p < size_t(kWidth) * kHeight; ++p)
    {
        const uint32_t x = uint32_t(p % kWidth), y = uint32_t(p / kWidth);
        // At the right edge 1919 / 8 is 239, and the noise adds at most 7, so red ends at 246 and
        // fits the byte.
        rgba[4 * p] = uint8_t(x / 8 + random() % 8);
        rgba[4 * p + 1] = uint8_t(y / 5 + random() % 8);
        rgba[4 * p + 2] = uint8_t((x + y) / 12 + random() % 8);
        rgba[4 * p + 3] = 255;
    }
    return rgba;
}

void BM_VideoCodecFrame(benchmark::State& state)
{
    if (!EngineOpen())
        return state.SkipWithError("no GPU device");
    D3D11::RenderDevice& device = *Bench::SharedRenderDevice().renderDevice;
    D3D11::RenderTargetCache& cache = *device.m_renderTargetCache;
    const std::vector<uint8_t> rgba = Frame();
    Core::Ref<D3D11::Texture> source = Core::MakeRefAdopted(new D3D11::Texture());
    if (!source->Create(kWidth, kHeight, 1, Format::R8G8B8A8_Unorm, false, rgba.data(), kWidth * 4))
        return state.SkipWithError("no texture");
    {
        Fwd::VideoCompressionPostProcess codec;
        Fwd::RenderContext ctx;
        // One whole frame. Both leases end when the lambda returns, decoded target first, so the
        // next call can get the same entries from the cache. A failed encode returns before the
        // decoder is given a null buffer.
        auto frame = [&] {
            // Leased until the end of the frame, because DecodeFrame reads this buffer and the GPU
            // may still be using it up to glFinish.
            D3D11::StructuredBufferLease encoded(cache, cache.m_structuredBuffers, codec.EncodeFrame(ctx, source.Get()));
            if (!encoded)
                return false;
            D3D11::RenderTargetLease decoded(cache, cache.m_renderTargets,
                                             codec.DecodeFrame(ctx, encoded.Get(), kWidth, kHeight));
            glFinish();
            return bool(decoded);
        };
        for (uint32_t i = 0; i < kWarmFrames; ++i)
            if (!frame())
                return state.SkipWithError("the codec failed");
        // The three baselines are read after the warm frames and just before the loop, which
        // leaves the set-up cost out of the counters.
        const uint64_t objects = Bench::SharedRenderDevice().device->GetCreatedObjectCount();
        const uint64_t kilobytes = cache.GetTotalKilobytes();
        const int64_t allocations = Bench::HeapAllocationCount();
        int64_t frames = 0;
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(frame());
            ++frames;
        }
        state.counters["gpu_objects_after_frame_2"] =
            double(Bench::SharedRenderDevice().device->GetCreatedObjectCount() - objects);
        // Both values become double before the subtraction, because the unsigned difference would
        // wrap if the cache shrank: 900 against 1000 gives -100.
        state.counters["cache_kb_growth_after_frame_2"] = double(cache.GetTotalKilobytes()) - double(kilobytes);
        state.counters["heap_allocations_per_frame"] =
            frames ? double(Bench::HeapAllocationCount() - allocations) / double(frames) : 0.0;
    }
}
BENCHMARK(BM_VideoCodecFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// ---- plain GL ----

using Platform::Effects::CompiledEffect;
using Platform::Effects::StageKind;
using Platform::Gpu::BindingKind;
using Platform::Gpu::ShaderModule;

// One resource a pass binds: the effect variable's semantic, the GL object
// and, for images, its format.
struct Bound
{
    const char* semantic;
    GLuint object;
    // Read only when a writable image is bound; buffers and sampled textures leave it at 0.
    GLenum format = 0;
};

// Binds an effect's resources with plain GL. It keeps a CPU copy of the $Globals block, which the
// setters fill and Bind uploads. The effect is held by reference and has to outlive this object.
class DirectCodec
{
public:
    explicit DirectCodec(const CompiledEffect& effect) : m_effect(effect)
    {
        const int globals = effect.FindConstantBuffer("$Globals");
        // Without a $Globals block the copy stays empty, and the size test in SetGlobal then drops
        // each write.
        if (globals >= 0)
            m_globals.assign(effect.description.constantBuffers[size_t(globals)].size, 0);
    }

    // Stores four bytes at the variable's offset, so value must point to at least that many. A
    // semantic the effect lacks is ignored without an error. In a block of 16 bytes, offset 12 is
    // the last that passes the size test.
    void SetGlobal(const char* semantic, const void* value)
    {
        for (const auto& variable : m_effect.description.variables)
            if (variable.semantic == semantic && variable.constantBuffer >= 0 &&
                variable.offset + 4 <= m_globals.size())
                std::memcpy(&m_globals[variable.offset], value, 4);
    }
    void SetUint(const char* semantic, uint32_t value) { SetGlobal(semantic, &value); }
    void SetFloat(const char* semantic, float value) { SetGlobal(semantic, &value); }

    // The first variable with the semantic wins. The -1 for an unknown one matches no register in
    // Bind, so that resource is skipped.
    int32_t SlotOf(const char* semantic) const
    {
        for (const auto& variable : m_effect.description.variables)
            if (variable.semantic == semantic)
                return variable.slot;
        return -1;
    }

    // Looks in the technique's first pass. The pointer leads into the effect's own data and is
    // valid as long as the effect is; null means the stage is absent.
    const ShaderModule* Module(const char* technique, StageKind stage) const
    {
        const auto* shader = m_effect.PassShader(m_effect.FindTechnique(technique), 0, stage);
        return shader ? &shader->module : nullptr;
    }

    // Uploads the globals and binds the pass's resources to the module's
    // binding points by register.
    void Bind(const ShaderModule& module, std::initializer_list<Bound> resources, GLuint ubo)
    {
        // The whole block is sent on each call, so a value set before a dispatch reaches it. GL
        // runs commands in order, so an earlier dispatch still sees the values it was given.
        glNamedBufferSubData(ubo, 0, GLsizeiptr(m_globals.size()), m_globals.data());
        for (const auto& binding : module.bindings)
            if (binding.kind == BindingKind::ConstantBuffer)
                glBindBufferBase(GL_UNIFORM_BUFFER, binding.binding, ubo);
        for (const Bound& resource : resources)
        {
            const int32_t slot = SlotOf(resource.semantic);
            // The RW prefix separates the two views of one resource: RWBITFIELDTEXTURE is bound as
            // a storage image, BITFIELDTEXTURE as a sampled texture.
            const bool writable = std::strncmp(resource.semantic, "RW", 2) == 0;
            for (const auto& binding : module.bindings)
            {
                // The slot alone does not settle the match, since a texture and a writable image
                // can both sit at slot 0 of their own register class. The binding kind is
                // therefore tested too. Resources the module does not declare find no match, which
                // lets several passes share one list.
                if (int32_t(binding.slot) != slot)
                    continue;
                if (writable && binding.kind == BindingKind::ImageUav)
                    glBindImageTexture(binding.binding, resource.object, 0, GL_FALSE, 0, GL_READ_WRITE,
                                       resource.format);
                else if (writable && binding.kind == BindingKind::BufferUav)
                    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding.binding, resource.object);
                else if (!writable && binding.kind == BindingKind::Buffer)
                    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding.binding, resource.object);
                else if (!writable && binding.kind == BindingKind::Texture)
                    glBindTextureUnit(binding.binding, resource.object);
            }
        }
    }

    // Public because the benchmark sizes the uniform buffer from it.
    std::vector<uint8_t> m_globals;

private:
    const CompiledEffect& m_effect;
};

GLuint MakeTexture(GLenum format, uint32_t width, uint32_t height)
{
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, format, GLsizei(width), GLsizei(height));
    return texture;
}

GLuint MakeBuffer(size_t bytes)
{
    GLuint buffer = 0;
    glCreateBuffers(1, &buffer);
    // The storage is immutable, and without the dynamic bit glNamedBufferSubData could not update
    // the uniform buffer. The contents start undefined.
    glNamedBufferStorage(buffer, GLsizeiptr(bytes), nullptr, GL_DYNAMIC_STORAGE_BIT);
    return buffer;
}

void ClearBuffer(GLuint buffer)
{
    const uint32_t zero = 0;
    // Clears the whole buffer as 32-bit words, so its size has to be a multiple of 4.
    glClearNamedBufferData(buffer, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
}

void ClearTexture(GLuint texture)
{
    const uint32_t zero[4] = {0, 0, 0, 0};
    // The integer format limits this to integer textures; GL rejects it for the float and RGBA8
    // ones. Textures with fewer than four channels ignore the extra zeros.
    glClearTexImage(texture, 0, GL_RGBA_INTEGER, GL_UNSIGNED_INT, zero);
}

void Barrier()
{
    // Shader writes to images and storage buffers are not ordered against later reads by GL
    // itself. All bits are set because the results are next used in different ways: as images, as
    // sampled textures, as buffers or by a clear.
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

// Everything is created before the loop, and an iteration only clears, dispatches and draws.
// Unlike the node, it runs no check of the frame's tables, so the encoded data stays on the GPU.
void BM_DirectGlVideoCodecFrame(benchmark::State& state)
{
    if (!EngineOpen())
        return state.SkipWithError("no GPU device");
    // The node's own compiled effect: the same SPIR-V on both sides.
    Fwd::VideoCompressionPostProcess codec;
    Fwd::BaseShader* shader = codec.GetEffect();
    if (!shader || !shader->GetEffect())
        return state.SkipWithError("no effect");
    DirectCodec direct(shader->GetEffect()->GetEffect());
    // The position in this list is the pass number given to dispatch below, and modules and
    // programs use the same index. Adding or moving a name means changing those numbers and the
    // three counts of 10 with it.
    const char* const computeTechniques[] = {"EncodeBlocks",         "EncodeChromaBlocksHierarchy",
                                             "GenerateChromaOffsets", "CountBitsPerRow",
                                             "GenerateRowOffsets",    "WriteRowData",
                                             "WriteChromaData",       "ReadChromaData",
                                             "ReadBitfieldRowData",   "DecodeBlocks"};
    const ShaderModule* modules[10];
    for (size_t i = 0; i < 10; ++i)
        if (!(modules[i] = direct.Module(computeTechniques[i], StageKind::Compute)))
            return state.SkipWithError("effect without its passes");
    const ShaderModule* vertex = direct.Module("CopyToOutput", StageKind::Vertex);
    const ShaderModule* pixel = direct.Module("CopyToOutput", StageKind::Pixel);
    if (!vertex || !pixel)
        return state.SkipWithError("effect without its draw");
    const std::vector<uint8_t> rgba = Frame();
    const Fwd::VkrtFrameLayout layout = Fwd::VkrtFrameLayout::Of(kWidth, kHeight);
    const uint32_t frameWords = Fwd::VideoCompressionPostProcess::GetMaxFrameWords(kWidth, kHeight);

    // Opened before any texture, buffer or program is made, because GL objects belong to the
    // context current at their creation.
    Bench::DirectContext context;
    if (!context.Open())
        return state.SkipWithError("no GL context");
    // Gives the Direct3D convention: clip-space y = 1 lands on window row 0 and depth runs from 0
    // to 1.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    GLuint programs[10];
    for (size_t i = 0; i < 10; ++i)
        programs[i] = Bench::DirectProgram(*modules[i], GL_COMPUTE_SHADER);
    const GLuint drawProgram = Bench::DirectProgram(*vertex, GL_VERTEX_SHADER, pixel);

    const GLuint source = MakeTexture(GL_RGBA8, kWidth, kHeight);
    glTextureSubImage2D(source, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    const GLuint control = MakeTexture(GL_R32UI, layout.blocksX, layout.blocksY);
    const GLuint bitfield = MakeTexture(GL_RG32UI, layout.blocksX, layout.blocksY);
    GLuint levels[3];
    // 4u >> level is 4, 2 and 1, so level 0 has four times the chroma blocks in each direction,
    // and level 2 exactly chromaX by chromaY.
    for (uint32_t level = 0; level < 3; ++level)
        levels[level] = MakeTexture(GL_RGBA32UI, layout.chromaX * (4u >> level), layout.chromaY * (4u >> level));
    const GLuint chromaOffsets = MakeTexture(GL_R32UI, layout.chromaX, layout.chromaY);
    const GLuint count = MakeBuffer(16);
    // One 32-bit word for each row of blocks, and two words for each row in the offsets buffer.
    const GLuint rowBits = MakeBuffer(size_t(layout.blocksY) * 4);
    const GLuint rowOffsets = MakeBuffer(size_t(layout.blocksY) * 8);
    // Sized for the largest frame the codec can produce, as the encoded length is not known
    // beforehand.
    const GLuint frame = MakeBuffer(size_t(frameWords) * 4);
    const GLuint decodedBits = MakeTexture(GL_RG32UI, layout.blocksX, layout.blocksY);
    const GLuint chroma = MakeTexture(GL_RG16F, kWidth, kHeight);
    const GLuint luma = MakeTexture(GL_R16F, kWidth, kHeight);
    const GLuint output = MakeTexture(GL_RGBA8, kWidth, kHeight);
    GLuint framebuffer = 0;
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, output, 0);
    // The extra 16 bytes keep the size above zero when the effect has no globals; GL refuses empty
    // buffer storage.
    const GLuint ubo = MakeBuffer(direct.m_globals.size() + 16);
    const float positions[12] = {-1, 1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0};
    // The two triangles share the edge from corner 1 to corner 2. Face culling is off, so their
    // winding does not matter.
    const uint32_t indices[6] = {0, 1, 2, 2, 1, 3};
    const GLuint location = vertex->inputs.empty() ? 0 : vertex->inputs[0].location;
    // The draw in the loop passes a null index pointer, meaning offset 0 of the bound index
    // buffer. The mesh has to stay alive and bound until the loop ends.
    const Bench::DirectIndexedMesh quad(positions, sizeof positions, indices, sizeof indices, location);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);

    // Rounds up so that a partly filled group still runs: 135 items at 8 per group give 142 / 8 =
    // 17 groups, where plain division would give 16 and miss the last 7.
    const auto groups = [](uint32_t items, uint32_t perGroup) { return GLuint((items + perGroup - 1) / perGroup); };
    // These values hold for all passes and are set once; the loop sets only the ones that change
    // between dispatches.
    direct.SetUint("TEXTURESIZEX", kWidth);
    direct.SetUint("TEXTURESIZEY", kHeight);
    direct.SetUint("NUMBLOCKSX", layout.blocksX);
    direct.SetUint("NUMBLOCKSY", layout.blocksY);
    direct.SetUint("LUMACONTROLDATAOFFSET", layout.lumaControlDataOffset);
    direct.SetUint("CHROMAOFFSETDATAOFFSET", layout.chromaOffsetDataOffset);
    direct.SetUint("CHROMADATAOFFSET", layout.chromaDataOffset);
    // Globals have to be set before the call, since Bind uploads them. The barrier at the end lets
    // the next pass, clear or draw see what this one wrote.
    const auto dispatch = [&](size_t pass, std::initializer_list<Bound> resources, GLuint x, GLuint y) {
        glUseProgram(programs[pass]);
        direct.Bind(*modules[pass], resources, ubo);
        glDispatchCompute(x, y, 1);
        Barrier();
    };
    for (auto _ : state)
    {
        // Encoder.
        direct.SetFloat("ERRORTHRESHOLD", 0.1f * 0.15f);
        dispatch(0, {{"INPUTTEXTURE", source}, {"RWCONTROLWORDTEXTURE", control, GL_R32UI},
                     {"RWBITFIELDTEXTURE", bitfield, GL_RG32UI}},
                 groups(layout.blocksX, 8), groups(layout.blocksY, 8));
        // Replaces the luma threshold of 0.1 * 0.15 = 0.015 for the three chroma dispatches that
        // follow.
        direct.SetFloat("ERRORTHRESHOLD", 0.4f);
        for (uint32_t level = 0; level < 3; ++level)
        {
            const uint32_t across = layout.chromaX * (4u >> level), down = layout.chromaY * (4u >> level);
            // The texture is reused from frame to frame, so without the clear old blocks would
            // remain wherever the pass writes nothing.
            ClearTexture(levels[level]);
            direct.SetUint("NUMCHROMABLOCKSX", across);
            direct.SetUint("NUMCHROMABLOCKSY", down);
            // The step doubles as the block count halves: 4 * 1, 2 * 2 and 1 * 4 all come to 4 per
            // chroma block.
            direct.SetUint("STEPSIZE", 1u << level);
            dispatch(1, {{"INPUTTEXTURE", source}, {"RWCHROMATEXTURE", levels[level], GL_RGBA32UI}},
                     groups(across, 8), groups(down, 8));
        }
        // The loop ends on the same counts, as 4 >> 2 is 1. Setting them here keeps the later
        // passes independent of which level ran last.
        direct.SetUint("NUMCHROMABLOCKSX", layout.chromaX);
        direct.SetUint("NUMCHROMABLOCKSY", layout.chromaY);
        // These buffers carry over from the last iteration, so each frame starts them from zero
        // before a pass writes to them.
        for (GLuint buffer : {frame, count, rowBits, rowOffsets})
            ClearBuffer(buffer);
        ClearTexture(chromaOffsets);
        // One list serves passes 2 to 6, each binding just the entries its module declares. The
        // array behind the list lives as long as this variable, so it can be passed repeatedly.
        const std::initializer_list<Bound> writing = {
            {"CONTROLWORDTEXTURE", control},       {"BITFIELDTEXTURE", bitfield},
            {"CHROMATEXTURE0", levels[0]},         {"CHROMATEXTURE1", levels[1]},
            {"CHROMATEXTURE2", levels[2]},         {"RWOUTPUTBYTESTREAM", frame},
            {"RWCHROMAOFFSETBUFFER", chromaOffsets, GL_R32UI}, {"RWCHROMACOUNTBUFFER", count},
            {"RWROWBITCOUNTBUFFER", rowBits},      {"RWROWOFFSETCOUNTBUFFER", rowOffsets}};
        dispatch(2, writing, groups(layout.chromaX, 8), groups(layout.chromaY, 8));
        dispatch(3, writing, groups(layout.blocksY, 64), 1);
        // A single group, between the pass that counts bits per row and the one that writes the
        // rows. The order matters because offsets depend on the counts and the writes on the
        // offsets.
        dispatch(4, writing, 1, 1);
        dispatch(5, writing, groups(layout.blocksY, 64), 1);
        dispatch(6, writing, groups(layout.chromaX, 8), groups(layout.chromaY, 8));
        // Decoder.
        dispatch(7, {{"OUTPUTBYTESTREAM", frame}, {"RWCHROMAOUTPUTTEXTURE", chroma, GL_RG16F}},
                 groups(layout.chromaBlocks, 64), 1);
        // The decoded bitfields go to a texture of their own, so the decoder takes nothing from
        // the encoder except the frame buffer.
        dispatch(8, {{"OUTPUTBYTESTREAM", frame}, {"RWBITFIELDTEXTURE", decodedBits, GL_RG32UI}},
                 groups(layout.blocksY, 64), 1);
        dispatch(9, {{"OUTPUTBYTESTREAM", frame}, {"BITFIELDTEXTURE", decodedBits}, {"RWOUTPUTTEXTURE", luma, GL_R16F}},
                 groups(layout.blocksX, 8), groups(layout.blocksY, 8));
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, kWidth, kHeight);
        glUseProgram(drawProgram);
        // The vertex stage has no resources to bind, but the call still uploads the globals and
        // attaches the uniform buffer.
        direct.Bind(*vertex, {}, ubo);
        direct.Bind(*pixel, {{"LUMAOUTPUTTEXTURE", luma}, {"CHROMAOUTPUTTEXTURE", chroma}}, ubo);
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
        // Waits for the device as the node's frame does, which keeps the two times comparable.
        glFinish();
    }
    glDeleteFramebuffers(1, &framebuffer);
    const GLuint textures[] = {source, control, bitfield, levels[0], levels[1], levels[2], chromaOffsets,
                               decodedBits, chroma, luma, output};
    glDeleteTextures(GLsizei(std::size(textures)), textures);
    const GLuint buffers[] = {count, rowBits, rowOffsets, frame, ubo};
    glDeleteBuffers(GLsizei(std::size(buffers)), buffers);
    for (GLuint program : programs)
        glDeleteProgram(program);
    glDeleteProgram(drawProgram);
}
// The same unit, minimum time and clock as the node's benchmark, so the two results can be set
// side by side.
BENCHMARK(BM_DirectGlVideoCodecFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace
