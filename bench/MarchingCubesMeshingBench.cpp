// The marching-cubes meshing root's whole frame on a graph of a sphere and a
// box: job submission, the pre-render job's field and mesh, the draw of its
// element into a 128-pixel G-buffer and the post-render job, once on a
// 128-cell dense grid (the quarter-resolution pre-pass, the sliced fine
// pass into the distance and colour volumes, marching cubes, the
// connectivity, the index buffer and the normals) and once on a 256-cell
// sparse octree (five levels refined near the surface, surface nets over
// the octree with its vertex colours, the same connectivity, index buffer
// and normals). Each frame reads the index-draw arguments back, so its time
// holds the GPU's work.
//
// Beside it a plain GL program makes the same passes in a context of its
// own: the graph and the kernels written in GLSL, every buffer, volume and
// target made once, its counts kept on the GPU and turned into indirect
// dispatches and draws by one-thread passes. The paired benchmark runs the
// two in turns and reports the median and best ratios, both medians and
// both sides' triangle counts.
//
// From the third frame on the render-target cache must grow no more: its
// entries are counted across the timed frames and the run fails when any
// was made. The GPU objects the engine makes in those frames are counted too.
//
// Measured (Release, llvmpipe, a loaded machine, paired turns): dense 128
// cells, median ratio 1.07 and 1.08 at two moments (best 1.03), after the
// mesher's cell passes stopped reading their parameters inside branches
// and their axis steps from a table (1.33 to 1.39 before); octree 256
// cells, median ratios 0.67 to 0.72. Both sides mesh the same triangles
// (46,932 dense, 191,580 octree); no cache entry and no GPU object is made
// from the third frame on. In the octree case the plain program's
// surface-net vertex pass alone takes longer than the engine's whole
// generation, although its kernel is the mesher's transcribed, so that
// ratio below 1 says little about the engine.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BenchRenderDevice.h"
#include "CacheEntryCount.h"
#include "DirectGl.h"
#include "PairedContexts.h"
#include "PairedRatios.h"
#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MarchingCubes.h"
#include "Fwd/Meshing/MarchingCubesMeshingNode.h"
#include "Fwd/Meshing/MarchingCubesTables.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"

namespace {

using namespace Halvenmark;
using Fwd::MarchingCubesMeshingNode;
using Fwd::MeshingPrimitiveNode;
using Platform::Gpu::Format;

// The plain kernels that walk the whole grid run in groups of 4 per axis and are dispatched as
// side / 4 with no rounding up, so this side has to stay a multiple of 4. 128 gives 32 groups per
// axis and a pre-pass volume 32 cells wide.
constexpr uint32_t kRootDenseSide = 128;
// Has to be 16 shifted left by the level count, because the descent kernel drops LEVELS bits from
// a cell's coordinate to find its place among the 16 top cells. For 256 that is 16 << 4.
constexpr uint32_t kRootOctreeSide = 256;
constexpr uint32_t kRootTarget = 128;
// One key serves two places: Frame fetches the pass whose pre- and post-jobs it runs by it, and
// DrawElement hands it to the element's callback.
constexpr int32_t kRootGBufferPass = -5;
// Frames before the cache is watched: the third frame is the first counted.
constexpr int32_t kRootWarmFrames = 2;
// End time given to the three nodes. The context's time is fixed at 1, so repeated frames do not
// move towards it.
constexpr int32_t kRootForever = 100000;

// The shape sizes and the placements below are read by both sides, by the engine's nodes and by
// RootGraphBlock, so a change here changes both graphs together and the triangle counts stay
// comparable.
constexpr float kRootSphereRadius = 0.45f;
const float kRootBoxHalfSize[3] = {0.35f, 0.25f, 0.3f};

// The grid side and the generation method of a case: 0 the dense grid, 1
// the octree.
uint32_t RootSide(int64_t octree)
{
    // Any non-zero argument picks the octree, so the benchmarks' integer argument and the frames'
    // bool can both be passed.
    return octree ? kRootOctreeSide : kRootDenseSide;
}

Core::Matrix RootSpherePlacement()
{
    // A pure translation, so its inverse moves the world point (-0.3, 0.05, 0) to the sphere's own
    // origin.
    Core::Matrix move;
    move.SetTranslation(-0.3f, 0.05f, 0.0f);
    return move;
}

Core::Matrix RootBoxPlacement()
{
    // Points are row vectors here, so the left factor acts first: the box turns about its own
    // centre and is then moved. Swapping the factors would swing the offset round the origin and
    // put the box elsewhere.
    Core::Matrix turn, move;
    turn.SetRotationXYZ(0.3f, 0.5f, 0.1f);
    move.SetTranslation(0.3f, -0.05f, 0.1f);
    return turn * move;
}

// An orthographic camera down +z at the grid's centre from 5 units away;
// the image spans -1..1 in x and y.
void RootCamera(Core::Matrix& view, Core::Matrix& projection)
{
    // Both sides take their camera from here, so their draws cover the same pixels. The grid's
    // centre lies at view depth 5, between the planes at 1 and 10.
    Core::MatrixTranslation(view, 0.0f, 0.0f, 5.0f);
    Core::MatrixOrthographic(projection, 2.0f, 2.0f, 1.0f, 10.0f);
}

// ---- The engine's frame ------------------------------------------------------

struct EngineRootFrame
{
    // The shapes are plain members that node holds as children from the constructor to the
    // destructor. Members are destroyed in reverse order, node before the shapes, so the
    // destructor detaches them while all three still exist.
    MeshingPrimitiveNode sphere, box;
    MarchingCubesMeshingNode node;
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    // CPU-readable copy of the mesher's index-draw arguments, made once in Create and refilled by
    // each Frame.
    Core::Ref<D3D11::StructuredBuffer> staging;
    // Index count of the last frame read back, three per triangle. It is 0 when the staging buffer
    // could not be read, and keeps its former value when Frame leaves early for lack of render
    // services.
    uint32_t indices = 0;

    // Sets up a fixed scene: nothing here changes between frames, so each Frame repeats the same
    // work and later frames can be compared with each other.
    explicit EngineRootFrame(bool octree)
    {
        for (Scenegraph::BaseNode* n : {static_cast<Scenegraph::BaseNode*>(&node),
                                        static_cast<Scenegraph::BaseNode*>(&sphere),
                                        static_cast<Scenegraph::BaseNode*>(&box)})
        {
            n->SetActiveFlag(true);
            n->SetEndTime(kRootForever);
        }
        // The shape's values go straight into the current values, and the world matrix is set
        // directly, from the same constants and placement functions that RootGraphBlock reads.
        sphere.m_primitiveType = MeshingPrimitiveNode::kSphere;
        sphere.m_sphereRadius.m_currentValue = kRootSphereRadius;
        sphere.m_worldMatrix = RootSpherePlacement();
        box.m_primitiveType = MeshingPrimitiveNode::kBox;
        box.m_boxSizeX.m_currentValue = kRootBoxHalfSize[0];
        box.m_boxSizeY.m_currentValue = kRootBoxHalfSize[1];
        box.m_boxSizeZ.m_currentValue = kRootBoxHalfSize[2];
        box.m_worldMatrix = RootBoxPlacement();
        // Both shapes join by union, which the plain kernel writes as the min of the two
        // distances. Another mode here would need another formula in GraphDistance.
        for (Fwd::MeshingBaseNode* shape : {&sphere, &box})
        {
            shape->m_csgMode = Fwd::MeshingBaseNode::kUnion;
            shape->m_alwaysEnabled = 1;
        }
        node.AddChild(&sphere);
        node.AddChild(&box);
        const uint32_t side = RootSide(octree);
        // The three sides are equal because the plain kernels know a single GRID for all axes.
        node.m_gridWidth = node.m_gridHeight = node.m_gridDepth = side;
        node.SetMeshGenerationMethod(octree ? MarchingCubesMeshingNode::kOctreeSurfaceNetsMethod
                                            : MarchingCubesMeshingNode::kMarchingCubesMethod);
        // The context keeps a pointer to this object's own manager, which is one reason the struct
        // cannot be copied: a copy's context would point into the source object.
        ctx.m_renderManager = &manager;
        ctx.m_time = ctx.m_sceneTime = 1.0f;
        ctx.m_timeStep = 1.0f / 60.0f;
        // The view and projection are written first, since the combined matrix is derived from
        // them by the call that follows.
        RootCamera(ctx.m_view, ctx.m_projection);
        ctx.UpdateViewProjection();
    }
    ~EngineRootFrame()
    {
        node.RemoveChild(&box);
        node.RemoveChild(&sphere);
    }
    EngineRootFrame(const EngineRootFrame&) = delete;
    EngineRootFrame& operator=(const EngineRootFrame&) = delete;

    // Call once before the first Frame, which uses the staging buffer without checking it. Returns
    // false when the mesher hands out no argument buffer or the staging buffer cannot be made.
    bool Create()
    {
        staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        D3D11::DrawIndirectArgumentBuffer* arguments = node.GetMesher().GetIndexDrawArguments();
        // The element count comes from the argument buffer itself because CopyResource copies
        // whole resources and wants both the same size. The elements are 4-byte words.
        return arguments && staging->CreateStaging(arguments->GetWritableBuffer()->m_elementCount, 4);
    }

    // Runs the jobs in list order. The count is read again on each turn, so a job that a running
    // job appends to the same list is run too.
    static void RunJobs(const Core::Array<Fwd::RenderJob*>& jobs, Fwd::RenderContext& context,
                        Fwd::RenderManager* rm)
    {
        for (int32_t i = 0; i < jobs.GetCount(); ++i)
            jobs[i]->Execute(context, rm);
    }

    // Stands in for the G-buffer pass: leases four colour targets and a depth buffer, binds them
    // and calls the element's own draw callback. If there is no element, no callback, no lease or
    // no room on the stack, it returns without drawing, and the frame goes on to its remaining
    // jobs.
    void DrawElement(Fwd::RenderServices& services)
    {
        // The last element in the list is taken to be the node's, and the cast assumes that it is
        // an effect element. Anything submitted after the node would be drawn in its place.
        const int32_t n = manager.m_effectElements.GetCount();
        auto* element = n > 0 ? static_cast<Fwd::EffectRenderElement*>(manager.m_effectElements[n - 1]) : nullptr;
        if (!element || !element->m_callback)
            return;
        D3D11::RenderTargetCache& cache = *services.Cache();
        // The leases are locals, so the targets stay held until the draw is over and the stack has
        // been popped.
        D3D11::RenderTargetLease gbuffer[4];
        D3D11::RenderTarget* targets[4];
        for (int i = 0; i < 4; ++i)
        {
            // Same size and 16-bit float format as the plain program's four G-buffer textures, so
            // both sides clear and write equal amounts.
            gbuffer[i] = cache.LeaseRenderTarget(kRootTarget, kRootTarget, Format::R16G16B16A16_Float, 1);
            if (!gbuffer[i])
                return;
            targets[i] = gbuffer[i].Get();
            targets[i]->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        }
        D3D11::DepthStencilLease depth = cache.LeaseDepthStencil(kRootTarget, kRootTarget, Format::D32_Float, 1);
        if (!depth)
            return;
        // 1 is the far end of the depth range. The plain side clears to it too and then draws with
        // a less-than test.
        depth->Clear(1.0f);
        D3D11::RenderTargetStack& stack = services.TargetStack();
        // When the push is refused the function returns before the Pop below, so the stack is not
        // popped for a push that did not happen.
        if (!stack.Push(targets, 4, depth.Get(), false))
            return;
        // Binds the pushed targets before the callback issues its draw. Without it the draw would
        // not go to the targets on top of the stack.
        stack.Apply();
        (void)element->m_callback(element->m_callbackData, element, ctx, &manager, kRootGBufferPass, nullptr);
        stack.Pop();
    }

    // Submission, the pre-render jobs, the G-buffer pass's draw and its
    // post-jobs, the post-render jobs; then the index count read back.
    void Frame()
    {
        // Without current render services there is nothing to lease targets from, so the whole
        // frame is skipped and indices is left as it was.
        Fwd::RenderServices* services = Fwd::RenderServices::Current();
        if (!services)
            return;
        // The manager is reused from frame to frame, so it is reset before the node submits its
        // work again.
        manager.ResetFrame();
        // The pass is fetched ahead of submission, but its job lists are read only afterwards,
        // when the node has had its chance to fill them. A null pass just means that those jobs
        // are skipped.
        Fwd::RenderPass* gbuffer = manager.GetOrCreateRenderPass(kRootGBufferPass);
        node.SubmitRenderJobs(ctx, &manager);
        // These jobs build the field and the mesh, so they come before DrawElement, which draws
        // that mesh through its indirect arguments.
        RunJobs(manager.m_preRenderJobs, ctx, &manager);
        if (gbuffer)
            RunJobs(gbuffer->m_preJobs, ctx, &manager);
        DrawElement(*services);
        if (gbuffer)
            RunJobs(gbuffer->m_postJobs, ctx, &manager);
        RunJobs(manager.m_postRenderJobs, ctx, &manager);
        Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
        // The copy is queued behind the frame's GPU work, and the locked read below has to wait
        // for it. That wait is what brings the meshing into the measured time.
        setup.context->CopyResource(staging->m_buffer.Get(),
                                    node.GetMesher().GetIndexDrawArguments()->GetWritableBuffer()->m_buffer.Get());
        const auto* words = static_cast<const uint32_t*>(staging->LockRead(true));
        // The first word of an indexed indirect draw's arguments is the index count. A failed lock
        // counts as 0, which the benchmarks report as an error.
        indices = words ? words[0] : 0;
        staging->Unlock();
    }
};

// ---- The plain program ---------------------------------------------------------

// The graph's values, a vector each: three columns per transform (grid to
// world, world to sphere, world to box), (radius, sphere scale, box scale),
// the box's half sizes.
enum RootBlockVector : int
{
    // The kernel in kRootGraph uses these positions as bare numbers: g[0], g[3] and g[6] start the
    // transforms, g[9] holds the scales and g[10] the box, in an array declared with 11 vectors.
    // Moving an entry means changing both places.
    kRootGridColumns = 0,
    kRootSphereColumns = 3,
    kRootBoxColumns = 6,
    kRootScalesVector = 9,
    kRootBoxSizeVector = 10,
    kRootBlockVectors = 11,
};

// Builds the uniform block's content as 44 floats. An array of vec4 has a 16-byte stride under
// std140, so the floats can be uploaded as they lie, with no padding.
std::vector<float> RootGraphBlock(uint32_t side)
{
    std::vector<float> block(size_t(kRootBlockVectors) * 4, 0.0f);
    // Stores a matrix column as one vector, so the kernel's dot of (x, y, z, 1) with it gives one
    // output coordinate. For the inverse sphere placement the first vector is (1, 0, 0, 0.3):
    // world x = -0.3 becomes 0, the sphere's centre. The fourth column is left out because these
    // transforms are affine.
    const auto columns = [&](const Core::Matrix& m, int at) {
        for (size_t c = 0; c < 3; ++c)
            for (size_t r = 0; r < 4; ++r)
                block[size_t(at) * 4 + 4 * c + r] = m.m[r][c];
    };
    // The shapes are placed shape to world, but the kernel carries world points into each shape,
    // so the inverse is what it needs.
    const auto inverse = [](const Core::Matrix& m) {
        Core::Matrix out;
        out.Invert(m, false);
        return out;
    };
    Core::Matrix identity;
    identity.SetIdentity();
    // The grid transform comes from the node's own function, for a node placed at the identity, so
    // the plain program has no second formula to keep in step.
    columns(MarchingCubesMeshingNode::ComputeGridTransform(identity, side, side, side), kRootGridColumns);
    columns(inverse(RootSpherePlacement()), kRootSphereColumns);
    columns(inverse(RootBoxPlacement()), kRootBoxColumns);
    // Points into block, which keeps its size from here on, so the pointer stays valid. The
    // vector's fourth float stays 0 and is not read.
    float* scales = &block[size_t(kRootScalesVector) * 4];
    scales[0] = kRootSphereRadius;
    // Distances measured in a shape's own space are multiplied by these scales, which turns them
    // back into world distances before the two shapes are compared.
    scales[1] = Fwd::GeneratedProceduralShader::UniformScale(RootSpherePlacement());
    scales[2] = Fwd::GeneratedProceduralShader::UniformScale(RootBoxPlacement());
    float* sizes = &block[size_t(kRootBoxSizeVector) * 4];
    std::copy(kRootBoxHalfSize, kRootBoxHalfSize + 3, sizes);
    return block;
}

// The graph as the generated code evaluates it: a grid input of -1..1 is
// carried to world space by the grid transform, then into each shape.
const char* const kRootGraph = R"(
layout(std140, binding = 0) uniform Graph { vec4 g[11]; };
layout(location = 0) uniform vec3 invGrid;
vec3 Affine(vec3 p, int at)
{
    vec4 q = vec4(p, 1.0);
    return vec3(dot(q, g[at]), dot(q, g[at + 1]), dot(q, g[at + 2]));
}
float GraphDistance(vec3 p)
{
    vec3 w = Affine(p * 0.5 + 0.5, 0);
    float sphere = (length(Affine(w, 3)) - g[9].x) * g[9].y;
    vec3 b = Affine(w, 6);
    vec3 e = max(b - g[10].xyz, -g[10].xyz - b);
    float box = max(max(e.x, e.y), e.z) * g[9].z;
    return min(sphere, box);
}
vec3 GridInput(vec3 cell) { return (cell * invGrid) * 2.0 - 1.0; }
)";

// The quarter-resolution pre-pass.
const char* const kRootCoarse = R"(
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(r32f, binding = 0) uniform writeonly image3D coarse;
layout(location = 1) uniform ivec3 coarseSize;
void main()
{
    ivec3 id = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(id, coarseSize)))
        return;
    imageStore(coarse, id, vec4(GraphDistance(GridInput(vec3(id * 4)))));
}
)";

// Needs no vertex buffer: the vertex number alone gives the corner and the slice. Vertex 383 of a
// 128-slice draw is corner 383 % 3 = 2 of slice 383 / 3 = 127. The one oversized triangle covers
// the whole clip square, so there is no diagonal edge along which pixels would be shaded twice.
const char* const kRootSliceVertex = R"(#version 450
flat out int vSlice;
void main()
{
    const vec2 corners[3] = vec2[3](vec2(-1.0, 1.0), vec2(-1.0, -3.0), vec2(3.0, 1.0));
    gl_Position = vec4(corners[gl_VertexID % 3], 0.5, 1.0);
    vSlice = gl_VertexID / 3;
}
)";

// Writes gl_Layer, which core GL 4.5 offers to the geometry stage and not to the vertex stage; it
// sends each triangle to its slice of the volumes. The slice is passed on as a flat value as well,
// because the fragment stage needs it as the cell's z.
const char* const kRootSliceGeometry = R"(#version 450
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
flat in int vSlice[];
flat out int slice;
void main()
{
    for (int k = 0; k < 3; ++k)
    {
        gl_Position = gl_in[k].gl_Position;
        gl_Layer = vSlice[0];
        slice = vSlice[0];
        EmitVertex();
    }
    EndPrimitive();
}
)";

// The fine pass: the graph only where the coarse value finds the surface.
const char* const kRootSliceFragment = R"(
layout(binding = 1) uniform sampler3D coarse;
layout(location = 2) uniform float threshold;
flat in int slice;
layout(location = 0) out float fieldDistance;
layout(location = 1) out vec4 fieldColour;
void main()
{
    vec3 cell = vec3(floor(gl_FragCoord.xy), float(slice));
    float c = textureLod(coarse, cell * invGrid + 2.0 * invGrid, 0.0).x;
    float d = c;
    if (abs(c) < threshold * 1.5)
        d = GraphDistance(GridInput(cell + 0.5));
    fieldDistance = d;
    fieldColour = vec4(1.0);
}
)";

// The octree's levels, as the template refines them.
const char* const kRootOctreeCommon = R"(
#define NO_VERTEX 0xFFFFFFFFu
layout(std430, binding = 12) buffer Octree { uvec4 octree[]; };
layout(std430, binding = 13) buffer OctreeState { uint octreeCounter; uint copiedCounter; uint pad0; uint pad1; uvec4 level; uvec4 nextLevel; };
layout(std430, binding = 15) buffer OctreeArguments { uint octreeArgs[3]; };
bool Refines(float d) { return abs(d) < length(invGrid) * 3.5 + 4.0 / 512.0; }
uvec4 Record(uvec3 c, float d, uint w) { return uvec4(c.x | (c.y << 16), c.z, floatBitsToUint(d), w); }
uvec3 CellOf(uvec4 r) { return uvec3(r.x & 0xFFFFu, r.x >> 16, r.y); }
void WriteChildren(uvec3 c, float d, uint first)
{
    for (uint i = 0u; i < 8u; ++i)
        octree[first + i] = Record(2u * c + uvec3(i & 1u, (i >> 1) & 1u, (i >> 2) & 1u), d, NO_VERTEX);
}
)";

// Fills the first 4096 records, a 16-cell cube with x running fastest. A cell near the surface
// reserves eight consecutive child records by raising the counter: the third to do so gets 2 * 8 +
// 4096 = 4112. At this level the limit in Refines is length(1/16, 1/16, 1/16) * 3.5 + 4 / 512,
// about 0.387. Children start with their parent's distance, which their own level's pass then
// replaces.
const char* const kRootOctreeLevel0 = R"(
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
void main()
{
    uvec3 id = gl_GlobalInvocationID;
    uint index = id.x + 16u * (id.y + 16u * id.z);
    float d = GraphDistance(GridInput(vec3(id) + 0.5));
    uint w = NO_VERTEX;
    if (Refines(d))
    {
        w = atomicAdd(octreeCounter, 1u) * 8u + 4096u;
        WriteChildren(id, d, w);
    }
    octree[index] = Record(id, d, w);
}
)";

const char* const kRootOctreeRefine = R"(
layout(local_size_x = 64) in;
void main()
{
    if (gl_GlobalInvocationID.x >= level.y)
        return;
    uint index = level.x + gl_GlobalInvocationID.x;
    uvec3 cell = CellOf(octree[index]);
    float d = GraphDistance(GridInput(vec3(cell) + 0.5));
    uint w = NO_VERTEX;
    if (Refines(d))
    {
        w = atomicAdd(octreeCounter, 1u) * 8u + level.w;
        WriteChildren(cell, d, w);
    }
    octree[index] = Record(cell, d, w);
}
)";

// Samples at the cell's corner, without the 0.5 of the other levels, because the surface nets read
// this distance as the potential at a grid point. The last word is no child index here: the
// descent ends at this level, and the colour pass reads the word as a packed colour, all ones
// being opaque white.
const char* const kRootOctreeLast = R"(
layout(local_size_x = 64) in;
void main()
{
    if (gl_GlobalInvocationID.x >= level.y)
        return;
    uint index = level.x + gl_GlobalInvocationID.x;
    uvec3 cell = CellOf(octree[index]);
    octree[index] = Record(cell, GraphDistance(GridInput(vec3(cell))), 0xFFFFFFFFu);
}
)";

// Turns the number of refined cells into the next level's range and dispatch. With 100 cells
// refined at the first level, count is 800, nextLevel is (4096, 800, 0, 4896) and 863 / 64 gives
// 13 groups, enough for 832 invocations. After level 0 level.w is still 0 from the clear, which is
// how the kernel knows to start at 4096.
const char* const kRootOctreeCounters = R"(
layout(local_size_x = 1) in;
void main()
{
    uint count = copiedCounter * 8u;
    uint end = level.w != 0u ? level.w : 4096u;
    nextLevel = uvec4(end, count, 0u, end + count);
    octreeArgs[0] = (count + 63u) / 64u;
    octreeArgs[1] = 1u;
    octreeArgs[2] = 1u;
}
)";

// The mesher's buffers; the capacities come as definitions in front.
const char* const kRootMesh = R"(
#define NO_VERTEX 0xFFFFFFFFu
layout(std430, binding = 0) buffer Counters { uint vertexCount; uint triangleCount; uint clampedVertices; uint clampedTriangles; };
layout(std430, binding = 1) buffer VertexIndex { uint vertexIndex[]; };
layout(std430, binding = 2) buffer Positions { vec4 positions[]; };
layout(std430, binding = 3) buffer Triangles { uint triangles[]; };
layout(std430, binding = 4) readonly buffer Tables { uint tableWords[]; };
layout(std430, binding = 5) buffer PerVertex { uint perVertex[]; };
layout(std430, binding = 6) buffer PerVertexLists { uint perVertexLists[]; };
layout(std430, binding = 7) buffer Connected { uint connected[]; };
layout(std430, binding = 8) buffer Colours { uint colours[]; };
layout(std430, binding = 9) buffer Normals { vec4 normals[]; };
layout(std430, binding = 10) buffer Indices { uint indices[]; };
layout(std430, binding = 11) buffer Arguments { uint args[]; };
layout(std430, binding = 12) readonly buffer Octree { uvec4 octree[]; };
layout(std430, binding = 13) readonly buffer OctreeState { uint octreeCounter; uint copiedCounter; uint pad0; uint pad1; uvec4 level; uvec4 nextLevel; };
layout(std430, binding = 14) buffer GridLookup { uvec2 gridLookup[]; };
layout(binding = 0) uniform sampler3D field;
ivec3 CornerOf(uint k) { return ivec3(k & 1u, (k >> 1) & 1u, (k >> 2) & 1u); }
uint AppendVertex(vec4 p)
{
    uint index = atomicAdd(vertexCount, 1u);
    if (index >= VERTEX_CAPACITY)
        return NO_VERTEX;
    positions[index] = p;
    return index;
}
void AppendTriangle(uint a, uint b, uint c)
{
    uint index = atomicAdd(triangleCount, 1u);
    if (index < TRIANGLE_CAPACITY)
    {
        triangles[3u * index] = a;
        triangles[3u * index + 1u] = b;
        triangles[3u * index + 2u] = c;
    }
}
)";

// Each cell owns the three edges that leave it towards +x, +y and +z, so an edge has one owner and
// one slot, 3 * cell + axis. With p0 = -0.2 and p1 = 0.6, t is 0.2 / 0.8 = 0.25. The sign test
// before it ensures that p0 and p1 differ, so the division is never by zero. A point outside the
// grid counts as 0, which is not inside the surface. Positions are divided by GRID and so run over
// the unit cube.
const char* const kRootVertices = R"(
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
float Potential(ivec3 q) { return any(lessThan(q, ivec3(0))) || any(greaterThanEqual(q, ivec3(GRID))) ? 0.0 : texelFetch(field, q, 0).x; }
void main()
{
    ivec3 c = ivec3(gl_GlobalInvocationID);
    float p0 = Potential(c);
    for (int a = 0; a < 3; ++a)
    {
        ivec3 s = ivec3(a == 0, a == 1, a == 2);
        float p1 = Potential(c + s);
        if ((p1 < 0.0) == (p0 < 0.0))
            continue;
        float t = -p0 / (p1 - p0);
        uint vertex = AppendVertex(vec4((vec3(c) + t * vec3(s)) / float(GRID), 1.0));
        vertexIndex[3u * uint(c.x + GRID * (c.y + GRID * c.z)) + uint(a)] = vertex;
    }
}
)";

// Bit k of the case is set when corner k is negative. The corners go round the lower square and
// then the upper one, not in the binary order of CornerOf, and have to match the tables. From word
// 256 on, each case has 16 entries of four words, a cell offset and an axis: case 5, entry 2
// starts at 256 + 4 * 82 = 584. A triangle that lacks a stored vertex is dropped, and the three
// indices are appended in reverse order.
const char* const kRootTriangles = R"(
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
float Potential(ivec3 q) { return any(lessThan(q, ivec3(0))) || any(greaterThanEqual(q, ivec3(GRID))) ? 0.0 : texelFetch(field, q, 0).x; }
uint EdgeVertex(ivec3 c, uint caseIndex, uint texel)
{
    uint at = 256u + 4u * (caseIndex * 16u + texel);
    ivec3 q = c + ivec3(tableWords[at], tableWords[at + 1u], tableWords[at + 2u]);
    uint slot = 3u * uint(q.x + GRID * (q.y + GRID * q.z)) + tableWords[at + 3u];
    return slot < 3u * uint(GRID * GRID * GRID) ? vertexIndex[slot] : NO_VERTEX;
}
void main()
{
    ivec3 c = ivec3(gl_GlobalInvocationID);
    uint caseIndex = 0u;
    for (uint k = 0u; k < 8u; ++k)
    {
        ivec3 corner = ivec3(k == 1u || k == 2u || k == 5u || k == 6u, k == 2u || k == 3u || k == 6u || k == 7u, k >= 4u);
        if (Potential(c + corner) < 0.0)
            caseIndex |= 1u << k;
    }
    uint n = tableWords[caseIndex];
    for (uint t = 0u; t < n; ++t)
    {
        uint v0 = EdgeVertex(c, caseIndex, 3u * t), v1 = EdgeVertex(c, caseIndex, 3u * t + 1u), v2 = EdgeVertex(c, caseIndex, 3u * t + 2u);
        if (v0 < VERTEX_CAPACITY && v1 < VERTEX_CAPACITY && v2 < VERTEX_CAPACITY)
            AppendTriangle(v2, v1, v0);
    }
}
)";

// Each vertex's colour from the colour volume, filtered at its place.
const char* const kRootDenseColours = R"(
layout(local_size_x = 64) in;
layout(binding = 2) uniform sampler3D colourVolume;
uint PackColour(vec4 c)
{
    uvec4 b = uvec4(clamp(c, 0.0, 1.0) * 255.0);
    return b.x | (b.y << 8) | (b.z << 16) | (b.w << 24);
}
void main()
{
    uint v = gl_GlobalInvocationID.x;
    if (v >= clampedVertices)
        return;
    colours[v] = PackColour(textureLod(colourVolume, positions[v].xyz, 0.0));
}
)";

// The octree's descent and the surface nets over it.
const char* const kRootDescent = R"(
bool InGrid(ivec3 q) { return all(greaterThanEqual(q, ivec3(0))) && all(lessThan(q, ivec3(GRID))); }
uint Descend(ivec3 q, out bool complete)
{
    complete = false;
    uvec3 top = uvec3(q) >> uint(LEVELS);
    uint record = top.x + 16u * (top.y + 16u * top.z);
    if (record >= OCTREE_CAPACITY)
        return 0u;
    for (uint l = 1u; l <= uint(LEVELS); ++l)
    {
        uint first = octree[record].w;
        uint bit = uint(LEVELS) - l;
        uint octant = ((uint(q.x) >> bit) & 1u) | (((uint(q.y) >> bit) & 1u) << 1) | (((uint(q.z) >> bit) & 1u) << 2);
        if (first == NO_VERTEX || first + octant >= OCTREE_CAPACITY)
            return record;
        record = first + octant;
    }
    complete = true;
    return record;
}
float OctreePotential(ivec3 q)
{
    if (!InGrid(q))
        return 0.0;
    bool complete;
    return uintBitsToFloat(octree[Descend(q, complete)].z);
}
uint OctreeCellVertex(ivec3 q)
{
    if (!InGrid(q))
        return NO_VERTEX;
    bool complete;
    uint record = Descend(q, complete);
    return complete && record < OCTREE_CAPACITY ? vertexIndex[record] : NO_VERTEX;
}
ivec3 LookupCell(uvec2 entry) { return ivec3(entry.x & 0xFFFFu, entry.x >> 16, entry.y & 0xFFFFu); }
)";

// Puts one vertex in each finest cell whose corners differ in sign, at the mean of its edge
// crossings. Words 0 to 23 of the table are corner pairs and the 256 words behind them are masks
// of crossed edges. With d0 = -0.1 and d1 = 0.3, s is 0.25. The two corners of an edge differ in
// one bit, so 1 ^ 3 = 2 means y; writing s into that coordinate relies on j0 being the end where
// the bit is 0. The vertex number is kept under the octree record, and the cell and its mask under
// the vertex.
const char* const kRootOctreeVertices = R"(
layout(local_size_x = 64) in;
void main()
{
    if (gl_GlobalInvocationID.x >= level.y)
        return;
    uint record = level.x + gl_GlobalInvocationID.x;
    if (record >= OCTREE_CAPACITY)
        return;
    uvec4 cellRecord = octree[record];
    ivec3 c = ivec3(cellRecord.x & 0xFFFFu, cellRecord.x >> 16, cellRecord.y);
    uint m = 0u;
    for (uint k = 0u; k < 8u; ++k)
        if (OctreePotential(c + CornerOf(k)) < 0.0)
            m |= 1u << k;
    if (m == 0u || m == 255u)
        return;
    uint edges = tableWords[24u + m];
    vec3 sum = vec3(0.0);
    uint n = 0u;
    for (uint e = 0u; e < 12u; ++e)
    {
        if (((edges >> e) & 1u) == 0u)
            continue;
        uint j0 = tableWords[2u * e], j1 = tableWords[2u * e + 1u];
        float d0 = OctreePotential(c + CornerOf(j0)), d1 = OctreePotential(c + CornerOf(j1));
        ++n;
        if (abs(d0 - d1) <= 1e-6)
            continue;
        float s = d0 / (d0 - d1);
        uint axisBit = j0 ^ j1;
        vec3 crossing = vec3(CornerOf(j0));
        if (axisBit == 1u)
            crossing.x = s;
        else if (axisBit == 2u)
            crossing.y = s;
        else
            crossing.z = s;
        sum += crossing;
    }
    uint vertex = AppendVertex(vec4((vec3(c) + sum / float(n)) / float(GRID), float(m)));
    if (vertex == NO_VERTEX)
        return;
    vertexIndex[record] = vertex;
    gridLookup[vertex] = uvec2(uint(c.x) | (uint(c.y) << 16), uint(c.z) | ((m & 127u) << 16));
}
)";

// Finds the vertex's cell again from gridLookup and takes the last word of its record as the
// colour. A descent that ends early gives NO_VERTEX, which is the same white as a finished
// record's.
const char* const kRootOctreeColours = R"(
layout(local_size_x = 64) in;
void main()
{
    uint v = gl_GlobalInvocationID.x;
    if (v >= clampedVertices)
        return;
    bool complete;
    uint record = Descend(LookupCell(gridLookup[v]), complete);
    colours[v] = complete ? octree[record].w : NO_VERTEX;
}
)";

// Each crossed edge at the cell's corner 0 yields two triangles joining the four cells round that
// edge. For the x edge of cell (5, 5, 5) the others are (5, 4, 4), (5, 5, 4) and (5, 4, 5). Cells
// at coordinate 0 are left out since they lack such neighbours. Whether corner 0 is inside swaps
// two of the cells, which keeps the winding facing one way. Only mask bits 0 to 2 are tested, and
// if a neighbour has no vertex neither triangle is written.
const char* const kRootOctreeIndices = R"(
layout(local_size_x = 64) in;
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= clampedVertices)
        return;
    uvec2 entry = gridLookup[i];
    ivec3 c = LookupCell(entry);
    if (c.x <= 0 || c.y <= 0 || c.z <= 0)
        return;
    uint m = (entry.y >> 16) & 127u;
    uint edges = tableWords[24u + m];
    bool inside = (m & 1u) != 0u;
    for (int axis = 0; axis < 3; ++axis)
    {
        if (((edges >> uint(axis)) & 1u) == 0u)
            continue;
        ivec3 b, a, cc;
        if (axis == 0)
        {
            b = c + ivec3(0, -1, -1);
            a = inside ? c + ivec3(0, 0, -1) : c + ivec3(0, -1, 0);
            cc = inside ? c + ivec3(0, -1, 0) : c + ivec3(0, 0, -1);
        }
        else if (axis == 1)
        {
            b = c + ivec3(-1, 0, -1);
            a = inside ? c + ivec3(-1, 0, 0) : c + ivec3(0, 0, -1);
            cc = inside ? c + ivec3(0, 0, -1) : c + ivec3(-1, 0, 0);
        }
        else
        {
            b = c + ivec3(-1, -1, 0);
            a = inside ? c + ivec3(0, -1, 0) : c + ivec3(-1, 0, 0);
            cc = inside ? c + ivec3(-1, 0, 0) : c + ivec3(0, -1, 0);
        }
        uint vb = OctreeCellVertex(b), va = OctreeCellVertex(a), vc = OctreeCellVertex(cc);
        if (va >= VERTEX_CAPACITY || vb >= VERTEX_CAPACITY || vc >= VERTEX_CAPACITY)
            continue;
        AppendTriangle(vb, va, i);
        AppendTriangle(vc, vb, i);
    }
}
)";

// The one-thread passes that clamp the counts and write the dispatches
// over vertices and triangles and the indexed draw.
const char* const kRootVertexCall = R"(
layout(local_size_x = 1) in;
void main()
{
    clampedVertices = min(vertexCount, VERTEX_CAPACITY);
    args[0] = (clampedVertices + 63u) / 64u; args[1] = 1u; args[2] = 1u;
}
)";

// Limits the count to what AppendTriangle could store, as its counter runs on past the capacity.
// Words 3 to 5 are the dispatch over triangles, at byte 12, and words 6 to 10 the indexed draw, at
// byte 24. 100 triangles give 2 groups and 300 indices.
const char* const kRootTriangleCall = R"(
layout(local_size_x = 1) in;
void main()
{
    clampedTriangles = min(triangleCount, TRIANGLE_CAPACITY);
    triangleCount = clampedTriangles;
    args[3] = (clampedTriangles + 63u) / 64u; args[4] = 1u; args[5] = 1u;
    args[6] = 3u * clampedTriangles; args[7] = 1u; args[8] = 0u; args[9] = 0u; args[10] = 0u;
}
)";

// Builds a list of triangles for each vertex. The atomic add hands out a different place to each
// triangle, so no two write the same entry, though their order in the list can vary. The count
// goes on beyond 12 while the list does not, so readers take the smaller of the two. It relies on
// perVertex being cleared for the frame.
const char* const kRootCountPerVertex = R"(
layout(local_size_x = 64) in;
void main()
{
    uint t = gl_GlobalInvocationID.x;
    if (t >= clampedTriangles)
        return;
    for (uint k = 0u; k < 3u; ++k)
    {
        uint v = triangles[3u * t + k];
        if (v >= VERTEX_CAPACITY)
            continue;
        uint previous = atomicAdd(perVertex[v], 1u);
        if (previous < 12u)
            perVertexLists[12u * v + previous] = t;
    }
}
)";

// Gathers the distinct neighbours of a vertex from its listed triangles. A vertex has 16 words:
// the count, then up to 15 neighbours. Six triangles in a closed fan name 12 other corners but
// only 6 different ones, and the search through those already stored removes the repeats.
// Neighbours beyond the fifteenth are left out.
const char* const kRootConnect = R"(
layout(local_size_x = 64) in;
void main()
{
    uint v = gl_GlobalInvocationID.x;
    if (v >= clampedVertices)
        return;
    uint listed = min(perVertex[v], 12u);
    uint count = 0u;
    for (uint i = 0u; i < listed; ++i)
    {
        uint t = perVertexLists[12u * v + i];
        for (uint k = 0u; k < 3u; ++k)
        {
            uint u = triangles[3u * t + k];
            if (u == v)
                continue;
            bool known = false;
            for (uint j = 0u; j < count; ++j)
                known = known || connected[16u * v + 1u + j] == u;
            if (!known && count < 15u)
            {
                connected[16u * v + 1u + count] = u;
                ++count;
            }
        }
    }
    connected[16u * v] = count;
}
)";

// Writes the buffer that the draw binds as its element array, while the triangle buffer itself
// stays in use for the normals.
const char* const kRootCopyIndices = R"(
layout(local_size_x = 64) in;
void main()
{
    uint t = gl_GlobalInvocationID.x;
    if (t >= clampedTriangles)
        return;
    for (uint k = 0u; k < 3u; ++k)
        indices[3u * t + k] = triangles[3u * t + k];
}
)";

// Each listed triangle adds a unit normal, so large and small ones weigh the same. Triangles of
// almost no area are passed over first, because normalizing a zero vector is undefined. The
// indices are limited to the last vertex slot before positions is read. When nothing was added the
// normal stays zero and is not divided by its length.
const char* const kRootNormals = R"(
layout(local_size_x = 64) in;
void main()
{
    uint v = gl_GlobalInvocationID.x;
    if (v >= clampedVertices)
        return;
    uint listed = min(perVertex[v], 12u);
    vec3 sum = vec3(0.0);
    for (uint i = 0u; i < listed; ++i)
    {
        uint t = perVertexLists[12u * v + i];
        uvec3 tri = min(uvec3(triangles[3u * t], triangles[3u * t + 1u], triangles[3u * t + 2u]), uvec3(VERTEX_CAPACITY - 1u));
        vec3 a = positions[tri.x].xyz, b = positions[tri.y].xyz, c = positions[tri.z].xyz;
        vec3 f = cross(b - a, c - a);
        if (abs(f.x) + abs(f.y) + abs(f.z) > 1e-7)
            sum += normalize(cross(normalize(b - a), normalize(c - a)));
    }
    float lengthSquared = dot(sum, sum);
    normals[v] = vec4(lengthSquared > 0.0 ? sum * inversesqrt(lengthSquared) : sum, 0.0);
}
)";

// Fetches positions and normals from the storage buffers by gl_VertexID, which in an indexed draw
// is the index itself, the base vertex being 0. The vertex array therefore needs no attributes.
// The untransformed position goes along so that the next stage can work out the face normal in
// grid space.
const char* const kRootDrawVertex = R"(#version 450
layout(std430, binding = 2) readonly buffer Positions { vec4 positions[]; };
layout(std430, binding = 9) readonly buffer Normals { vec4 normals[]; };
layout(location = 0) uniform mat4 worldViewProjection;
out vec3 vNormal;
out vec3 vGrid;
void main()
{
    vec3 p = positions[gl_VertexID].xyz;
    gl_Position = worldViewProjection * vec4(p, 1.0);
    vNormal = normalize(normals[gl_VertexID].xyz);
    vGrid = p;
}
)";

// The face normal blended with the vertex normals and turned to world space.
const char* const kRootDrawGeometry = R"(#version 450
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
layout(location = 1) uniform mat4 world;
in vec3 vNormal[];
in vec3 vGrid[];
out vec3 normal;
void main()
{
    vec3 face = normalize(cross(vGrid[1] - vGrid[0], vGrid[2] - vGrid[0]));
    for (int k = 0; k < 3; ++k)
    {
        gl_Position = gl_in[k].gl_Position;
        normal = normalize((world * vec4(normalize(mix(face, vNormal[k], 1.0)), 0.0)).xyz);
        EmitVertex();
    }
    EndPrimitive();
}
)";

// The four locations match the four colour attachments that Create enables. The normal is
// normalized once more because interpolation across a triangle shortens it.
const char* const kRootDrawFragment = R"(#version 450
in vec3 normal;
layout(location = 0) out vec4 colour;
layout(location = 1) out vec4 outNormal;
layout(location = 2) out vec4 specular;
layout(location = 3) out vec4 baked;
void main()
{
    colour = vec4(1.0);
    outNormal = vec4(normalize(normal), 0.0);
    specular = vec4(1.0);
    baked = vec4(0.0, 0.0, 0.0, 1.0);
}
)";

// The compile status is not looked at here. A text that fails to compile makes the program's link
// fail, which RootProgram then reports as 0.
GLuint RootShader(GLenum type, const std::string& text)
{
    const GLuint shader = glCreateShader(type);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// A program of the stages' texts; 0 when a stage does not compile or they
// do not link.
GLuint RootProgram(std::initializer_list<std::pair<GLenum, std::string>> stages)
{
    const GLuint program = glCreateProgram();
    for (const auto& [type, text] : stages)
    {
        const GLuint shader = RootShader(type, text);
        glAttachShader(program, shader);
        // Deleting an attached shader only marks it. GL keeps it until the program lets go of it,
        // so the link below still works and no shader outlives its program.
        glDeleteShader(shader);
    }
    return Bench::LinkOrDelete(program);
}

// Makes a buffer of fixed size, at least 16 bytes, since GL refuses a storage of size 0. Without
// data the content is undefined, so whatever a kernel reads or adds to has to be written or
// cleared first. The dynamic flag is what allows the later glNamedBufferSubData into the graph
// buffer.
GLuint RootStorage(GLsizeiptr bytes, const void* data = nullptr)
{
    GLuint buffer = 0;
    glCreateBuffers(1, &buffer);
    glNamedBufferStorage(buffer, std::max<GLsizeiptr>(bytes, 16), data, GL_DYNAMIC_STORAGE_BIT);
    return buffer;
}

// Repeats one 32-bit word over the whole buffer, whose size therefore has to be a multiple of 4
// bytes.
void RootClear(GLuint buffer, uint32_t value)
{
    glClearNamedBufferData(buffer, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &value);
}

// A cube of one mip level, with filters that ask for no other. Linear filtering is for the volumes
// sampled between cells, nearest for the one read texel by texel.
GLuint RootVolume(uint32_t side, GLenum format, bool linear)
{
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_3D, 1, &texture);
    glTextureStorage3D(texture, 1, format, GLsizei(side), GLsizei(side), GLsizei(side));
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, filter);
    glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, filter);
    // Clamping keeps a filtered lookup near a face from blending in values from the opposite side
    // of the volume.
    for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
        glTextureParameteri(texture, wrap, GL_CLAMP_TO_EDGE);
    return texture;
}

struct PlainRootFrame
{
    // Buffer slots, as the kernels bind them.
    enum Slot : int
    {
        // Each value is both the index into buffers and the storage binding number, as Frame binds
        // the array in this order. The kernels write the numbers out, from 0 for the counters to
        // 15 for the octree's dispatch arguments, so an entry cannot be moved or inserted here
        // alone.
        kCounters = 0,
        kVertexIndex,
        kPositions,
        kTriangles,
        kTables,
        kPerVertex,
        kPerVertexLists,
        kConnected,
        kColours,
        kNormals,
        kIndices,
        kArguments,
        kOctree,
        kOctreeState,
        kGridLookup,
        kOctreeArguments,
        kSlots
    };
    enum Program : int
    {
        // Only the programs of the chosen case and those common to both are made; the others stay
        // 0, and Link checks just the ones its case runs.
        kCoarsePass = 0,
        kSlicePass,
        kLevel0Pass,
        kRefinePass,
        kLastPass,
        kCountersPass,
        kVerticesPass,
        kTrianglesPass,
        kDenseColoursPass,
        kOctreeVerticesPass,
        kOctreeColoursPass,
        kOctreeIndicesPass,
        kVertexCallPass,
        kTriangleCallPass,
        kCountPerVertexPass,
        kConnectPass,
        kCopyIndicesPass,
        kNormalsPass,
        kDrawPass,
        kPrograms
    };

    bool octree = false;
    uint32_t side = 0;
    // Number of refinements below the 16-cell level, and so the index of the finest level in the
    // loop in Octree.
    int32_t levels = 0;
    // Limits that the kernels compare against as definitions and that Create sizes the buffers by.
    // Both have to use the same numbers, or the range checks in the kernels would not fit the
    // buffers.
    uint32_t vertexCapacity = 0, triangleCapacity = 0;
    std::vector<float> block;
    // The GL names here and below start at 0, and GL ignores 0 when deleting. The destructor can
    // therefore run after a Create that stopped half way, or for a case that leaves some objects
    // unmade.
    GLuint programs[kPrograms] = {};
    GLuint buffers[kSlots] = {};
    // The three volumes and their framebuffer belong to the dense case and stay 0 for the octree.
    GLuint graph = 0, coarse = 0, distance = 0, colour = 0, fieldFramebuffer = 0;
    GLuint gbuffer[4] = {}, depth = 0, gbufferFramebuffer = 0, vertexArray = 0;
    Core::Matrix worldViewProjection, gridTransform;
    // Index count read back at the end of the last Frame, the plain counterpart of the engine's
    // indices.
    uint32_t indexCount = 0;

    // Prepares only numbers and matrices and makes no GL call; Create makes the GL objects and has
    // to succeed before Frame is used.
    explicit PlainRootFrame(bool withOctree)
        : octree(withOctree), side(RootSide(withOctree)), block(RootGraphBlock(RootSide(withOctree)))
    {
        levels = MarchingCubesMeshingNode::OctreeLevels(side);
        const uint32_t cells = side * side * side;
        // In the octree case one capacity covers records, vertices and triangles. Vertex numbers
        // are stored by record there, so vertexIndex needs as many places as the octree has
        // records.
        if (octree)
            vertexCapacity = triangleCapacity = MarchingCubesMeshingNode::OctreeCapacity(levels);
        else
        {
            vertexCapacity = Fwd::MarchingCubes::PositionCapacity(cells, Fwd::MarchingCubes::kMarchingCubes);
            triangleCapacity = Fwd::MarchingCubes::TriangleCapacity(cells, Fwd::MarchingCubes::kMarchingCubes);
        }
        Core::Matrix identity, view, projection;
        identity.SetIdentity();
        gridTransform = MarchingCubesMeshingNode::ComputeGridTransform(identity, side, side, side);
        RootCamera(view, projection);
        // With row vectors the product reads left to right: grid to world, world to view, view to
        // clip space.
        worldViewProjection = gridTransform * view * projection;
    }
    ~PlainRootFrame()
    {
        for (GLuint program : programs)
            glDeleteProgram(program);
        glDeleteBuffers(kSlots, buffers);
        glDeleteBuffers(1, &graph);
        GLuint volumes[3] = {coarse, distance, colour};
        glDeleteTextures(3, volumes);
        glDeleteTextures(4, gbuffer);
        glDeleteTextures(1, &depth);
        GLuint framebuffers[2] = {fieldFramebuffer, gbufferFramebuffer};
        glDeleteFramebuffers(2, framebuffers);
        glDeleteVertexArrays(1, &vertexArray);
    }
    // The destructor deletes the GL names held here, so a copy would delete the same objects a
    // second time.
    PlainRootFrame(const PlainRootFrame&) = delete;
    PlainRootFrame& operator=(const PlainRootFrame&) = delete;

    // Has to stand at the very front of a kernel, because GLSL wants #version ahead of everything
    // else. The capacities carry a u since they are compared with unsigned values, while GRID and
    // LEVELS stay signed for the ivec3 arithmetic.
    std::string Definitions() const
    {
        return "#version 450\n#define GRID " + std::to_string(side) + "\n#define LEVELS " + std::to_string(levels) +
               "\n#define VERTEX_CAPACITY " + std::to_string(vertexCapacity) + "u\n#define TRIANGLE_CAPACITY " +
               std::to_string(triangleCapacity) + "u\n#define OCTREE_CAPACITY " + std::to_string(vertexCapacity) +
               "u\n";
    }

    // Puts each kernel behind the declarations it uses. The graph's octree kernels and the
    // mesher's kernels need separate heads, since both heads declare the Octree and OctreeState
    // blocks, once writable and once read-only, and a single text could not hold both.
    bool Link()
    {
        const std::string head = Definitions();
        const std::string graphHead = head + kRootGraph;
        const std::string mesh = head + kRootMesh;
        const std::string descent = mesh + kRootDescent;
        const auto compute = [](const std::string& text) { return RootProgram({{GL_COMPUTE_SHADER, text}}); };
        if (octree)
        {
            const std::string octreeHead = graphHead + kRootOctreeCommon;
            programs[kLevel0Pass] = compute(octreeHead + kRootOctreeLevel0);
            programs[kRefinePass] = compute(octreeHead + kRootOctreeRefine);
            programs[kLastPass] = compute(octreeHead + kRootOctreeLast);
            programs[kCountersPass] = compute(octreeHead + kRootOctreeCounters);
            programs[kOctreeVerticesPass] = compute(descent + kRootOctreeVertices);
            programs[kOctreeColoursPass] = compute(descent + kRootOctreeColours);
            programs[kOctreeIndicesPass] = compute(descent + kRootOctreeIndices);
        }
        else
        {
            programs[kCoarsePass] = compute(graphHead + kRootCoarse);
            // The vertex and geometry texts bring their own #version line. The fragment stage
            // evaluates the graph, so it takes the shared head with the definitions.
            programs[kSlicePass] = RootProgram({{GL_VERTEX_SHADER, kRootSliceVertex},
                                                {GL_GEOMETRY_SHADER, kRootSliceGeometry},
                                                {GL_FRAGMENT_SHADER, graphHead + kRootSliceFragment}});
            programs[kVerticesPass] = compute(mesh + kRootVertices);
            programs[kTrianglesPass] = compute(mesh + kRootTriangles);
            programs[kDenseColoursPass] = compute(mesh + kRootDenseColours);
        }
        programs[kVertexCallPass] = compute(mesh + kRootVertexCall);
        programs[kTriangleCallPass] = compute(mesh + kRootTriangleCall);
        programs[kCountPerVertexPass] = compute(mesh + kRootCountPerVertex);
        programs[kConnectPass] = compute(mesh + kRootConnect);
        programs[kCopyIndicesPass] = compute(mesh + kRootCopyIndices);
        programs[kNormalsPass] = compute(mesh + kRootNormals);
        programs[kDrawPass] = RootProgram({{GL_VERTEX_SHADER, kRootDrawVertex},
                                           {GL_GEOMETRY_SHADER, kRootDrawGeometry},
                                           {GL_FRAGMENT_SHADER, kRootDrawFragment}});
        // A program that failed is 0, so one zero among those this case runs makes Link, and with
        // it Create, fail before any buffer is made.
        const Program needed[] = {kVertexCallPass, kTriangleCallPass, kCountPerVertexPass, kConnectPass,
                                  kCopyIndicesPass, kNormalsPass, kDrawPass};
        for (Program p : needed)
            if (!programs[p])
                return false;
        if (octree)
            return programs[kLevel0Pass] && programs[kRefinePass] && programs[kLastPass] && programs[kCountersPass] &&
                   programs[kOctreeVerticesPass] && programs[kOctreeColoursPass] && programs[kOctreeIndicesPass];
        return programs[kCoarsePass] && programs[kSlicePass] && programs[kVerticesPass] && programs[kTrianglesPass] &&
               programs[kDenseColoursPass];
    }

    // Packs the mesher's lookup tables into one array of words. Octree: 24 words of corner pairs,
    // then the edge masks. Dense: 256 triangle counts, then the edge origins. The kernels address
    // the second part by the fixed offsets 24 and 256.
    std::vector<uint32_t> Tables() const
    {
        std::vector<uint32_t> tables;
        if (octree)
        {
            tables = Fwd::MarchingCubesTables::BuildSurfaceNetCubeTable();
            const std::vector<uint32_t> edges = Fwd::MarchingCubesTables::BuildSurfaceNetEdgeTable();
            // Pins the first part to 24 words whatever length the builder returned, so the masks
            // begin where the kernels look for them.
            tables.resize(24, 0);
            tables.insert(tables.end(), edges.begin(), edges.end());
            return tables;
        }
        const std::vector<uint8_t> counts = Fwd::MarchingCubesTables::BuildTriangleCountTexels();
        const std::vector<uint8_t> origins = Fwd::MarchingCubesTables::BuildEdgeOriginTexels();
        // The tables arrive as bytes and are widened to a word each, because the kernels index
        // uints. Counts missing from a short table stay 0, which means no triangles for that case.
        tables.assign(256 + origins.size(), 0);
        for (size_t i = 0; i < 256 && i < counts.size(); ++i)
            tables[i] = counts[i];
        for (size_t i = 0; i < origins.size(); ++i)
            tables[256 + i] = origins[i];
        return tables;
    }

    // Makes each GL object the frame uses, once, so Frame itself allocates nothing. Returns false
    // if a program is missing or the field's framebuffer is incomplete. GL calls act on the
    // current context, so the plain context has to be current here and in Frame.
    bool Create()
    {
        if (!Link())
            return false;
        const std::vector<uint32_t> tables = Tables();
        const GLsizeiptr vertices = vertexCapacity, tris = triangleCapacity;
        // Computed in the wide byte-size type, as the products below add further factors to the
        // cube of the side.
        const GLsizeiptr cells = GLsizeiptr(side) * side * side;
        buffers[kCounters] = RootStorage(16);
        // The octree stores one vertex number per record, the dense grid three per cell, one for
        // each edge the cell owns. For 128 cells that is 6,291,456 words, or 24 MiB.
        buffers[kVertexIndex] = RootStorage((octree ? vertices : 3 * cells) * 4);
        buffers[kPositions] = RootStorage(vertices * 16);
        buffers[kTriangles] = RootStorage(tris * 12);
        buffers[kTables] = RootStorage(GLsizeiptr(tables.size() * 4), tables.data());
        buffers[kPerVertex] = RootStorage(vertices * 4);
        // 48 bytes are the 12 triangle numbers listed per vertex; the 64 of the next buffer are a
        // count and 15 neighbours. The constants 12, 15 and 16 in the kernels depend on these
        // sizes.
        buffers[kPerVertexLists] = RootStorage(vertices * 48);
        buffers[kConnected] = RootStorage(vertices * 64);
        buffers[kColours] = RootStorage(vertices * 4);
        buffers[kNormals] = RootStorage(vertices * 16);
        buffers[kIndices] = RootStorage(tris * 12);
        // The kernels fill 11 words, 44 bytes: two dispatches of three words each and a draw of
        // five.
        buffers[kArguments] = RootStorage(64);
        // The dense case has no octree, but Frame binds all slots without asking, so a buffer of
        // the smallest size takes the place.
        buffers[kOctree] = RootStorage(octree ? vertices * 16 : 16);
        // Two counters and two words of padding, then two uvec4: the counters lie at bytes 0 and
        // 4, level at 16 and nextLevel at 32. The copies in Octree rely on these offsets.
        buffers[kOctreeState] = RootStorage(48);
        buffers[kGridLookup] = RootStorage(octree ? vertices * 8 : 16);
        buffers[kOctreeArguments] = RootStorage(16);
        graph = RootStorage(GLsizeiptr(block.size() * sizeof(float)));
        if (!octree)
        {
            // The slice pass samples the coarse volume between its cells, hence the linear filter.
            // The distance volume below is read by exact texel and needs none.
            coarse = RootVolume(side >> 2, GL_R32F, true);
            distance = RootVolume(side, GL_R16F, false);
            colour = RootVolume(side, GL_RGBA8, true);
            glCreateFramebuffers(1, &fieldFramebuffer);
            // Attaching a 3D texture this way attaches all its slices as layers, which is what
            // lets gl_Layer choose the slice to draw into.
            glNamedFramebufferTexture(fieldFramebuffer, GL_COLOR_ATTACHMENT0, distance, 0);
            glNamedFramebufferTexture(fieldFramebuffer, GL_COLOR_ATTACHMENT1, colour, 0);
            // A new framebuffer writes only its first colour attachment, so the second output, the
            // colour volume, has to be switched on explicitly.
            const GLenum attachments[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
            glNamedFramebufferDrawBuffers(fieldFramebuffer, 2, attachments);
            if (glCheckNamedFramebufferStatus(fieldFramebuffer, GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
                return false;
        }
        glCreateTextures(GL_TEXTURE_2D, 4, gbuffer);
        glCreateTextures(GL_TEXTURE_2D, 1, &depth);
        glCreateFramebuffers(1, &gbufferFramebuffer);
        for (int i = 0; i < 4; ++i)
        {
            glTextureStorage2D(gbuffer[i], 1, GL_RGBA16F, kRootTarget, kRootTarget);
            glNamedFramebufferTexture(gbufferFramebuffer, GL_COLOR_ATTACHMENT0 + GLenum(i), gbuffer[i], 0);
        }
        glTextureStorage2D(depth, 1, GL_DEPTH_COMPONENT32F, kRootTarget, kRootTarget);
        glNamedFramebufferTexture(gbufferFramebuffer, GL_DEPTH_ATTACHMENT, depth, 0);
        const GLenum attachments[4] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                                       GL_COLOR_ATTACHMENT3};
        glNamedFramebufferDrawBuffers(gbufferFramebuffer, 4, attachments);
        // Holds no attributes, but a core context refuses to draw without a bound vertex array. It
        // also carries the element buffer for the mesh draw.
        glCreateVertexArrays(1, &vertexArray);
        return true;
    }

    // The graph kernels all keep the cell size at uniform location 0. The program is made current
    // first, because glUniform writes to the current one. levelSide is the side of the level being
    // evaluated: 32 cells give steps of 1/32.
    void UseGrid(Program p, uint32_t levelSide) const
    {
        glUseProgram(programs[p]);
        const float inv = 1.0f / float(levelSide);
        glUniform3f(0, inv, inv, inv);
    }

    // Fills the distance and colour volumes. The coarse pass has to be complete first, since the
    // slice pass decides from it where the graph needs evaluating at all.
    void DenseField() const
    {
        // The quarter-resolution pass, then one full-screen triangle a slice.
        UseGrid(kCoarsePass, side);
        const GLint coarseSide = GLint(side >> 2);
        glUniform3i(1, coarseSide, coarseSide, coarseSide);
        // The layered flag binds the whole volume; without it the kernel's image3D would get a
        // single slice.
        glBindImageTexture(0, coarse, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_R32F);
        // Rounds up: a side of 128 gives 32 coarse cells and 8 groups per axis. If the division
        // left a remainder, the extra group would reach past the volume, and the kernel drops
        // those cells by coarseSize.
        const GLuint groups = (side >> 2) / 4 + ((side >> 2) % 4 ? 1 : 0);
        glDispatchCompute(groups, groups, groups);
        // Makes the coarse pass's image writes visible to the sampler in the slice pass.
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
        UseGrid(kSlicePass, side);
        // The slice kernel keeps the coarse value wherever its size is at least 1.5 times this
        // threshold and evaluates the graph elsewhere.
        glUniform1f(2, MarchingCubesMeshingNode::DownsampleThreshold(side, side, side, false));
        glBindTextureUnit(1, coarse);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fieldFramebuffer);
        glViewport(0, 0, GLsizei(side), GLsizei(side));
        // Frame ends with the depth test on for its mesh draw, so from the second frame on it has
        // to be switched off here.
        glDisable(GL_DEPTH_TEST);
        glBindVertexArray(vertexArray);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(3 * side));
        glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
    }

    // Refines the octree one level at a time. Each level's kernel counts the cells it splits, the
    // counters pass turns that number into the next level's range and dispatch, and the loop goes
    // on one level deeper. Frame has to bind the octree's argument buffer for indirect dispatches
    // beforehand.
    void Octree() const
    {
        // Besides the counters this sets level.w to 0, the sign by which the counters pass knows
        // that the first level has just run.
        RootClear(buffers[kOctreeState], 0);
        for (int32_t i = 0; i <= levels; ++i)
        {
            // Each level counts its refined cells from zero.
            glClearNamedBufferSubData(buffers[kOctreeState], GL_R32UI, 0, 4, GL_RED_INTEGER, GL_UNSIGNED_INT, nullptr);
            // With four refinements the loop runs the level-0 kernel, the refining kernel three
            // times and then the last kernel, five passes in all.
            const Program pass = i == levels ? kLastPass : i == 0 ? kLevel0Pass : kRefinePass;
            UseGrid(pass, OctreeSide(i));
            // The first level always has 16 cells per axis, four groups of four, so its size is
            // known beforehand. Later levels take theirs from the arguments that the counters pass
            // wrote.
            if (i == 0 && i != levels)
                glDispatchCompute(4, 4, 4);
            else
                glDispatchComputeIndirect(0);
            // Covers two readers: the next kernel, which reads the records and the counter, and
            // the buffer copy just below, which counts as a buffer update.
            glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT);
            // Leaves level and the dispatch arguments describing the finest level. The surface-net
            // vertex pass in Frame runs over just that range with the same arguments.
            if (i == levels)
                break;
            // Copies octreeCounter at byte 0 to copiedCounter at byte 4, from which the counters
            // pass reads it. GL allows a copy within one buffer as long as the two ranges do not
            // overlap.
            glCopyNamedBufferSubData(buffers[kOctreeState], buffers[kOctreeState], 0, 4, 4);
            glUseProgram(programs[kCountersPass]);
            glDispatchCompute(1, 1, 1);
            // The command barrier is for the next indirect dispatch, whose group counts a kernel
            // has just written.
            glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_COMMAND_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT);
            // The new level's record takes the old one's place.
            glCopyNamedBufferSubData(buffers[kOctreeState], buffers[kOctreeState], 32, 16, 16);
            glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        }
    }

    // Cells per axis at a level. The octree kernels write 16 and 4096 out as numbers, so the base
    // size has to remain 16 for them to agree.
    static uint32_t OctreeSide(int32_t level)
    {
        return Fwd::MarchingCubes::kOctreeBaseLevelSize << level;
    }

    // Runs a pass with the group counts found at a byte offset of the currently bound argument
    // buffer. In kArguments, offset 0 is the dispatch over vertices and 12 the one over triangles.
    // The barrier lets the next pass read what this one wrote.
    void Compute(Program p, GLintptr indirect) const
    {
        glUseProgram(programs[p]);
        glDispatchComputeIndirect(indirect);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
    }

    // Runs field, vertices, triangles, connectivity, normals and draw in that order, each step
    // sized by counts the GPU wrote earlier. The index count is fetched only at the very end, so
    // the CPU does not wait between the passes.
    void Frame()
    {
        // The graph's values do not change, yet they are uploaded in each frame, which keeps a
        // constant update in the plain side's time.
        glNamedBufferSubData(graph, 0, GLsizeiptr(block.size() * sizeof(float)), block.data());
        // Uniform and storage buffers have separate binding numbers, so the graph at 0 does not
        // collide with the counters at 0.
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, graph);
        for (GLuint b = 0; b < kSlots; ++b)
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, b, buffers[b]);
        // These two are raised by atomic adds, so a value left from the last frame would be added
        // to. The triangle lists need no clear, being read only as far as the fresh counts go.
        RootClear(buffers[kCounters], 0);
        RootClear(buffers[kPerVertex], 0);
        if (octree)
        {
            glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, buffers[kOctreeArguments]);
            Octree();
            // All ones is NO_VERTEX, so a cell that gets no vertex fails the index pass's capacity
            // check. The clear comes before the vertex pass, which writes only the cells the
            // surface crosses.
            RootClear(buffers[kVertexIndex], 0xFFFFFFFFu);
            Compute(kOctreeVerticesPass, 0);
        }
        else
        {
            DenseField();
            RootClear(buffers[kVertexIndex], 0);
            // The texture units follow the kernels' sampler bindings: 0 the field, 2 the colour
            // volume. Unit 1 belongs to the coarse volume in the slice pass.
            glBindTextureUnit(0, distance);
            glBindTextureUnit(2, colour);
            glUseProgram(programs[kVerticesPass]);
            glDispatchCompute(side / 4, side / 4, side / 4);
            glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        }
        // Clamps the vertex count and writes the dispatch for all later passes over vertices, so
        // it runs once the vertex pass has finished.
        glUseProgram(programs[kVertexCallPass]);
        glDispatchCompute(1, 1, 1);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_COMMAND_BARRIER_BIT);
        // From here on the offsets given to Compute refer to this buffer; up to now the octree's
        // own arguments were bound.
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, buffers[kArguments]);
        if (octree)
        {
            Compute(kOctreeColoursPass, 0);
            Compute(kOctreeIndicesPass, 0);
        }
        else
        {
            Compute(kDenseColoursPass, 0);
            // Comes after the vertex pass, because a cell's triangles also use vertices on edges
            // that neighbouring cells own. It runs over all cells, as the grid has no list of
            // those the surface crosses.
            glUseProgram(programs[kTrianglesPass]);
            glDispatchCompute(side / 4, side / 4, side / 4);
            glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        }
        // Both ways of making triangles have to be finished here, since this pass fixes their
        // number for the passes below and for the draw.
        glUseProgram(programs[kTriangleCallPass]);
        glDispatchCompute(1, 1, 1);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_COMMAND_BARRIER_BIT);
        // The lists of triangles per vertex come first, because the connectivity and the normals
        // both read them. The two offsets alternate between triangles, at 12, and vertices, at 0.
        Compute(kCountPerVertexPass, 12);
        Compute(kConnectPass, 0);
        Compute(kCopyIndicesPass, 12);
        Compute(kNormalsPass, 0);
        // The draw takes its indices and its arguments from buffers that kernels wrote, and each
        // of those uses needs its own barrier bit.
        glMemoryBarrier(GL_ELEMENT_ARRAY_BARRIER_BIT | GL_COMMAND_BARRIER_BIT);

        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gbufferFramebuffer);
        glViewport(0, 0, kRootTarget, kRootTarget);
        const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (GLint i = 0; i < 4; ++i)
            glClearNamedFramebufferfv(gbufferFramebuffer, GL_COLOR, i, clear);
        const float depthOne = 1.0f;
        glClearNamedFramebufferfv(gbufferFramebuffer, GL_DEPTH, 0, &depthOne);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glUseProgram(programs[kDrawPass]);
        // Not transposed: the engine's rows are taken for GLSL's columns, so matrix times vector
        // in the shader equals row vector times matrix in the engine.
        glUniformMatrix4fv(0, 1, GL_FALSE, &worldViewProjection.m[0][0]);
        glUniformMatrix4fv(1, 1, GL_FALSE, &gridTransform.m[0][0]);
        glBindVertexArray(vertexArray);
        glVertexArrayElementBuffer(vertexArray, buffers[kIndices]);
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER, buffers[kArguments]);
        // Byte 24 is word 6 of the arguments, where the triangle call put the five words of the
        // draw.
        glDrawElementsIndirect(GL_TRIANGLES, GL_UNSIGNED_INT, reinterpret_cast<const void*>(24));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        // Reads the draw's index count, word 6. The call returns only when the value is there, so
        // the CPU waits for the meshing here, as the engine's frame does at its locked read.
        glGetNamedBufferSubData(buffers[kArguments], 24, 4, &indexCount);
    }
};

// ---- The benchmarks ------------------------------------------------------------

void ReportRootCounters(benchmark::State& state, double entriesMade, uint64_t objectsMade, uint64_t frames,
                        uint32_t engineIndices)
{
    state.counters["cache_entries_made_after_warm_frames"] = entriesMade;
    // At least one frame is assumed, so a run without timed frames divides by 1 and not by 0.
    state.counters["gpu_objects_per_frame"] = double(objectsMade) / double(std::max<uint64_t>(frames, 1));
    state.counters["engine_triangles"] = double(engineIndices / 3);
}

// The engine's frame alone.
void BM_MarchingCubesRootFrame(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device || !Fwd::RenderServices::Current())
        return state.SkipWithError("no GPU device");
    // The engine frame is built and warmed outside the timed loop, so neither its construction nor
    // the first frames' allocations are measured.
    EngineRootFrame engine(state.range(0) != 0);
    if (!engine.Create())
        return state.SkipWithError("no staging buffer");
    for (int32_t i = 0; i < kRootWarmFrames; ++i)
        engine.Frame();
    // Both counts are taken after the warm frames, so only what the timed frames make shows up in
    // the differences.
    const int32_t entriesBefore = Bench::CurrentCacheEntries();
    const uint64_t createdBefore = setup.device->GetCreatedObjectCount();
    uint64_t frames = 0;
    for (auto _ : state)
    {
        engine.Frame();
        ++frames;
    }
    const double entriesMade = double(Bench::CurrentCacheEntries() - entriesBefore);
    ReportRootCounters(state, entriesMade, setup.device->GetCreatedObjectCount() - createdBefore, frames,
                       engine.indices);
    // An empty mesh is tested first, as timings of a frame that meshed nothing would mean little.
    // The counters have been stored by then.
    if (engine.indices == 0)
        state.SkipWithError("the root meshed no triangle");
    else if (entriesMade != 0.0)
        state.SkipWithError("the render-target cache grew after the second frame");
    // Unbinds what the frames left on the shared context while the engine objects still exist, so
    // the next benchmark does not start with them bound.
    setup.context->ClearState();
}

void BM_PlainGlMarchingCubesRootFrame(benchmark::State& state)
{
    // Declared ahead of the plain frame, so it is destroyed after it and the context still exists
    // when the frame deletes its GL objects.
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    PlainRootFrame plain(state.range(0) != 0);
    if (!plain.Create())
        return state.SkipWithError("a plain pass did not link");
    for (int32_t i = 0; i < kRootWarmFrames; ++i)
        plain.Frame();
    for (auto _ : state)
        plain.Frame();
    state.counters["plain_triangles"] = double(plain.indexCount / 3);
}

// Both in turns within each iteration, each timed alone in its own
// context, so other work on the machine slows both alike.
void BM_PairedMarchingCubesRootFrame(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device || !Fwd::RenderServices::Current())
        return state.SkipWithError("no GPU device");
    const bool octree = state.range(0) != 0;
    // The engine's objects are made before the plain context is opened, and the engine's context
    // is made current again before its warm frames run.
    EngineRootFrame engine(octree);
    if (!engine.Create())
        return state.SkipWithError("no staging buffer");
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    double entriesMade = 0.0;
    uint64_t objectsMade = 0;
    std::vector<double> ours, peers;
    {
        // The inner block ends the plain frame's life before the engine's context is made current
        // for the rest of the function.
        PlainRootFrame plain(octree);
        if (!plain.Create())
        {
            direct.MakeEngineCurrent();
            return state.SkipWithError("a plain pass did not link");
        }
        // Each side is warmed in its own context: the plain frames run first, then the context is
        // switched and the engine's follow.
        for (int32_t i = 0; i < kRootWarmFrames; ++i)
            plain.Frame();
        direct.MakeEngineCurrent();
        for (int32_t i = 0; i < kRootWarmFrames; ++i)
            engine.Frame();
        const uint64_t createdBefore = setup.device->GetCreatedObjectCount();
        // Alternates the two frames and collects their times in ours and peers. The entry count is
        // passed as a callable so that it can be taken around the engine's turns.
        entriesMade = Bench::PairedContextTurnsCountingEntries(
            state, ours, peers, direct, [] { return Bench::CurrentCacheEntries(); }, [&] { engine.Frame(); },
            [&] { plain.Frame(); });
        objectsMade = setup.device->GetCreatedObjectCount() - createdBefore;
        state.counters["plain_triangles"] = double(plain.indexCount / 3);
    }
    direct.MakeEngineCurrent();
    // No engine turn was timed, so there are no ratios or counters to report.
    if (ours.empty())
        return;
    ReportPairedRatios(state, ours, peers);
    // ours holds one time per engine turn, so its size is the number of frames over which the
    // created objects are averaged.
    ReportRootCounters(state, entriesMade, objectsMade, ours.size(), engine.indices);
    if (engine.indices == 0)
        state.SkipWithError("the root meshed no triangle");
    else if (entriesMade != 0.0)
        state.SkipWithError("the render-target cache grew after the second frame");
    setup.context->ClearState();
}

} // namespace

// Argument 0 is the dense grid, 1 the octree. Wall time is used because the CPU time of this
// thread would leave out what it spends waiting for the GPU. The iteration count is fixed, so the
// runs time the same number of frames.
BENCHMARK(BM_MarchingCubesRootFrame)
    ->ArgName("octree")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(4);
BENCHMARK(BM_PlainGlMarchingCubesRootFrame)
    ->ArgName("octree")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(4);
// Manual time, because one iteration holds both sides' frames and the switches between contexts;
// the benchmark's own clock would lump them together. Twelve turns give each side twelve times for
// the medians.
BENCHMARK(BM_PairedMarchingCubesRootFrame)
    ->ArgName("octree")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(12);
