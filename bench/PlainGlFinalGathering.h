#pragma once

// The final gathering node's job made by a plain GL program, for the
// benchmark that sets the node beside one: the scene grid's generation
// (PlainRayGrid, over the triangle records the engine's capture made) and
// then the built-in effect's passes in the node's order, with the node's
// dispatch and draw sizes, on targets, volumes and buffers made once. The
// effect's compiled stages are linked by hand in a context that shares the
// engine's objects; the constants are a snapshot of the effect's blocks
// after the engine's warm frames, with the area lights written into their
// block and the seed patched every frame as the node sets it.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "DirectGl.h"
#include "Fwd/GlobalIllumination/FinalGatheringNode.h"
#include "Fwd/GlobalIllumination/RaytracerSeed.h"
#include "PlainGlEffectStages.h"
#include "PlainGlRayGrid.h"
#include "Platform/Effects/CompiledEffect.h"

namespace Halvenmark::Bench {

// What the plain job takes of the engine's scene after its warm frames.
struct PlainFinalGatheringInputs
{
    const Platform::Effects::CompiledEffect* gridEffect = nullptr;
    const Platform::Effects::CompiledEffect* effect = nullptr;
    std::vector<ConstantBlocks> gridLevels;
    std::vector<Fwd::ShaderStructures::RaytracerTriangle> records;
    uint32_t listEntries = 0;
    ConstantBlocks constants;
    uint32_t seed = 1;
    uint32_t atlasWidth = 0, atlasHeight = 0; // the lit targets, widened as the node widens them
    uint32_t width = 0, height = 0;           // the frame
    GLenum screenFormat = GL_RGBA16F;         // the layer's composition buffer
    GLuint materials = 0;                     // the render manager's material table, read only
};

class PlainFinalGathering
{
public:
    using Node = Fwd::FinalGatheringNode;
    using Stage = Platform::Effects::StageKind;

    explicit PlainFinalGathering(const PlainFinalGatheringInputs& in)
        : m_in(in), m_grid(*in.gridEffect, in.gridLevels, in.records, in.listEntries), m_effect(*in.effect),
          m_constants(in.constants), m_bindings(*in.effect, m_constants), m_seed(in.seed)
    {
        const GLsizei w = GLsizei(in.atlasWidth), h = GLsizei(in.atlasHeight);
        const GLsizei fw = GLsizei(in.width), fh = GLsizei(in.height);
        for (GLuint* t : {&m_backAccumulation, &m_frontAccumulation, &m_lightingFront, &m_lightingBack})
            *t = NearestTexture2D(GL_RGBA16F, w, h);
        m_atlas = NearestTexture2D(GL_RGBA32F, w, h);
        for (History& history : m_history)
        {
            history.normal = NearestTexture2D(GL_RGBA16F, fw, fh);
            history.depth = NearestTexture2D(GL_R32F, fw, fh);
            history.ray = NearestTexture2D(GL_RGBA16F, fw, fh);
            history.rayTarget = ColourFramebuffer({history.ray});
        }
        m_uv = NearestTexture2D(GL_RG32F, fw, fh);
        m_screen = NearestTexture2D(in.screenFormat, fw, fh);
        for (GLuint* v : {&m_frontVolume, &m_backVolume})
        {
            glCreateTextures(GL_TEXTURE_3D, 1, v);
            glTextureStorage3D(*v, 1, GL_RGBA16F, Node::kVolumeSize, Node::kVolumeSize, Node::kVolumeSize);
            glTextureParameteri(*v, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTextureParameteri(*v, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
        m_lightingTarget = ColourFramebuffer({m_lightingFront, m_lightingBack});
        m_accumulationTarget = ColourFramebuffer({m_frontAccumulation, m_backAccumulation});
        m_screenTarget = ColourFramebuffer({m_screen});
        m_points = StorageBuffer(GLsizeiptr(w) * h * Node::kPointIlluminationBytes);
        m_output = StorageBuffer(GLsizeiptr(fw) * fh * Node::kOutputElementBytes);
        m_spare = StorageBuffer(64);
        const uint32_t zero = 0;
        glClearNamedBufferData(m_output, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        m_objects = m_grid.ReadObjects();
        m_objects["MATERIALPARAMETERSBUFFER"] = in.materials;
    }
    ~PlainFinalGathering()
    {
        for (auto& [name, pass] : m_passes)
            glDeleteProgram(pass.program);
        std::vector<GLuint> textures = {m_backAccumulation, m_frontAccumulation, m_lightingFront, m_lightingBack,
                                        m_atlas,            m_uv,                m_screen,        m_frontVolume,
                                        m_backVolume};
        std::vector<GLuint> framebuffers = {m_lightingTarget, m_accumulationTarget, m_screenTarget};
        for (const History& history : m_history)
        {
            textures.insert(textures.end(), {history.normal, history.depth, history.ray});
            framebuffers.push_back(history.rayTarget);
        }
        glDeleteTextures(GLsizei(textures.size()), textures.data());
        glDeleteFramebuffers(GLsizei(framebuffers.size()), framebuffers.data());
        for (GLuint buffer : {m_points, m_output, m_spare, m_quadVertices})
            glDeleteBuffers(1, &buffer);
        glDeleteVertexArrays(1, &m_quad);
    }
    PlainFinalGathering(const PlainFinalGathering&) = delete;
    PlainFinalGathering& operator=(const PlainFinalGathering&) = delete;

    bool Create()
    {
        if (!m_grid.Create())
            return false;
        for (const char* technique : {"DirectIlluminatePointCache", "RaytraceGBuffer"})
            if (!Link(technique, {Stage::Compute}))
                return false;
        for (const char* technique : {"CopyBufferToTexture", "CopyCompositedLighting", "CopyRayTarget", "CopyToScreen"})
            if (!Link(technique, {Stage::Vertex, Stage::Pixel}))
                return false;
        const Pass* copy = Find("CopyToScreen");
        if (!copy)
            return false;
        m_quad = QuadArray(m_quadVertices, copy->stages[0]->module);
        return true;
    }

    // One execution of the node without bounces or particle systems, as
    // the benchmark's scene runs it.
    void Frame()
    {
        const float cleared[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        const uint32_t w = m_in.atlasWidth, h = m_in.atlasHeight;
        // 1. - 3. The grid, built anew as the node builds it every execution.
        m_grid.Frame();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        // 4. - 5. The seed, into the constants the node's bindings left.
        m_seed = Fwd::RaytracerSeed::Next(m_seed);
        PatchWord(m_constants, m_effect, "BASERANDOMSEED", Fwd::RaytracerSeed::BaseSeed(m_seed));
        m_bindings.Upload(m_constants);
        // 6. The lit targets and the atlas, which the node only prepares.
        for (GLuint texture : {m_backAccumulation, m_frontAccumulation, m_atlas})
            glClearTexImage(texture, 0, GL_RGBA, GL_FLOAT, cleared);
        m_objects["LIGHTINGFRONTBUFFER"] = m_lightingFront;
        m_objects["LIGHTINGBACKBUFFER"] = m_lightingBack;
        m_objects["ATLASBUFFER"] = m_atlas;
        // 7. - 8. Direct light, its copy and its composite.
        m_objects["RWPOINTILLUMINATIONBUFFER"] = m_points;
        Dispatch("DirectIlluminatePointCache", w, h);
        m_objects["POINTILLUMINATIONBUFFER"] = m_points;
        Quad("CopyBufferToTexture", m_lightingTarget, w, h, Blend::None);
        Quad("CopyCompositedLighting", m_accumulationTarget, w, h, Blend::Additive);
        m_objects["FRONTILLUMINATIONBUFFER"] = m_frontAccumulation;
        m_objects["BACKILLUMINATIONBUFFER"] = m_backAccumulation;
        // 12. The two lighting volumes, cleared: the build effect has no
        // textured grid pass and there is no particle volume to copy.
        for (GLuint volume : {m_frontVolume, m_backVolume})
            glClearTexImage(volume, 0, GL_RGBA, GL_FLOAT, cleared);
        m_objects["FRONTVOLUMETEXTURE"] = m_frontVolume;
        m_objects["BACKVOLUMETEXTURE"] = m_backVolume;
        // 13. This frame's surfaces at their cleared values.
        History& now = m_history[m_current];
        const History& before = m_history[m_current ^ 1u];
        const float far[4] = {Node::kClearedDepth, Node::kClearedDepth, Node::kClearedDepth, Node::kClearedDepth};
        glClearTexImage(now.normal, 0, GL_RGBA, GL_FLOAT, cleared);
        glClearTexImage(now.depth, 0, GL_RGBA, GL_FLOAT, far);
        glClearTexImage(m_uv, 0, GL_RGBA, GL_FLOAT, cleared);
        // 14. The last execution's surfaces (none at the first).
        const bool history = m_frames > 0;
        m_objects["PREVIOUSNORMALBUFFER"] = history ? before.normal : 0;
        m_objects["PREVIOUSDEPTHBUFFER"] = history ? before.depth : 0;
        m_objects["PREVIOUSRAYBUFFER"] = history ? before.ray : 0;
        m_objects["NORMALBUFFER"] = now.normal;
        m_objects["DEPTHBUFFER"] = now.depth;
        m_objects["UVBUFFER"] = m_uv;
        // 15. The trace.
        m_objects["RWOUTPUTBUFFER"] = m_output;
        Dispatch("RaytraceGBuffer", m_in.width, m_in.height);
        m_objects["OUTPUTBUFFER"] = m_output;
        // 16. The rays kept for the next execution.
        m_objects["PREVIOUSRAYBUFFER"] = 0;
        Quad("CopyRayTarget", now.rayTarget, m_in.width, m_in.height, Blend::None);
        // 17. Into the layer's picture.
        Quad("CopyToScreen", m_screenTarget, m_in.width, m_in.height, Blend::Alpha);
        // 18.
        m_current ^= 1u;
        ++m_frames;
    }

    // Once the GPU's work queued before is done.
    void Finish() const { glFinish(); }

    // Every list entry of the last grid built.
    uint64_t GridEntries() const { return m_grid.Entries(); }

    // The trace's output, one float4 a pixel.
    std::vector<float> Output() const
    {
        std::vector<float> values(size_t(m_in.width) * m_in.height * 4, 0.0f);
        glGetNamedBufferSubData(m_output, 0, GLsizeiptr(values.size() * 4), values.data());
        return values;
    }

private:
    enum class Blend
    {
        None,
        Additive,
        Alpha
    };
    struct Pass
    {
        GLuint program = 0;
        GLuint position = 0;
        EffectStages stages;
    };
    struct History
    {
        GLuint normal = 0, depth = 0, ray = 0, rayTarget = 0;
    };

    bool Link(const char* technique, std::initializer_list<Stage> kinds)
    {
        Pass& pass = m_passes[technique];
        pass.program = LinkedTechnique(m_effect, technique, kinds, pass.stages, pass.position);
        return pass.program != 0;
    }
    const Pass* Find(const char* technique) const
    {
        const auto found = m_passes.find(technique);
        return found != m_passes.end() ? &found->second : nullptr;
    }
    void Use(const Pass& pass) { UseEffectStages(m_bindings, pass.program, pass.stages, m_objects, m_spare); }

    // 8 x 8 threads a group over the whole size, as the node dispatches.
    void Dispatch(const char* technique, uint32_t width, uint32_t height)
    {
        const Pass* pass = Find(technique);
        const uint32_t gx = width / Node::kGroupSide, gy = height / Node::kGroupSide;
        if (!pass || gx == 0 || gy == 0)
            return;
        Use(*pass);
        glDispatchCompute(gx, gy, 1);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

    void Quad(const char* technique, GLuint framebuffer, uint32_t width, uint32_t height, Blend blend)
    {
        const Pass* pass = Find(technique);
        if (!pass)
            return;
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, GLsizei(width), GLsizei(height));
        if (blend == Blend::None)
            glDisable(GL_BLEND);
        else
        {
            glEnable(GL_BLEND);
            glBlendEquation(GL_FUNC_ADD);
            if (blend == Blend::Additive)
                glBlendFunc(GL_ONE, GL_ONE);
            else
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
        glBindVertexArray(m_quad);
        Use(*pass);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        glDisable(GL_BLEND);
    }

    // The whole-target quad with the corners' positions and texture
    // coordinates (0, 0 at the top left) where the quad program reads them.
    static GLuint QuadArray(GLuint& vertices, const Platform::Gpu::ShaderModule& vertexStage)
    {
        const float corners[6][5] = {{-1, -1, 0, 0, 1}, {-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0},
                                     {-1, -1, 0, 0, 1}, {1, 1, 0, 1, 0},  {1, -1, 0, 1, 1}};
        vertices = StorageBuffer(sizeof(corners), corners);
        GLuint vertexArray = 0;
        glCreateVertexArrays(1, &vertexArray);
        glVertexArrayVertexBuffer(vertexArray, 0, vertices, 0, 20);
        for (const Platform::Gpu::ShaderInput& input : vertexStage.inputs)
        {
            const bool position = input.semanticName == "POSITION";
            if (!position && input.semanticName != "TEXCOORD")
                continue;
            glEnableVertexArrayAttrib(vertexArray, input.location);
            glVertexArrayAttribFormat(vertexArray, input.location, position ? 3 : 2, GL_FLOAT, GL_FALSE,
                                      position ? 0 : 12);
            glVertexArrayAttribBinding(vertexArray, input.location, 0);
        }
        return vertexArray;
    }

    const PlainFinalGatheringInputs& m_in;
    PlainRayGrid m_grid;
    const Platform::Effects::CompiledEffect& m_effect;
    ConstantBlocks m_constants;
    PlainEffectBindings m_bindings;
    uint32_t m_seed = 1;
    uint32_t m_current = 0, m_frames = 0;
    std::map<std::string, Pass> m_passes;
    // What the passes read and write, by semantic, as the node binds it.
    std::map<std::string, GLuint> m_objects;
    GLuint m_backAccumulation = 0, m_frontAccumulation = 0, m_lightingFront = 0, m_lightingBack = 0, m_atlas = 0,
           m_uv = 0, m_screen = 0, m_frontVolume = 0, m_backVolume = 0;
    History m_history[2];
    GLuint m_lightingTarget = 0, m_accumulationTarget = 0, m_screenTarget = 0;
    GLuint m_points = 0, m_output = 0, m_spare = 0, m_quadVertices = 0, m_quad = 0;
};

} // namespace Halvenmark::Bench
