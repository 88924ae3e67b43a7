// The image warps per frame on the software rasteriser: the curl noise,
// turbulence and Bezier warps each on a 1920 x 1080 layer (the layer's
// picture copied in afresh every frame, the warp run as the layer chain
// runs it) and the sine warp on a 128³ colour volume (the volume pass a
// field root runs on its colour, each frame on the last frame's result).
// Beside each a plain GL program makes the same passes: the same compiled
// stages, linked by hand, with the constant blocks the engine's last frame
// left, between targets it made once; the curl side spins its own flow
// noise and rewrites its gradient texture every frame as the engine does.
// The two run in turns within one benchmark, each in its own context.
//
// Counters beside the ratios: the render-target cache's entries made from
// the fourth frame on (0: it grows no more), the heap blocks and GL
// objects made per frame, and for the curl noise whether its gradient
// texture is still the one it started with (rewritten in place).
#include "BenchRenderDevice.h"
#include "CacheEntryCount.h"
#include "DirectGl.h"
#include "HeapAccounting.h"
#include "LayerPictureRead.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "ParticleBenchScenes.h"
#include "PlainGlAffectorPasses.h"
#include "PlainGlFieldPasses.h"

#include "Base/Ref.h"
#include "Core/Image/FloatToHalf.h"
#include "Core/Math/FlowNoise.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldSlots.h"
#include "Fwd/PostProcess/Warp/BezierImageWarpNode.h"
#include "Fwd/PostProcess/Warp/CurlNoiseImageWarpNode.h"
#include "Fwd/PostProcess/Warp/SineImageWarpNode.h"
#include "Fwd/PostProcess/Warp/TurbulenceImageWarpNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/NoiseLookupTextures.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/HalfToFloat.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <map>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Halvenmark;
using Platform::Effects::CompiledEffect;
using Platform::Effects::CompiledShader;
using Platform::Gpu::Format;

constexpr uint32_t kLayerWidth = 1920;
constexpr uint32_t kLayerHeight = 1080;
// The sine warp's volume is this many texels on each axis: 128 x 128 x 128 is 2,097,152 texels, or
// 16 MiB at the eight bytes of four half floats.
constexpr uint32_t kVolumeSide = 128;
constexpr float kWarpTime = 1.5f;
// Both sides start their clock at kWarpTime and add this step after a frame's work, so their nth
// frames share a time: the third of the warm frames runs at 1.5 + 2/60, about 1.533, on each.
// Changing the start or the step on one side alone would set the two curl noise pictures apart.
constexpr float kWarpTimeStep = 1.0f / 60.0f;
// Frames each side runs before the timed turns; the cache may grow in
// them and no more after.
constexpr int kWarmFrames = 3;

// The numbers are the benchmark's arguments, which BM_PairedImageWarps casts back from
// state.range(0) without a check. A number with no case here gets a null warp from MakeWarp, which
// Ready() then reports as not ready.
enum WarpCase : int64_t
{
    kCurlNoise = 0,
    kTurbulence = 1,
    kBezier = 2,
    kSineVolume = 3,
};

// The wrappers' defaults: what a warp dropped on a layer does.
std::unique_ptr<Fwd::BasePostProcessNode> MakeWarp(WarpCase which)
{
    switch (which)
    {
    case kCurlNoise:
    {
        auto curl = std::make_unique<Fwd::CurlNoiseImageWarpNode>();
        // Only the fields set here are forced; whatever else the node holds stays as its
        // constructor left it. The same goes for the other cases, and the Bezier warp has nothing
        // set at all.
        curl->m_displacementAmount.m_currentValue = 0.05f;
        curl->m_noiseScale.m_currentValue = 1.0f;
        curl->m_falloffRange.m_currentValue = 1000.0f;
        curl->m_simulationSpeed.m_currentValue = 1.0f;
        return curl;
    }
    case kTurbulence:
    {
        auto turbulence = std::make_unique<Fwd::TurbulenceImageWarpNode>();
        turbulence->m_displacementAmount.m_currentValue = 0.05f;
        turbulence->m_noiseScale.m_currentValue = 1.0f;
        turbulence->m_lacunarity.m_currentValue = 2.0f;
        turbulence->m_gain.m_currentValue = 0.5f;
        turbulence->m_edgeFadeDistance.m_currentValue = 0.05f;
        turbulence->m_falloffRange.m_currentValue = 1000.0f;
        turbulence->m_animationRate.m_currentValue = 1.0f;
        // The turbulence and sine nodes carry a clock of their own, started here at the same 1.5
        // that EngineWarpFrame puts in the context. The curl node is given none, and its frames
        // follow the context's time.
        turbulence->m_animationTime = kWarpTime;
        return turbulence;
    }
    case kBezier:
        return std::make_unique<Fwd::BezierImageWarpNode>();
    case kSineVolume:
    {
        auto sine = std::make_unique<Fwd::SineImageWarpNode>();
        sine->m_displacementAmount.m_currentValue = 0.05f;
        sine->m_falloffRange.m_currentValue = 1000.0f;
        sine->m_animationTime = kWarpTime;
        return sine;
    }
    }
    // Reached only for a value outside the four cases, as each of them returns from within the
    // switch.
    return nullptr;
}

// A smooth picture with structure everywhere, as half floats.
const std::vector<uint16_t>& LayerPicture()
{
    // Built once, on the first call, and shared from then on by the engine's texture, the plain
    // program's texture and every later case, so the two sides start from the same bits.
    static const std::vector<uint16_t> picture = [] {
        std::vector<uint16_t> halves(size_t(kLayerWidth) * kLayerHeight * 4);
        for (uint32_t y = 0; y < kLayerHeight; ++y)
            for (uint32_t x = 0; x < kLayerWidth; ++x)
            {
                const float u = float(x) / float(kLayerWidth), v = float(y) / float(kLayerHeight);
                // The sines and cosines are scaled into 0 to 1, and green runs from 0.3 to just
                // under 0.9, so no channel leaves the range 0 to 1. Alpha is 1 throughout.
                const float colour[4] = {0.5f + 0.5f * std::sin(u * 40.0f), 0.3f + 0.6f * v,
                                         0.5f + 0.5f * std::cos(v * 23.0f + u * 7.0f), 1.0f};
                // Texels lie row after row with four halves each: the texel at x = 1, y = 1 starts
                // at (1920 + 1) * 4 = 7684. The texture uploads rely on this tight packing, a row
                // being 1920 * 8 = 15360 bytes.
                for (int c = 0; c < 4; ++c)
                    halves[(size_t(y) * kLayerWidth + x) * 4 + size_t(c)] = Core::FloatToHalf(colour[c]);
            }
        return halves;
    }();
    return picture;
}

const std::vector<uint16_t>& VolumePicture()
{
    static const std::vector<uint16_t> picture = [] {
        const uint32_t n = kVolumeSide;
        std::vector<uint16_t> halves(size_t(n) * n * n * 4);
        for (uint32_t z = 0; z < n; ++z)
            for (uint32_t y = 0; y < n; ++y)
                for (uint32_t x = 0; x < n; ++x)
                {
                    const float u = float(x) / float(n), v = float(y) / float(n), w = float(z) / float(n);
                    const float colour[4] = {u, 0.5f + 0.5f * std::sin(v * 20.0f), w, 0.5f + 0.5f * u * v};
                    // x runs fastest, then y, then z: the texel at (0, 0, 1) starts at 128 * 128 *
                    // 4 = 65536. A row is 128 * 8 = 1024 bytes, the pitch handed to the engine's
                    // source volume.
                    for (int c = 0; c < 4; ++c)
                        halves[((size_t(z) * n + y) * n + x) * 4 + size_t(c)] = Core::FloatToHalf(colour[c]);
                }
        return halves;
    }();
    return picture;
}

// ---- The engine's frame --------------------------------------------------------------

struct EngineWarpFrame
{
    // Sets up either the volume or the layer, never both. A texture or lease that fails raises
    // nothing here: it leaves the lease empty, and Ready() must be asked before the first Run().
    EngineWarpFrame(D3D11::RenderDevice& device, WarpCase which)
        : device(device), cache(*device.m_renderTargetCache), which(which), warp(MakeWarp(which))
    {
        ctx.m_renderManager = &manager;
        ctx.m_time = kWarpTime;
        ctx.m_timeStep = kWarpTimeStep;
        if (which == kSineVolume)
        {
            const uint32_t n = kVolumeSide;
            colourVolume = cache.LeaseVolumeTexture(n, n, n, Format::R16G16B16A16_Float, Format::R16G16B16A16_Float,
                                                    1, false, true);
            // The source volume lives only for this block. Its texels are copied once into the
            // leased volume, which is then warped over and over, so it need not be kept as the
            // layer's picture is.
            const Core::Ref<D3D11::VolumeTexture> source = Core::MakeRefAdopted(new D3D11::VolumeTexture);
            if (!colourVolume || !source->Create(n, n, n, 1, Format::R16G16B16A16_Float, VolumePicture().data(),
                                                 n * 8, Format::R16G16B16A16_Float, false))
                colourVolume.Reset();
            else
                device.GetContext()->CopyResource(colourVolume->m_texture.Get(), source->m_texture.Get());
            // The sine case stops here, so its layer has no composition buffer and is never added
            // to the manager. ReadPicture is therefore of use to the layer cases only.
            return;
        }
        device.SetViewport(0, 0, kLayerWidth, kLayerHeight);
        manager.AddRenderLayer(&layer);
        ctx.m_currentRenderLayer = &layer;
        // Same size and format as the picture made below, because CopyResource in Run() copies
        // between the two and needs them to match.
        layer.m_compositionBuffer = cache.LeaseRenderTarget(kLayerWidth, kLayerHeight, Format::R16G16B16A16_Float, 1);
        picture = Core::MakeRefAdopted(new D3D11::Texture());
        if (!picture->Create(kLayerWidth, kLayerHeight, 1, Format::R16G16B16A16_Float, false, LayerPicture().data(),
                             kLayerWidth * 8))
            layer.m_compositionBuffer.Reset();
    }
    // Needs the engine's context current. The frame is reset and ClearState unbinds the pipeline
    // first, so that nothing is still bound when the warp, the textures and the leases are let go.
    // The work is done in the body so that its order is explicit and not left to the order of the
    // members.
    ~EngineWarpFrame()
    {
        manager.ResetFrame();
        device.GetContext()->ClearState();
        warp.reset();
        picture = nullptr;
        colourVolume.Reset();
        layer.ReleaseTargets();
        layer.m_compositionBuffer.Reset();
    }
    EngineWarpFrame(const EngineWarpFrame&) = delete;
    EngineWarpFrame& operator=(const EngineWarpFrame&) = delete;

    // True when there is a warp and the one resource its case draws on: the volume for the sine
    // warp, the layer's buffer for the others.
    bool Ready() const { return warp && (which == kSineVolume ? bool(colourVolume) : bool(layer.m_compositionBuffer)); }

    void Run()
    {
        if (which == kSineVolume)
        {
            // The callback takes the volume's pointer by reference, so ApplyToVolume is able to
            // put another volume in its place. The lease is kept between frames, and so each frame
            // warps what the one before it left.
            Fwd::RunOnLockedSlot(&cache, colourVolume,
                                 [&](D3D11::VolumeTexture*& volume) { warp->ApplyToVolume(volume, ctx, nullptr); });
        }
        else
        {
            // The layer's image is drawn anew each frame; here it is copied.
            device.GetContext()->CopyResource(layer.m_compositionBuffer->m_texture->m_texture.Get(),
                                              picture->m_texture.Get());
            warp->Execute(ctx, &manager);
        }
        // The curl noise's gradients spin on with the clock.
        ctx.m_time += kWarpTimeStep;
        // Flush sends on what the context still holds, and glFinish waits until the GL has carried
        // it out. Without the wait a turn would time the handing over of the work, and the rest
        // could fall into the other side's turn.
        device.GetContext()->Flush();
        glFinish();
    }

    // Borrowed from the warp, or null when there is none; it must not be used once this object is
    // gone.
    Fwd::BaseShader* Shader() const { return warp ? warp->m_shader : nullptr; }

    // The layer's current picture as half floats, row after row.
    bool ReadPicture(std::vector<uint16_t>& halves)
    {
        return Bench::ReadHalfPicture(device, layer.m_compositionBuffer.Get(), kLayerWidth, kLayerHeight, halves);
    }

    D3D11::RenderDevice& device;
    D3D11::RenderTargetCache& cache;
    WarpCase which;
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    Fwd::RenderLayer layer;
    Core::Ref<D3D11::Texture> picture;
    D3D11::VolumeTextureLease colourVolume;
    std::unique_ptr<Fwd::BasePostProcessNode> warp;
};

// ---- The plain GL program ------------------------------------------------------------

// The sampler a module's slot names, chosen as the warp effects name
// theirs: point or linear, wrap or clamp.
struct WarpSamplers
{
    // Sampler objects take precedence over a texture's own filter and wrap settings, so none of
    // the textures made below has to set any.
    GLuint linearWrap = 0, linearClamp = 0, pointWrap = 0;

    WarpSamplers()
    {
        // Each entry pairs the address of a member with its two choices, so the loop fills the
        // members through the pointers: the third, for one, makes pointWrap with nearest filtering
        // and GL_REPEAT.
        for (auto [sampler, linear, wrap] :
             {std::tuple{&linearWrap, true, true}, std::tuple{&linearClamp, true, false},
              std::tuple{&pointWrap, false, true}})
        {
            glCreateSamplers(1, sampler);
            glSamplerParameteri(*sampler, GL_TEXTURE_MIN_FILTER, linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
            glSamplerParameteri(*sampler, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
            // The third axis matters only to the volume textures of the sine warp; two-dimensional
            // textures ignore it.
            for (GLenum axis : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
                glSamplerParameteri(*sampler, axis, wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE);
        }
    }
    ~WarpSamplers()
    {
        for (GLuint sampler : {linearWrap, linearClamp, pointWrap})
            glDeleteSamplers(1, &sampler);
    }
    WarpSamplers(const WarpSamplers&) = delete;
    WarpSamplers& operator=(const WarpSamplers&) = delete;

    // Finds the effect variable that has this slot and a sampler state, then goes by its name.
    // Point is looked for first, then Wrap: a name with Wrap but no Point gives linearWrap, and
    // one with neither gives linearClamp. A slot that no variable claims gets linearClamp as well.
    GLuint For(const CompiledEffect& effect, uint32_t slot) const
    {
        // The test for slot >= 0 comes before the cast, as a variable without a slot, at -1, would
        // otherwise turn into 4294967295 and be compared as if it were a real one.
        for (const auto& variable : effect.description.variables)
            if (variable.slot >= 0 && uint32_t(variable.slot) == slot && !variable.state.empty())
            {
                if (variable.name.find("Point") != std::string::npos)
                    return pointWrap;
                return variable.name.find("Wrap") != std::string::npos ? linearWrap : linearClamp;
            }
        return linearClamp;
    }
};

// Runs one warp's passes with direct GL calls. Create() has to succeed before Frame(), and the
// same GL context must be current from construction to destruction, since even the samplers member
// makes GL objects in its constructor. The effect and the constant blocks are held by reference
// and must outlive it.
struct PlainWarp
{
    PlainWarp(WarpCase which, const CompiledEffect& effect, const Bench::ConstantBlocks& blocks)
        : which(which), effect(effect), blocks(blocks), bindings(effect, blocks)
    {
    }
    ~PlainWarp()
    {
        for (Bench::PlainGlTarget& target : images)
            Bench::DeletePlainGlTarget(target);
        Bench::DeletePlainGlTarget(noise);
        // Textures that the case at hand never made are still 0, and glDeleteTextures passes over
        // 0 without an error, so one list serves every case.
        for (GLuint texture : {picture, flowNoise, permutation2D, permutationGradient})
            glDeleteTextures(1, &texture);
        glDeleteVertexArrays(1, &streamless);
        volumes[0].Destroy();
        volumes[1].Destroy();
    }
    PlainWarp(const PlainWarp&) = delete;
    PlainWarp& operator=(const PlainWarp&) = delete;

    bool Create()
    {
        // Direct3D's convention: the origin at the upper left and depth from 0 to 1, where GL's
        // default is the lower left and -1 to 1. It is state of the context, so setting it once
        // holds for every later Frame().
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        // A vertex array with no attributes. The Bezier draw reads no vertex buffer, yet a core
        // profile context refuses to draw unless some vertex array is bound.
        glCreateVertexArrays(1, &streamless);
        // Has to exist before any Make call, as each pass is made against it and Draw takes the
        // index count from the pass's geometry.
        quad.reset(Bench::PlainFieldQuad());
        if (which == kSineVolume)
        {
            for (Bench::PlainLitVolume& volume : volumes)
                volume.Create(GL_RGBA16F, GLsizei(kVolumeSide), 1);
            // Only the first volume needs the picture: the first frame reads it and writes the
            // whole result into the second.
            glTextureSubImage3D(volumes[0].texture, 0, 0, 0, 0, kVolumeSide, kVolumeSide, kVolumeSide, GL_RGBA,
                                GL_HALF_FLOAT, VolumePicture().data());
            return warpPass.Make(effect, "ApplyDisplacement3D", *quad);
        }
        glCreateTextures(GL_TEXTURE_2D, 1, &picture);
        glTextureStorage2D(picture, 1, GL_RGBA16F, kLayerWidth, kLayerHeight);
        glTextureSubImage2D(picture, 0, 0, 0, kLayerWidth, kLayerHeight, GL_RGBA, GL_HALF_FLOAT,
                            LayerPicture().data());
        // images[0] receives the fresh picture each frame and images[1] the warped one. Two are
        // needed because a pass may not sample the texture it is drawing into.
        for (Bench::PlainGlTarget& target : images)
            target = Bench::MakePlainGlTarget(kLayerWidth, kLayerHeight, GL_RGBA16F);
        if (which == kCurlNoise)
        {
            glCreateTextures(GL_TEXTURE_2D, 1, &flowNoise);
            // The storage is allocated once and never again; Frame() replaces the texels only, to
            // match the engine's rewriting of its texture in place. flowRows is the staging copy,
            // four floats for each texel.
            glTextureStorage2D(flowNoise, 1, GL_RGBA32F, Fwd::CurlNoiseImageWarpNode::kTextureWidth,
                               Fwd::CurlNoiseImageWarpNode::kTextureRows);
            flowRows.resize(size_t(Fwd::CurlNoiseImageWarpNode::kTextureWidth) *
                            Fwd::CurlNoiseImageWarpNode::kTextureRows * 4);
        }
        if (which == kTurbulence)
        {
            // The size comes from the node's own function, so that the noise pass fills the target
            // size the node prescribes for a layer of these dimensions.
            const Fwd::TurbulenceImageWarpNode::NoiseSize size =
                Fwd::TurbulenceImageWarpNode::NoiseTargetSize(kLayerWidth, kLayerHeight);
            noise = Bench::MakePlainGlTarget(GLsizei(size.width), GLsizei(size.height), GL_RG16F);
            const std::vector<uint32_t> table = Fwd::NoiseLookupTextures::Permutation2DTexels();
            const std::vector<uint32_t> gradients = Fwd::NoiseLookupTextures::PermutationGradientTexels();
            glCreateTextures(GL_TEXTURE_2D, 1, &permutation2D);
            glTextureStorage2D(permutation2D, 1, GL_RGBA8, 256, 256);
            // The upload reads 256 * 256 texels of four bytes, 262144 bytes in all, so the table
            // must hold at least 65536 entries. The gradient texture below takes its width from
            // its table instead.
            glTextureSubImage2D(permutation2D, 0, 0, 0, 256, 256, GL_RGBA, GL_UNSIGNED_BYTE, table.data());
            glCreateTextures(GL_TEXTURE_2D, 1, &permutationGradient);
            glTextureStorage2D(permutationGradient, 1, GL_RGBA8, GLsizei(gradients.size()), 1);
            glTextureSubImage2D(permutationGradient, 0, 0, 0, GLsizei(gradients.size()), 1, GL_RGBA,
                                GL_UNSIGNED_BYTE, gradients.data());
            if (!noisePass.Make(effect, "GenerateNoise2D", *quad))
                return false;
        }
        return warpPass.Make(effect, "ApplyDisplacement2D", *quad);
    }

    // One frame with the same steps as EngineWarpFrame::Run, ending in glFinish for the same
    // reason. The state it depends on is set afresh each time, as GL keeps whatever was set last.
    void Frame()
    {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        if (which == kSineVolume)
        {
            // The two volumes swap roles each frame: the first frame reads 0 and writes 1, the
            // second reads 1 and writes 0. That carries the last result forward without a copy and
            // never samples the volume being drawn into.
            bound["SOURCE3DTEXTURE"] = volumes[current].texture;
            bindings.Upload(blocks);
            Draw(warpPass, volumes[1 - current].framebuffers[0], GLsizei(kVolumeSide), GLsizei(kVolumeSide),
                 GLsizei(kVolumeSide));
            current = 1 - current;
            glFinish();
            return;
        }
        // Undoes nothing in images[1]; it renews the source alone, standing in for the engine's
        // CopyResource, so that every layer frame warps the same untouched picture.
        glCopyImageSubData(picture, GL_TEXTURE_2D, 0, 0, 0, 0, images[0].texture, GL_TEXTURE_2D, 0, 0, 0, 0,
                           kLayerWidth, kLayerHeight, 1);
        bound["SOURCETEXTURE"] = images[0].texture;
        if (which == kCurlNoise)
        {
            // The gradients are turned to this frame's time before they are read, and the clock
            // moves on only after the upload. The first frame therefore uses 1.5, just as the
            // engine steps its clock after Execute.
            flow.UpdateGradients(time * Fwd::CurlNoiseImageWarpNode::kGradientTimeScale);
            const Core::Vector3* gradients = flow.GetGradients();
            // Each row starts 16 floats after the one before, which is four RGBA texels: row 2
            // begins at float 32.
            for (uint32_t n = 0; n < Fwd::CurlNoiseImageWarpNode::kTextureRows; ++n)
                Fwd::CurlNoiseImageWarpNode::FlowNoiseRow(gradients, n, &flowRows[size_t(n) * 16]);
            glTextureSubImage2D(flowNoise, 0, 0, 0, Fwd::CurlNoiseImageWarpNode::kTextureWidth,
                                Fwd::CurlNoiseImageWarpNode::kTextureRows, GL_RGBA, GL_FLOAT, flowRows.data());
            bound["FLOWNOISETEXTURE"] = flowNoise;
            time += kWarpTimeStep;
        }
        // The blocks never change between frames, but they are uploaded every time so that the
        // plain side pays for its constants too. This comes before the noise pass, which reads
        // them as well.
        bindings.Upload(blocks);
        if (which == kTurbulence)
        {
            bound["PERMTEXTURE2D"] = permutation2D;
            bound["PERMGRADTEXTURE"] = permutationGradient;
            // The noise has to be drawn before the warp that samples it, and its target is offered
            // under its semantic only after that draw.
            Draw(noisePass, noise.framebuffer, noise.width, noise.height, 0);
            bound["NOISE2DTEXTURE"] = noise.texture;
        }
        if (which == kBezier)
        {
            // Pixels the mesh leaves uncovered stay transparent black.
            const float clear[4] = {0, 0, 0, 0};
            glClearNamedFramebufferfv(images[1].framebuffer, GL_COLOR, 0, clear);
        }
        Draw(warpPass, images[1].framebuffer, kLayerWidth, kLayerHeight, 0);
        glFinish();
    }

    // Reads back the last warped picture, tightly packed as LayerPicture is. The size argument is
    // in bytes, hence the doubling: 8,294,400 halves make 16,588,800 bytes. The sine case has no
    // images, so this must not be called for it.
    void Picture(std::vector<uint16_t>& halves) const
    {
        halves.resize(size_t(kLayerWidth) * kLayerHeight * 4);
        glGetTextureImage(images[1].texture, 0, GL_RGBA, GL_HALF_FLOAT, GLsizei(halves.size() * 2), halves.data());
    }

    // One draw of the pass: the quad (instanced over `slices` when given),
    // or for the Bezier warp the 64 x 64 cells from the vertex index alone.
    void Draw(const Bench::PlainFieldPass& pass, GLuint framebuffer, GLsizei width, GLsizei height, GLsizei slices)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, width, height);
        // Looks a texture up by the semantic the module gives it. One that was never entered
        // yields 0, so the unit is left with no texture rather than the call failing.
        auto textureFor = [&](const std::string& semantic) {
            const auto found = bound.find(semantic);
            return found == bound.end() ? GLuint(0) : found->second;
        };
        auto bufferFor = [](const std::string&) { return GLuint(0); };
        for (const CompiledShader* stage : pass.stages)
        {
            bindings.Bind(*stage, bufferFor, textureFor);
            // The sampler goes to the same unit as its texture. Bindings without a sampler slot
            // are skipped, as they have no sampler to look up.
            for (const auto& binding : stage->module.bindings)
                if (binding.kind == Platform::Gpu::BindingKind::Texture && binding.samplerSlot != Platform::Gpu::kNoSlot)
                    glBindSampler(binding.binding, samplers.For(effect, binding.samplerSlot));
        }
        glUseProgram(pass.program);
        if (which == kBezier)
        {
            const GLsizei cells = GLsizei(Fwd::BezierImageWarpNode::kSubdivisions * Fwd::BezierImageWarpNode::kSubdivisions);
            glBindVertexArray(streamless);
            // Two triangles a cell: with 64 x 64 cells that is 6 * 4096 = 24576 vertices, each
            // placed by the vertex stage from its index.
            glDrawArrays(GL_TRIANGLES, 0, 6 * cells);
            return;
        }
        glBindVertexArray(pass.vertexArray);
        // For the sine warp slices is 128, so one call draws the quad 128 times, an instance for
        // each slice of the volume.
        if (slices > 0)
            glDrawElementsInstanced(GL_TRIANGLES, pass.geometry->count, GL_UNSIGNED_INT, nullptr, slices);
        else
            glDrawElements(GL_TRIANGLES, pass.geometry->count, GL_UNSIGNED_INT, nullptr);
    }

    WarpCase which;
    const CompiledEffect& effect;
    const Bench::ConstantBlocks& blocks;
    Bench::PlainEffectBindings bindings;
    WarpSamplers samplers;
    std::unique_ptr<Bench::PlainFieldGeometry> quad;
    Bench::PlainFieldPass warpPass, noisePass;
    Bench::PlainGlTarget images[2]{};
    Bench::PlainGlTarget noise{};
    Bench::PlainLitVolume volumes[2];
    // The index of the volume holding the latest result, and so the one the next frame reads.
    int current = 0;
    GLuint picture = 0, flowNoise = 0, permutation2D = 0, permutationGradient = 0, streamless = 0;
    // Texture names by upper-case semantic. Entries stay from frame to frame, so those that never
    // change are simply written again with the same value.
    std::map<std::string, GLuint> bound;
    // Seeded with the node's own constants; with another seed or spin the gradients would differ
    // from the engine's and the pictures could not agree.
    Core::FlowNoise flow{Fwd::CurlNoiseImageWarpNode::kFlowNoiseSeed, Fwd::CurlNoiseImageWarpNode::kSpinVariation};
    std::vector<float> flowRows;
    float time = kWarpTime;
};

// The largest difference of a channel between two pictures (NaN counts as
// a difference of 1e9).
double LargestDifference(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b)
{
    double largest = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    {
        const double d = std::fabs(double(HalvenmarkResource::HalfToFloat(a[i])) - double(HalvenmarkResource::HalfToFloat(b[i])));
        // d == d is false only for NaN. The 1e9 set then survives the rest of the loop, as
        // std::max keeps the larger value. Pictures of unequal length also give 1e9, whatever
        // their common part holds.
        largest = d == d ? std::max(largest, d) : 1e9;
    }
    return a.size() == b.size() ? largest : 1e9;
}

// The engine's frame and the plain program's in turns, each timed alone in
// its own context.
void BM_PairedImageWarps(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GL device");
    const WarpCase which = WarpCase(state.range(0));
    // The inner scopes fix the order of destruction: the plain program goes first, then its
    // context, then the engine's frame. The ratios are reported after all three are gone.
    std::vector<double> ours, peers;
    {
        EngineWarpFrame engine(*setup.renderDevice, which);
        if (!engine.Ready())
            return state.SkipWithError("no layer target or volume");
        for (int i = 0; i < kWarmFrames; ++i)
            engine.Run();
        Fwd::BaseShader* shader = engine.Shader();
        if (!shader || !shader->GetEffect())
            return state.SkipWithError("no warp effect");
        // Taken after the warm frames, so the blocks hold what the engine's last frame put there.
        // The effect below is only a reference into the engine's shader, which is why engine is
        // declared outside the scope of plain.
        const Bench::ConstantBlocks blocks = Bench::SnapshotBlocks(*shader);
        const CompiledEffect& effect = shader->GetEffect()->GetEffect();
        // Null for every warp but the curl noise, and the flow texture's counter is then left out.
        // The texture's address is noted after the warm frames, so one made during them does not
        // count as a change.
        auto* curl = dynamic_cast<Fwd::CurlNoiseImageWarpNode*>(engine.warp.get());
        const D3D11::Texture* flowTexture = curl ? curl->GetFlowNoiseTexture() : nullptr;

        Bench::DirectContext direct;
        if (!direct.Open())
            return state.SkipWithError("no GL context");
        {
            PlainWarp plain(which, effect, blocks);
            if (!plain.Create())
            {
                direct.MakeEngineCurrent();
                return state.SkipWithError("a pass did not link");
            }
            for (int i = 0; i < kWarmFrames; ++i)
                plain.Frame();
            // Both pictures after the same frames: the plain passes did the
            // engine's work.
            if (which != kSineVolume)
            {
                std::vector<uint16_t> plainPicture, enginePicture;
                plain.Picture(plainPicture);
                // Each picture is read with the context that owns it current: the plain one before
                // this switch, the engine's after it.
                direct.MakeEngineCurrent();
                if (engine.ReadPicture(enginePicture))
                    state.counters["picture_largest_difference"] = LargestDifference(enginePicture, plainPicture);
            }
            direct.MakeEngineCurrent();
            // Counted from after the read-back, so that objects made in the warm frames or for the
            // comparison do not show up in the figure per frame.
            const uint64_t objectsBefore = setup.device->GetCreatedObjectCount();
            int64_t engineBlocks = 0;
            const double entriesMade = Bench::PairedContextTurnsCountingEntries(
                state, ours, peers, direct, [] { return Bench::CurrentCacheEntries(); },
                [&] {
                    // The count is taken right around the engine's run, which keeps the plain
                    // program's own allocations out of the figure.
                    const int64_t before = Bench::HeapAllocationCount();
                    engine.Run();
                    engineBlocks += Bench::HeapAllocationCount() - before;
                },
                [&] { plain.Frame(); });
            // The direct context is current: the plain program's objects go
            // with it.
            direct.MakeEngineCurrent();
            // One entry in ours stands for one timed engine frame: 40 blocks over 20 frames would
            // give 2. With no frames the counters read 0 instead of dividing by zero.
            const double frames = double(ours.size());
            state.counters["cache_entries_made"] = entriesMade;
            state.counters["heap_blocks_per_frame"] = frames > 0 ? double(engineBlocks) / frames : 0.0;
            state.counters["gl_objects_per_frame"] =
                frames > 0 ? double(setup.device->GetCreatedObjectCount() - objectsBefore) / frames : 0.0;
            if (curl)
                state.counters["flow_texture_in_place"] = curl->GetFlowNoiseTexture() == flowTexture ? 1.0 : 0.0;
            // Back to the plain program's context before the scope closes, because its destructor
            // deletes objects by names that mean something only there. The engine's context is
            // restored straight after, for the engine's destructor.
            direct.MakeOwnCurrent();
        }
        direct.MakeEngineCurrent();
    }
    if (!ours.empty())
        ReportPairedRatios(state, ours, peers);
}
// With manual time the benchmark reports the times handed to it and not that of the whole loop,
// which would take in both sides.
BENCHMARK(BM_PairedImageWarps)
    ->Arg(kCurlNoise)
    ->Arg(kTurbulence)
    ->Arg(kBezier)
    ->Arg(kSineVolume)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseManualTime();

} // namespace
