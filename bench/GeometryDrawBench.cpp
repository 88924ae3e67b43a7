// Render-core costs on the device: drawing 10,000 small quads a frame
// through the engine's geometry and effect class with twenty context
// semantics bound per draw, beside a hand-written GL program making the
// same draws and uniform-block updates; and building the 639 x 479 plane
// grid through its factory, beside a loop that fills and uploads the same
// arrays itself.
//
// Run each benchmark in a process of its own (--benchmark_filter): after the
// draw benchmarks' frames the software device is still busy, and the grid
// builds that follow them wait on it when they create their buffers.

#include "BenchRenderDevice.h"
#include "DirectEffect.h"
#include "DirectGl.h"

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Halvenmark;
using namespace Halvenmark::Platform;
using Halvenmark::Bench::DirectContext;
using Halvenmark::Bench::DirectProgram;

// Both draw benchmarks loop over this count and divide by it, so the per-draw figures stay
// comparable only while they share it.
constexpr int kQuadsPerFrame = 10000;
// The side of the square target in pixels. PlaceQuad scales by its inverse and steps over a 64 x
// 64 lattice, so a change here has to be matched by the literals there.
constexpr uint32_t kTarget = 64;

// Twenty matrices the semantic table binds from the context.
const char* const kSemantics[20] = {
    "world",          "local",          "parentWorld",        "previousworld",        "view",
    "previousview",   "projection",     "worldview",          "previousworldview",    "worldviewprojection",
    "previousworldviewprojection", "viewprojection", "previousviewprojection", "worldinverse", "viewinverse",
    "worldviewinverse", "viewprojinverse", "worldviewprojinverse", "worldinversetranspose", "CLIPBOXTRANSFORM"};

// Builds the effect source that both draw benchmarks compile, so the engine and the plain program
// run the same shaders. Matrix Mi takes the semantic kSemantics[i], and the vertex shader reads
// all twenty, since a matrix it did not use could be dropped from the bindings.
std::string QuadEffect()
{
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "float4x4 M" + std::to_string(i) + " : " + kSemantics[i] + ";\n";
    text += "float4 VS(float3 p : POSITION) : SV_Position\n{\n    float4 q = float4(p, 1);\n    float4 sum = 0;\n";
    // Index 9 is worldviewprojection, which gives the position itself and stays out of the sum;
    // the other nineteen go in so that each one is really used.
    for (int i = 0; i < 20; ++i)
        if (i != 9)
            text += "    sum += mul(q, M" + std::to_string(i) + ");\n";
    // The factor 1e-7 keeps the sum in the result, so it cannot be optimised away, while shifting
    // the vertex far less than a pixel.
    text += "    return mul(q, M9) + sum * 1e-7;\n}\n";
    text += "float4 PS() : SV_Target { return float4(1, 1, 1, 1); }\n";
    text += "technique11 Draw { pass { SetVertexShader(CompileShader(vs_5_0, VS())); "
            "SetPixelShader(CompileShader(ps_5_0, PS())); } }\n";
    return text;
}

// A tiny quad placed by the draw number, so every draw changes a matrix.
void PlaceQuad(Core::Matrix& m, int draw)
{
    // A quad spanning -1..1 shrinks to 2/64 of clip space, which is one pixel of the 64-pixel
    // target.
    const float scale = 1.0f / kTarget;
    m.SetScaling(scale, scale, 1);
    // The low part of the draw number picks the column and the next part the row: draw 65 gives
    // column 1, row 1, so both offsets are -1 + 2/64 = -0.96875. Positions repeat after 4,096
    // draws. The offsets sit in row 3 because the shader multiplies row vectors, mul(q, M9).
    m.m[3][0] = -1.0f + 2.0f * float(draw % 64) / 64.0f;
    m.m[3][1] = -1.0f + 2.0f * float((draw / 64) % 64) / 64.0f;
}

// The engine's device over the process's one GPU device, shared with the
// other benches; false when no GL device could be made.
bool EngineOpen()
{
    return Bench::SharedRenderDevice().device.Get() != nullptr;
}

// Measures what the engine spends on submitting draws: each one changes a single matrix in the
// context and leaves BaseGeometry::Draw to bind the twenty semantics again. Compiling and target
// creation happen before the timed loop.
void BM_BaseGeometryQuadDraws(benchmark::State& state)
{
    if (!EngineOpen())
        return state.SkipWithError("no GPU device");
    Gpu::DeviceContext* context = Bench::SharedRenderDevice().context.Get();
    const std::string text = QuadEffect();
    Core::Ref<Fwd::BaseShader> shader = Core::MakeRefAdopted(new Fwd::BaseShader);
    if (!shader->CreateFromMemory("quads.fx", text.c_str(), text.size(), nullptr, nullptr, 0))
        return state.SkipWithError(shader->GetLastError().c_str());
    // A different count would mean the engine binds less or more per draw than the plain program
    // writes, and the two figures could not be compared.
    if (shader->GetSemanticBindings().GetCount() != 20)
        return state.SkipWithError("the effect does not bind twenty semantics");
    // The name has to match the technique written at the end of QuadEffect.
    shader->SetTechnique(shader->GetTechniqueByName("Draw"));
    Core::Ref<Fwd::BaseGeometry> quad = Core::MakeRefAdopted(Fwd::CreateQuadGeometry(false, false, false));
    Core::Ref<D3D11::RenderTarget> target = Core::MakeRefAdopted(new D3D11::RenderTarget);
    target->Create(kTarget, kTarget, Gpu::Format::R8G8B8A8_Unorm, 1);
    // The array holds a borrowed pointer, so the target has to stay alive as long as the view is
    // bound; the local reference lasts past the ClearState below.
    Gpu::RenderTargetView* views[] = {target->m_renderTargetView.Get()};
    context->OMSetRenderTargets(1, views, nullptr);
    const Gpu::Viewport viewport{0, 0, float(kTarget), float(kTarget), 0, 1};
    context->RSSetViewports(1, &viewport);
    Fwd::RenderContext ctx;
    // The counter lives outside the timed loop and runs on across frames: the second frame starts
    // at draw 10,000, which lands on column 16, row 28.
    int draw = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kQuadsPerFrame; ++i, ++draw)
        {
            PlaceQuad(ctx.m_worldViewProjection, draw);
            quad->Draw(ctx, shader.Get());
        }
        // Submits the frame without waiting for it to finish, so the loop times the submission and
        // not the rendering.
        context->Flush();
    }
    // Unbinds the target and shaders from the shared context before the local references to them
    // go.
    context->ClearState();
    // An inverted rate is elapsed time divided by the count, in seconds per draw: 3 iterations are
    // 30,000 draws, and 0.06 s over them reads 2e-06.
    state.counters["cpu_ns_per_draw"] = benchmark::Counter(double(state.iterations()) * kQuadsPerFrame,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BaseGeometryQuadDraws)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same draws as hand-written GL: the twenty matrices written into the
// uniform block (fresh storage each draw, as a discarding map gives), one
// indexed draw of the quad; program, vertex array and block bound once.
void BM_DirectGlQuadDraws(benchmark::State& state)
{
    if (!EngineOpen())
        return state.SkipWithError("no GPU device");
    const std::string text = QuadEffect();
    Bench::DirectEffect plain;
    if (!plain.Compile("quads.fx", text))
        return state.SkipWithError(plain.error.c_str());
    // These point into the compiled effect, which therefore has to outlive their use here.
    const Effects::CompiledShader* vsModule = plain.vertex;
    const Effects::CompiledShader* psModule = plain.pixel;
    const uint32_t blockSize = plain.blockSize;

    DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    // Puts the clip-space origin at the upper left and depth in 0..1, the Direct3D conventions
    // that the effect's stages are written for.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    const GLuint program = DirectProgram(vsModule->module, GL_VERTEX_SHADER, &psModule->module);
    const Bench::DirectTarget target(kTarget);
    // Corners run top left, bottom left, top right, bottom right; the two index triples share the
    // edge between corners 1 and 2.
    const float positions[12] = {-1, 1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0};
    const uint32_t indices[6] = {2, 1, 0, 3, 1, 2};
    // The vertex shader has POSITION as its only input, so the first entry is the one the mesh
    // feeds; location 0 stands in if the module lists none.
    const GLuint location = vsModule->module.inputs.empty() ? 0 : vsModule->module.inputs[0].location;
    const Bench::DirectIndexedMesh quad(positions, sizeof positions, indices, sizeof indices, location);
    const GLuint binding = Bench::UniformBlockBinding(vsModule->module);
    GLuint block;
    glCreateBuffers(1, &block);
    glNamedBufferData(block, blockSize, nullptr, GL_DYNAMIC_DRAW);
    glUseProgram(program);
    glBindBufferBase(GL_UNIFORM_BUFFER, binding, block);

    Fwd::RenderContext ctx;
    // The order is that of kSemantics, so entry i supplies Mi. The entries are pointers, so each
    // draw copies the values the context holds at that moment, including the one PlaceQuad has
    // just changed.
    const Core::Matrix* sources[20] = {&ctx.m_worldMatrix, &ctx.m_localMatrix, &ctx.m_parentMatrix,
                                       &ctx.m_prevWorldMatrix, &ctx.m_view, &ctx.m_previousView, &ctx.m_projection,
                                       &ctx.m_worldView, &ctx.m_previousWorldView, &ctx.m_worldViewProjection,
                                       &ctx.m_previousWorldViewProjection, &ctx.m_viewProjection,
                                       &ctx.m_previousViewProjection, &ctx.m_inverseWorld, &ctx.m_inverseView,
                                       &ctx.m_inverseWorldView, &ctx.m_inverseViewProjection,
                                       &ctx.m_inverseWorldViewProjection, &ctx.m_inverseTransposeWorld,
                                       &ctx.m_clipBoxTransform};
    std::vector<uint8_t> values(blockSize, 0);
    // Bounds the copy by the block's size, so it never runs past the staging vector; with 64-byte
    // matrices a block of 1,280 bytes takes all twenty.
    const size_t matrices = std::min<size_t>(20, blockSize / sizeof(Core::Matrix));
    int draw = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kQuadsPerFrame; ++i, ++draw)
        {
            PlaceQuad(ctx.m_worldViewProjection, draw);
            for (size_t m = 0; m < matrices; ++m)
                std::memcpy(values.data() + m * sizeof(Core::Matrix), sources[m], sizeof(Core::Matrix));
            // Respecifying the whole store lets draws still queued go on reading their old
            // contents, so the loop need not wait for them.
            glNamedBufferData(block, blockSize, values.data(), GL_DYNAMIC_DRAW);
            glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
        }
        glFlush();
    }
    // Waits, outside the timed loop, for the queued frames before their buffer and program are
    // deleted.
    glFinish();
    glDeleteBuffers(1, &block);
    glDeleteProgram(program);
    state.counters["cpu_ns_per_draw"] = benchmark::Counter(double(state.iterations()) * kQuadsPerFrame,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DirectGlQuadDraws)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// These count cells, not vertices: the grid has 640 x 480 = 307,200 vertices and 6 x 639 x 479 =
// 1,836,486 indices.
constexpr uint32_t kGridX = 639, kGridY = 479;

void BM_DepthCameraGridFactory(benchmark::State& state)
{
    if (!EngineOpen())
        return state.SkipWithError("no GPU device");
    for (auto _ : state)
    {
        Fwd::BaseGeometry* grid = Fwd::CreatePlaneGridGeometry(kGridX, kGridY, 1, 1, 1);
        benchmark::DoNotOptimize(grid->m_primitiveCount);
        // Drops the reference the factory handed over. It is inside the loop, so freeing the grid
        // is timed here as it is in the hand-written version.
        grid->Release();
    }
}
BENCHMARK(BM_DepthCameraGridFactory)->Unit(benchmark::kMillisecond);

// The same five attribute arrays and indices, filled in plain loops and
// uploaded as static buffers straight through the device.
void BM_DepthCameraGridFillAndUpload(benchmark::State& state)
{
    if (!EngineOpen())
        return state.SkipWithError("no GPU device");
    Gpu::Device* device = Bench::SharedRenderDevice().device.Get();
    const uint32_t a = kGridX, b = kGridY, vertices = (a + 1) * (b + 1);
    for (auto _ : state)
    {
        // The arrays are declared inside the loop so that allocating and freeing them counts as
        // part of each build.
        std::vector<uint32_t> indices;
        indices.reserve(size_t(6) * a * b);
        for (uint32_t i = 0; i < b; ++i)
            for (uint32_t j = 0; j < a; ++j)
            {
                // The corner is the cell's first vertex and w the start of the next row. Cell (0,
                // 0) has corner 0 and w 640, giving triangles (641, 0, 640) and (1, 0, 641).
                const uint32_t corner = i * (a + 1) + j, w = (i + 1) * (a + 1);
                indices.insert(indices.end(), {w + j + 1, corner, w + j, corner + 1, corner, w + j + 1});
            }
        std::vector<float> positions(size_t(vertices) * 3), normals(size_t(vertices) * 3),
            uvs(size_t(vertices) * 2), tangents(size_t(vertices) * 4);
        // The fill value already makes each colour opaque white, so the vertex loop leaves this
        // array alone.
        std::vector<uint8_t> colours(size_t(vertices) * 4, 0xFF);
        for (uint32_t i = 0; i <= b; ++i)
            for (uint32_t j = 0; j <= a; ++j)
            {
                const size_t v = size_t(i) * (a + 1) + j;
                // The loops include the last row and column, so both coordinates reach exactly 1
                // and the plane spans -1..1 in x and z.
                const float u = float(j) / float(a), t = float(i) / float(b);
                positions[3 * v] = 2 * u - 1, positions[3 * v + 1] = 0, positions[3 * v + 2] = 2 * t - 1;
                normals[3 * v] = 0.5f, normals[3 * v + 1] = 1, normals[3 * v + 2] = 0.5f;
                uvs[2 * v] = u, uvs[2 * v + 1] = t;
                tangents[4 * v] = 0.5f, tangents[4 * v + 1] = 0.5f, tangents[4 * v + 2] = 1, tangents[4 * v + 3] = 1;
            }
        // An immutable buffer gets its contents only at creation, hence the initial data. Sizes
        // fit the 32-bit width: the largest, the indices, is 7,345,944 bytes. The returned
        // references keep all six buffers alive until the iteration ends.
        auto upload = [&](const void* data, size_t bytes, uint32_t bind) {
            Gpu::BufferDesc desc;
            desc.byteWidth = uint32_t(bytes);
            desc.usage = Gpu::Usage::Immutable;
            desc.bindFlags = bind;
            const Gpu::SubresourceData initial{data, 0, 0};
            Core::Ref<Gpu::Buffer> buffer;
            device->CreateBuffer(desc, &initial, &buffer);
            return buffer;
        };
        auto ib = upload(indices.data(), indices.size() * 4, Gpu::BindFlag::IndexBuffer);
        auto p = upload(positions.data(), positions.size() * 4, Gpu::BindFlag::VertexBuffer);
        auto n = upload(normals.data(), normals.size() * 4, Gpu::BindFlag::VertexBuffer);
        auto uv = upload(uvs.data(), uvs.size() * 4, Gpu::BindFlag::VertexBuffer);
        auto tg = upload(tangents.data(), tangents.size() * 4, Gpu::BindFlag::VertexBuffer);
        auto c = upload(colours.data(), colours.size(), Gpu::BindFlag::VertexBuffer);
        benchmark::DoNotOptimize(c.Get());
    }
}
BENCHMARK(BM_DepthCameraGridFillAndUpload)->Unit(benchmark::kMillisecond);

} // namespace
