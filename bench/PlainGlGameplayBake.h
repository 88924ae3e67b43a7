#pragma once

// One accumulation frame of the gameplay light baker made by a plain GL
// program, for the benchmark that sets the engine's frame beside it: the
// baker effect's compiled stages linked by hand in a context of its own,
// the constants the engine's last frame left (with the light records and
// a seed of its own per frame), copies of the engine's octree and
// bake-set words, and every target and buffer made once. Per frame it runs
// what the engine's frame runs: the atlas raster into position, normal and
// triangle targets with depth, "AnalyseScreen" appending one ray a texel,
// the dispatch size, "TracePaths" dispatched from it, the additive
// composite and the LogLuv encode.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "DirectGl.h"
#include "GBufferPlainTextures.h"
#include "PlainGlAffectorPasses.h"
#include "PlainGlEffectStages.h"
#include "PlainGlOctreeWords.h"
#include "Platform/Effects/CompiledEffect.h"

namespace Halvenmark::Bench {

class PlainGameplayBake
{
public:
    using Stage = Platform::Effects::StageKind;
    // The engine's seed step per frame and the modulus it keeps the seed
    // below.
    static constexpr uint32_t kFrameStep = 3;
    static constexpr uint32_t kSeedModulus = 151051;
    static constexpr uint32_t kRayBytes = 32;
    static constexpr uint32_t kOutputBytes = 8;
    static constexpr uint32_t kTile = 8;

    // `frameCounter` is the engine node's before the frames to pair: the
    // seeds of the frames that follow are the engine's.
    PlainGameplayBake(const Platform::Effects::CompiledEffect& effect, const ConstantBlocks& blocks, uint32_t width,
                      uint32_t height, uint32_t frameCounter)
        : m_effect(effect), m_blocks(blocks), m_bindings(effect, blocks), m_width(width), m_height(height),
          m_frameCounter(frameCounter)
    {
    }
    ~PlainGameplayBake()
    {
        for (GLuint array : {m_quadArray, m_noStreams})
            glDeleteVertexArrays(1, &array);
        for (GLuint framebuffer : {m_atlasTarget, m_accumulationTarget, m_lightmapTarget})
            glDeleteFramebuffers(1, &framebuffer);
        glDeleteRenderbuffers(1, &m_depth);
        DeleteNamedGlObjects(m_programs, m_buffers, m_textures);
    }
    PlainGameplayBake(const PlainGameplayBake&) = delete;
    PlainGameplayBake& operator=(const PlainGameplayBake&) = delete;

    // `pointWords` and `directionalWords` are the two light blocks as the
    // engine fills them, `bakeSets` the engine's per-triangle set numbers
    // and `vertices` the atlas raster's vertex count (three a triangle).
    bool Create(const OctreeWords& words, const std::vector<uint8_t>& pointWords,
                const std::vector<uint8_t>& directionalWords, const std::vector<uint32_t>& bakeSets, uint32_t vertices)
    {
        m_vertices = vertices;
        for (const char* technique : {"AnalyseScreen", "GenerateDispatchDrawCall", "TracePaths"})
            if (!Link(technique, {Stage::Compute}))
                return false;
        for (const char* technique : {"RenderTrianglePositionsAtlas", "CompositeResults", "UpdateLightmapTexture"})
            if (!Link(technique, {Stage::Vertex, Stage::Pixel}))
                return false;
        if (!CopyBlock("DeferredLightBuffer", pointWords) || !CopyBlock("DirectionalLightBuffer", directionalWords))
            return false;
        if (!UploadOctree(words, m_buffers, m_textures) || bakeSets.empty())
            return false;
        m_buffers["TRIANGLEBAKESETBUFFER"] = StorageBuffer(GLsizeiptr(bakeSets.size() * 4), bakeSets.data());
        // The engine binds no material records without a render manager,
        // which reads as zeros; a zeroed buffer stands in.
        m_buffers["MATERIALPARAMETERSBUFFER"] = StorageBuffer(GLsizeiptr(1) << 16);
        const GLsizeiptr texels = GLsizeiptr(m_width) * m_height;
        m_buffers["RAYBUFFER"] = StorageBuffer(texels * kRayBytes);
        m_buffers["RWOUTPUTBUFFER"] = StorageBuffer(texels * kOutputBytes);
        for (const char* name : {"rayCounter", "COUNTBUFFER", "RWDRAWCALLBUFFER", "spare"})
            m_buffers[name] = StorageBuffer(16);
        m_textures["SKYBOXCUBEMAP"] = WhiteCube();

        // The atlas raster's three targets and its depth.
        const std::pair<const char*, GLenum> atlas[3] = {
            {"TRIANGLERAYPOSITIONTARGET", GL_RGBA32F}, {"TRIANGLERAYNORMALTARGET", GL_RGBA16F},
            {"TRIANGLEINDEXTARGET", GL_R32UI}};
        glCreateFramebuffers(1, &m_atlasTarget);
        for (GLenum i = 0; i < 3; ++i)
        {
            const GLuint texture = PlainTexture2D(atlas[i].second, GLsizei(m_width), GLsizei(m_height));
            ClampedSampling(texture, GL_NEAREST, GL_NEAREST);
            m_textures[atlas[i].first] = texture;
            glNamedFramebufferTexture(m_atlasTarget, GL_COLOR_ATTACHMENT0 + i, texture, 0);
        }
        const GLenum drawBuffers[3] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2};
        glNamedFramebufferDrawBuffers(m_atlasTarget, 3, drawBuffers);
        glCreateRenderbuffers(1, &m_depth);
        glNamedRenderbufferStorage(m_depth, GL_DEPTH24_STENCIL8, GLsizei(m_width), GLsizei(m_height));
        glNamedFramebufferRenderbuffer(m_atlasTarget, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depth);

        // The accumulated sums (kept from frame to frame, starting empty)
        // and the encoded lightmap.
        m_accumulationTarget = ColourTarget("RESULTTARGET", GL_RGBA32F);
        m_lightmapTarget = ColourTarget("lightmap", GL_RGBA8);
        const float empty[4] = {0.0f, 0.0f, 0.0f, 1e-6f};
        glClearNamedFramebufferfv(m_accumulationTarget, GL_COLOR, 0, empty);
        glClearNamedFramebufferfv(m_lightmapTarget, GL_COLOR, 0, empty);

        m_quadArray = FullScreenQuadArray(m_buffers["quad"], m_positionLocation);
        glCreateVertexArrays(1, &m_noStreams);
        // The stages are written for row 0 at the top of every target.
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        return glGetError() == GL_NO_ERROR &&
               glCheckNamedFramebufferStatus(m_atlasTarget, GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }

    void Frame()
    {
        m_frameCounter += kFrameStep;
        m_bindings.Upload(WithUint(m_blocks, m_effect, "BASERANDOMSEED", m_frameCounter % kSeedModulus));
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);

        // The atlas texels' positions, normals and triangles.
        const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        const GLuint noTriangle[4] = {1, 1, 1, 1};
        glClearNamedFramebufferfv(m_atlasTarget, GL_COLOR, 0, zero);
        glClearNamedFramebufferfv(m_atlasTarget, GL_COLOR, 1, zero);
        glClearNamedFramebufferuiv(m_atlasTarget, GL_COLOR, 2, noTriangle);
        glClearNamedFramebufferfi(m_atlasTarget, GL_DEPTH_STENCIL, 0, 1.0f, 0);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LEQUAL);
        Use("RenderTrianglePositionsAtlas");
        Target(m_atlasTarget);
        glBindVertexArray(m_noStreams);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(m_vertices));
        glDisable(GL_DEPTH_TEST);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);

        // One ray a covered texel, counted on the list's counter.
        Clear("rayCounter", 0);
        Run("AnalyseScreen", (m_width + kTile - 1) / kTile, (m_height + kTile - 1) / kTile);
        glCopyNamedBufferSubData(m_buffers["rayCounter"], m_buffers["COUNTBUFFER"], 0, 0, 4);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        Run("GenerateDispatchDrawCall", 1, 1);

        // The paths, one thread a ray, sized on the GPU.
        Clear("RWOUTPUTBUFFER", 0);
        Use("TracePaths");
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, m_buffers["RWDRAWCALLBUFFER"]);
        glDispatchComputeIndirect(0);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);

        // The samples added to the sums, then the sums encoded.
        glEnablei(GL_BLEND, 0);
        glBlendFunci(0, GL_ONE, GL_ONE);
        glBlendEquationi(0, GL_FUNC_ADD);
        Draw("CompositeResults", m_accumulationTarget);
        glDisablei(GL_BLEND, 0);
        Draw("UpdateLightmapTexture", m_lightmapTarget);
    }

    // One texel of the lightmap read back, which returns once the GPU's
    // work queued before is done.
    void Finish() const
    {
        uint32_t texel = 0;
        glGetTextureSubImage(m_textures.at("lightmap"), 0, 0, 0, 0, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, &texel);
        benchmark::DoNotOptimize(texel);
    }

    // The rays the last frame appended.
    uint32_t Rays() const
    {
        uint32_t rays = 0;
        glGetNamedBufferSubData(m_buffers.at("COUNTBUFFER"), 0, 4, &rays);
        return rays;
    }

    // The encoded lightmap's words, for the check against the engine's.
    std::vector<uint32_t> LightmapWords() const
    {
        std::vector<uint32_t> words(size_t(m_width) * m_height);
        glGetTextureImage(m_textures.at("lightmap"), 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(words.size() * 4),
                          words.data());
        return words;
    }

private:
    bool Link(const char* technique, std::initializer_list<Stage> stages)
    {
        m_programs[technique] =
            LinkedTechnique(m_effect, technique, stages, m_stages[technique], m_positionLocation);
        return m_programs[technique] != 0;
    }
    // The engine's light records into the constant block of that name.
    bool CopyBlock(const char* name, const std::vector<uint8_t>& bytes)
    {
        const int block = m_effect.FindConstantBuffer(name);
        if (block < 0 || bytes.empty())
            return false;
        std::vector<uint8_t>& out = m_blocks[size_t(block)];
        std::memcpy(out.data(), bytes.data(), std::min(out.size(), bytes.size()));
        return true;
    }
    static GLuint WhiteCube()
    {
        GLuint cube = 0;
        const uint32_t white = 0xFFFFFFFFu;
        glCreateTextures(GL_TEXTURE_CUBE_MAP, 1, &cube);
        glTextureStorage2D(cube, 1, GL_RGBA8, 1, 1);
        for (GLint face = 0; face < 6; ++face)
            glTextureSubImage3D(cube, 0, 0, 0, face, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &white);
        glTextureParameteri(cube, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTextureParameteri(cube, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        return cube;
    }
    GLuint ColourTarget(const char* name, GLenum format)
    {
        const GLuint texture = PlainTexture2D(format, GLsizei(m_width), GLsizei(m_height));
        ClampedSampling(texture, GL_NEAREST, GL_NEAREST);
        m_textures[name] = texture;
        GLuint framebuffer = 0;
        glCreateFramebuffers(1, &framebuffer);
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
        return framebuffer;
    }
    void Clear(const char* buffer, uint32_t word)
    {
        glClearNamedBufferData(m_buffers[buffer], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &word);
    }
    GLuint BufferFor(const std::string& semantic) const
    {
        // The lists are written and read through two names each.
        const auto found = m_buffers.find(semantic == "RWRAYBUFFER"       ? "RAYBUFFER"
                                          : semantic == "RAYOUTPUTBUFFER" ? "RWOUTPUTBUFFER"
                                                                          : semantic);
        return found != m_buffers.end() ? found->second : m_buffers.at("spare");
    }
    GLuint TextureFor(const std::string& semantic) const
    {
        const auto found = m_textures.find(semantic);
        return found != m_textures.end() ? found->second : 0u;
    }
    void Use(const char* technique)
    {
        // The ray list's hidden counter is a buffer of its own.
        UseStagesWithCounters(
            m_bindings, m_programs[technique], m_stages[technique],
            [this](const std::string& semantic) { return BufferFor(semantic); },
            [this](const std::string& semantic) { return TextureFor(semantic); },
            [this](const std::string& semantic) {
                return m_buffers.at(semantic == "RWRAYBUFFER" ? "rayCounter" : "spare");
            });
    }
    void Run(const char* technique, GLuint x, GLuint y)
    {
        Use(technique);
        glDispatchCompute(x, y, 1);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }
    void Target(GLuint framebuffer) const
    {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, GLsizei(m_width), GLsizei(m_height));
    }
    void Draw(const char* technique, GLuint framebuffer)
    {
        Use(technique);
        Target(framebuffer);
        glBindVertexArray(m_quadArray);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

    const Platform::Effects::CompiledEffect& m_effect;
    ConstantBlocks m_blocks;
    PlainEffectBindings m_bindings;
    std::map<std::string, std::vector<const Platform::Effects::CompiledShader*>> m_stages;
    std::map<std::string, GLuint> m_programs;
    std::map<std::string, GLuint> m_buffers;
    std::map<std::string, GLuint> m_textures;
    GLuint m_atlasTarget = 0, m_accumulationTarget = 0, m_lightmapTarget = 0, m_depth = 0;
    GLuint m_quadArray = 0, m_noStreams = 0;
    GLuint m_positionLocation = 0;
    uint32_t m_width = 0, m_height = 0, m_vertices = 0;
    uint32_t m_frameCounter = 0;
};

} // namespace Halvenmark::Bench
