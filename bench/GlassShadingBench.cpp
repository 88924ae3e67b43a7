// The glass node over a 1280 x 720 deferred frame: a rippled glass sheet
// of 4,800 triangles fills the view before an opaque wall of 200, so every
// pixel is listed for refraction and reflection, traced through the
// 5,000-triangle octree, composed over the layer's image and copied into a
// new composite target. The G-buffer and its composite image are made once;
// the octree is built once and kept ("Dynamic Scene" "No"; the engine's
// frame alone also runs with "Yes", building it every frame).
// Beside it a plain GL program in a context of its own runs the same
// compiled passes ("AnalyseScreen", the two dispatch sizes, "RenderReflection",
// "RenderRefraction", "CompositeGlass", "CopyToScreen") with the constants
// the engine's frame left, over copies of the engine's octree and of the
// G-buffer, on buffers and targets made once, clearing per frame what the
// node clears.
// The engine side counts what the render-target cache holds and the heap
// blocks allocated after the third frame: neither may grow.
#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "EngineResourceWords.h"
#include "GBufferPlainTextures.h"
#include "HeapAccounting.h"
#include "PairedContexts.h"
#include "PairedDeferredFrames.h"
#include "PairedRatios.h"
#include "ParticleBenchScenes.h"
#include "PlainGlAffectorPasses.h"

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/GlobalIllumination/GlassShadingNode.h"
#include "Fwd/GlobalIllumination/TriangleOctree.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Platform/Gpu/Device.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Resource/HalfToFloat.h"
#include "Scenegraph/Graph/Node.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace Halvenmark;
namespace Structures = Fwd::ShaderStructures;

// Both sides divide by 8, so the screen pass covers the frame with exactly 160 x 90 groups.
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
// The sheet: kColumns x kRows quads of two triangles, rippled about z =
// kSheetZ; the wall behind it: kWallSide x kWallSide quads at kWallZ.
constexpr uint32_t kColumns = 50;
// 50 x 48 quads give the sheet 4,800 triangles and 10 x 10 give the wall 200; the assertion below
// holds the total to that when one of the counts changes.
constexpr uint32_t kRows = 48;
constexpr uint32_t kWallSide = 10;
constexpr uint32_t kTriangles = 2 * (kColumns * kRows + kWallSide * kWallSide);
static_assert(kTriangles == 5000);
constexpr float kSheetZ = 4.0f;
// The view reaches z / 1.2 sideways and z / 1.6 up. At the ripple's farthest, z = 4.1, that is
// about 3.42 and 2.56, so half sizes of 3.6 and 2.7 leave no pixel looking past the sheet.
constexpr float kSheetHalfWidth = 3.6f;
constexpr float kSheetHalfHeight = 2.7f;
constexpr float kRipple = 0.1f;
constexpr float kRippleFrequency = 3.0f;
// Behind the sheet, whose ripple stays within 3.9..4.1. At this depth the view is 6 / 1.2 = 5 wide
// to each side, which is the wall's half size.
constexpr float kWallZ = 6.0f;
constexpr float kWallHalf = 5.0f;
// The time of every frame: past the first tenth of a second, so the kept
// octree is not built again.
constexpr float kFrameTime = 1.0f;
// The colour that the engine's composite image and the plain program's images all start from, so
// that both halves compose over the same background.
constexpr float kCompositeGrey[4] = {0.25f, 0.25f, 0.25f, 1.0f};

// The values index the records of Materials() and are stored in the triangles and in the G-buffer,
// so their order and that of the records have to agree.
enum Material : uint32_t
{
    kGlass = 0,
    kWall,
    kMaterialCount
};

// The one definition of the sheet's surface: the octree's triangles and the G-buffer's pixels both
// come from it, which keeps the traced geometry and the visible points together.
float Ripple(float x, float y)
{
    return kSheetZ + kRipple * std::sin(kRippleFrequency * x) * std::cos(kRippleFrequency * y);
}

// The ripple's normal, turned towards the camera (-z).
Core::Vector3 RippleNormal(float x, float y)
{
    // These are the partial derivatives of Ripple, so (dx, dy, -1) is perpendicular to the
    // surface. At the origin dx is 0.1 x 3 = 0.3 and dy is 0, which normalises to about (0.287, 0,
    // -0.958). A change to Ripple needs the matching change here.
    const float dx = kRipple * kRippleFrequency * std::cos(kRippleFrequency * x) * std::cos(kRippleFrequency * y);
    const float dy = -kRipple * kRippleFrequency * std::sin(kRippleFrequency * x) * std::sin(kRippleFrequency * y);
    const float length = std::sqrt(dx * dx + dy * dy + 1.0f);
    return Core::Vector3(dx / length, dy / length, -1.0f / length);
}

// Maps each component from -1..1 to a byte, truncating, with x in the lowest byte and the top byte
// zero. (0, 0, -1) becomes 127, 127, 0, or 0x007F7F. The clamp stops a component slightly past 1
// from spilling into its neighbour's byte.
uint32_t PackUnit(const Core::Vector3& n)
{
    auto q = [](float v) { return uint32_t(std::clamp(v * 0.5f + 0.5f, 0.0f, 1.0f) * 255.0f); };
    return q(n.x) | (q(n.y) << 8) | (q(n.z) << 16);
}

// One quad's two triangles, wound so that their face normals point at the
// camera; corners go (x0, y0), (x0, y1), (x1, y1), (x1, y0).
void AddQuad(std::vector<Fwd::TriangleData>& out, const Core::Vector3 (&c)[4], const Core::Vector3 (&n)[4],
             uint32_t material)
{
    // Both triangles fan out from corner 0. For the first, the edges (0, 1) and (1, 1) have a
    // cross product with z = -1, towards the camera; the second gives the same sign.
    const int corners[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (const auto& t : corners)
    {
        Fwd::TriangleData tri{};
        // Pointers to the three separately named vertices and normals let one loop fill them.
        float* vertices[3] = {tri.m_v0, tri.m_v1, tri.m_v2};
        uint32_t* normals[3] = {&tri.m_normal0, &tri.m_normal1, &tri.m_normal2};
        for (int i = 0; i < 3; ++i)
        {
            vertices[i][0] = c[t[i]].x;
            vertices[i][1] = c[t[i]].y;
            vertices[i][2] = c[t[i]].z;
            *normals[i] = PackUnit(n[t[i]]);
        }
        tri.m_materialIndex = material;
        tri.m_colour0 = tri.m_colour1 = tri.m_colour2 = 0xFFFFFFFFu;
        // Taken before the push, so it equals the triangle's position in the list and runs on from
        // the sheet into the wall.
        tri.m_objectTriangleIndex = uint32_t(out.size());
        out.push_back(tri);
    }
}

// Lists the sheet's 4,800 triangles first and the wall's 200 after them, in world space.
// EngineScene uploads the list as the source of the capture dispatch.
std::vector<Fwd::TriangleData> SceneTriangles()
{
    std::vector<Fwd::TriangleData> out;
    out.reserve(kTriangles);
    // Maps lattice indices to the surface: column 0 is x = -3.6, column 25 is 0 and column 50 is
    // 3.6. Neighbouring quads ask for the same indices at a shared corner and get identical
    // points, so the sheet has no cracks.
    auto sheetPoint = [](uint32_t i, uint32_t j) {
        const float x = -kSheetHalfWidth + 2.0f * kSheetHalfWidth * float(i) / float(kColumns);
        const float y = -kSheetHalfHeight + 2.0f * kSheetHalfHeight * float(j) / float(kRows);
        return Core::Vector3(x, y, Ripple(x, y));
    };
    for (uint32_t j = 0; j < kRows; ++j)
        for (uint32_t i = 0; i < kColumns; ++i)
        {
            const Core::Vector3 c[4] = {sheetPoint(i, j), sheetPoint(i, j + 1), sheetPoint(i + 1, j + 1),
                                        sheetPoint(i + 1, j)};
            Core::Vector3 n[4];
            // Normals come from the formula at each corner and not from the flat triangle, so
            // quads that meet agree on them.
            for (int k = 0; k < 4; ++k)
                n[k] = RippleNormal(c[k].x, c[k].y);
            AddQuad(out, c, n, kGlass);
        }
    const Core::Vector3 towardsCamera(0.0f, 0.0f, -1.0f);
    for (uint32_t j = 0; j < kWallSide; ++j)
        for (uint32_t i = 0; i < kWallSide; ++i)
        {
            // Each wall quad is one unit wide: index 0 gives -5, index 1 gives -4 and index 10
            // gives 5.
            auto at = [](uint32_t a, uint32_t b) {
                return Core::Vector3(-kWallHalf + 2.0f * kWallHalf * float(a) / float(kWallSide),
                                     -kWallHalf + 2.0f * kWallHalf * float(b) / float(kWallSide), kWallZ);
            };
            const Core::Vector3 c[4] = {at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j)};
            const Core::Vector3 n[4] = {towardsCamera, towardsCamera, towardsCamera, towardsCamera};
            AddQuad(out, c, n, kWall);
        }
    return out;
}

// The sheet seen from the test camera: every pixel's ray through its top
// left corner (where the node reconstructs its points) meets the ripple.
Fwd::Test::GBuffer SheetGBuffer()
{
    using namespace Fwd::Test;
    GBuffer g;
    g.width = kWidth;
    g.height = kHeight;
    g.samples = 1;
    // Sixteen floats a texel, in groups of four. PlainGlass uploads the normal from offset 4, the
    // specular from 8 and the depth from 12; the three floats after the depth stay zero.
    g.texels.assign(size_t(kWidth) * kHeight * 16, 0.0f);
    // With this factor the depth q - near x q / z is 0 at the near plane and 1 at the far plane.
    const float q = kFar / (kFar - kNear);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            // The ray's slopes x / z and y / z, with no half-pixel offset. Pixel 0 gives -1 / 1.2,
            // about -0.833, and pixel 640 gives 0; y is negated because row 0 is the top.
            const float dx = (2.0f * float(x) / float(kWidth) - 1.0f) / 1.2f;
            const float dy = -(2.0f * float(y) / float(kHeight) - 1.0f) / 1.6f;
            // Two fixed-point steps onto the ripple are well within a pixel.
            float z = kSheetZ;
            // Each step puts the current depth's point on the ray back into the ripple and leaves
            // at most a quarter of the error, since the slopes stay below 0.84. For dx = 0.1, dy =
            // 0 the depth goes 4, 4.0932, 4.0942.
            for (int i = 0; i < 2; ++i)
                z = Ripple(dx * z, dy * z);
            const Core::Vector3 n = RippleNormal(dx * z, dy * z);
            float* t = g.At(x, y, 0);
            t[0] = t[1] = t[2] = t[3] = 1.0f;
            t[4] = Quantised(n.x);
            t[5] = Quantised(n.y);
            t[6] = Quantised(n.z);
            // The material index travels in the normal's fourth channel as a float; small whole
            // numbers survive the 16-bit float format exactly.
            t[7] = float(kGlass);
            t[8] = t[9] = t[10] = t[11] = 1.0f;
            t[12] = Unorm24(q - kNear * q / z);
        }
    return g;
}

// Builds one record per Material value. Both halves create their material buffers from this
// function, so a changed value reaches both.
std::vector<Structures::MaterialProperties> Materials()
{
    std::vector<Structures::MaterialProperties> m(kMaterialCount);
    for (auto& record : m)
    {
        // Zeroes the whole record first, so what is not set below, such as the wall's specularity
        // and roughness, is 0 and not leftover memory.
        record = {};
        record.m_textureIndex = 0xFFFFFFFFu;
        record.m_flag = Structures::MATERIAL_FLAG_LIT;
        record.m_specularColour = Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    }
    // Added to the lit flag and not assigned over it. Only the glass has these two; the wall is
    // there to be hit by the traced rays.
    m[kGlass].m_flag |= Structures::MATERIAL_FLAG_REFRACTIONS | Structures::MATERIAL_FLAG_REFLECTIONS;
    m[kGlass].m_colour = Core::Vector4(0.9f, 0.95f, 1.0f, 1.0f);
    m[kGlass].m_specularity = 0.5f;
    m[kGlass].m_roughness = 0.1f;
    m[kGlass].m_density = 0.3f;
    m[kGlass].m_luminosity = 0.2f;
    m[kWall].m_colour = Core::Vector4(0.9f, 0.5f, 0.2f, 1.0f);
    m[kWall].m_luminosity = 1.0f;
    m[kWall].m_density = 1.0f;
    return m;
}

// The octree's box, grid 0..1 on each axis: x -5.5..5.5, y -4.5..4.5, z
// 3..7, round the sheet and the wall; the camera at the origin is outside.
Core::Matrix OctreeBox()
{
    Core::Matrix box;
    // The box spans -1..1 before scaling, so the factors are half sizes; with the offset of 5 in
    // row 3, z covers 5 - 2 to 5 + 2.
    box.SetScaling(5.5f, 4.5f, 2.0f);
    box.m[3][2] = 5.0f;
    return box;
}

// Writes the scene's triangles (world corners) into the octree's capture
// buffer in grid space, as an object node's capture draw does.
constexpr const char kCaptureEffect[] = R"(
#include "TriangleOctreeDefs.h"
StructuredBuffer<TriangleData> Source : BENCHCAPTURETRIANGLES;
uint Count : BENCHCAPTURECOUNT;
RWStructuredBuffer<TriangleData> Out : RWSCENETRIANGLEBUFFER;
uint Offset : SCENETRIANGLEINDEXOFFSET;
float4x4 Wvp : WORLDVIEWPROJECTION;
[numthreads(64, 1, 1)]
void CaptureCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= Count)
        return;
    TriangleData t = Source[id.x];
    t.m_v0 = mul(float4(t.m_v0, 1), Wvp).xyz;
    t.m_v1 = mul(float4(t.m_v1, 1), Wvp).xyz;
    t.m_v2 = mul(float4(t.m_v2, 1), Wvp).xyz;
    Out[Offset + id.x] = t;
}
technique11 Capture { pass P0 { SetComputeShader(CompileShader(cs_5_0, CaptureCS())); } }
)";

// An object node (prime 211) whose capture draw writes the scene's
// triangles.
class CapturedTriangles : public Scenegraph::Node
{
public:
    // The one pass kind that RenderInstances answers; it returns at once for the others.
    static constexpr int32_t kCapturePass = -15;

    // Puts the node's end far beyond kFrameTime, so it does not run out during the benchmark.
    CapturedTriangles() { m_endTime = 1.0e9f; }
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * 211; }
    // Dispatches the capture shader over the node's triangles. The cast is unchecked, so the
    // caller has to pass a Fwd::RenderContext. The output buffer and the offset are not set here;
    // the effect takes them from the context through its semantics.
    void RenderInstances(Scenegraph::RenderContext& sceneCtx, int32_t passKind) override
    {
        auto& ctx = static_cast<Fwd::RenderContext&>(sceneCtx);
        if (passKind != kCapturePass || !m_effect || !m_triangles)
            return;
        // The triangles are already in world space, so the world matrix has to be identity. The
        // products are refreshed before the dispatch, because the shader reads WORLDVIEWPROJECTION
        // and would otherwise use one built from an older world matrix.
        ctx.m_worldMatrix.SetIdentity();
        ctx.UpdateWorldMatrices();
        m_effect->SetParam("BENCHCAPTURETRIANGLES", m_triangles.Get());
        m_effect->SetParam("BENCHCAPTURECOUNT", m_count);
        // Rounds up to whole groups of 64: 5,000 triangles take 79 groups, or 5,056 threads, and
        // the shader's test against Count drops the last 56.
        if (Fwd::SelectTechnique(*m_effect, "Capture"))
            m_effect->Dispatch(ctx, (m_count + 63) / 64, 1, 1);
        // Takes the source buffer off the effect again; the cast gives the null pointer the type
        // that SetParam needs.
        m_effect->SetParam("BENCHCAPTURETRIANGLES", static_cast<D3D11::StructuredBuffer*>(nullptr));
        // Moves the shared offset past these triangles, so an object captured next writes after
        // them and not over them.
        ctx.m_sceneTriangleIndexOffset += int32_t(m_count);
    }

    // Set by EngineScene::Create along with the triangles and their count; the node captures
    // nothing while either reference is empty.
    Core::Ref<Fwd::BaseShader> m_effect;
    Core::Ref<D3D11::StructuredBuffer> m_triangles;
    uint32_t m_count = 0;
};

// Filled on the first call and kept for the process, since it holds 1280 x 720 x 16 floats, about
// 59 MB. The engine's layer and the plain textures are both made from it.
const Fwd::Test::GBuffer& SharedGBuffer()
{
    static const Fwd::Test::GBuffer g = SheetGBuffer();
    return g;
}

// ---- The engine's frame --------------------------------------------------------------

struct EngineScene
{
    // Create has to succeed before the first Frame. The nodes below are plain members that the
    // glass node's inputs point to, which is why the scene cannot be copied and why its destructor
    // unlinks them.
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    Fwd::RenderLayer layer;
    Core::Ref<Fwd::BaseShader> fill;
    Core::Ref<D3D11::StructuredBuffer> materials;
    Scenegraph::Node box;
    CapturedTriangles objects;
    Fwd::GlassShadingNode glass;

    EngineScene() = default;
    EngineScene(const EngineScene&) = delete;
    EngineScene& operator=(const EngineScene&) = delete;

    ~EngineScene()
    {
        // Undoes the links between the members while all of them still exist: the node's state and
        // inputs first, then the manager's lists, then the layer's targets.
        glass.ResetState();
        glass.m_boundingBoxInput.ClearNodes();
        glass.m_objectsInput.ClearNodes();
        manager.m_renderLayers.Clear();
        manager.m_materialBuffer = nullptr;
        layer.ReleaseTargets();
        layer.ReleaseFrameResources();
    }

    // Returns null on success and otherwise the text to skip the benchmark with. The steps depend
    // on each other: the manager gets its materials before the layer is filled, and the composite
    // image is made after the layer has its G-buffer.
    const char* Create(D3D11::RenderDevice& device)
    {
        ResetCamera();
        const std::vector<Structures::MaterialProperties> records = Materials();
        materials = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        if (!materials->Create(kMaterialCount, sizeof(records[0]), false, false, records.data()))
            return "no material buffer";
        manager.m_materialBuffer = materials;
        if (const char* error = Bench::FillDeferredLayer(manager, ctx, layer, fill, device, SharedGBuffer()))
            return error;
        layer.AllocateTarget(layer.m_compositionBuffer, kWidth, kHeight, Platform::Gpu::Format::R16G16B16A16_Float,
                             1, nullptr);
        if (!layer.m_compositionBuffer)
            return "no composite target";
        // The new target's contents are undefined until cleared, and the glass is composed over
        // them.
        Fwd::RenderLayer::ClearTarget(layer.m_compositionBuffer.Get(), kCompositeGrey);

        objects.m_effect = Core::MakeRefAdopted(new Fwd::BaseShader());
        Fwd::ShaderInclude includes;
        // The length leaves out the literal's terminating null; the include handler is what finds
        // TriangleOctreeDefs.h.
        if (!objects.m_effect->CreateFromMemory("GlassBenchCapture.fx", kCaptureEffect, sizeof(kCaptureEffect) - 1,
                                                &includes, nullptr, 0))
            return "the capture effect did not compile";
        const std::vector<Fwd::TriangleData> triangles = SceneTriangles();
        objects.m_count = uint32_t(triangles.size());
        objects.m_triangles = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        if (!objects.m_triangles->Create(objects.m_count, sizeof(triangles[0]), false, false, triangles.data()))
            return "no triangles";
        box.m_worldMatrix = OctreeBox();
        glass.m_endTime = 1.0e9f;
        // Keeps the octree after its first build. The engine-only benchmark overwrites this with
        // its argument before it runs a frame.
        glass.m_dynamicScene = 0;
        glass.m_boundingBoxInput.AddNode(&box);
        glass.m_objectsInput.AddNode(&objects);
        if (!glass.m_shader)
            return "the glass effect did not load";
        return nullptr;
    }

    // Called at the start of each frame as well as from Create, because the capture replaces the
    // context's world matrix; each frame so begins with the same camera and the same time.
    void ResetCamera()
    {
        Bench::AimTestCamera(ctx, manager);
        ctx.m_time = kFrameTime;
    }

    // One slot, as the frame is measured as a single part; it holds the last frame's heap blocks.
    // The timing pointer stays null unless a caller wants the seconds too.
    int64_t blocks[1] = {};
    double* partSeconds = nullptr;

    void Frame(Platform::Gpu::DeviceContext* context)
    {
        // Started before the camera reset and ended after glFinish, so the part covers the whole
        // frame, including the wait for the device.
        Bench::FramePartClock clock(blocks, partSeconds, context);
        ResetCamera();
        // The layer is set as current only around Execute, so no pointer to it stays in the
        // context between frames.
        ctx.m_currentRenderLayer = &layer;
        glass.Execute(ctx, &manager);
        ctx.m_currentRenderLayer = nullptr;
        context->Flush();
        glFinish();
        clock.End(0);
    }

    // The mean red, green and blue of the layer's composite image.
    double ImageMean()
    {
        Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
        // Reads whatever target the layer holds now: the node puts a new composite target there as
        // it runs, so a reference kept from an earlier frame would give an older image.
        return Bench::EngineTargetMean(*setup.device, *setup.context, layer.m_compositionBuffer);
    }
};

// ---- The plain GL program ------------------------------------------------------------

// What the plain program starts from, read from the engine after its warm
// frames: the effect's constants and copies of the octree.
struct EngineSnapshot
{
    // All octree data is held as raw 32-bit words, which PlainGlass uploads unchanged as integer
    // textures and storage buffers.
    Bench::ConstantBlocks constants;
    std::vector<uint32_t> bricks, offsets, counts, lists, triangles;
    uint32_t resolution = 0;

    // Needs at least one finished engine frame, since the octree and the constants come from it.
    // Returns false when the octree is not built or one of the copies comes back empty.
    bool Take(EngineScene& scene)
    {
        const Fwd::TriangleOctree& octree = scene.glass.GetOctree();
        if (!octree.IsBuilt() || !octree.m_cellTriangleOffsetTexture || !octree.m_cellTriangleCountTexture ||
            !octree.m_cellTriangleIndexBuffer || !octree.m_triangleBuffer)
            return false;
        // Copies the constants as the last frame left them, so the plain passes run with the
        // engine's own values.
        constants = Bench::SnapshotBlocks(*scene.glass.m_shader);
        bricks = Bench::ReadResourceWords(octree.m_brickIndexTexture->m_texture.Get());
        offsets = Bench::ReadResourceWords(octree.m_cellTriangleOffsetTexture->m_texture.Get());
        counts = Bench::ReadResourceWords(octree.m_cellTriangleCountTexture->m_texture.Get());
        lists = Bench::ReadResourceWords(octree.m_cellTriangleIndexBuffer->m_buffer.Get());
        triangles = Bench::ReadResourceWords(octree.m_triangleBuffer->m_buffer.Get());
        // One axis is enough because PlainGlass uploads the bricks as a cube with this side.
        resolution = octree.m_voxelResolution[0];
        return !bricks.empty() && !offsets.empty() && !counts.empty() && !lists.empty() && !triangles.empty();
    }
};

// Runs the node's passes by hand. Resources are kept in maps keyed by shader semantic or by list
// name; Bind looks each one up for a pass, and m_list and m_current decide which buffers and which
// image the shared semantics mean at that moment.
class PlainGlass
{
public:
    using Stage = Platform::Effects::StageKind;

    // Keeps references to the effect and the snapshot, and the stage pointers lead into the
    // effect, so both have to outlive the object.
    PlainGlass(const Platform::Effects::CompiledEffect& effect, const EngineSnapshot& snapshot)
        : m_effect(effect), m_snapshot(snapshot), m_bindings(effect, snapshot.constants)
    {
    }
    ~PlainGlass()
    {
        // GL ignores the name 0 in these deletes, so entries left empty by a Create that stopped
        // half way do no harm.
        for (const auto& [name, program] : m_programs)
            glDeleteProgram(program);
        for (const auto& [name, buffer] : m_buffers)
            glDeleteBuffers(1, &buffer);
        for (const auto& [name, texture] : m_textures)
            glDeleteTextures(1, &texture);
        for (GLuint framebuffer : m_framebuffers)
            glDeleteFramebuffers(1, &framebuffer);
        glDeleteVertexArrays(1, &m_quadArray);
    }
    PlainGlass(const PlainGlass&) = delete;
    PlainGlass& operator=(const PlainGlass&) = delete;

    // Builds the programs first, because Drawn finds the position's location that the quad's
    // vertex array needs later. Returns null on success or the text of the error.
    const char* Create()
    {
        for (const char* technique : {"AnalyseScreen", "GenerateDispatchDrawCall", "RenderReflection",
                                      "RenderRefraction"})
            if (!Compute(technique))
                return "a compute pass did not link";
        for (const char* technique : {"CompositeGlass", "CopyToScreen"})
            if (!Drawn(technique))
                return "a drawn pass did not link";
        const Fwd::Test::GBuffer& g = SharedGBuffer();
        // The two numbers are the first float and the channel count within the 16-float texel. The
        // map keys are the semantics the shaders use, so TextureFor finds these without a case of
        // its own.
        m_textures["NORMALBUFFER"] = Bench::GBufferTexture(g, 4, 4, GL_RGBA16F);
        m_textures["SPECULARBUFFER"] = Bench::GBufferTexture(g, 8, 4, GL_RGBA8);
        m_textures["DEPTHBUFFER"] = Bench::GBufferTexture(g, 12, 1, GL_R32F);
        m_textures["BRICKINDEXTEXTURE"] = UintTexture(GL_TEXTURE_3D, m_snapshot.resolution, m_snapshot.resolution,
                                                      m_snapshot.resolution, m_snapshot.bricks.data());
        m_textures["CELLTRIANGLEOFFSETTEXTURE"] =
            UintTexture(GL_TEXTURE_2D, Fwd::TriangleOctree::kCellTextureWidth,
                        Fwd::TriangleOctree::kCellTextureHeight, 1, m_snapshot.offsets.data());
        m_textures["CELLTRIANGLECOUNTTEXTURE"] =
            UintTexture(GL_TEXTURE_2D, Fwd::TriangleOctree::kCellTextureWidth,
                        Fwd::TriangleOctree::kCellTextureHeight, 1, m_snapshot.counts.data());
        for (int i = 0; i < 3; ++i)
        {
            // The result, then the two composite images that take turns.
            m_textures[kTargets[i]] = Bench::PlainTexture2D(GL_RGBA16F, kWidth, kHeight);
            // Gives both composite images the grey that the engine's image starts from; new
            // texture storage has undefined contents.
            glClearTexImage(m_textures[kTargets[i]], 0, GL_RGBA, GL_FLOAT, kCompositeGrey);
            glCreateFramebuffers(1, &m_framebuffers[i]);
            glNamedFramebufferTexture(m_framebuffers[i], GL_COLOR_ATTACHMENT0, m_textures[kTargets[i]], 0);
        }
        const std::vector<Structures::MaterialProperties> materials = Materials();
        const GLsizeiptr materialBytes = GLsizeiptr(materials.size() * sizeof(materials[0]));
        m_buffers["MATERIALPARAMETERSBUFFER"] = Bench::StorageBuffer(materialBytes, materials.data());
        // The same records under a second semantic: the shaders ask separately for the materials
        // of the screen and of the triangles.
        m_buffers["TRIANGLEMATERIALPARAMETERSBUFFER"] = Bench::StorageBuffer(materialBytes, materials.data());
        m_buffers["TRIANGLEBUFFER"] =
            Bench::StorageBuffer(GLsizeiptr(m_snapshot.triangles.size() * 4), m_snapshot.triangles.data());
        m_buffers["CELLTRIANGLEINDEXBUFFER"] =
            Bench::StorageBuffer(GLsizeiptr(m_snapshot.lists.size() * 4), m_snapshot.lists.data());
        // Room for 8 bytes for each pixel of the frame, 7,372,800 in all, so a list can hold the
        // full screen, which this scene fills.
        const GLsizeiptr listBytes = GLsizeiptr(kWidth) * kHeight * 8;
        for (const char* list : {"refraction", "reflection"})
        {
            const std::string name = list;
            // Each list has four buffers whose names are its own name plus a suffix; BufferFor
            // puts the same names together from m_list, so the spelling has to match.
            m_buffers[name + "List"] = Bench::StorageBuffer(listBytes);
            m_buffers[name + "Counter"] = Bench::StorageBuffer(16);
            m_buffers[name + "Count"] = Bench::StorageBuffer(16);
            m_buffers[name + "Output"] = Bench::StorageBuffer(listBytes);
        }
        // Holds the indirect dispatch arguments, three 32-bit group counts, within its 16 bytes.
        m_buffers["RWDRAWCALLBUFFER"] = Bench::StorageBuffer(16);
        // Bound where a shader names a buffer that has no entry here, so no storage binding is
        // left empty.
        m_buffers["spare"] = Bench::StorageBuffer(16);
        // The quad the node draws its two full-screen passes with.
        m_quadArray = Bench::FullScreenQuadArray(m_buffers["quad"], m_positionLocation);
        m_bindings.Upload(m_snapshot.constants);
        // The stages are written for row 0 at the top of every target, as
        // the engine's device sets its contexts.
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        // GL keeps an error flag until it is read, so this one check covers the calls made above
        // it.
        return glGetError() == GL_NO_ERROR ? nullptr : "a plain GL resource was not made";
    }

    // One frame in the node's order: list the pixels, trace reflection and refraction, compose,
    // copy. It needs Create to have succeeded, and ends by waiting for the device as
    // EngineScene::Frame does, so the two times cover the same work.
    void Frame()
    {
        const uint32_t zero = 0;
        // The pixel lists.
        for (const char* counter : {"refractionCounter", "reflectionCounter"})
            glClearNamedBufferData(m_buffers[counter], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        Run("AnalyseScreen", Bench::GroupsOf8(kWidth), Bench::GroupsOf8(kHeight), 1);
        // Copies each list's append counter into the buffer that the shaders read as COUNTBUFFER.
        // It has to come after the screen pass, which sets the counters, and before the traces,
        // which size their dispatches from them.
        for (const char* list : {"refraction", "reflection"})
            glCopyNamedBufferSubData(m_buffers[std::string(list) + "Counter"], m_buffers[std::string(list) + "Count"],
                                     0, 0, 4);
        // The reflection first: the refraction reads its result.
        Trace("RenderReflection", "reflection");
        Trace("RenderRefraction", "refraction");
        // The composition over the current image, and its copy into the
        // other, which becomes the current one.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glBindVertexArray(m_quadArray);
        glViewport(0, 0, kWidth, kHeight);
        Draw("CompositeGlass", m_framebuffers[0]);
        // Framebuffer 1 + m_current holds the image being read, so 2 - m_current is the other one:
        // with m_current 0 the copy goes to framebuffer 2, image1, and with 1 to framebuffer 1,
        // image0.
        Draw("CopyToScreen", m_framebuffers[2 - m_current]);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // Changed only after both draws, because TextureFor uses it to choose the image that the
        // passes read.
        m_current = 1 - m_current;
        glFinish();
    }

    // The mean red, green and blue of the current composite image.
    double ImageMean()
    {
        // Four half floats a pixel, 8 bytes, so a row is 1280 x 8 = 10,240 bytes.
        std::vector<uint16_t> halves(size_t(kWidth) * kHeight * 4);
        glGetTextureImage(m_textures[kTargets[1 + m_current]], 0, GL_RGBA, GL_HALF_FLOAT,
                          GLsizei(halves.size() * 2), halves.data());
        return Bench::HalfImageMean(reinterpret_cast<const uint8_t*>(halves.data()), kWidth * 8, kWidth, kHeight);
    }

private:
    // The position in this list is also the framebuffer's index: 0 is the composed result and 1 +
    // m_current the current image.
    static constexpr const char* kTargets[3] = {"result", "image0", "image1"};

    // Makes a single-level 32-bit unsigned texture and fills it; the depth is used only for the 3D
    // target.
    static GLuint UintTexture(GLenum target, uint32_t width, uint32_t height, uint32_t depth, const void* data)
    {
        GLuint texture = 0;
        glCreateTextures(target, 1, &texture);
        if (target == GL_TEXTURE_3D)
        {
            glTextureStorage3D(texture, 1, GL_R32UI, GLsizei(width), GLsizei(height), GLsizei(depth));
            glTextureSubImage3D(texture, 0, 0, 0, 0, GLsizei(width), GLsizei(height), GLsizei(depth), GL_RED_INTEGER,
                                GL_UNSIGNED_INT, data);
        }
        else
        {
            glTextureStorage2D(texture, 1, GL_R32UI, GLsizei(width), GLsizei(height));
            glTextureSubImage2D(texture, 0, 0, 0, GLsizei(width), GLsizei(height), GL_RED_INTEGER, GL_UNSIGNED_INT,
                                data);
        }
        // Integer textures cannot be filtered linearly; with the default filters this one would be
        // incomplete and not readable by the shaders.
        glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return texture;
    }

    // Looks in the technique's first pass; the callers treat a null result as a pass that cannot
    // be built.
    const Platform::Effects::CompiledShader* StageOf(const char* technique, Stage kind) const
    {
        return m_effect.PassShader(m_effect.FindTechnique(technique), 0, kind);
    }
    bool Compute(const char* technique)
    {
        const Platform::Effects::CompiledShader* stage = StageOf(technique, Stage::Compute);
        if (!stage)
            return false;
        // Bind goes through this list to attach the resources of each stage.
        m_stages[technique] = {stage};
        m_programs[technique] = Bench::LinkedProgram({{&stage->module, GL_COMPUTE_SHADER}});
        return m_programs[technique] != 0;
    }
    bool Drawn(const char* technique)
    {
        const Platform::Effects::CompiledShader* vertex = StageOf(technique, Stage::Vertex);
        const Platform::Effects::CompiledShader* pixel = StageOf(technique, Stage::Pixel);
        if (!vertex || !pixel)
            return false;
        // One vertex array serves both drawn passes, so their vertex shaders have to read POSITION
        // at the same location.
        for (const Platform::Gpu::ShaderInput& input : vertex->module.inputs)
            if (input.semanticName == "POSITION")
                m_positionLocation = input.location;
        m_stages[technique] = {vertex, pixel};
        m_programs[technique] =
            Bench::LinkedProgram({{&vertex->module, GL_VERTEX_SHADER}, {&pixel->module, GL_FRAGMENT_SHADER}});
        return m_programs[technique] != 0;
    }

    // Traces one pixel list with a dispatch sized by that list's count.
    void Trace(const char* technique, const char* list)
    {
        // Set before the first pass, because BufferFor uses it to choose the count and output
        // buffers when the passes are bound.
        m_list = list;
        // Turns the list's count into group counts in RWDRAWCALLBUFFER; the barrier in Run makes
        // them visible to the indirect dispatch.
        Run("GenerateDispatchDrawCall", 1, 1, 1);
        const uint32_t zero = 0;
        // Clears the whole output, so pixels that are not in the list this frame read zero and not
        // an earlier result.
        glClearNamedBufferData(m_buffers[m_list + "Output"], GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        Bind(technique);
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, m_buffers["RWDRAWCALLBUFFER"]);
        glDispatchComputeIndirect(0);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

    // The barrier follows each dispatch because GL does not order shader writes against later
    // reads by itself, and the next pass reads what this one wrote.
    void Run(const char* technique, GLuint x, GLuint y, GLuint z)
    {
        Bind(technique);
        glDispatchCompute(x, y, z);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

    // Draws the quad's two triangles. The vertex array, viewport and disabled tests are expected
    // to be set already, as Frame does before its two draws.
    void Draw(const char* technique, GLuint framebuffer)
    {
        Bind(technique);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    }

    // What a semantic stands for: the count and the output follow the
    // list being traced, as the node's do.
    GLuint BufferFor(const std::string& semantic, bool counter)
    {
        // An append buffer has two GL buffers behind one semantic, the entries and their counter;
        // the flag says which of them is wanted.
        if (semantic == "RWREFRACTIONPIXELBUFFER")
            return m_buffers[counter ? "refractionCounter" : "refractionList"];
        if (semantic == "RWREFLECTIONPIXELBUFFER")
            return m_buffers[counter ? "reflectionCounter" : "reflectionList"];
        if (semantic == "REFRACTIONPIXELBUFFER")
            return m_buffers["refractionList"];
        if (semantic == "REFLECTIONPIXELBUFFER")
            return m_buffers["reflectionList"];
        if (semantic == "COUNTBUFFER")
            return m_buffers[m_list + "Count"];
        if (semantic == "RWOUTPUTBUFFER")
            return m_buffers[m_list + "Output"];
        if (semantic == "REFLECTIONOUTPUTBUFFER")
            return m_buffers["reflectionOutput"];
        if (semantic == "REFRACTIONOUTPUTBUFFER")
            return m_buffers["refractionOutput"];
        // A plain lookup and not operator[], which would add a zero entry for each unknown name.
        const auto found = m_buffers.find(semantic);
        return found != m_buffers.end() ? found->second : m_buffers["spare"];
    }

    GLuint TextureFor(const std::string& semantic)
    {
        // Follows m_current, so the composition reads the newest image without the semantic being
        // bound to a fixed texture.
        if (semantic == "COMPOSITEBUFFER")
            return m_textures[kTargets[1 + m_current]];
        if (semantic == "RESULTTARGET")
            return m_textures["result"];
        const auto found = m_textures.find(semantic);
        return found != m_textures.end() ? found->second : 0;
    }

    // Has to run again for each pass, even for a program used before, since the callbacks resolve
    // the semantics with the present values of m_list and m_current.
    void Bind(const char* technique)
    {
        glUseProgram(m_programs[technique]);
        for (const Platform::Effects::CompiledShader* stage : m_stages[technique])
        {
            // The append lists' hidden counters are buffers of their own.
            m_bindings.BindWithCounters(
                *stage, [this](const std::string& semantic) { return BufferFor(semantic, false); },
                [this](const std::string& semantic) { return TextureFor(semantic); },
                [this](const std::string& semantic) { return BufferFor(semantic, true); });
        }
    }

    const Platform::Effects::CompiledEffect& m_effect;
    const EngineSnapshot& m_snapshot;
    Bench::PlainEffectBindings m_bindings;
    std::map<std::string, std::vector<const Platform::Effects::CompiledShader*>> m_stages;
    std::map<std::string, GLuint> m_programs;
    std::map<std::string, GLuint> m_buffers;
    std::map<std::string, GLuint> m_textures;
    GLuint m_framebuffers[3] = {};
    GLuint m_quadArray = 0;
    GLuint m_positionLocation = 0;
    // Starts with a valid list name because the screen pass is bound before Trace has set one.
    std::string m_list = "reflection";
    // 0 or 1: which of the two composite images holds the latest frame.
    int m_current = 0;
};

// ---- The benchmarks ------------------------------------------------------------------

// The engine's frame alone, with what it leaves behind from the third frame
// on: the cache's entries and the heap blocks allocated. Argument 1 runs
// the node as "Dynamic Scene" "Yes", building the octree again every frame
// and giving it back after.
void BM_GlassShading1280x720(benchmark::State& state)
{
    Bench::WithEngineScene<EngineScene>(state, [&](Bench::RenderDeviceSetup& setup, EngineScene& scene) {
        // Set before the first frame, so the whole run, warm-up included, uses the one mode.
        scene.glass.m_dynamicScene = int32_t(state.range(0));
        Bench::RunSteadyFrames(state, setup, scene);
        state.counters["heap_blocks_last_frame"] = double(scene.blocks[0]);
        state.counters["octree_builds"] = double(scene.glass.m_octreeBuilds);
        state.counters["image_mean"] = scene.ImageMean();
        setup.context->ClearState();
    });
}
// Real time, because the frame ends in glFinish and the CPU time of the calling thread would miss
// what it spends waiting.
BENCHMARK(BM_GlassShading1280x720)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(4.0)->UseRealTime();

// Both halves in turns: the median and best ratios of engine to plain frame
// times, both medians, both halves' image means and the cache entries the
// engine's turns made.
void BM_PairedGlassShading1280x720(benchmark::State& state)
{
    Bench::WithEngineScene<EngineScene>(state, [&](Bench::RenderDeviceSetup& setup, EngineScene& scene) {
        // The first frame builds the octree; the second runs with it in place, so the snapshot
        // below takes the constants of a steady frame.
        scene.Frame(setup.context.Get());
        scene.Frame(setup.context.Get());
        EngineSnapshot snapshot;
        if (!snapshot.Take(scene))
            return state.SkipWithError("no octree to copy");
        // This reference leads into the scene's shader, which lives longer than the plain program
        // that uses it.
        const Platform::Effects::CompiledEffect& effect = scene.glass.m_shader->GetEffect()->GetEffect();
        std::vector<double> engine, plainTimes;
        double entriesMade = 0.0;
        double plainMean = -1.0;
        {
            Bench::DirectContext direct;
            if (!direct.Open())
                return state.SkipWithError("no plain GL context");
            {
                // The inner scope destroys the plain program's resources while the context object
                // that owns them still exists.
                PlainGlass plain(effect, snapshot);
                if (const char* error = plain.Create())
                {
                    direct.MakeEngineCurrent();
                    return state.SkipWithError(error);
                }
                // Two warm-up frames, so that each of the two alternating images has been drawn to
                // before timing starts.
                plain.Frame();
                plain.Frame();
                direct.MakeEngineCurrent();
                // Engine and plain frames alternate, each in its own context, so a slow spell of
                // the machine falls on both and not on one side of the ratio.
                entriesMade = Bench::PairedContextTurnsCountingEntries(
                    state, engine, plainTimes, direct, [] { return Bench::CurrentCacheEntries(); },
                    [&] { scene.Frame(setup.context.Get()); }, [&] { plain.Frame(); });
                plainMean = plain.ImageMean();
            }
            // The calls below go to the engine's device again, so its context has to be the
            // current one.
            direct.MakeEngineCurrent();
        }
        setup.context->ClearState();
        // Without a single timed turn there are no ratios to form.
        if (engine.empty())
            return;
        ReportPairedRatios(state, engine, plainTimes);
        state.counters["cache_entries_made"] = entriesMade;
        // Both halves report their mean so that halves drawing different images show up next to
        // the times.
        state.counters["plain_image_mean"] = plainMean;
        state.counters["engine_image_mean"] = scene.ImageMean();
    });
}
// Manual time, because one iteration runs both halves and the loop's own clock would add them
// together.
BENCHMARK(BM_PairedGlassShading1280x720)->Unit(benchmark::kMillisecond)->MinTime(8.0)->UseManualTime();

} // namespace
