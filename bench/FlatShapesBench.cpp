// The flat shapes' frames on the software device, into a 640 x 360 target:
// 1,000 Shape 2D circles (a 40 x 25 grid of small quads, each submitted and
// drawn through its element with the shared shape shader), and one Lumarca
// node of 1,000 lines (submitted and its one element drawn through the
// material shader). Beside each, the plain GL peer drawing the same quads
// with the same per-pixel work from buffers and programs made once: one
// draw a circle with its uniforms, and one draw of the 6,000 line corners
// read by index from storage buffers. Heap allocations are counted from the
// third frame on.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "HeapAccounting.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "Fwd/GeometryII/LumarcaGeneratorNode.h"
#include "Fwd/GeometryII/Primitive2DNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Halvenmark;

// The largest power of two an int32_t holds, 1,073,741,824, so the shift does not overflow. Both
// engine benchmarks give it to their nodes as the end time.
constexpr int32_t kFlatLongTime = 1 << 30;
constexpr uint32_t kFlatWidth = 640, kFlatHeight = 360;
constexpr int kFlatColumns = 40, kFlatRows = 25, kFlatLines = 1000;
// Half sizes in clip space. A cell is 2 / 40 = 0.05 wide and 2 / 25 = 0.08 high, and a circle of
// radius 1 scaled by these takes 0.04 by 0.06, so neighbours do not overlap. On the 640 x 360
// target that is 12.8 by 10.8 pixels.
constexpr float kFlatScaleX = 0.02f, kFlatScaleY = 0.03f;
constexpr float kFlatSoftness = 0.2f;

// The clip-space centre of grid cell i.
float CellX(int i)
{
    // The remainder is the column and the half puts the point in the middle of its cell. Cell 0
    // gives -1 + 0.5 * 2 / 40 = -0.975, cell 39 gives 0.975, and cell 41 is column 1 again at
    // -0.925.
    return -1.0f + (float(i % kFlatColumns) + 0.5f) * 2.0f / kFlatColumns;
}
float CellY(int i)
{
    // The integer division is meant: it drops the column and leaves the row. Cell 41 is row 1, at
    // -1 + 1.5 * 2 / 25 = -0.88, and the last cell, 999, is row 24 at 0.96.
    return -1.0f + (float(i / kFlatColumns) + 0.5f) * 2.0f / kFlatRows;
}

// The text of the Lumarca node's 1,000 depths, 0 to 9.99.
std::string FlatLineDepths()
{
    // Dividing by 100.0 keeps the hundredths that an integer division would lose. The list runs
    // "0.000000, 0.010000" and so on to "9.990000", with no comma after the last entry.
    std::string text;
    for (int i = 0; i < kFlatLines; ++i)
        text += std::to_string(i % 1000 / 100.0) + (i + 1 < kFlatLines ? ", " : "");
    return text;
}

// The frame's target bound as the render passes bind theirs, identity
// view and projection.
struct FlatFrame
{
    explicit FlatFrame(Fwd::RenderServices& services) : m_services(services)
    {
        // The target stays locked in the cache until the destructor unlocks it. It may come back
        // null, so callers test m_target before they run any frame.
        m_target = services.Cache()->GetRenderTarget(kFlatWidth, kFlatHeight, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
        // The context points at this object's own manager, so a copied FlatFrame would still refer
        // to the manager of the first. The benchmarks keep one object and capture it by reference.
        m_ctx.m_renderManager = &m_manager;
        m_ctx.m_sceneTime = m_ctx.m_time = 1.0f;
        m_ctx.m_view.SetIdentity();
        m_ctx.m_projection.SetIdentity();
        // Needed after both matrices are set, since the combined matrix is derived from them.
        m_ctx.UpdateViewProjection();
    }
    ~FlatFrame()
    {
        // Empties the element queue before the target is given back. The benchmarks declare their
        // nodes ahead of the frame, so this also runs while the nodes that submitted the elements
        // still exist.
        m_manager.ResetFrame();
        if (m_target)
            m_services.Cache()->UnlockRenderTarget(m_target);
    }
    // Draws every element the submissions added, in the colour pass.
    void DrawElements()
    {
        // One colour target and no depth target. If the push fails nothing is drawn and nothing
        // needs popping; otherwise the pop below balances it on the way out.
        D3D11::RenderTarget* const targets[1] = {m_target};
        if (!m_services.TargetStack().Push(targets, 1, nullptr, false))
            return;
        m_services.TargetStack().Apply();
        for (int32_t i = 0; i < m_manager.m_effectElements.GetCount(); ++i)
            m_manager.m_effectElements[i]->Draw(m_ctx, &m_manager, Fwd::RenderPassId::kForwardColour);
        (void)m_services.TargetStack().Pop();
        // Waits for the drawing to end, so a frame's time covers the rendering and not just the
        // handing over of commands.
        glFinish();
    }

    Fwd::RenderServices& m_services;
    D3D11::RenderTarget* m_target = nullptr;
    Fwd::RenderManager m_manager;
    Fwd::RenderContext m_ctx;
};

// Runs any of the four frame bodies under the same warm-up and counting, so engine and peer
// figures compare. The callable is taken by value, but the lambdas capture by reference and so
// still work on the caller's objects.
template <typename Frame>
void RunFlatFrames(benchmark::State& state, Frame frame)
{
    // Two warm-up frames compile the variants and fill the pools.
    frame();
    frame();
    const int64_t allocationsBefore = Bench::HeapAllocationCount();
    int64_t frames = 0;
    for (auto _ : state)
    {
        frame();
        ++frames;
    }
    // The right side is evaluated before the counter's entry is created, so that entry's own
    // allocation is not counted. With 100 allocations over 50 frames the counter reads 2; the test
    // keeps a run without frames from dividing by zero.
    state.counters["heap_allocations_per_frame"] =
        frames > 0 ? double(Bench::HeapAllocationCount() - allocationsBefore) / double(frames) : 0.0;
}

void BM_Shape2DThousandCircles(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    Fwd::RenderServices* services = Fwd::RenderServices::Current();
    if (!setup.device || !services)
        return state.SkipWithError("no GPU device");
    {
        // Declared before the frame, hence destroyed after it: the queue is emptied first. Each
        // node is allocated separately, so growing the vector does not move it.
        std::vector<std::unique_ptr<Fwd::Primitive2DNode>> nodes;
        for (int i = 0; i < kFlatColumns * kFlatRows; ++i)
        {
            auto node = std::make_unique<Fwd::Primitive2DNode>();
            node->SetEndTime(kFlatLongTime);
            // The current values are written directly because this benchmark submits the nodes
            // without ever calling an update on them.
            node->m_visible.m_currentValue = 1.0f;
            node->m_outerRadius.m_currentValue = 1.0f;
            node->m_softness.m_currentValue = kFlatSoftness;
            node->m_worldMatrix.m[0][0] = kFlatScaleX;
            node->m_worldMatrix.m[1][1] = kFlatScaleY;
            // The matrix carries its translation in the fourth row, as for row vectors, so these
            // two entries place the circle at its cell's centre while the diagonal scales it.
            node->m_worldMatrix.m[3][0] = CellX(i);
            node->m_worldMatrix.m[3][1] = CellY(i);
            nodes.push_back(std::move(node));
        }
        FlatFrame frame(*services);
        if (!frame.m_target)
            return state.SkipWithError("no target");
        RunFlatFrames(state, [&] {
            // Resetting first keeps the queue at one frame's elements. Without it each frame would
            // draw all earlier submissions again and the times would grow with the iterations.
            frame.m_manager.ResetFrame();
            for (auto& node : nodes)
                node->SubmitRenderJobs(frame.m_ctx, &frame.m_manager);
            frame.DrawElements();
        });
        // The queue is not reset after the last frame, so this is the count of a single frame, not
        // a total over the run.
        state.counters["elements"] = double(frame.m_manager.m_effectElements.GetCount());
    }
}
BENCHMARK(BM_Shape2DThousandCircles)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_LumarcaThousandLines(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    Fwd::RenderServices* services = Fwd::RenderServices::Current();
    if (!setup.device || !services)
        return state.SkipWithError("no GPU device");
    {
        Fwd::LumarcaGeneratorNode node;
        node.SetEndTime(kFlatLongTime);
        // A row 2 wide and 2 high in clip space, moved to its middle, seen
        // from both sides.
        node.m_structureSizeX = 2.0f;
        node.m_structureSizeY = 17.0f;
        node.m_deepestProjection = 30.0f;
        // These sizes are repeated as plain numbers in the BuildLineMesh call of the peer below. A
        // change here has to be made there too, or the two benchmarks draw different meshes.
        node.m_lineThickness = 0.25f;
        node.m_lineDepthsText = FlatLineDepths();
        node.m_material.m_backfaceCullMode = 0;
        node.m_worldMatrix.m[0][0] = 0.8f;
        node.m_worldMatrix.m[1][1] = 0.8f;
        // Flattens the depth, as the projection is the identity: a depth of 30 becomes 0.3, which
        // stays inside the clip range.
        node.m_worldMatrix.m[2][2] = 0.01f;
        // With the scale of 0.8 this centres a span of 0 to 2: 0 goes to -0.8 and 2 goes to 2 *
        // 0.8 - 0.8 = 0.8.
        node.m_worldMatrix.m[3][0] = -0.8f;
        node.m_worldMatrix.m[3][1] = -0.8f;
        FlatFrame frame(*services);
        if (!frame.m_target)
            return state.SkipWithError("no target");
        RunFlatFrames(state, [&] {
            frame.m_manager.ResetFrame();
            node.SubmitRenderJobs(frame.m_ctx, &frame.m_manager);
            frame.DrawElements();
        });
        // Asked only after the frames, since submitting the node is the step that can build its
        // lines. A run that timed empty frames is reported as an error instead of a fast result.
        if (!node.HasGeometry())
            return state.SkipWithError("no lines were built");
        // A count that stays at 1 however many iterations ran shows that the mesh is kept; one
        // that follows the frames shows that it is rebuilt.
        state.counters["builds"] = double(node.GetBuildCount());
    }
}
BENCHMARK(BM_LumarcaThousandLines)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// ---------------------------------------------------------------- The peers

const char* const kPeerCircleVertex = R"(#version 450
layout(location = 0) uniform vec4 u_place;
out vec2 v_local;
void main()
{
    vec2 corner = vec2((gl_VertexID & 1) != 0 ? 1.0 : -1.0, (gl_VertexID & 2) != 0 ? 1.0 : -1.0);
    v_local = corner;
    gl_Position = vec4(corner * u_place.xy + u_place.zw, 0.0, 1.0);
}
)";

// Alpha falls from 1 to 0 over the softness just inside the outer radius: with radius 1 and
// softness 0.2, a distance of 0.8 gives 1, 0.9 gives 0.5 and 1 gives 0. The max avoids a division
// by zero at zero softness, and the quad's corners, at distance 1.41, are discarded.
const char* const kPeerCircleFragment = R"(#version 450
layout(location = 1) uniform vec4 u_colour;
layout(location = 2) uniform vec3 u_radii;
in vec2 v_local;
out vec4 o_colour;
void main()
{
    float a = clamp((u_radii.y - length(v_local)) / max(u_radii.z, 0.0001), 0.0, 1.0);
    vec4 c = vec4(u_colour.rgb, u_colour.a * a);
    if (c.a < 0.0001) discard;
    o_colour = c;
}
)";

// The vertex number selects an index and the index selects a position, so no vertex attributes are
// needed. Positions are vec4 because std430 gives a vec3 array a 16-byte stride anyway.
const char* const kPeerLineVertex = R"(#version 450
layout(std430, binding = 0) readonly buffer Positions { vec4 positions[]; };
layout(std430, binding = 1) readonly buffer Indices { uint indices[]; };
layout(location = 0) uniform mat4 u_world;
void main()
{
    gl_Position = u_world * vec4(positions[indices[gl_VertexID]].xyz, 1.0);
}
)";

const char* const kPeerLineFragment = R"(#version 450
layout(location = 1) uniform vec4 u_colour;
out vec4 o_colour;
void main() { o_colour = u_colour; }
)";

void BM_PeerPlainGlThousandCircles(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    // Lives outside the block below, so the GL objects are deleted at its end while their context
    // still exists.
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no direct GL context");
    {
        const GLuint program = Bench::GlslProgram(kPeerCircleVertex, kPeerCircleFragment);
        if (!program)
            return state.SkipWithError("the peer did not compile");
        GLuint texture = 0, framebuffer = 0, vertexArray = 0;
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        glTextureStorage2D(texture, 1, GL_RGBA8, kFlatWidth, kFlatHeight);
        glCreateFramebuffers(1, &framebuffer);
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
        // Has no attributes, as the shader derives the corners from gl_VertexID, but a core
        // context still needs a vertex array bound to draw.
        glCreateVertexArrays(1, &vertexArray);
        RunFlatFrames(state, [&] {
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            glViewport(0, 0, kFlatWidth, kFlatHeight);
            glBindVertexArray(vertexArray);
            glUseProgram(program);
            for (int i = 0; i < kFlatColumns * kFlatRows; ++i)
            {
                // Scale in xy and centre in zw. Cell 0 gets (0.02, 0.03, -0.975, -0.96), so its
                // quad spans -0.995 to -0.955 in x.
                glUniform4f(0, kFlatScaleX, kFlatScaleY, CellX(i), CellY(i));
                glUniform4f(1, 1.0f, 1.0f, 1.0f, 1.0f);
                glUniform3f(2, 0.0f, 1.0f, kFlatSoftness);
                // Vertices 0 to 3 give the corners (-1,-1), (1,-1), (-1,1) and (1,1), the order in
                // which a strip forms the quad from two triangles.
                glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            }
            glFinish();
        });
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
        glDeleteProgram(program);
    }
}
BENCHMARK(BM_PeerPlainGlThousandCircles)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_PeerPlainGlThousandLines(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    Core::Array<float> depths;
    // Uses the node's own parser and mesh builder on the same text, so the peer draws the geometry
    // the node would build from these settings.
    Fwd::LumarcaGeneratorNode::ParseLineDepths(FlatLineDepths(), depths);
    const Fwd::LumarcaLineMesh mesh = Fwd::LumarcaGeneratorNode::BuildLineMesh(
        2.0f, 17.0f, 0.25f, 30.0f, uint32_t(depths.GetCount()), depths.GetData());
    std::vector<float> positions;
    // Widens each x, y, z to x, y, z, 1 to match the vec4 array the vertex shader declares;
    // tightly packed triples would be read at the wrong offsets.
    for (size_t i = 0; i < mesh.m_positions.size(); i += 3)
        positions.insert(positions.end(), {mesh.m_positions[i], mesh.m_positions[i + 1], mesh.m_positions[i + 2], 1.0f});
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no direct GL context");
    {
        const GLuint program = Bench::GlslProgram(kPeerLineVertex, kPeerLineFragment);
        if (!program)
            return state.SkipWithError("the peer did not compile");
        GLuint buffers[2] = {};
        glCreateBuffers(2, buffers);
        glNamedBufferStorage(buffers[0], GLsizeiptr(positions.size() * 4), positions.data(), 0);
        glNamedBufferStorage(buffers[1], GLsizeiptr(mesh.m_indices.size() * 4), mesh.m_indices.data(), 0);
        GLuint texture = 0, framebuffer = 0, vertexArray = 0;
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        glTextureStorage2D(texture, 1, GL_RGBA8, kFlatWidth, kFlatHeight);
        glCreateFramebuffers(1, &framebuffer);
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
        glCreateVertexArrays(1, &vertexArray);
        // The node's world matrix entry for entry. Its rows with the translation last are, in
        // memory, the columns GL expects, so it is passed without transposing.
        const float world[16] = {0.8f, 0, 0, 0, 0, 0.8f, 0, 0, 0, 0, 0.01f, 0, -0.8f, -0.8f, 0, 1};
        RunFlatFrames(state, [&] {
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            glViewport(0, 0, kFlatWidth, kFlatHeight);
            glBindVertexArray(vertexArray);
            glUseProgram(program);
            glUniformMatrix4fv(0, 1, GL_FALSE, world);
            glUniform4f(1, 1.0f, 1.0f, 1.0f, 1.0f);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffers[0]);
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, buffers[1]);
            // Draws as many vertices as there are indices. No element buffer is bound, so
            // gl_VertexID simply counts from 0 and the shader does the lookup.
            glDrawArrays(GL_TRIANGLES, 0, GLsizei(mesh.m_indices.size()));
            glFinish();
        });
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
        glDeleteBuffers(2, buffers);
        glDeleteProgram(program);
    }
}
BENCHMARK(BM_PeerPlainGlThousandLines)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace
