// The mesh renderer at 65,536 live particles: its per-frame pass writing
// one instance transform per particle, then one GPU-counted instanced draw
// of a 500-triangle mesh through those transforms into a 256 x 256 target.
// Beside it plain GL does the same: a compute program appending the
// transforms and an indirect instanced draw whose count it copies from the
// append counter. Each iteration ends by reading one word back, so the time
// includes the GPU's work.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VertexBuffer.h"
#include "DirectGl.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Renderers/ParticleGPUMeshRenderNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "ParticleBenchScenes.h"
#include "PlainGlLineConnection.h"

namespace {

using namespace Halvenmark;

// The count is 256 x 256 so that ParticlePositions fills its grid exactly, and it is a multiple of
// 64 so that the plain GL dispatch of kParticles / 64 groups leaves no particle out.
constexpr uint32_t kParticles = 65536;
constexpr uint32_t kTarget = 256;
constexpr uint32_t kColumns = 25, kRows = 10;
constexpr uint32_t kTriangles = kColumns * kRows * 2;
static_assert(kTriangles == 500);

// A small wavy sheet of 500 triangles around the origin.
struct SheetMesh
{
    std::vector<float> positions;
    std::vector<uint32_t> indices;
};

// Builds a row-major grid of 26 x 11 = 286 vertices, three floats each, because 25 columns of
// quads need 26 vertex columns. Both benchmarks draw this same mesh, so their draws carry equal
// vertex and index loads.
SheetMesh Sheet()
{
    SheetMesh mesh;
    for (uint32_t y = 0; y <= kRows; ++y)
        for (uint32_t x = 0; x <= kColumns; ++x)
        {
            // Both coordinates run from -0.5 to 0.5, so the sheet is one unit wide before the
            // per-particle scale is applied.
            const float u = float(x) / kColumns - 0.5f, v = float(y) / kRows - 0.5f;
            mesh.positions.insert(mesh.positions.end(), {u, v, 0.2f * std::sin(u * 6.0f)});
        }
    for (uint32_t y = 0; y < kRows; ++y)
        for (uint32_t x = 0; x < kColumns; ++x)
        {
            // The row stride is kColumns + 1 = 26 vertices, not 25. For x = 3, y = 2 this gives a
            // = 55, b = 56, c = 81, d = 82, and the quad becomes triangles (55, 56, 82) and (55,
            // 82, 81), which share the diagonal a-d.
            const uint32_t a = y * (kColumns + 1) + x, b = a + 1, c = a + kColumns + 1, d = c + 1;
            mesh.indices.insert(mesh.indices.end(), {a, b, d, a, d, c});
        }
    return mesh;
}

// Positions on a 256 x 256 grid over clip space, half their life left.
std::vector<float> ParticlePositions()
{
    std::vector<float> positions;
    for (uint32_t i = 0; i < kParticles; ++i)
    {
        // The half offset puts each particle at a cell centre: column 0 lands at 0.5 / 128 - 1 =
        // -0.996 and column 255 at +0.996, so neighbours are one pixel apart in the 256-wide
        // target. The fourth float is the remaining life, 0.5 against a lifetime of 1 in the
        // velocity buffer's w.
        const float x = (float(i % 256) + 0.5f) / 128.0f - 1.0f, y = (float(i / 256) + 0.5f) / 128.0f - 1.0f;
        positions.insert(positions.end(), {x, y, 0.5f, 0.5f});
    }
    return positions;
}

// Each record holds three scaled axes and a translation, four float4 in all. The vertex shader
// takes the result as clip space without a camera and replaces depth by 0.5, so only x and y
// decide which pixels are covered. Culling is off, so the winding of the sheet's triangles does
// not matter.
const char* kDrawEffect = R"(
struct CloneRecord { float4 r0; float4 r1; float4 r2; float4 r3; };
StructuredBuffer<CloneRecord> Clones : CLONETRANSFORMBUFFER;
RasterizerState BothSides { CullMode = NONE; };
float4 InstanceVS(float3 pos : POSITION, uint instance : SV_InstanceID) : SV_Position
{
    CloneRecord c = Clones[instance];
    float3 w = pos.x * c.r0.xyz + pos.y * c.r1.xyz + pos.z * c.r2.xyz + c.r3.xyz;
    return float4(w.xy, 0.5, 1.0);
}
float4 PS(float4 pos : SV_Position) : SV_Target { return float4(1, 1, 1, 1); }
technique11 Instanced
{
    pass { SetRasterizerState(BothSides); SetVertexShader(CompileShader(vs_5_0, InstanceVS()));
           SetPixelShader(CompileShader(ps_5_0, PS())); }
}
)";

// No byte count is passed to the update, so the caller must supply a vector that fills the whole
// destination buffer; a shorter one would be read past its end.
template <typename T>
void Upload(D3D11::StructuredBuffer* buffer, const std::vector<T>& data)
{
    Bench::SharedRenderDevice().context->UpdateSubresource(buffer->m_buffer.Get(), 0, nullptr, data.data(), 0, 0);
}

// Counts the pixels whose red byte is not zero, by copying the target into a CPU-readable texture
// of the same size and format. It returns 0 both when nothing is lit and when the texture cannot
// be made or mapped.
uint32_t LitPixels(Bench::RenderDeviceSetup& setup, D3D11::RenderTarget& target)
{
    Platform::Gpu::Texture2DDesc desc = {};
    desc.width = kTarget;
    desc.height = kTarget;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.format = Platform::Gpu::Format::R8G8B8A8_Unorm;
    desc.usage = Platform::Gpu::Usage::Staging;
    desc.cpuAccessFlags = Platform::Gpu::CpuAccess::Read;
    Platform::Gpu::Texture2D* made = nullptr;
    if (setup.device->CreateTexture2D(desc, nullptr, &made) < 0 || !made)
        return 0;
    // Takes over the reference CreateTexture2D handed out, so the copy is released on return.
    Core::Ref<Platform::Gpu::Texture2D> copy = Core::MakeRefAdopted(made);
    setup.context->CopyResource(copy.Get(), target.m_texture->m_texture.Get());
    Platform::Gpu::MappedSubresource mapped;
    uint32_t lit = 0;
    if (setup.context->Map(copy.Get(), 0, Platform::Gpu::MapType::Read, 0, &mapped) >= 0)
    {
        for (uint32_t y = 0; y < kTarget; ++y)
        {
            // Rows are stepped by the mapped pitch, which may be larger than the 256 * 4 = 1024
            // bytes of pixels in a row.
            const auto* row = static_cast<const uint8_t*>(mapped.data) + size_t(y) * mapped.rowPitch;
            for (uint32_t x = 0; x < kTarget; ++x)
                lit += row[x * 4] != 0 ? 1 : 0;
        }
        setup.context->Unmap(copy.Get(), 0);
    }
    return lit;
}

void BM_MeshRendererFrame(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GPU device");
        return;
    }
    auto buffers = std::make_unique<Fwd::ParticleBufferSet>();
    if (!buffers->Create(kParticles))
    {
        state.SkipWithError("particle buffers not made");
        return;
    }
    // Record 0 stays as Create left it; the others are set to default values and the count raised
    // to the maximum before UploadMaterials sends the table.
    for (uint32_t m = 1; m < Fwd::ParticleBufferSet::kMaxMaterials; ++m)
        buffers->m_materials[m] = Fwd::ParticleMaterialRecord{};
    buffers->m_materialCount = Fwd::ParticleBufferSet::kMaxMaterials;
    Upload(buffers->m_positionLife, ParticlePositions());
    // Only w is set: it is the lifetime that the remaining life is measured against. With 0.5 left
    // of 1.0 every particle sits at mid-life, and since nothing here advances the lives, each
    // frame does the same work.
    std::vector<float> velocities(kParticles * 4, 0.0f);
    for (uint32_t i = 0; i < kParticles; ++i)
        velocities[i * 4 + 3] = 1.0f;
    Upload(buffers->m_velocityTime, velocities);
    std::vector<Fwd::ShaderStructures::ParticlePropertiesElement> properties(kParticles, {1, 0, 0, 0});
    Upload(buffers->m_property, properties);
    std::vector<uint32_t> zeros(kParticles * 2, 0u);
    Upload(buffers->m_displacement, zeros);
    if (!buffers->UploadMaterials())
    {
        state.SkipWithError("materials not uploaded");
        return;
    }

    const SheetMesh sheet = Sheet();
    auto vertices = Core::MakeRefAdopted(new D3D11::VertexBuffer);
    // Held as a raw pointer, unlike its neighbours: the failure branch below releases it by hand,
    // while on success it is handed to the geometry and not released here.
    auto indices = new D3D11::IndexBuffer;
    auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    auto geometry = Core::MakeRefAdopted(new Fwd::BaseGeometry);
    if (!vertices->Create(uint32_t(sheet.positions.size() * 4), false, sheet.positions.data()) ||
        !indices->Create(uint32_t(sheet.indices.size() * 4), false, sheet.indices.data()) ||
        !staging->CreateStaging(1, 4))
    {
        indices->Release();
        state.SkipWithError("mesh not made");
        return;
    }
    Fwd::BaseGeometry::StreamDescription stream;
    stream.element.semanticName = "POSITION";
    stream.element.format = Platform::Gpu::Format::R32G32B32_Float;
    // Three tightly packed 32-bit floats, matching the layout Sheet writes.
    stream.stride = 12;
    geometry->AddVertexStream(vertices.Get(), stream);
    geometry->SetIndexBuffer(indices, true);
    geometry->m_primitiveCount = kTriangles;
    geometry->m_vertexCount = uint32_t(sheet.positions.size() / 3);

    auto effect = Core::MakeRefAdopted(new Fwd::BaseShader);
    if (!effect->CreateFromMemory("instanced.fx", kDrawEffect, std::strlen(kDrawEffect), nullptr, nullptr, 0) ||
        !effect->SetTechnique(effect->GetTechniqueByName("Instanced")))
    {
        state.SkipWithError("draw effect not made");
        return;
    }
    auto arguments = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer);
    arguments->Create(D3D11::DrawIndirectArgumentBuffer::kDrawIndexedInstanced, nullptr);
    auto generator = Core::MakeRefAdopted(new D3D11::GenerateDrawCall);

    auto renderer = std::make_unique<Fwd::ParticleGPUMeshRenderNode>();
    // The plain GL peer passes the same 4.0 as its size uniform; change both together or the two
    // draws cover different areas.
    renderer->m_particleSize.m_currentValue = 4.0f;
    D3D11::RenderTargetCache& cache = *setup.renderDevice->m_renderTargetCache;
    D3D11::RenderTarget* target = cache.GetRenderTarget(kTarget, kTarget, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
    if (!target || !setup.renderDevice->m_renderTargetStack.Push(&target, 1, nullptr, false))
    {
        state.SkipWithError("no target");
        return;
    }
    Platform::Gpu::Viewport viewport;
    viewport.width = float(kTarget);
    viewport.height = float(kTarget);
    (void)setup.renderDevice->m_renderTargetStack.SetViewport(viewport);
    Fwd::RenderContext ctx;
    ctx.m_timeStep = 1.0f / 60.0f;
    const bool draw = state.range(0) != 0;
    // The order matters: the renderer first writes the transforms and their count, then the count
    // goes into the indirect arguments, and only then can the draw read both. With argument 0 the
    // frame stops after the transforms and goes straight to the readback.
    auto frame = [&] {
        renderer->PrepareRenderStage1(ctx, buffers.get());
        renderer->PreRender(ctx, nullptr);
        if (draw)
        {
            target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
            // Each instance draws 500 * 3 = 1500 indices; the number of instances comes from the
            // renderer's count buffer, so the CPU does not need to read it before drawing.
            generator->GenerateDrawIndexedInstanced(arguments.Get(), renderer->GetCountBuffer(), kTriangles * 3);
            // The context carries the transform buffer only for this draw, and the Reset after it
            // keeps a later draw from picking it up.
            ctx.m_cloneInstance.m_transformBuffer = renderer->GetTransformBuffer();
            // As mesh geometries draw their GPU-counted instances.
            geometry->DrawIndirect(ctx, effect.Get(), nullptr, arguments.Get());
            ctx.m_cloneInstance.Reset();
        }
        Bench::WaitForGpu(renderer->GetCountBuffer()->m_buffer.Get(), staging->m_buffer.Get());
    };
    // Runs once outside the timed loop, so first-use setup is not measured and the counters below
    // have a finished frame to read.
    frame();
    {
        // What one frame made: the instance count and the pixels drawn.
        auto countCopy = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        if (countCopy->CreateStaging(4, 4))
        {
            setup.context->CopyResource(countCopy->m_buffer.Get(), renderer->GetCountBuffer()->m_buffer.Get());
            if (const auto* words = static_cast<const uint32_t*>(countCopy->LockRead(true)))
                state.counters["instances"] = double(words[0]);
            countCopy->Unlock();
        }
        state.counters["lit_pixels"] = double(LitPixels(setup, *target));
    }
    for (auto _ : state)
        frame();
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
    (void)setup.renderDevice->m_renderTargetStack.Pop();
    // The target goes back to the cache only after it has been popped from the stack, so it is no
    // longer the current target when another user can receive it.
    cache.UnlockRenderTarget(target);
    renderer.reset();
    Fwd::BaseGeometry::UnbindAll();
}
// Argument 1: transforms and the draw; 0: the transforms alone.
BENCHMARK(BM_MeshRendererFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The plain GL peer -------------------------------------------------------

const char* const kPlainTransforms = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Positions { vec4 positions[]; };
layout(std430, binding = 1) buffer Velocities { vec4 velocities[]; };
layout(std430, binding = 2) buffer Transforms { vec4 rows[]; };
layout(std430, binding = 3) buffer Normals { vec4 normalRows[]; };
layout(std430, binding = 4) buffer Command { uint command[5]; };
uniform float size;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    vec4 p = positions[i];
    float t = 1.0 - clamp(p.w / velocities[i].w, 0.0, 1.0);
    float f = t < 0.1 ? t / 0.1 : (t > 0.9 ? 1.0 - (t - 0.9) / 0.1 : 1.0);
    f = clamp(f, 0.0, 1.0);
    float s = f * f * (3.0 - 2.0 * f) * size * 0.01;
    if (!(p.w > 0.0) || !(s > 0.0)) return;
    uint slot = atomicAdd(command[1], 1u);
    rows[slot * 4u] = vec4(s, 0, 0, 0);
    rows[slot * 4u + 1u] = vec4(0, s, 0, 0);
    rows[slot * 4u + 2u] = vec4(0, 0, s, 0);
    rows[slot * 4u + 3u] = vec4(p.xyz, 1);
    float inv = 1.0 / s;
    normalRows[slot * 4u] = vec4(inv, 0, 0, 0);
    normalRows[slot * 4u + 1u] = vec4(0, inv, 0, 0);
    normalRows[slot * 4u + 2u] = vec4(0, 0, inv, 0);
    normalRows[slot * 4u + 3u] = vec4(0);
}
)";

// Does the same arithmetic as InstanceVS in the effect, with four consecutive rows per instance:
// instance 2 reads rows 8 to 11. It reads binding 2, the buffer the compute program has just
// filled.
const char* const kPlainVertex = R"(#version 450
layout(location = 0) in vec3 position;
layout(std430, binding = 2) buffer Transforms { vec4 rows[]; };
void main()
{
    uint k = uint(gl_InstanceID) * 4u;
    vec3 w = position.x * rows[k].xyz + position.y * rows[k + 1u].xyz + position.z * rows[k + 2u].xyz + rows[k + 3u].xyz;
    gl_Position = vec4(w.xy, 0.5, 1.0);
}
)";

const char* const kPlainFragment = R"(#version 450
layout(location = 0) out vec4 colour;
void main() { colour = vec4(1.0); }
)";

// Returns 0 when the program does not link. A shader that failed to compile also ends up here,
// since it cannot be linked, so the compile status needs no query of its own. Deleting the shader
// while attached only marks it; it goes away with the program.
GLuint ComputeProgram(const char* text)
{
    const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    const GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    glDeleteShader(shader);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked ? program : 0;
}

// The context object is declared first, so the target and mesh below are destroyed before it.
void BM_PlainGlInstancing(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
    {
        state.SkipWithError("no GL context");
        return;
    }
    const GLuint transforms = ComputeProgram(kPlainTransforms);
    const GLuint drawing = Bench::GlslProgram(kPlainVertex, kPlainFragment);
    if (!transforms || !drawing)
    {
        state.SkipWithError("programs not linked");
        return;
    }
    const std::vector<float> positions = ParticlePositions();
    std::vector<float> velocities(kParticles * 4, 0.0f);
    for (uint32_t i = 0; i < kParticles; ++i)
        velocities[i * 4 + 3] = 1.0f;
    const SheetMesh sheet = Sheet();
    // The order is the binding order used by the shaders. Transforms and normals take 64 bytes per
    // particle, four vec4 rows, sized for the case where every particle is appended; the last
    // buffer holds the five-word draw command.
    GLuint buffers[5] = {
        Bench::StorageBuffer(GLsizeiptr(positions.size() * 4), positions.data()),
        Bench::StorageBuffer(GLsizeiptr(velocities.size() * 4), velocities.data()),
        Bench::StorageBuffer(GLsizeiptr(kParticles) * 64),
        Bench::StorageBuffer(GLsizeiptr(kParticles) * 64),
        Bench::StorageBuffer(20),
    };
    // Bound once for all frames: each array index must equal the binding number in the shader
    // text.
    for (GLuint i = 0; i < 5; ++i)
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, i, buffers[i]);
    Bench::DirectTarget target(kTarget);
    Bench::DirectIndexedMesh mesh(sheet.positions.data(), GLsizeiptr(sheet.positions.size() * 4),
                                  sheet.indices.data(), GLsizeiptr(sheet.indices.size() * 4), 0);
    const bool draw = state.range(0) != 0;
    // The words are index count (1500), instance count, first index, base vertex and base
    // instance. The compute program raises word 1 atomically for each particle it appends, so the
    // append counter is itself the draw's instance count and no copy is needed.
    const uint32_t command[5] = {kTriangles * 3, 0, 0, 0, 0};
    auto frame = [&] {
        // Puts the instance count back to 0 before each dispatch. Otherwise the second frame would
        // append from slot 65,536, past the end of the transform buffers.
        glNamedBufferSubData(buffers[4], 0, sizeof(command), command);
        glUseProgram(transforms);
        // At mid-life t = 0.5, so the fade f is 1 and the scale is 1 * (3 - 2) * 4 * 0.01 = 0.04.
        // A sheet one unit wide then covers 0.04 * 128, about 5 pixels.
        glUniform1f(glGetUniformLocation(transforms, "size"), 4.0f);
        // 65,536 / 64 = 1024 groups; the divisor must stay equal to local_size_x in the shader.
        glDispatchCompute(kParticles / 64, 1, 1);
        // The storage bit lets the vertex shader see the new transforms, and the command bit lets
        // the indirect draw fetch the new instance count.
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_COMMAND_BARRIER_BIT);
        if (draw)
        {
            const float black[4] = {0, 0, 0, 0};
            glClearNamedFramebufferfv(target.framebuffer, GL_COLOR, 0, black);
            glUseProgram(drawing);
            glBindBuffer(GL_DRAW_INDIRECT_BUFFER, buffers[4]);
            // The null pointer is a byte offset of 0 into the bound indirect buffer, where the
            // command starts.
            glDrawElementsIndirect(GL_TRIANGLES, GL_UNSIGNED_INT, nullptr);
        }
        uint32_t count = 0;
        glGetNamedBufferSubData(buffers[4], 4, 4, &count);
        benchmark::DoNotOptimize(count);
    };
    frame();
    for (auto _ : state)
        frame();
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
    glDeleteBuffers(5, buffers);
    glDeleteProgram(transforms);
    glDeleteProgram(drawing);
}
// Takes the same arguments as the engine's benchmark, 1 with the draw and 0 without, so the
// results pair up row by row.
BENCHMARK(BM_PlainGlInstancing)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
