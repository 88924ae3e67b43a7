#pragma once

// The Point Based GI node's frame made by a plain GL program, for the
// benchmark that sets the node beside one: the node effect's compiled
// compute stages linked into programs of a context that shares the
// engine's objects, so the passes read the same G-buffer, tile lists and
// point cache, while every buffer and texture the frame writes is the
// plain program's own, made once. Constants come from snapshots of the
// effect's blocks, one for each distinct set the node's dispatches see.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "DirectGl.h"
#include "PlainGlAffectorPasses.h"
#include "PlainGlEffectStages.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Gpu/GlObjects.h"
#include "Platform/Gpu/GpuObjects.h"

namespace Halvenmark::Bench {

// The GL name behind a shader view of the engine's: its texture for
// texture views, else its storage buffer.
inline GLuint GlNameOfView(Platform::Gpu::ShaderResourceView* view)
{
    if (!view)
        return 0;
    const auto* gl = static_cast<Platform::Gpu::GlShaderResourceView*>(view);
    return gl->IsTexture() ? gl->GetTextureName() : gl->GetBufferName();
}

inline GLuint GlNameOfBuffer(Platform::Gpu::Buffer* buffer)
{
    return buffer ? static_cast<Platform::Gpu::GlBuffer*>(buffer)->GetName() : 0;
}

// The texels of a float texture of the given size as RGBA floats.
inline std::vector<float> ReadRgbaTexels(GLuint texture, uint32_t width, uint32_t height)
{
    std::vector<float> texels(size_t(width) * height * 4, 0.0f);
    glGetTextureImage(texture, 0, GL_RGBA, GL_FLOAT, GLsizei(texels.size() * 4), texels.data());
    return texels;
}

// A context that shares the engine's objects, current only while the
// plain program runs.
struct SharedGlContext
{
    EGLDisplay display = eglGetCurrentDisplay();
    EGLContext engine = eglGetCurrentContext();
    EGLSurface draw = eglGetCurrentSurface(EGL_DRAW), read = eglGetCurrentSurface(EGL_READ);
    EGLContext context = EGL_NO_CONTEXT;

    bool Open()
    {
        if (display == EGL_NO_DISPLAY || engine == EGL_NO_CONTEXT || !eglBindAPI(EGL_OPENGL_API))
            return false;
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        context = eglCreateContext(display, EGL_NO_CONFIG_KHR, engine, attributes);
        return context != EGL_NO_CONTEXT;
    }
    void MakeEngineCurrent() const { eglMakeCurrent(display, draw, read, engine); }
    void MakeOwnCurrent() const { eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context); }
    ~SharedGlContext()
    {
        if (context == EGL_NO_CONTEXT)
            return;
        MakeEngineCurrent();
        eglDestroyContext(display, context);
    }
};

// What the plain frame needs of the engine's scene: the sizes, the names
// of the engine's objects it reads (by semantic) and the constant blocks.
struct PlainPointBasedGIInputs
{
    uint32_t width = 0, height = 0;
    uint32_t rasterSide = 0, tileSize = 0;
    uint32_t tiles = 0;           // slots of the layer's tile list
    uint32_t refineCapacity = 0;  // entries of each refinement list
    uint32_t passes = 0;          // rasteriser passes a frame
    GLuint tileArguments = 0;     // the layer's tile dispatch arguments
    std::map<std::string, GLuint> engineObjects;
    // Constant blocks: generation (one per regular position), each pass's
    // levels (coarsest last), and the interpolation's.
    std::vector<ConstantBlocks> generate;
    std::vector<std::vector<ConstantBlocks>> levels;
    ConstantBlocks evaluate;
    bool singleSample = true;
};

class PlainPointBasedGI
{
public:
    using Stage = Platform::Effects::StageKind;

    PlainPointBasedGI(const Platform::Effects::CompiledEffect& effect, const PlainPointBasedGIInputs& inputs)
        : m_effect(effect), m_in(inputs), m_bindings(effect, inputs.evaluate), m_programs(effect)
    {
    }
    ~PlainPointBasedGI()
    {
        std::vector<GLuint> buffers = {m_info, m_infoCounter, m_transforms, m_count, m_activeTiles,
                                       m_activeCounter, m_activeCount, m_arguments, m_tileArguments, m_spare};
        for (GLuint b : m_refine)
            buffers.push_back(b);
        for (GLuint b : m_refineCounter)
            buffers.push_back(b);
        for (GLuint b : m_data)
            buffers.push_back(b);
        for (GLuint b : m_counts)
            buffers.push_back(b);
        for (GLuint b : buffers)
            glDeleteBuffers(1, &b);
        for (GLuint t : {m_prevPosition, m_aoResult, m_raster[0], m_raster[1]})
            glDeleteTextures(1, &t);
    }
    PlainPointBasedGI(const PlainPointBasedGI&) = delete;
    PlainPointBasedGI& operator=(const PlainPointBasedGI&) = delete;

    bool Create()
    {
        const GLsizeiptr pixels = GLsizeiptr(m_in.width) * m_in.height;
        m_info = StorageBuffer(pixels * 8, nullptr);
        m_infoCounter = StorageBuffer(16, nullptr);
        m_transforms = StorageBuffer(pixels * 64, nullptr);
        for (uint32_t i = 0; i < kRing; ++i)
        {
            m_data[i] = StorageBuffer(pixels * 48, nullptr);
            m_counts[i] = StorageBuffer(16, nullptr);
        }
        m_count = StorageBuffer(16, nullptr);
        for (int i = 0; i < 2; ++i)
        {
            m_refine[i] = StorageBuffer(GLsizeiptr(m_in.refineCapacity) * 8, nullptr);
            m_refineCounter[i] = StorageBuffer(16, nullptr);
            m_raster[i] = Texture(GL_R32UI, m_in.rasterSide, m_in.rasterSide);
        }
        m_activeTiles = StorageBuffer(GLsizeiptr(std::max(m_in.tiles, 1u)) * 4, nullptr);
        m_activeCounter = StorageBuffer(16, nullptr);
        m_activeCount = StorageBuffer(16, nullptr);
        m_arguments = StorageBuffer(16, nullptr);
        m_tileArguments = StorageBuffer(16, nullptr);
        m_spare = StorageBuffer(16, nullptr);
        m_prevPosition = Texture(GL_RGBA16F, m_in.width, m_in.height);
        m_aoResult = Texture(GL_RGBA16F, m_in.width, m_in.height);
        for (GLuint b : m_counts)
            ZeroBuffer(b);
        const bool linked = m_programs.LinkAll({"AnalyseTiles", "ProjectSamples", "RasteriseCells0", "RasteriseCells",
                                               "RasteriseCellPoints", "DilateAoSamples", "ReduceAoSamples"},
                                               {"GenerateAmbientOcclusionSamples", "EvaluateAmbientOcclusion"},
                                               m_in.singleSample);
        return linked && m_fold.Linked();
    }

    void Frame()
    {
        const float plane[4] = {0.0f, 0.0f, 1.0f, 100000.0f};
        const uint32_t ring = m_frame % kRing;
        const GLuint data = m_data[ring], count = m_counts[ring];
        const ConstantBlocks& generate = m_in.generate[m_frame % m_in.generate.size()];
        // What the node leaves bound from generation to the last pass.
        m_frameObjects = {{"RWSAMPLEDATABUFFER", data},
                          {"SAMPLECOUNTBUFFER", count},
                          {"SAMPLEINFOBUFFER", m_info},
                          {"SAMPLETRANSFORMBUFFER", m_transforms},
                          {"RWAORESULTTEXTURE", m_aoResult}};
        // 7., 8. and 11.
        glClearTexImage(m_prevPosition, 0, GL_RGBA, GL_FLOAT, plane);
        glClearTexImage(m_aoResult, 0, GL_RGBA, GL_FLOAT, nullptr);
        ZeroBuffer(m_info);
        ZeroBuffer(m_transforms);
        ZeroBuffer(m_infoCounter);
        // 9. Samples of the listed tiles.
        m_bindings.Upload(generate);
        ListTiles();
        Run("GenerateAmbientOcclusionSamples",
            {{"RWSAMPLEINFOBUFFER", m_info},
             {"RWSAMPLETRANSFORMBUFFER", m_transforms},
             {"RWSAMPLEDATABUFFER", data},
             {"RWPREVPOSITIONTEXTURE", m_prevPosition},
             {"ACTIVETILEBUFFER", m_activeTiles},
             {"ACTIVETILECOUNTBUFFER", m_activeCount}},
            {{"RWSAMPLEINFOBUFFER", m_infoCounter}});
        glDispatchComputeIndirect(0);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        // 10.
        glCopyNamedBufferSubData(m_infoCounter, count, 0, 0, 4);
        // 12. History, oldest first.
        for (uint32_t age = kHistory; age >= 1; --age)
        {
            if (m_frame < age)
                continue;
            const uint32_t old = (m_frame - age) % kRing;
            Fold(m_counts[old], 64, kMaxDispatchGroups);
            Run("ProjectSamples", {{"SAMPLEDATABUFFER", m_data[old]},
                                   {"SAMPLECOUNTBUFFER", m_counts[old]},
                                   {"RWAORESULTTEXTURE", m_aoResult}});
            Dispatch();
        }
        // 13. - 14.
        for (uint32_t pass = 0; pass < m_in.passes; ++pass)
            RasterPass(pass, count);
        // 16.
        m_bindings.Upload(m_in.evaluate);
        ListTiles();
        const GLuint raster = m_raster[m_current];
        Run("EvaluateAmbientOcclusion",
            {{"AORESULTTEXTURE", m_aoResult},
             {"PREVPOSITIONTEXTURE", m_prevPosition},
             {"RASTERTEXTURE", raster},
             {"SAMPLEDATABUFFER", data},
             {"SAMPLECOUNTBUFFER", count},
             {"ACTIVETILEBUFFER", m_activeTiles},
             {"ACTIVETILECOUNTBUFFER", m_activeCount}},
            {});
        glDispatchComputeIndirect(0);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        ++m_frame;
    }

    // One word of the last frame's count read back, which returns once the
    // GPU's work queued before is done.
    uint32_t Finish() const
    {
        uint32_t samples = 0;
        glGetNamedBufferSubData(m_counts[(m_frame + kRing - 1) % kRing], 0, 4, &samples);
        benchmark::DoNotOptimize(samples);
        return samples;
    }

    // The gathered light of the last frame's samples, as interpolation
    // read it.
    GLuint AoResult() const { return m_aoResult; }

private:
    static constexpr uint32_t kRing = 5;
    static constexpr uint32_t kHistory = 4;
    static constexpr uint32_t kMaxDispatchGroups = 4194304;
    static constexpr uint32_t kCoarsest = 5;

    static GLuint Texture(GLenum format, uint32_t width, uint32_t height)
    {
        GLuint texture = 0;
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        glTextureStorage2D(texture, 1, format, GLsizei(width), GLsizei(height));
        glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return texture;
    }
    // The program with its resources bound: the frame's own objects first,
    // then the engine's by semantic, then the spare; images in the format
    // the effect declares for them, and append counters as given.
    void Run(const char* name, const std::map<std::string, GLuint>& own,
             const std::map<std::string, GLuint>& counters = {})
    {
        const auto find = [&](const std::string& semantic) -> GLuint {
            if (const auto f = own.find(semantic); f != own.end())
                return f->second;
            if (const auto f = m_in.engineObjects.find(semantic); f != m_in.engineObjects.end())
                return f->second;
            if (const auto f = m_frameObjects.find(semantic); f != m_frameObjects.end())
                return f->second;
            return 0;
        };
        (void)m_programs.Use(
            name, m_bindings, find, m_spare,
            [&](const std::string& semantic, GLuint unit) {
                const bool half = semantic == "RWAORESULTTEXTURE" || semantic == "RWPREVPOSITIONTEXTURE";
                glBindImageTexture(unit, find(semantic), 0, GL_TRUE, 0, GL_READ_WRITE, half ? GL_RGBA16F : GL_R32UI);
            },
            counters);
    }

    void Fold(GLuint countBuffer, uint32_t perGroup, uint32_t maxElements)
    {
        m_fold.Write(countBuffer, 0, perGroup, maxElements, m_arguments);
    }
    void Dispatch()
    {
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, m_arguments);
        glDispatchComputeIndirect(0);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

    // The layer's tiles listed, and the work pass's folded groups made
    // ready in the tile arguments (bound for the caller's dispatch).
    void ListTiles()
    {
        ZeroBuffer(m_activeCounter);
        Run("AnalyseTiles", {{"RWACTIVETILEBUFFER", m_activeTiles}}, {{"RWACTIVETILEBUFFER", m_activeCounter}});
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, m_in.tileArguments);
        glDispatchComputeIndirect(0);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        glCopyNamedBufferSubData(m_activeCounter, m_activeCount, 0, 0, 4);
        m_fold.Write(m_activeCount, 0, 1u, kMaxDispatchGroups, m_tileArguments);
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, m_tileArguments);
    }

    // One rasteriser pass: the hierarchy refined from the coarsest level
    // down to the points, then dilation into the other raster and the
    // reduction into the results.
    void RasterPass(uint32_t pass, GLuint count)
    {
        const uint32_t empty = 0x00FFFFFFu;
        const uint32_t slots = m_in.rasterSide / m_in.tileSize;
        GLuint raster = m_raster[m_current];
        glClearTexImage(raster, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, &empty);
        int previous = -1;
        for (uint32_t level = kCoarsest + 1; level-- > 0;)
        {
            m_bindings.Upload(m_in.levels[pass][level]);
            const int next = previous == 0 ? 1 : 0;
            ZeroBuffer(m_refineCounter[next]);
            const std::map<std::string, GLuint> own = {{"RWRESULTTEXTURE", raster},
                                                       {"RWREFINECELLBUFFER", m_refine[next]},
                                                       {"REFINECELLBUFFER", previous >= 0 ? m_refine[previous] : 0u},
                                                       {"REFINECOUNTBUFFER", m_count},
                                                       {"SAMPLECOUNTBUFFER", count},
                                                       {"SAMPLETRANSFORMBUFFER", m_transforms}};
            const std::map<std::string, GLuint> counter = {{"RWREFINECELLBUFFER", m_refineCounter[next]}};
            if (previous < 0)
            {
                Run("RasteriseCells0", own, counter);
                glDispatchCompute(slots, slots, 1);
                glMemoryBarrier(GL_ALL_BARRIER_BITS);
            }
            else
            {
                glCopyNamedBufferSubData(m_refineCounter[previous], m_count, 0, 0, 4);
                Fold(m_count, 256, m_in.refineCapacity);
                Run("RasteriseCells", own, counter);
                Dispatch();
            }
            previous = next;
        }
        glCopyNamedBufferSubData(m_refineCounter[previous], m_count, 0, 0, 4);
        Fold(m_count, 64, m_in.refineCapacity);
        m_bindings.Upload(m_in.levels[pass][0]);
        Run("RasteriseCellPoints",
            {{"RWRESULTTEXTURE", raster},
             {"REFINECELLBUFFER", m_refine[previous]},
             {"REFINECOUNTBUFFER", m_count},
             {"SAMPLECOUNTBUFFER", count},
             {"SAMPLETRANSFORMBUFFER", m_transforms}},
            {});
        Dispatch();
        // Dilation into the other raster, which the reduction then reads.
        const GLuint dilated = m_raster[1 - m_current];
        Run("DilateAoSamples", {{"RASTERTEXTURE", raster}, {"RWRASTERTEXTURE", dilated}}, {});
        glDispatchCompute(m_in.rasterSide / 8, m_in.rasterSide / 8, 1);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        m_current = 1 - m_current;
        Run("ReduceAoSamples",
            {{"RASTERTEXTURE", dilated},
             {"SAMPLEINFOBUFFER", m_info},
             {"RWAORESULTTEXTURE", m_aoResult},
             {"SAMPLECOUNTBUFFER", count}},
            {});
        glDispatchCompute(slots, slots, 1);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

    const Platform::Effects::CompiledEffect& m_effect;
    PlainPointBasedGIInputs m_in;
    PlainEffectBindings m_bindings;
    PlainComputePrograms m_programs;
    PlainFoldedDispatch m_fold;
    std::map<std::string, GLuint> m_frameObjects;
    GLuint m_info = 0, m_infoCounter = 0, m_transforms = 0, m_count = 0;
    GLuint m_data[kRing] = {}, m_counts[kRing] = {};
    GLuint m_refine[2] = {}, m_refineCounter[2] = {};
    GLuint m_activeTiles = 0, m_activeCounter = 0, m_activeCount = 0;
    GLuint m_arguments = 0, m_tileArguments = 0, m_spare = 0;
    GLuint m_prevPosition = 0, m_aoResult = 0, m_raster[2] = {};
    int m_current = 0;
    uint32_t m_frame = 0;
};

} // namespace Halvenmark::Bench
