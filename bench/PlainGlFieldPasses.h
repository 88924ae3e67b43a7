#pragma once

// What the field benchmarks' plain GL halves share: the field family's
// geometry laid out as the engine's factories lay it out, the sampler
// states its effects name, a technique's first pass linked as one
// program, and field lighting's frame made by hand.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "D3D11/VolumeTexture.h"
#include "DirectGl.h"
#include "Fwd/Fields/FieldLightingNode.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "PlainGlAffectorPasses.h"
#include "Platform/Effects/CompiledEffect.h"

namespace Halvenmark::Bench {

// Interleaved vertices: a position of three floats, then a coordinate of
// `coordinateSize` floats; drawn indexed when there are indices.
struct PlainFieldGeometry
{
    GLuint vertices = 0, indices = 0;
    GLint coordinateSize = 0;
    GLsizei count = 0;

    PlainFieldGeometry(const std::vector<float>& data, GLint coordinates, const std::vector<uint32_t>& list)
        : coordinateSize(coordinates)
    {
        glCreateBuffers(1, &vertices);
        glNamedBufferStorage(vertices, GLsizeiptr(data.size() * 4), data.data(), 0);
        if (!list.empty())
        {
            glCreateBuffers(1, &indices);
            glNamedBufferStorage(indices, GLsizeiptr(list.size() * 4), list.data(), 0);
        }
        count = list.empty() ? GLsizei(data.size() / size_t(3 + coordinates)) : GLsizei(list.size());
    }
    ~PlainFieldGeometry()
    {
        glDeleteBuffers(1, &vertices);
        if (indices)
            glDeleteBuffers(1, &indices);
    }
    PlainFieldGeometry(const PlainFieldGeometry&) = delete;
    PlainFieldGeometry& operator=(const PlainFieldGeometry&) = delete;
};

// The solver's full-screen triangle, as the engine's factory lays it out.
inline PlainFieldGeometry* PlainFieldTriangle()
{
    return new PlainFieldGeometry({-3, 3, 0, -1, -1, -3, -9, 0, -1, 3, 9, 3, 0, 3, -1}, 2, {});
}

// The emitters' full-grid quad.
inline PlainFieldGeometry* PlainFieldQuad()
{
    return new PlainFieldGeometry({-1, 1, 0, 0, 0, -1, -1, 0, 0, 1, 1, 1, 0, 1, 0, 1, -1, 0, 1, 1}, 2,
                                  {2, 1, 0, 3, 1, 2});
}

// One quad a depth slice at z = 2i/n - 1 with (u, v, i/n).
inline PlainFieldGeometry* PlainFieldSliceQuads(uint32_t depth)
{
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
    const float corners[4][4] = {{-1, 1, 0, 0}, {-1, -1, 0, 1}, {1, 1, 1, 0}, {1, -1, 1, 1}};
    for (uint32_t s = 0; s < depth; ++s)
    {
        const float f = float(s) / float(depth);
        for (const auto& c : corners)
            vertices.insert(vertices.end(), {c[0], c[1], 2.0f * f - 1.0f, c[2], c[3], f});
        const uint32_t b = 4 * s;
        indices.insert(indices.end(), {b, b + 1, b + 2, b + 2, b + 1, b + 3});
    }
    return new PlainFieldGeometry(vertices, 3, indices);
}

// The four sampler states the field effects name, chosen by the sampler
// variable's name.
struct PlainFieldSamplers
{
    GLuint linearClamp = 0, linearWrap = 0, pointClamp = 0, pointWrap = 0;

    PlainFieldSamplers()
    {
        for (auto [sampler, linear, wrap] : {std::tuple{&linearClamp, true, false}, std::tuple{&linearWrap, true, true},
                                             std::tuple{&pointClamp, false, false}, std::tuple{&pointWrap, false, true}})
        {
            glCreateSamplers(1, sampler);
            glSamplerParameteri(*sampler, GL_TEXTURE_MIN_FILTER, linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
            glSamplerParameteri(*sampler, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
            for (GLenum axis : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
                glSamplerParameteri(*sampler, axis, wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE);
        }
    }
    ~PlainFieldSamplers()
    {
        for (GLuint sampler : {linearClamp, linearWrap, pointClamp, pointWrap})
            glDeleteSamplers(1, &sampler);
    }
    PlainFieldSamplers(const PlainFieldSamplers&) = delete;
    PlainFieldSamplers& operator=(const PlainFieldSamplers&) = delete;

    GLuint For(const Platform::Effects::CompiledEffect& effect, uint32_t slot) const
    {
        for (const auto& variable : effect.description.variables)
            if (variable.slot >= 0 && uint32_t(variable.slot) == slot && variable.name.find("Sampler") != std::string::npos)
            {
                const bool point = variable.name.find("Point") != std::string::npos;
                const bool wrap = variable.name.find("Wrap") != std::string::npos;
                return point ? (wrap ? pointWrap : pointClamp) : (wrap ? linearWrap : linearClamp);
            }
        return linearClamp;
    }
};

// A technique's first pass linked as one program (vertex, geometry when
// it has one, pixel), with a vertex array of the geometry it draws.
struct PlainFieldPass
{
    const Platform::Effects::CompiledEffect* effect = nullptr;
    std::vector<const Platform::Effects::CompiledShader*> stages;
    GLuint program = 0, vertexArray = 0;
    const PlainFieldGeometry* geometry = nullptr;

    bool Make(const Platform::Effects::CompiledEffect& from, const char* technique, const PlainFieldGeometry& drawn)
    {
        effect = &from;
        geometry = &drawn;
        const int t = from.FindTechnique(technique);
        const Platform::Effects::CompiledShader* vertex = from.PassShader(t, 0, Platform::Effects::StageKind::Vertex);
        const Platform::Effects::CompiledShader* slices = from.PassShader(t, 0, Platform::Effects::StageKind::Geometry);
        const Platform::Effects::CompiledShader* pixel = from.PassShader(t, 0, Platform::Effects::StageKind::Pixel);
        if (!vertex || !pixel)
            return false;
        stages = slices ? std::vector<const Platform::Effects::CompiledShader*>{vertex, slices, pixel}
                        : std::vector<const Platform::Effects::CompiledShader*>{vertex, pixel};
        program = slices ? LinkedProgram({{&vertex->module, GL_VERTEX_SHADER},
                                                 {&slices->module, GL_GEOMETRY_SHADER},
                                                 {&pixel->module, GL_FRAGMENT_SHADER}})
                         : LinkedProgram({{&vertex->module, GL_VERTEX_SHADER}, {&pixel->module, GL_FRAGMENT_SHADER}});
        if (!program)
            return false;
        glCreateVertexArrays(1, &vertexArray);
        glVertexArrayVertexBuffer(vertexArray, 0, drawn.vertices, 0, GLsizei(4 * (3 + drawn.coordinateSize)));
        if (drawn.indices)
            glVertexArrayElementBuffer(vertexArray, drawn.indices);
        for (const auto& input : vertex->module.inputs)
        {
            const bool position = input.semanticName == "POSITION";
            glEnableVertexArrayAttrib(vertexArray, input.location);
            glVertexArrayAttribFormat(vertexArray, input.location, position ? 3 : drawn.coordinateSize, GL_FLOAT,
                                      GL_FALSE, position ? 0 : 12);
            glVertexArrayAttribBinding(vertexArray, input.location, 0);
        }
        return true;
    }
    ~PlainFieldPass()
    {
        if (program)
            glDeleteProgram(program);
        if (vertexArray)
            glDeleteVertexArrays(1, &vertexArray);
    }
};

// The constants of each lighting pass as the engine's operations bound
// them: the effect's blocks after a frame, with the values that change
// from pass to pass bound again as the node binds them before each
// snapshot. Two light records, as the benchmarks connect two lights.
struct LitFieldConstants
{
    std::vector<ConstantBlocks> levels;
    ConstantBlocks lights[2], apply;
    const Platform::Effects::CompiledEffect* effect = nullptr;
    uint32_t size = 0;

    bool Take(Fwd::FieldLightingNode& lighting, Fwd::FieldNode& root, Fwd::RenderContext& ctx)
    {
        Fwd::BaseShader* shader = lighting.m_activeShader;
        if (!shader || !shader->GetEffect() || ctx.m_lightList.GetCount() != 2 || !root.m_outputVolume)
            return false;
        effect = &shader->GetEffect()->GetEffect();
        apply = SnapshotBlocks(*shader);
        const auto& desc = root.m_outputVolume->m_desc;
        size = desc.width;
        const uint32_t count = Fwd::FieldLightingNode::DensityLevels(desc.width, desc.height, desc.depth);
        for (uint32_t level = 0; level < count; ++level)
        {
            const float w = float(std::max(desc.width >> level, 1u)), h = float(std::max(desc.height >> level, 1u)),
                        d = float(std::max(desc.depth >> level, 1u));
            shader->SetParam("INVGRIDSIZE", Core::Vector3(1.0f / w, 1.0f / h, 1.0f / d));
            levels.push_back(SnapshotBlocks(*shader));
        }
        shader->SetParam("INVGRIDSIZE", Core::Vector3(1.0f / float(desc.width), 1.0f / float(desc.height),
                                                      1.0f / float(desc.depth)));
        ctx.m_worldMatrix = root.FieldTransform();
        ctx.UpdateWorldMatrices();
        for (int i = 0; i < 2; ++i)
        {
            lighting.BindLightRecord(ctx, *shader, ctx.m_lightList[i]);
            lights[i] = SnapshotBlocks(*shader);
        }
        return true;
    }
};

// A cubic volume with a framebuffer on each level (layered: the geometry
// stage picks the slice) and a view of each level alone.
struct PlainLitVolume
{
    GLuint texture = 0;
    std::vector<GLuint> framebuffers, levelViews;
    GLsizei size = 0;

    void Create(GLenum format, GLsizei n, GLsizei levels)
    {
        size = n;
        glCreateTextures(GL_TEXTURE_3D, 1, &texture);
        glTextureStorage3D(texture, levels, format, n, n, n);
        for (GLsizei level = 0; level < levels; ++level)
        {
            GLuint framebuffer = 0, view = 0;
            glCreateFramebuffers(1, &framebuffer);
            glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, level);
            framebuffers.push_back(framebuffer);
            glGenTextures(1, &view);
            glTextureView(view, GL_TEXTURE_3D, texture, format, GLuint(level), 1, 0, 1);
            levelViews.push_back(view);
        }
    }
    void Destroy()
    {
        for (GLuint framebuffer : framebuffers)
            glDeleteFramebuffers(1, &framebuffer);
        for (GLuint view : levelViews)
            glDeleteTextures(1, &view);
        if (texture)
            glDeleteTextures(1, &texture);
    }
    GLsizei LevelSize(size_t level) const { return std::max(size >> level, 1); }
};

// Field lighting's frame of a density field by hand: the root's copy, the
// pyramid level by level, the cleared sum with one additive pass a light,
// and the blend into a volume of the field's format. Made and run in the
// plain program's own context.
class PlainLitField
{
public:
    explicit PlainLitField(const LitFieldConstants& constants) : m_constants(constants)
    {
        for (const ConstantBlocks& level : constants.levels)
            m_levelBindings.push_back(std::make_unique<PlainEffectBindings>(*constants.effect, level));
        for (int i = 0; i < 2; ++i)
            m_lightBindings[i] = std::make_unique<PlainEffectBindings>(*constants.effect, constants.lights[i]);
        m_applyBindings = std::make_unique<PlainEffectBindings>(*constants.effect, constants.apply);
    }
    ~PlainLitField()
    {
        for (PlainLitVolume* volume : {&m_field, &m_copy, &m_pyramid, &m_sum, &m_lit})
            volume->Destroy();
    }
    PlainLitField(const PlainLitField&) = delete;
    PlainLitField& operator=(const PlainLitField&) = delete;

    // The field's half-float densities go in once when given.
    bool Create(const std::vector<uint16_t>* densities = nullptr)
    {
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        const GLsizei n = GLsizei(m_constants.size);
        m_field.Create(GL_R16F, n, 1);
        if (densities && densities->size() == size_t(n) * size_t(n) * size_t(n))
            glTextureSubImage3D(m_field.texture, 0, 0, 0, 0, n, n, n, GL_RED, GL_HALF_FLOAT, densities->data());
        m_copy.Create(GL_R16F, n, 1);
        m_pyramid.Create(GL_R16F, n, GLsizei(m_constants.levels.size()));
        m_sum.Create(GL_RGBA16F, n, 1);
        m_lit.Create(GL_R16F, n, 1);
        m_quad.reset(PlainFieldQuad());
        const Platform::Effects::CompiledEffect& effect = *m_constants.effect;
        return m_densityPass.Make(effect, "GenerateDensity03D", *m_quad) &&
               m_mipPass.Make(effect, "GenerateDensityMips3D", *m_quad) &&
               m_lightPass.Make(effect, "OmniLight3D", *m_quad) && m_applyPass.Make(effect, "ApplyLighting3D", *m_quad);
    }

    // The lit field, written by each frame's last pass.
    GLuint LitTexture() const { return m_lit.texture; }

    // The lit field's mean over the unlit field's: how much the lights
    // added (1 when they added nothing).
    double MeanGain() const
    {
        const size_t n = size_t(m_constants.size);
        std::vector<float> values(n * n * n);
        const auto mean = [&](GLuint texture) {
            glGetTextureImage(texture, 0, GL_RED, GL_FLOAT, GLsizei(values.size() * 4), values.data());
            double sum = 0;
            for (float value : values)
                sum += value;
            return sum / double(values.size());
        };
        const double unlit = mean(m_field.texture);
        return unlit > 0 ? mean(m_lit.texture) / unlit : 0.0;
    }

    // The frame's passes, left for the caller to finish.
    void Passes()
    {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        for (size_t i = 0; i < m_levelBindings.size(); ++i)
            m_levelBindings[i]->Upload(m_constants.levels[i]);
        for (int i = 0; i < 2; ++i)
            m_lightBindings[i]->Upload(m_constants.lights[i]);
        m_applyBindings->Upload(m_constants.apply);
        const GLsizei n = GLsizei(m_constants.size);
        glCopyImageSubData(m_field.texture, GL_TEXTURE_3D, 0, 0, 0, 0, m_copy.texture, GL_TEXTURE_3D, 0, 0, 0, 0, n, n,
                           n);

        m_bound = {{"COLOURTEXTURE3D", m_copy.texture}};
        for (size_t level = 0; level < m_levelBindings.size(); ++level)
        {
            if (level > 0)
                m_bound["DENSITYTEXTURE3D"] = m_pyramid.levelViews[level - 1];
            Draw(level == 0 ? m_densityPass : m_mipPass, *m_levelBindings[level], m_pyramid.framebuffers[level],
                 m_pyramid.LevelSize(level));
        }

        m_bound["DENSITYTEXTURE3D"] = m_pyramid.texture;
        const float zero[4] = {0, 0, 0, 0};
        glClearNamedFramebufferfv(m_sum.framebuffers[0], GL_COLOR, 0, zero);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ONE);
        glBlendEquation(GL_FUNC_ADD);
        for (int i = 0; i < 2; ++i)
            Draw(m_lightPass, *m_lightBindings[i], m_sum.framebuffers[0], n);
        glDisable(GL_BLEND);

        m_bound["ACCUMTEXTURE"] = m_sum.texture;
        Draw(m_applyPass, *m_applyBindings, m_lit.framebuffers[0], n);
    }

    void Frame()
    {
        Passes();
        glFinish();
    }

private:
    void Draw(const PlainFieldPass& pass, const PlainEffectBindings& bindings, GLuint framebuffer, GLsizei size)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, size, size);
        auto textureFor = [&](const std::string& semantic) {
            const auto found = m_bound.find(semantic);
            return found == m_bound.end() ? GLuint(0) : found->second;
        };
        auto bufferFor = [](const std::string&) { return GLuint(0); };
        for (const Platform::Effects::CompiledShader* stage : pass.stages)
        {
            bindings.Bind(*stage, bufferFor, textureFor);
            for (const auto& binding : stage->module.bindings)
                if (binding.kind == Platform::Gpu::BindingKind::Texture && binding.samplerSlot != Platform::Gpu::kNoSlot)
                    glBindSampler(binding.binding, m_samplers.For(*pass.effect, binding.samplerSlot));
        }
        glUseProgram(pass.program);
        glBindVertexArray(pass.vertexArray);
        glDrawElementsInstanced(GL_TRIANGLES, pass.geometry->count, GL_UNSIGNED_INT, nullptr, size);
    }

    const LitFieldConstants& m_constants;
    std::vector<std::unique_ptr<PlainEffectBindings>> m_levelBindings;
    std::unique_ptr<PlainEffectBindings> m_lightBindings[2], m_applyBindings;
    PlainFieldSamplers m_samplers;
    std::unique_ptr<PlainFieldGeometry> m_quad;
    PlainFieldPass m_densityPass, m_mipPass, m_lightPass, m_applyPass;
    PlainLitVolume m_field, m_copy, m_pyramid, m_sum, m_lit;
    std::map<std::string, GLuint> m_bound;
};

} // namespace Halvenmark::Bench
