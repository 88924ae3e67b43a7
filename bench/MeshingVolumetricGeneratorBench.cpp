// The volume generator at its default 16 cells a side (256 voxels) with two
// lights, one frame as the frame runs it (submission, the generation job,
// the release), over a graph of one sphere of radius 0.5: the three density
// levels, two 128-cubed light volumes with their accumulation, and the lit
// volume's three mips. Beside it a plain GL program makes the same passes
// in a context of its own on resources made once, the sphere written in
// GLSL and the indirect groups made by a one-thread pass (the engine copies
// each list's count and runs its argument generator). Both take turns in
// each iteration and wait for the GPU. From the third frame on the entries
// the render-target cache makes and the GPU objects the device creates are
// counted; a steady frame makes none.
//
// Measured (Release, llvmpipe on 15 cores shared with seven other builds,
// load average 9 to 12; 10 paired turns): engine 90.9 ms, plain 49.4 ms,
// median ratio 1.84 (best 1.87); a second run at load 11: engine 127 ms,
// plain 68.3 ms, median ratio 1.87 (best 1.89). No cache entry and no GPU
// object was made from the third frame on. The goal of 1.3 is not met. The
// submitting thread's CPU time is small beside the frames (the CPU column
// is some 35 ms for both sides of a turn together), so the gap is GPU work:
// the engine evaluates the generated graph (the primitive's placement, the
// union, the colour and texture channels) at every sample, about 4.7
// million a frame of which the two 128-cubed light volumes take 4.2
// million, where the plain program evaluates length(p) - 0.5.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "Core/Math/Matrix.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Meshing/MeshingVolumetricGeneratorNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Objects/LightDescription.h"
#include "Scenegraph/Objects/LightNode.h"

namespace {

using namespace Halvenmark;

constexpr int32_t kVolumetricWarmFrames = 2;
constexpr GLuint kCells = 16;
constexpr GLuint kVoxels = kCells * 16;
constexpr GLuint kShadowSide = 128;
constexpr float kAlphaScale = 20.0f;
constexpr float kShadowAbsorb = 0.5f;

void FinishVolumetricEngine()
{
    Bench::SharedRenderDevice().context->Flush();
    glFinish();
}

int32_t VolumetricCacheEntries()
{
    const D3D11::RenderTargetCache& cache = *Fwd::RenderServices::Current()->Cache();
    int32_t entries = 0;
    for (const D3D11::RenderTargetCache::CacheEntryList* pool :
         {&cache.m_renderTargets, &cache.m_depthStencils, &cache.m_textures, &cache.m_volumeTextures,
          &cache.m_textureArrays, &cache.m_depthTextureArrays, &cache.m_structuredBuffers, &cache.m_spareBuffers,
          &cache.m_indexBuffers, &cache.m_rawBuffers})
        entries += pool->GetCount();
    return entries;
}

// The two lights' turns: one along +z, one turned a quarter about y.
Core::Matrix LightTurn(int32_t light)
{
    Core::Matrix turn;
    if (light == 1)
        Core::MatrixRotationY(turn, 1.5707963f);
    return turn;
}

// ---- the plain program ---------------------------------------------------------

const char* const kPlainCommon = R"(#version 450
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(location = 0) uniform int gridSide;
layout(location = 1) uniform float cellRadius;
const float alphaScale = 20.0;
float Alpha(float d) { return clamp(-d * alphaScale, 0.0, 1.0); }
vec3 Centre(uvec3 c) { return (vec3(c) + 0.5) / float(gridSide) * 2.0 - 1.0; }
float Field(vec3 p) { return length(p) - 0.5; }
bool OnBorder(uvec3 c)
{
    uint last = uint(gridSide - 1);
    return any(equal(c, uvec3(0))) || any(equal(c, uvec3(last)));
}
float Classify(uvec3 c, float full, float empty, out bool listed)
{
    float d = Field(Centre(c));
    float a0 = Alpha(d - cellRadius), a1 = Alpha(d + cellRadius);
    listed = !((min(a0, a1) > full && !OnBorder(c)) || max(a0, a1) < empty);
    return listed ? clamp((a0 + a1) * 0.5, 0.01, 0.99) : (d < 0.0 ? 1.0 : 0.0);
}
uint Pack(uvec3 c) { return c.x | (c.y << 8) | (c.z << 16); }
uvec3 Unpack(uint p) { return uvec3(p & 0xFFu, (p >> 8) & 0xFFu, (p >> 16) & 0xFFu); }
)";

const char* const kPlainLevel0 = R"(
layout(binding = 0, r16f) writeonly uniform image3D density;
layout(binding = 1, r32ui) writeonly uniform uimage3D index;
layout(std430, binding = 0) buffer List { uint count; uint cells[]; } list;
void main()
{
    uvec3 c = gl_GlobalInvocationID;
    bool listed;
    imageStore(density, ivec3(c), vec4(Classify(c, 0.99995, 0.00005, listed)));
    uint at = 0xFFFFFFFFu;
    if (listed)
    {
        at = atomicAdd(list.count, 1u);
        list.cells[at] = Pack(c);
    }
    imageStore(index, ivec3(c), uvec4(at));
}
)";

const char* const kPlainLevel1 = R"(
layout(binding = 0, r16f) writeonly uniform image3D density;
layout(std430, binding = 0) readonly buffer Parents { uint count; uint cells[]; } parents;
layout(std430, binding = 1) buffer List { uint count; uint cells[]; } list;
layout(std430, binding = 2) writeonly buffer Children { uint slots[]; } children;
void main()
{
    uint entry = gl_WorkGroupID.x;
    uvec3 c = Unpack(parents.cells[entry]) * 4u + gl_LocalInvocationID;
    bool listed;
    imageStore(density, ivec3(c), vec4(Classify(c, 0.9999, 0.00001, listed)));
    uint at = 0xFFFFFFFFu;
    if (listed)
    {
        at = atomicAdd(list.count, 1u);
        list.cells[at] = Pack(c);
    }
    children.slots[entry * 64u + gl_LocalInvocationIndex] = at;
}
)";

const char* const kPlainLevel2 = R"(
layout(binding = 0, r16f) writeonly uniform image3D density;
layout(std430, binding = 0) readonly buffer Parents { uint count; uint cells[]; } parents;
void main()
{
    uvec3 c = Unpack(parents.cells[gl_WorkGroupID.x]) * 4u + gl_LocalInvocationID;
    imageStore(density, ivec3(c), vec4(Alpha(Field(Centre(c)))));
}
)";

const char* const kPlainShadowDensity = R"(
layout(binding = 0, r16f) writeonly uniform image3D density;
layout(location = 2) uniform mat4 shadowWorld;
void main()
{
    uvec3 c = gl_GlobalInvocationID;
    vec3 world = (shadowWorld * vec4(Centre(c), 1.0)).xyz;
    imageStore(density, ivec3(c), vec4(Alpha(Field(world))));
}
)";

const char* const kPlainAccumulate = R"(#version 450
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0, r16f) readonly uniform image3D density;
layout(binding = 1, r16f) writeonly uniform image3D accumulated;
void main()
{
    ivec2 column = ivec2(gl_GlobalInvocationID.xy);
    float depth = 0.0;
    for (int z = 0; z < 128; ++z)
    {
        imageStore(accumulated, ivec3(column, z), vec4(exp(-0.5 * depth)));
        depth += imageLoad(density, ivec3(column, z)).r * (2.0 / 128.0);
    }
}
)";

const char* const kPlainLit = R"(
layout(binding = 0, rgba8) writeonly uniform image3D lit;
layout(binding = 0) uniform sampler3D density;
layout(binding = 1) uniform sampler3D shadow0;
layout(binding = 2) uniform sampler3D shadow1;
layout(location = 3) uniform mat4 worldToShadow0;
layout(location = 4) uniform mat4 worldToShadow1;
layout(location = 5) uniform int mip;
layout(location = 6) uniform int listedCells;
layout(std430, binding = 0) readonly buffer Cells { uint count; uint cells[]; } cells;
float Transmittance(sampler3D shadow, mat4 toShadow, vec3 world)
{
    vec3 p = (toShadow * vec4(world, 1.0)).xyz;
    return any(greaterThan(abs(p), vec3(1.0))) ? 1.0 : textureLod(shadow, p * 0.5 + 0.5, 0.0).r;
}
void main()
{
    uvec3 c = listedCells != 0 ? Unpack(cells.cells[gl_WorkGroupID.x]) * 4u + gl_LocalInvocationID
                               : gl_GlobalInvocationID;
    vec3 world = Centre(c);
    float d = texelFetch(density, ivec3(c), mip).r;
    vec3 tint = vec3(0.5);
    vec3 rgb = mix(tint, vec3(1.0), Transmittance(shadow0, worldToShadow0, world)) +
               mix(tint, vec3(1.0), Transmittance(shadow1, worldToShadow1, world));
    imageStore(lit, ivec3(c), clamp(vec4(rgb, d), 0.0, 1.0));
}
)";

// Turns a list's counter into (count, 1, 1) dispatch arguments.
const char* const kPlainArguments = R"(#version 450
layout(local_size_x = 1) in;
layout(std430, binding = 0) readonly buffer List { uint count; uint cells[]; } list;
layout(std430, binding = 1) writeonly buffer Arguments { uint groups[3]; } arguments;
void main() { arguments.groups[0] = list.count; arguments.groups[1] = 1u; arguments.groups[2] = 1u; }
)";

struct PlainVolumetricGenerator
{
    GLuint level0 = 0, level1 = 0, level2 = 0, shadowDensity = 0, accumulate = 0, lit = 0, arguments = 0;
    GLuint working[3] = {}, index = 0, density = 0, litVolume = 0, litWorking[3] = {};
    GLuint shadowDensityVolume = 0, accumulated[2] = {};
    GLuint lists[2] = {}, children = 0, dispatch = 0, sampler = 0;
    Core::Matrix shadowWorld[2], worldToShadow[2];

    static GLuint Volume(GLenum format, GLuint side, GLsizei levels = 1)
    {
        GLuint volume = 0;
        glCreateTextures(GL_TEXTURE_3D, 1, &volume);
        glTextureStorage3D(volume, levels, format, side, side, side);
        return volume;
    }

    bool Create()
    {
        const std::string common = kPlainCommon;
        level0 = Bench::GlslComputeProgram((common + kPlainLevel0).c_str());
        level1 = Bench::GlslComputeProgram((common + kPlainLevel1).c_str());
        level2 = Bench::GlslComputeProgram((common + kPlainLevel2).c_str());
        shadowDensity = Bench::GlslComputeProgram((common + kPlainShadowDensity).c_str());
        accumulate = Bench::GlslComputeProgram(kPlainAccumulate);
        lit = Bench::GlslComputeProgram((common + kPlainLit).c_str());
        arguments = Bench::GlslComputeProgram(kPlainArguments);
        if (!level0 || !level1 || !level2 || !shadowDensity || !accumulate || !lit || !arguments)
            return false;
        const GLuint sides[3] = {kCells, kCells * 4, kVoxels};
        for (int level = 0; level < 3; ++level)
        {
            working[level] = Volume(GL_R16F, sides[level]);
            litWorking[level] = Volume(GL_RGBA8, sides[2 - level]);
        }
        index = Volume(GL_R32UI, kCells);
        density = Volume(GL_R16F, kVoxels, 5);
        litVolume = Volume(GL_RGBA8, kVoxels, 5);
        shadowDensityVolume = Volume(GL_R16F, kShadowSide);
        accumulated[0] = Volume(GL_R16F, kShadowSide);
        accumulated[1] = Volume(GL_R16F, kShadowSide);
        const GLsizeiptr cells = GLsizeiptr(kCells) * kCells * kCells;
        glCreateBuffers(2, lists);
        glNamedBufferStorage(lists[0], (cells + 1) * 4, nullptr, GL_DYNAMIC_STORAGE_BIT);
        glNamedBufferStorage(lists[1], (cells * 64 + 1) * 4, nullptr, GL_DYNAMIC_STORAGE_BIT);
        glCreateBuffers(1, &children);
        glNamedBufferStorage(children, cells * 64 * 4, nullptr, 0);
        glCreateBuffers(1, &dispatch);
        glNamedBufferStorage(dispatch, 12, nullptr, 0);
        glCreateSamplers(1, &sampler);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
            glSamplerParameteri(sampler, wrap, GL_CLAMP_TO_EDGE);
        for (int32_t light = 0; light < 2; ++light)
        {
            shadowWorld[light] = LightTurn(light);
            Core::MatrixInverse(worldToShadow[light], nullptr, shadowWorld[light]);
        }
        return true;
    }

    void Barrier() { glMemoryBarrier(GL_ALL_BARRIER_BITS); }

    void CountInto(GLuint list)
    {
        glUseProgram(arguments);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, list);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, dispatch);
        glDispatchCompute(1, 1, 1);
        Barrier();
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, dispatch);
    }

    void CopyMip(GLuint from, GLuint to, GLint mip, GLuint side)
    {
        glCopyImageSubData(from, GL_TEXTURE_3D, 0, 0, 0, 0, to, GL_TEXTURE_3D, mip, 0, 0, 0, side, side, side);
    }

    void Frame()
    {
        const uint32_t zero = 0;
        for (GLuint list : lists)
            glNamedBufferSubData(list, 0, 4, &zero);
        // Level 0.
        glUseProgram(level0);
        glUniform1i(0, kCells);
        glUniform1f(1, std::sqrt(3.0f) * 1.2f / float(kCells));
        glClearTexImage(working[0], 0, GL_RED, GL_FLOAT, nullptr);
        glBindImageTexture(0, working[0], 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R16F);
        glBindImageTexture(1, index, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R32UI);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, lists[0]);
        glDispatchCompute(kCells / 4, kCells / 4, kCells / 4);
        Barrier();
        CopyMip(working[0], density, 4, kCells);
        // Level 1.
        CountInto(lists[0]);
        glUseProgram(level1);
        glUniform1i(0, kCells * 4);
        glUniform1f(1, std::sqrt(3.0f) * 1.2f / float(kCells * 4));
        glClearTexImage(working[1], 0, GL_RED, GL_FLOAT, nullptr);
        glBindImageTexture(0, working[1], 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R16F);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, lists[0]);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, lists[1]);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, children);
        glDispatchComputeIndirect(0);
        Barrier();
        CopyMip(working[1], density, 2, kCells * 4);
        // Level 2.
        CountInto(lists[1]);
        glUseProgram(level2);
        glUniform1i(0, kVoxels);
        glBindImageTexture(0, working[2], 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R16F);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, lists[1]);
        glDispatchComputeIndirect(0);
        Barrier();
        CopyMip(working[2], density, 0, kVoxels);
        // The two lights.
        for (int32_t light = 0; light < 2; ++light)
        {
            glUseProgram(shadowDensity);
            glUniform1i(0, kShadowSide);
            glUniformMatrix4fv(2, 1, GL_FALSE, &shadowWorld[light].m[0][0]);
            glBindImageTexture(0, shadowDensityVolume, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R16F);
            glDispatchCompute(kShadowSide / 4, kShadowSide / 4, kShadowSide / 4);
            Barrier();
            glUseProgram(accumulate);
            glBindImageTexture(0, shadowDensityVolume, 0, GL_TRUE, 0, GL_READ_ONLY, GL_R16F);
            glBindImageTexture(1, accumulated[light], 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R16F);
            glDispatchCompute(kShadowSide / 8, kShadowSide / 8, 1);
            Barrier();
        }
        // The lit volume's mips 0 (listed children only), 2 and 4.
        glUseProgram(lit);
        glUniformMatrix4fv(3, 1, GL_FALSE, &worldToShadow[0].m[0][0]);
        glUniformMatrix4fv(4, 1, GL_FALSE, &worldToShadow[1].m[0][0]);
        const GLuint textures[3] = {density, accumulated[0], accumulated[1]};
        for (GLuint unit = 0; unit < 3; ++unit)
        {
            glBindTextureUnit(unit, textures[unit]);
            glBindSampler(unit, sampler);
        }
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, lists[1]);
        for (int mip : {0, 2, 4})
        {
            const GLuint side = kVoxels >> mip;
            GLuint target = litWorking[mip / 2];
            glClearTexImage(target, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glUseProgram(lit);
            glUniform1i(0, side);
            glUniform1i(5, mip);
            glUniform1i(6, mip == 0 ? 1 : 0);
            glBindImageTexture(0, target, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA8);
            if (mip == 0)
                glDispatchComputeIndirect(0);
            else
                glDispatchCompute(side / 4, side / 4, side / 4);
            Barrier();
            CopyMip(target, litVolume, mip, side);
        }
        glFinish();
    }

    ~PlainVolumetricGenerator()
    {
        for (GLuint program : {level0, level1, level2, shadowDensity, accumulate, lit, arguments})
            if (program)
                glDeleteProgram(program);
        GLuint volumes[] = {working[0],   working[1],    working[2],          litWorking[0], litWorking[1],
                            litWorking[2], index,        density,             litVolume,     shadowDensityVolume,
                            accumulated[0], accumulated[1]};
        glDeleteTextures(GLsizei(std::size(volumes)), volumes);
        glDeleteBuffers(2, lists);
        glDeleteBuffers(1, &children);
        glDeleteBuffers(1, &dispatch);
        glDeleteSamplers(1, &sampler);
    }
};

// ---- the engine's frame ----------------------------------------------------------

struct EngineVolumetricGenerator
{
    std::unique_ptr<Fwd::MeshingVolumetricGeneratorNode> node = std::make_unique<Fwd::MeshingVolumetricGeneratorNode>();
    Fwd::MeshingPrimitiveNode sphere;
    Scenegraph::LightNode lights[2];
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;

    bool Create()
    {
        node->SetActiveFlag(true);
        node->SetEndTime(std::numeric_limits<int32_t>::max());
        sphere.SetActiveFlag(true);
        sphere.SetEndTime(std::numeric_limits<int32_t>::max());
        sphere.m_primitiveType = Fwd::MeshingPrimitiveNode::kSphere;
        sphere.m_csgMode = Fwd::MeshingBaseNode::kUnion;
        Core::MatrixScaling(sphere.m_worldMatrix, 0.5f, 0.5f, 0.5f);
        node->AddChild(&sphere);
        node->m_gridCells[0] = node->m_gridCells[1] = node->m_gridCells[2] = kCells;
        node->m_shadowTintColour = Core::Vector4(0.5f, 0.5f, 0.5f, 1.0f);
        for (int32_t light = 0; light < 2; ++light)
        {
            node->m_lightsInput.AddNode(&lights[light]);
            Scenegraph::LightDescription record;
            record.m_owner = &lights[light];
            record.m_transform = LightTurn(light);
            for (float& channel : record.m_colour)
                channel = 1.0f;
            ctx.m_lightList.Add(record);
        }
        ctx.m_renderManager = &manager;
        ctx.m_time = ctx.m_sceneTime = 1.0f;
        Frame();
        return node->GetShadowVolume() != nullptr && node->GetUsedShadowSlots() == 2;
    }
    void Frame()
    {
        manager.ResetFrame();
        manager.GetOrCreateRenderPass(1);
        node->SubmitRenderJobs(ctx, &manager);
        node->GenerateVolume(ctx);
        node->m_postRender->Execute(ctx, &manager);
        FinishVolumetricEngine();
    }
    ~EngineVolumetricGenerator()
    {
        if (node)
        {
            node->m_lightsInput.ClearNodes();
            node->RemoveChild(&sphere);
        }
    }
};

void BM_PairedVolumetricGenerator16TwoLights(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device || !Fwd::RenderServices::Current())
        return state.SkipWithError("no GPU device");
    auto engine = std::make_unique<EngineVolumetricGenerator>();
    if (!engine->Create())
        return state.SkipWithError("the volume generator made no lit volume");
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    {
        PlainVolumetricGenerator plain;
        if (!plain.Create())
        {
            direct.MakeEngineCurrent();
            return state.SkipWithError("a plain pass did not link");
        }
        plain.Frame();
        direct.MakeEngineCurrent();
        for (int32_t i = 0; i < kVolumetricWarmFrames; ++i)
            engine->Frame();
        Platform::Gpu::Device& device = *Bench::SharedRenderDevice().device;
        const uint64_t createdBefore = device.GetCreatedObjectCount();
        std::vector<double> ours, peers;
        const double entriesMade = Bench::PairedContextTurnsCountingEntries(
            state, ours, peers, direct, VolumetricCacheEntries, [&] { engine->Frame(); }, [&] { plain.Frame(); });
        direct.MakeEngineCurrent();
        state.counters["gpu_objects_made_in_steady_frames"] = double(device.GetCreatedObjectCount() - createdBefore);
        direct.MakeOwnCurrent();
        state.counters["cache_entries_made_in_steady_frames"] = entriesMade;
        if (!ours.empty())
            ReportPairedRatios(state, ours, peers);
    }
    direct.MakeEngineCurrent();
    engine.reset();
    Bench::SharedRenderDevice().context->ClearState();
}
BENCHMARK(BM_PairedVolumetricGenerator16TwoLights)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

} // namespace
