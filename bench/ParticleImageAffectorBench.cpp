// The image affector over a 1920 x 1080 image and 1,048,576 live particles
// per frame: the closest-pixel pyramid (level 0 at 2048 x 2048, the down
// sweep to 4 x 4 and the up sweep back) and the attracting force pass;
// beside a plain GL program making the same passes with the same compiled
// stages, constants and textures bound by hand into targets made once.
// Each iteration ends by reading one word back, so the time includes the
// GPU's work. Counters: the heap bytes the engine's frames took above what
// was live before them, and the render-target cache's targets made after
// the second frame (0 when the pyramid reuses its levels).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "BenchRenderDevice.h"
#include "ParticleBenchScenes.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "DirectGl.h"
#include "Fwd/Particles/Affectors/ParticleGPUImageAffectorNode.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "HeapAccounting.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Scenegraph/Graph/Node.h"

namespace {

using namespace Halvenmark;
using Bench::SnapshotBlocks;
using Bench::WaitForGpu;

// 2^20 particles of four floats make 16 MiB a buffer, and the force pass runs in 16,384 groups of
// 64.
constexpr uint32_t kCapacity = 1u << 20;
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr float kTimeStep = 1.0f / 60.0f;

// Live particles over the image plane (x within the aspect, y within 1)
// and a unit either side of it.
std::vector<float> Positions()
{
    std::vector<float> words(size_t(kCapacity) * 4);
    // 1920 / 1080 is about 1.78, so x runs to 1.78 either side of the centre while y runs to 1.
    const float aspect = float(kWidth) / float(kHeight);
    for (uint32_t i = 0; i < kCapacity; ++i)
    {
        // Each coordinate is drawn from the particle's index with its own offset, so the engine
        // and plain GL halves, which both call this function, work from the same positions. The
        // offsets 0, 7 and 13 keep one particle's three draws apart.
        words[4 * i] = (Fwd::ShaderStructures::NormalisedRand(int32_t(i)) * 2.0f - 1.0f) * aspect;
        words[4 * i + 1] = Fwd::ShaderStructures::NormalisedRand(int32_t(i) + 7) * 2.0f - 1.0f;
        words[4 * i + 2] = Fwd::ShaderStructures::NormalisedRand(int32_t(i) + 13) * 2.0f - 1.0f;
        // The fourth word is the life; a positive value makes the particle live.
        words[4 * i + 3] = 1.0f;
    }
    return words;
}

// A ring of opaque pixels round the image's centre, the rest clear.
std::vector<uint8_t> Picture()
{
    // The zero fill is the transparent ground, so the loop writes ring pixels alone.
    std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4, 0);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            const float dx = float(x) - kWidth * 0.5f, dy = float(y) - kHeight * 0.5f;
            const float r = std::sqrt(dx * dx + dy * dy);
            // Pixel (1270, 540) lies 310 from the centre at (960, 540) and is opaque. The ring
            // covers about 39,000 of the 2,073,600 pixels, under 2%, so most particles have their
            // closest opaque pixel some way off and the search has real distances to cover.
            if (r > 300.0f && r < 320.0f)
                for (int c = 0; c < 4; ++c)
                    rgba[(size_t(y) * kWidth + x) * 4 + c] = 255;
        }
    return rgba;
}

// 4096 particles of 16 bytes keep the check to a 64 KiB read-back.
constexpr uint32_t kSampled = 4096;

// Of the first particles, how many the affector has moved: the two halves
// must agree on it for their times to compare.
template <typename Words>
double MovedShare(const Words& words)
{
    // A particle counts as moved when x, y or z of its affector velocity is not exactly zero; w is
    // ignored. If 1024 of the samples have such a velocity, the share is 0.25. The argument is a
    // raw pointer in the engine half and a vector in the plain one, and must hold at least 4 x
    // kSampled words.
    uint32_t moved = 0;
    for (uint32_t i = 0; i < kSampled; ++i)
        if (words[4 * i] != 0.0f || words[4 * i + 1] != 0.0f || words[4 * i + 2] != 0.0f)
            ++moved;
    return double(moved) / double(kSampled);
}


// Shared by both benchmarks through Bench::SharedScene. The plain GL one takes its compiled stages
// and constant blocks from the affector's shader after running a frame here.
struct EngineScene
{
    Fwd::ParticleBufferSet set;
    Scenegraph::Node system;
    // Declared after `set` and `system`, so it is destroyed before them.
    std::unique_ptr<Fwd::ParticleGPUImageAffectorNode> affector;
    Core::Ref<D3D11::Texture> image;
    Fwd::RenderContext ctx;
    Core::Ref<D3D11::StructuredBuffer> source, staging, sample;

    bool Create()
    {
        const std::vector<float> positions = Positions();
        const std::vector<uint8_t> picture = Picture();
        source = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        image = Core::MakeRefAdopted(new D3D11::Texture);
        // The chain stops at the first failure. `sample` is allocated inside it, so it stays null
        // if an earlier step fails; Create() then returns false and the scene is not to be used.
        if (!source->Create(kCapacity, 16, false, false, positions.data()) || !staging->CreateStaging(1, 4) ||
            !(sample = Core::MakeRefAdopted(new D3D11::StructuredBuffer))->CreateStaging(kSampled, 16) || !set.Create(kCapacity) || !set.BeginStep() ||
            !image->Create(kWidth, kHeight, 1, Platform::Gpu::Format::R8G8B8A8_Unorm, false, picture.data(),
                           kWidth * 4))
            return false;
        // The positions go in after BeginStep(), by a whole-resource copy between buffers of equal
        // size.
        Bench::SharedRenderDevice().context->CopyResource(set.m_positionLife->m_buffer.Get(), source->m_buffer.Get());
        set.m_system = &system;
        // The step is held both by the particle set and by the render context; the two are kept
        // equal.
        set.m_timeStep = kTimeStep;
        ctx.m_timeStep = kTimeStep;
        affector = std::make_unique<Fwd::ParticleGPUImageAffectorNode>();
        affector->SetImageTexture(image.Get(), false);
        affector->m_mode = Fwd::ParticleGPUImageAffectorNode::kAttract;
        affector->m_imageSearchMode = 1;
        affector->m_radius.m_currentValue = 3.0f;
        affector->m_innerRadius.m_currentValue = 0.5f;
        affector->m_spreadAngle.m_currentValue = 10.0f;
        affector->m_randomness.m_currentValue = 0.25f;
        return affector->GetDefaultShader() != nullptr;
    }
    // The share starts at -1 and is set by the callback, so a reported -1 means that no data was
    // read back, while 0 means that it was and nothing had moved. The mapped pointer is used
    // inside the callback alone.
    double Moved()
    {
        double share = -1.0;
        (void)Bench::ReadLeadingBytes(sample->m_buffer.Get(), set.m_affectorVelocity->m_buffer.Get(), kSampled * 16,
                                      [&](const void* data) { share = MovedShare(static_cast<const float*>(data)); });
        return share;
    }
    // The force pass comes last and consumes the pyramid, so waiting on its output buffer covers
    // the pyramid's draws too.
    void Frame()
    {
        affector->ApplyForces(ctx, set);
        WaitForGpu(set.m_affectorVelocity->m_buffer.Get(), staging->m_buffer.Get());
    }
};

void BM_ImageAffectorPyramidAndForces(benchmark::State& state)
{
    EngineScene* scene = Bench::SharedScene<EngineScene>();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    D3D11::RenderTargetCache& cache = *Bench::SharedRenderDevice().renderDevice->m_renderTargetCache;
    // Two frames make the pyramid's targets before the pool is counted.
    scene->Frame();
    scene->Frame();
    // Without this target there was no pyramid, and the benchmark would time the force pass alone
    // under the wrong name.
    if (!scene->affector->GetClosestPixelTarget())
        return state.SkipWithError("no closest-pixel target");
    // The baselines are taken after the warm-up and just before the loop, so that the counters
    // cover the timed frames.
    const int32_t poolAfterSecondFrame = cache.m_renderTargets.GetCount();
    const int64_t liveBefore = Bench::LiveHeapBytes();
    Bench::ResetPeakHeapBytes();
    for (auto _ : state)
        scene->Frame();
    state.counters["heap_bytes_above_live"] = double(Bench::PeakHeapBytes() - liveBefore);
    state.counters["targets_made_after_frame2"] = cache.m_renderTargets.GetCount() - poolAfterSecondFrame;
    // Moved() runs after the loop and after the heap peak has been read, so its read-back adds to
    // neither the time nor the heap counter.
    state.counters["moved_share"] = scene->Moved();
    state.counters["pyramid_draws"] = double(scene->affector->GetLastPyramid().size());
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
}
BENCHMARK(BM_ImageAffectorPyramidAndForces)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The plain GL peer -------------------------------------------------------

using Platform::Effects::CompiledEffect;
using Platform::Effects::CompiledShader;
using Platform::Gpu::BindingKind;
using Platform::Effects::StageKind;


// Each texel holds a two-component position in half floats. Nearest filtering returns positions as
// stored; blending two neighbours would give a point that belongs to neither.
GLuint PositionTexture(uint32_t width, uint32_t height)
{
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, GL_RG16F, GLsizei(width), GLsizei(height));
    glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return texture;
}

// The scene supplies stages, constants and level sizes before the direct context opens. Then the
// targets are made once, and a frame is one draw for each down level, one for each up level and
// the force dispatch.
void BM_PlainGlImageAffectorPyramidAndForces(benchmark::State& state)
{
    EngineScene* scene = Bench::SharedScene<EngineScene>();
    if (!scene)
        return state.SkipWithError("no GPU device or effect");
    Fwd::BaseShader& shader = *scene->affector->GetDefaultShader();
    const CompiledEffect& effect = shader.GetEffect()->GetEffect();
    // Looks up one stage of a technique's first pass. A null result is caught by the check below,
    // before any GL object is made.
    const auto stage = [&](const char* technique, StageKind kind) {
        return effect.PassShader(effect.FindTechnique(technique), 0, kind);
    };
    const CompiledShader* kernel = stage("GenerateAffectorVelocities", StageKind::Compute);
    const CompiledShader* vertex = stage("GetClosestFilledPixel0", StageKind::Vertex);
    // The index is the technique number passed to draw(): 0 fills the finest level, 1 goes down, 2
    // comes up. One vertex stage serves the three, so it is taken from the first technique.
    const CompiledShader* pixels[3] = {stage("GetClosestFilledPixel0", StageKind::Pixel),
                                       stage("GetClosestFilledPixelDown", StageKind::Pixel),
                                       stage("GetClosestFilledPixelUp", StageKind::Pixel)};
    if (!kernel || !vertex || !pixels[0] || !pixels[1] || !pixels[2])
        return state.SkipWithError("no stages");
    // The constants as the engine's last frame left them (every pass reads
    // the same blocks).
    scene->Frame();
    const std::vector<std::vector<uint8_t>> constants = SnapshotBlocks(shader);
    // The sizes come from the affector's own function, so the plain targets match the engine's
    // levels. Ten levels from 2048 down to 4 mean ten down draws and nine up draws.
    const std::vector<Fwd::ParticleGPUImageAffectorNode::PyramidLevel> levels =
        Fwd::ParticleGPUImageAffectorNode::PyramidLevels(kWidth, kHeight);
    const std::vector<float> positions = Positions();
    const std::vector<uint8_t> picture = Picture();

    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    GLuint programs[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        programs[i] = Bench::DirectProgram(vertex->module, GL_VERTEX_SHADER, &pixels[i]->module);
        GLint linked = 0;
        glGetProgramiv(programs[i], GL_LINK_STATUS, &linked);
        if (!linked)
            return state.SkipWithError("pyramid stage not linked");
    }
    const GLuint compute = Bench::DirectProgram(kernel->module, GL_COMPUTE_SHADER);
    GLint linked = 0;
    glGetProgramiv(compute, GL_LINK_STATUS, &linked);
    if (!linked)
        return state.SkipWithError("kernel not linked");

    // Storage made from a null pointer has undefined contents, so the buffers created that way are
    // cleared below.
    auto storage = [](GLsizeiptr bytes, const void* data) {
        GLuint buffer = 0;
        glCreateBuffers(1, &buffer);
        glNamedBufferStorage(buffer, bytes, data, GL_DYNAMIC_STORAGE_BIT);
        return buffer;
    };
    const GLuint positionLife = storage(GLsizeiptr(kCapacity) * 16, positions.data());
    const GLuint velocityTime = storage(GLsizeiptr(kCapacity) * 16, nullptr);
    const GLuint properties = storage(GLsizeiptr(kCapacity) * 16, nullptr);
    const GLuint affectorVelocity = storage(GLsizeiptr(kCapacity) * 16, nullptr);
    const GLuint spare = storage(GLsizeiptr(kCapacity) * 16, nullptr);
    const uint32_t zero = 0;
    // The affector velocities must start at zero, because MovedShare() takes a non-zero word as a
    // sign of movement. positionLife is left out, as it was created with its data.
    for (GLuint buffer : {velocityTime, properties, affectorVelocity, spare})
        glClearNamedBufferData(buffer, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
    GLuint image = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &image);
    glTextureStorage2D(image, 1, GL_RGBA8, kWidth, kHeight);
    glTextureSubImage2D(image, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
    glTextureParameteri(image, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // The down levels and the up sweep's results (one a level but the
    // coarsest), each with its framebuffer, made once.
    std::vector<GLuint> down, up;
    for (const auto& level : levels)
        down.push_back(PositionTexture(level.m_width, level.m_height));
    // Writing the test as k + 1 < size avoids size() - 1, which would wrap round for an empty
    // list. Ten levels give nine targets, since the coarsest down level starts the up sweep
    // itself.
    for (size_t k = 0; k + 1 < levels.size(); ++k)
        up.push_back(PositionTexture(levels[k].m_width, levels[k].m_height));
    std::vector<GLuint> downFbo(down.size()), upFbo(up.size());
    glCreateFramebuffers(GLsizei(downFbo.size()), downFbo.data());
    glCreateFramebuffers(GLsizei(upFbo.size()), upFbo.data());
    // One framebuffer per texture means that a pass switches target by binding, with no attachment
    // changes inside the timed loop.
    for (size_t i = 0; i < down.size(); ++i)
        glNamedFramebufferTexture(downFbo[i], GL_COLOR_ATTACHMENT0, down[i], 0);
    for (size_t i = 0; i < up.size(); ++i)
        glNamedFramebufferTexture(upFbo[i], GL_COLOR_ATTACHMENT0, up[i], 0);
    // The draws use no vertex buffers, yet a core profile still needs a vertex array object bound
    // to draw.
    GLuint vao = 0;
    glCreateVertexArrays(1, &vao);
    std::vector<GLuint> uniforms(effect.description.constantBuffers.size());
    if (!uniforms.empty())
        glCreateBuffers(GLsizei(uniforms.size()), uniforms.data());
    // Uniform buffer i holds snapshot i, so the snapshot's order must be that of
    // description.constantBuffers. bind() relies on the same index.
    for (size_t i = 0; i < uniforms.size(); ++i)
        glNamedBufferStorage(uniforms[i], GLsizeiptr(constants[i].size()), constants[i].data(),
                             GL_DYNAMIC_STORAGE_BIT);

    // The textures of one pass by semantic.
    struct Textures
    {
        GLuint position = 0, position2 = 0, closest = 0;
    };
    // Walks the bindings that the compiled stage declares, finds each one's semantic through the
    // effect's variables and binds the matching object. It runs for each stage of each pass, so no
    // binding is carried over by accident from an earlier pass.
    auto bind = [&](const CompiledShader& shaderStage, const Textures& textures) {
        const auto& module = shaderStage.module;
        for (size_t b = 0; b < module.bindings.size(); ++b)
        {
            const auto& binding = module.bindings[b];
            // The list of names may be shorter than the list of bindings; the check keeps the
            // index in range.
            const std::string& name = b < shaderStage.bindingNames.size() ? shaderStage.bindingNames[b] : std::string();
            const int v = effect.FindVariable(name);
            const std::string semantic = v >= 0 ? effect.description.variables[size_t(v)].semantic : "";
            if (binding.kind == BindingKind::ConstantBuffer)
            {
                // A block is looked up by name first and by register slot if that fails; the loop
                // stops at the first match. Negative slots are skipped before the cast, which
                // would turn -1 into 4294967295. A block matched by neither way is left unbound.
                int cb = effect.FindConstantBuffer(name);
                for (size_t c = 0; cb < 0 && c < effect.description.constantBuffers.size(); ++c)
                    if (effect.description.constantBuffers[c].slot >= 0 &&
                        uint32_t(effect.description.constantBuffers[c].slot) == binding.slot)
                        cb = int(c);
                if (cb >= 0)
                    glBindBufferBase(GL_UNIFORM_BUFFER, binding.binding, uniforms[size_t(cb)]);
            }
            else if (binding.kind == BindingKind::Texture)
            {
                // The source picture is the default, so a texture with any other semantic than the
                // three below reads it.
                GLuint texture = image;
                if (semantic == "IMAGEPOSITIONTEXTURE")
                    texture = textures.position;
                else if (semantic == "IMAGEPOSITIONTEXTURE2")
                    texture = textures.position2;
                else if (semantic == "CLOSESTPARTICLETEXTURE")
                    texture = textures.closest;
                glBindTextureUnit(binding.binding, texture);
            }
            else
            {
                // Buffers with other semantics get the zeroed spare, so a declared binding has
                // storage behind it even when this half does not model it.
                GLuint buffer = spare;
                if (semantic == "POSITIONLIFEBUFFER")
                    buffer = positionLife;
                else if (semantic == "VELOCITYTIMEBUFFER")
                    buffer = velocityTime;
                else if (semantic == "PROPERTYBUFFER")
                    buffer = properties;
                else if (semantic == "RWAFFECTORVELOCITYBUFFER")
                    buffer = affectorVelocity;
                glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding.binding, buffer);
            }
        }
    };
    // The viewport must follow the target's size, because GL keeps the previous one when the
    // framebuffer changes. The three vertices come without attributes, so the vertex stage has to
    // derive them from the vertex index.
    auto draw = [&](int technique, GLuint fbo, const Fwd::ParticleGPUImageAffectorNode::PyramidLevel& size,
                    const Textures& textures) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, GLsizei(size.m_width), GLsizei(size.m_height));
        glUseProgram(programs[technique]);
        bind(*vertex, textures);
        bind(*pixels[technique], textures);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    };
    // Blending would mix positions with the old contents, and culling could drop the triangle by
    // its winding.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glBindVertexArray(vao);
    // Rounded up so that a capacity that is no multiple of 64 still gets a group for its tail.
    const uint32_t groups = (kCapacity + 63) / 64;
    auto frame = [&] {
        draw(0, downFbo[0], levels[0], {});
        // Level k samples level k - 1, so the draws must run from fine to coarse.
        for (size_t k = 1; k < levels.size(); ++k)
            draw(1, downFbo[k], levels[k], {down[k - 1], 0, 0});
        GLuint result = down.back();
        // With ten levels k runs from 8 down to 0. Each draw combines down[k] with the result of
        // the next coarser level and writes up[k], so it never samples its own target. After the
        // last one `result` is up[0], at the finest size; with a single level the loop is skipped
        // and down[0] is used.
        for (size_t k = levels.size() - 1; k-- > 0;)
        {
            draw(2, upFbo[k], levels[k], {down[k], result, 0});
            result = up[k];
        }
        // Unbinding the last framebuffer detaches nothing but leaves up[0] no longer the current
        // draw target when the kernel samples it.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glUseProgram(compute);
        bind(*kernel, {0, 0, result});
        glDispatchCompute(groups, 1, 1);
        // GL orders the draws against later texture reads by itself. The kernel's storage writes
        // need this barrier before the read-back and before the next frame.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT);
        uint32_t first = 0;
        glGetNamedBufferSubData(affectorVelocity, 0, 4, &first);
        benchmark::DoNotOptimize(first);
    };
    frame();
    for (auto _ : state)
        frame();
    // 4096 x 4 floats, 65,536 bytes, the same leading part that the engine's Moved() reads. The
    // buffer barrier at the end of the last frame already covers this read.
    std::vector<float> sampled(size_t(kSampled) * 4);
    glGetNamedBufferSubData(affectorVelocity, 0, GLsizeiptr(sampled.size() * 4), sampled.data());
    state.counters["moved_share"] = MovedShare(sampled);
    // Deletion happens while the direct context is still open; it closes when `direct` leaves
    // scope.
    for (GLuint buffer : {positionLife, velocityTime, properties, affectorVelocity, spare})
        glDeleteBuffers(1, &buffer);
    if (!uniforms.empty())
        glDeleteBuffers(GLsizei(uniforms.size()), uniforms.data());
    glDeleteFramebuffers(GLsizei(downFbo.size()), downFbo.data());
    glDeleteFramebuffers(GLsizei(upFbo.size()), upFbo.data());
    glDeleteTextures(GLsizei(down.size()), down.data());
    glDeleteTextures(GLsizei(up.size()), up.data());
    glDeleteTextures(1, &image);
    glDeleteVertexArrays(1, &vao);
    for (GLuint program : programs)
        glDeleteProgram(program);
    glDeleteProgram(compute);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
}
BENCHMARK(BM_PlainGlImageAffectorPyramidAndForces)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
