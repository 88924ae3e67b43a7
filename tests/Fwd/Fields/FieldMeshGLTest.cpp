#include "Fwd/Fields/FieldMeshCollisionAffectorNode.h"
#include "Fwd/Fields/FieldMeshEmitterNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldLevelSetNode.h"
#include "Fwd/Fields/FieldMeshTestSupport.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Fields/FieldOutputTestSupport.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Scene.h"
#include "Resource/MeshTestHandler.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/SceneFrameCamera.h"

// The 3D object emitter and the 3D object collision affector below a field
// root on the software rasteriser: a cube object voxelised through its
// material in a scene frame, filled from its distance volume and merged into
// a level set, and velocities bounced off it, against the cells worked out
// here.

namespace Halvenmark::Fwd {
namespace {

using FieldTesting::Cell;
using FieldTesting::Cells;
using FieldTesting::Format;
using FieldTesting::MeshObject;
using HalvenmarkResource::Test::MeshTestHandler;
using Scenegraph::Testing::kLongTime;

// Exactly representable in eight bits a channel.
const Core::Vector4 kMeshTestColour(51.0f / 255.0f, 102.0f / 255.0f, 204.0f / 255.0f, 1.0f);
constexpr uint32_t kMeshGrid = 16;
// Faces at the centres of voxels 4 and 11 of a 16-voxel side: the shell is
// written with full coverage and its neighbours with none.
constexpr float kCentredHalf = 7.0f / 16.0f;

float MeshBoxDistance(float x, float y, float z, float half)
{
    const float q[3] = {std::fabs(x) - half, std::fabs(y) - half, std::fabs(z) - half};
    float outside = 0.0f;
    for (float v : q)
        outside += std::max(v, 0.0f) * std::max(v, 0.0f);
    return std::sqrt(outside) + std::min(std::max(q[0], std::max(q[1], q[2])), 0.0f);
}

// The centre of cell i of n along an axis of the box -1..1.
float MeshCellCentre(uint32_t i, uint32_t n) { return (float(i) + 0.5f) / float(n) * 2.0f - 1.0f; }

// Where voxel i of n of an object's distance volume measures along an axis
// of the box -1..1: at its corner, so a field cell reads the distance half a
// cell below its centre.
float MeshVoxelCorner(uint32_t i, uint32_t n) { return float(i) / float(n) * 2.0f - 1.0f; }

// A scene frame evaluates the envelopes again: the value and its current
// form alike.
void SetEnvelope(Scenegraph::Envelope& envelope, float value) { envelope.m_value = envelope.m_currentValue = value; }

bool OnCubeShell(uint32_t x, uint32_t y, uint32_t z, uint32_t low, uint32_t high)
{
    const auto inside = [&](uint32_t c) { return c >= low && c <= high; };
    const auto face = [&](uint32_t c) { return c == low || c == high; };
    return inside(x) && inside(y) && inside(z) && (face(x) || face(y) || face(z));
}

// Copies the velocity field it is handed, as the affectors before it left
// it.
class FieldVelocitySnapshot : public FieldAffectorNode
{
public:
    explicit FieldVelocitySnapshot(std::function<Cells(D3D11::VolumeTexture*)> read3D,
                                   std::function<Cells(D3D11::RenderTarget*)> read2D)
        : m_read3D(std::move(read3D)), m_read2D(std::move(read2D))
    {
        SetEndTime(kLongTime);
    }
    void Affect2D(RenderContext&, D3D11::RenderTargetLease&, D3D11::RenderTargetLease& velocity, bool) override
    {
        m_cells = m_read2D(velocity);
    }
    void Affect3D(RenderContext&, D3D11::VolumeTextureLease&, D3D11::VolumeTextureLease& velocity, bool) override
    {
        m_cells = m_read3D(velocity);
    }
    std::function<Cells(D3D11::VolumeTexture*)> m_read3D;
    std::function<Cells(D3D11::RenderTarget*)> m_read2D;
    Cells m_cells;
};

// What an emission leaves of the context and the manager, seen around the
// emitter's own pass as the root calls it.
struct MeshEmissionState
{
    explicit MeshEmissionState(const RenderContext& ctx)
        : world(ctx.m_worldMatrix), view(ctx.m_view), projection(ctx.m_projection), viewCount(ctx.m_viewSet.m_viewCount),
          camera(ctx.m_camera), voxelTarget(ctx.m_voxelTarget), voxelising(ctx.m_voxelising),
          wireframe(ctx.m_renderManager && ctx.m_renderManager->m_viewModeFlag),
          lighting(ctx.m_renderManager && ctx.m_renderManager->m_lightingEnabled)
    {
    }
    Core::Matrix world, view, projection;
    int32_t viewCount;
    const void* camera;
    D3D11::VolumeTexture* voxelTarget;
    int32_t voxelising;
    bool wireframe, lighting;
};

class StateCheckingMeshEmitter : public FieldMeshEmitterNode
{
public:
    void Emit3D(RenderContext& ctx, D3D11::VolumeTextureLease& colour, D3D11::VolumeTextureLease& velocity) override
    {
        m_before.emplace_back(ctx);
        FieldMeshEmitterNode::Emit3D(ctx, colour, velocity);
        m_after.emplace_back(ctx);
    }
    std::vector<MeshEmissionState> m_before, m_after;
};

class FieldMeshGLTest : public FieldTesting::FieldOutputGLTest
{
protected:
    void SetUp() override
    {
        FieldTesting::FieldOutputGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_root->m_clearEveryFrame = 1;
        m_emitter = std::make_unique<FieldMeshEmitterNode>();
        SetEnvelope(m_emitter->m_amount, 1.0f);
        m_emitter->m_blendMode = 0;
    }
    void TearDown() override
    {
        if (m_scene)
            m_scene->m_root.ClearChildren();
        if (m_root)
            m_root->ClearChildren();
        // The scene's manager holds targets of the device.
        m_scene.reset();
        m_emitter.reset();
        m_objects.clear();
        m_objectNodes.clear();
        FieldTesting::FieldOutputGLTest::TearDown();
    }

    // A new emitter, scene and objects for the next case.
    void Restart()
    {
        m_scene->m_root.ClearChildren();
        m_root->ClearChildren();
        m_objects.clear();
        m_objectNodes.clear();
        m_emitter = std::make_unique<FieldMeshEmitterNode>();
        SetEnvelope(m_emitter->m_amount, 1.0f);
        m_emitter->m_blendMode = 0;
    }

    // An object node showing a new object of the shape, linked to the
    // emitter.
    ObjectNode& AddObject(const FieldTesting::MeshShape& shape, FieldMeshEmitterNode* emitter)
    {
        m_objects.push_back(std::make_unique<MeshObject>(*m_handler, shape, kMeshTestColour));
        EXPECT_TRUE(m_objects.back()->valid);
        m_objectNodes.push_back(std::make_unique<ObjectNode>());
        ObjectNode& node = *m_objectNodes.back();
        node.m_endTime = kLongTime;
        node.SetObject(&m_objects.back()->slot);
        node.SetLayerIndex(1);
        if (emitter)
            emitter->m_objectInput.AddNode(&node);
        return node;
    }

    // One scene frame: the camera, the objects and the root with the given
    // emitter below it.
    void RenderFrame(FieldMeshEmitterNode& emitter, uint32_t w, uint32_t h, uint32_t d, int32_t mode = FieldNode::kColours)
    {
        m_root->m_gridWidth = int32_t(w);
        m_root->m_gridHeight = int32_t(h);
        m_root->m_gridDepth = int32_t(d);
        m_root->m_densityFieldMode = mode;
        if (m_scene->m_root.GetNumChildren() == 0)
        {
            emitter.SetEndTime(kLongTime);
            m_root->AddChild(&emitter);
            m_scene->m_root.SetEndTime(kLongTime);
            m_scene->m_root.AddChild(&m_camera);
            for (auto& node : m_objectNodes)
                m_scene->m_root.AddChild(node.get());
            m_scene->m_root.AddChild(m_root.get());
            m_scene->RebuildTransformPaths();
        }
        PlayFrame();
    }

    // One frame of the scene as it stands.
    void PlayFrame()
    {
        D3D11::RenderTarget* frame = RenderCache()->GetRenderTarget(Fwd::Test::kFrameSize, Fwd::Test::kFrameSize,
                                                                    Format::R8G8B8A8_Unorm, 1);
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
        RenderContext ctx;
        ctx.m_outputWidth = Fwd::Test::kFrameSize;
        ctx.m_outputHeight = Fwd::Test::kFrameSize;
        ctx.m_time = 1.0f;
        m_scene->RenderScene(ctx, false);
        m_scene->EndFrame(ctx);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        RenderCache()->UnlockRenderTarget(frame);
    }

    // Whether the cache holds a voxel volume of the side, and none of its
    // voxel or distance volumes is still lent.
    bool VolumesAllBack(uint32_t side, bool& sawSide)
    {
        const auto& pool = RenderCache()->m_volumeTextures;
        sawSide = false;
        bool allBack = true;
        for (int32_t i = 0; i < pool.GetCount(); ++i)
        {
            const auto* entry = pool[i];
            const auto* volume = static_cast<const D3D11::VolumeTexture*>(entry->resource);
            const Format format = volume->m_desc.format;
            if (format != Format::R32_Uint && format != Format::R32_Float)
                continue;
            allBack = allBack && !entry->IsLocked();
            sawSide = sawSide || (format == Format::R32_Uint && entry->keyWidth == side && entry->keyDepth == side);
        }
        return allBack;
    }

    Core::Ref<MeshTestHandler> m_handler = Core::MakeRefAdopted(new MeshTestHandler);
    std::vector<std::unique_ptr<MeshObject>> m_objects;
    std::vector<std::unique_ptr<ObjectNode>> m_objectNodes;
    std::unique_ptr<FieldMeshEmitterNode> m_emitter;
    std::unique_ptr<Scene> m_scene = std::make_unique<Scene>();
    Fwd::Test::FixedCamera m_camera;
};

// A closed cube whose faces lie on voxel centres is written as its surface
// shell, in its material's colour, with nothing inside or around it; the
// voxel volume goes back to the cache.
TEST_F(FieldMeshGLTest, AClosedCubeVoxelisesAsItsSurfaceShellInItsMaterialColour)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    AddObject(FieldTesting::BoxShape(kCentredHalf), m_emitter.get());
    RenderFrame(*m_emitter, kMeshGrid, kMeshGrid, kMeshGrid);
    EXPECT_EQ(m_emitter->m_emitCount, 1);
    Cells want(kMeshGrid, kMeshGrid, kMeshGrid);
    want.Fill([](uint32_t x, uint32_t y, uint32_t z) {
        if (!OnCubeShell(x, y, z, 4, 11))
            return Cell{};
        return Cell{kMeshTestColour.x, kMeshTestColour.y, kMeshTestColour.z, 1.0f};
    });
    ExpectCellsNear(Download(m_root->m_colourVolume.Get()), want, 0.003f, "shell");
    bool sawSide = false;
    EXPECT_TRUE(VolumesAllBack(kMeshGrid, sawSide));
    EXPECT_TRUE(sawSide);
}

// "Voxel Resolution" 64 voxelises at 64 voxels a side whatever the field:
// the faces then fall between voxels, half covering the two beside them,
// and each cell reads the voxel at its centre. Cells on an edge of the
// shell read voxels at the very edge of a face, which the rasteriser may
// leave out, and are not checked.
TEST_F(FieldMeshGLTest, VoxelResolutionSetsTheVoxelGridWhateverTheFieldSize)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    AddObject(FieldTesting::BoxShape(kCentredHalf), m_emitter.get());
    m_emitter->m_voxelResolution = 64;
    m_emitter->m_useMeshColours = 0;
    RenderFrame(*m_emitter, kMeshGrid, kMeshGrid, kMeshGrid);
    Cells want(kMeshGrid, kMeshGrid, kMeshGrid);
    want.Fill([](uint32_t x, uint32_t y, uint32_t z) {
        return OnCubeShell(x, y, z, 4, 11) ? Cell{1.0f, 1.0f, 1.0f, 128.0f / 255.0f} : Cell{1.0f, 1.0f, 1.0f, 0.0f};
    });
    const Cells got = Download(m_root->m_colourVolume.Get());
    ASSERT_EQ(got.cells.size(), want.cells.size());
    const auto onFace = [](uint32_t c) { return c == 4 || c == 11; };
    for (uint32_t z = 0; z < kMeshGrid; ++z)
        for (uint32_t y = 0; y < kMeshGrid; ++y)
            for (uint32_t x = 0; x < kMeshGrid; ++x)
            {
                if (int(onFace(x)) + int(onFace(y)) + int(onFace(z)) > 1)
                    continue;
                ASSERT_NEAR(got.At(x, y, z).a, want.At(x, y, z).a, 0.003f) << x << ", " << y << ", " << z;
            }
    bool sawSide = false;
    EXPECT_TRUE(VolumesAllBack(64, sawSide));
    EXPECT_TRUE(sawSide);
}

// A 2D field sees the box from the front with y up: a box in the upper
// right quarter lands in the first rows and last columns, its side faces at
// full coverage around its front face, which lies inside the one voxel
// layer. The box is deep, so that its sides cover most of that layer.
TEST_F(FieldMeshGLTest, A2DFieldSeesTheObjectFromTheFrontWithItsTopInTheFirstRows)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Voxels 9 to 13 on x and y.
    AddObject(FieldTesting::BoxShape(Core::Vector3(0.25f, 0.25f, 0.75f), Core::Vector3(0.4375f, 0.4375f, 0.0f)),
              m_emitter.get());
    m_emitter->m_useMeshColours = 0;
    RenderFrame(*m_emitter, kMeshGrid, kMeshGrid, 1);
    const Cells got = Download(m_root->m_colourTarget2D.Get());
    ASSERT_EQ(got.cells.size(), size_t(kMeshGrid) * kMeshGrid);
    // The front and back faces three eighths of the layer's depth from its
    // middle.
    const float front = std::floor(255.0f * 0.625f + 0.5f) / 255.0f;
    for (uint32_t row = 0; row < kMeshGrid; ++row)
        for (uint32_t column = 0; column < kMeshGrid; ++column)
        {
            const bool in = row >= 2 && row <= 6 && column >= 9 && column <= 13;
            const bool border = in && (row == 2 || row == 6 || column == 9 || column == 13);
            const float want = border ? 1.0f : (in ? front : 0.0f);
            ASSERT_NEAR(got.At(column, row, 0).a, want, 0.005f) << column << ", " << row;
        }
    EXPECT_EQ(m_emitter->m_emitCount, 1);
}

// An active object outside the box draws no voxel but the pass runs and
// counts; without an active object nothing is drawn or counted.
TEST_F(FieldMeshGLTest, AnObjectOutsideTheBoxWritesNothingAndAnInactiveOneIsNotCounted)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        bool active;
        int32_t emissions;
    };
    for (const Case& c : {Case{"outside", true, 1}, Case{"inactive", false, 0}})
    {
        SCOPED_TRACE(c.name);
        Restart();
        ObjectNode& node = AddObject(FieldTesting::BoxShape(0.25f, Core::Vector3(3.0f, 0.0f, 0.0f)), m_emitter.get());
        if (!c.active)
            node.m_enabled = 0;
        RenderFrame(*m_emitter, kMeshGrid, kMeshGrid, kMeshGrid);
        EXPECT_EQ(m_emitter->m_emitCount, c.emissions);
        const Cells got = Download(m_root->m_colourVolume.Get());
        ASSERT_FALSE(got.cells.empty());
        for (const Cell& cell : got.cells)
            ASSERT_EQ(cell.a, 0.0f);
        bool sawSide = false;
        EXPECT_TRUE(VolumesAllBack(kMeshGrid, sawSide));
    }
}

// In the densities-and-temperatures mode the surface writes its coverage
// less "Threshold" as density and a noise-scaled copy as temperature.
TEST_F(FieldMeshGLTest, InDensitiesModeTheTemperatureIsANoisyCopyOfTheDensity)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    AddObject(FieldTesting::BoxShape(kCentredHalf), m_emitter.get());
    SetEnvelope(m_emitter->m_threshold, 0.25f);
    RenderFrame(*m_emitter, kMeshGrid, kMeshGrid, kMeshGrid, FieldNode::kDensitiesAndTemperatures);
    const Cells got = Download(m_root->m_colourVolume.Get());
    ASSERT_EQ(got.cells.size(), size_t(kMeshGrid) * kMeshGrid * kMeshGrid);
    std::set<int> temperatures;
    for (uint32_t z = 0; z < kMeshGrid; ++z)
        for (uint32_t y = 0; y < kMeshGrid; ++y)
            for (uint32_t x = 0; x < kMeshGrid; ++x)
            {
                const Cell& c = got.At(x, y, z);
                if (!OnCubeShell(x, y, z, 4, 11))
                {
                    ASSERT_EQ(c.r, 0.0f) << x << ", " << y << ", " << z;
                    ASSERT_EQ(c.g, 0.0f) << x << ", " << y << ", " << z;
                    continue;
                }
                ASSERT_NEAR(c.r, 0.75f, 0.002f) << x << ", " << y << ", " << z;
                ASSERT_GE(c.g, 0.5f * c.r - 0.002f);
                ASSERT_LE(c.g, c.r + 0.002f);
                temperatures.insert(int(c.g * 1000.0f));
            }
    EXPECT_GT(temperatures.size(), 10u);
}

// "Filled" writes the inside from the object's distance volume, full from a
// tenth of a unit below the surface.
TEST_F(FieldMeshGLTest, FilledWritesTheInsideOfAClosedCubeFromATenthBelowItsSurface)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    AddObject(FieldTesting::BoxShape(0.5f), m_emitter.get());
    m_emitter->m_filled = 1;
    RenderFrame(*m_emitter, kMeshGrid, kMeshGrid, kMeshGrid);
    EXPECT_EQ(m_emitter->m_emitCount, 1);
    Cells want(kMeshGrid, kMeshGrid, kMeshGrid);
    want.Fill([](uint32_t x, uint32_t y, uint32_t z) {
        const float d = MeshBoxDistance(MeshVoxelCorner(x, kMeshGrid), MeshVoxelCorner(y, kMeshGrid),
                                        MeshVoxelCorner(z, kMeshGrid), 0.5f);
        return Cell{1.0f, 1.0f, 1.0f, std::clamp(-10.0f * d, 0.0f, 1.0f)};
    });
    ExpectCellsNear(Download(m_root->m_colourVolume.Get()), want, 0.01f, "filled");
    bool sawSide = false;
    EXPECT_TRUE(VolumesAllBack(kMeshGrid, sawSide));
}

// A level set takes the smaller of its distance and the object's, and the
// emitter keeps "Filled" set afterwards.
TEST_F(FieldMeshGLTest, ALevelSetTakesTheObjectsSmallerDistancesAndSetsFilled)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    AddObject(FieldTesting::BoxShape(0.5f), m_emitter.get());
    // A frame lets the object publish its geometry.
    RenderFrame(*m_emitter, kMeshGrid, kMeshGrid, 1);
    m_root->RemoveChild(m_emitter.get());
    constexpr float kFar = 0.3f;
    D3D11::RenderTargetLease levelSet = RenderCache()->LeaseRenderTarget(kMeshGrid, kMeshGrid, Format::R16_Float, 1);
    ASSERT_TRUE(levelSet);
    levelSet->Clear(kFar, kFar, kFar, kFar);
    D3D11::RenderTargetLease velocity;
    ASSERT_EQ(m_emitter->m_filled, 0);
    RenderContext ctx;
    ctx.m_time = 1.0f;
    m_emitter->m_emitCount = 0;
    m_emitter->EmitLevelSet2D(ctx, levelSet, velocity);
    EXPECT_EQ(m_emitter->m_filled, 1);
    EXPECT_EQ(m_emitter->m_emitCount, 1);
    const Cells got = Download(levelSet.Get());
    for (uint32_t row = 0; row < kMeshGrid; ++row)
        for (uint32_t column = 0; column < kMeshGrid; ++column)
        {
            // Each cell reads its voxel, whose distance is taken at the
            // voxel's corner; the rows run down from the top.
            const float x = MeshVoxelCorner(column, kMeshGrid);
            const float y = MeshVoxelCorner(kMeshGrid - 1 - row, kMeshGrid);
            const float exact = MeshBoxDistance(x, y, 0.0f, 0.5f);
            const float want = std::min(kFar, exact);
            const float read = got.At(column, row, 0).r;
            // The object's field is exact within a voxel of the surface;
            // further from it the triangle found may be a farther one (the
            // front and back faces lie half a side away), never a nearer one.
            const float voxel = 2.0f / float(kMeshGrid);
            if (std::fabs(exact) <= voxel)
                ASSERT_NEAR(read, want, 0.004f) << column << ", " << row;
            else if (exact > 0.0f)
                ASSERT_GE(read, want - 0.004f) << column << ", " << row;
            else
                ASSERT_LE(read, exact + 0.004f) << column << ", " << row;
        }
}

// In a played scene a 3D level-set root reaches the emitter's level-set
// operation by its own step: the cube's distance lands in every slice,
// negative inside and positive outside.
TEST_F(FieldMeshGLTest, A3DLevelSetRootInAPlayedSceneTakesTheObjectsDistance)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    AddObject(FieldTesting::BoxShape(0.5f), m_emitter.get());
    FieldLevelSetNode levelSet;
    levelSet.SetEndTime(kLongTime);
    levelSet.m_gridWidth = levelSet.m_gridHeight = levelSet.m_gridDepth = int32_t(kMeshGrid);
    levelSet.m_clearEveryFrame = 1;
    m_emitter->SetEndTime(kLongTime);
    levelSet.AddChild(m_emitter.get());
    m_scene->m_root.SetEndTime(kLongTime);
    m_scene->m_root.AddChild(&m_camera);
    for (auto& node : m_objectNodes)
        m_scene->m_root.AddChild(node.get());
    m_scene->m_root.AddChild(&levelSet);
    m_scene->RebuildTransformPaths();
    // The first frame lets the object publish its geometry.
    PlayFrame();
    PlayFrame();
    const Cells got = Download(levelSet.m_levelSetVolume.Get());
    m_scene->m_root.ClearChildren();
    levelSet.ClearChildren();
    levelSet.ResetState();
    ASSERT_EQ(got.d, kMeshGrid);
    for (uint32_t z = 1; z < kMeshGrid; z += 3)
        for (uint32_t y = 1; y < kMeshGrid; y += 3)
            for (uint32_t x = 1; x < kMeshGrid; x += 3)
            {
                const float want = MeshBoxDistance(MeshVoxelCorner(x, kMeshGrid), MeshVoxelCorner(y, kMeshGrid),
                                                   MeshVoxelCorner(z, kMeshGrid), 0.5f);
                EXPECT_NEAR(got.At(x, y, z).r, want, 0.05f) << x << ", " << y << ", " << z;
            }
}

// Every emission gives back the context's view state, matrices, camera and
// voxel target and the manager's wireframe and lighting flags.
TEST_F(FieldMeshGLTest, AnEmissionPutsBackTheViewStateCameraVoxelTargetAndFlags)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    StateCheckingMeshEmitter emitter;
    SetEnvelope(emitter.m_amount, 1.0f);
    emitter.m_wireframe = 1;
    emitter.m_objectLighting = 0;
    AddObject(FieldTesting::BoxShape(kCentredHalf), &emitter);
    for (int32_t filled : {0, 1})
    {
        emitter.m_filled = filled;
        RenderFrame(emitter, kMeshGrid, kMeshGrid, kMeshGrid);
    }
    ASSERT_EQ(emitter.m_before.size(), 2u);
    ASSERT_EQ(emitter.m_after.size(), 2u);
    EXPECT_EQ(emitter.m_emitCount, 1);
    for (size_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        const MeshEmissionState& a = emitter.m_before[i];
        const MeshEmissionState& b = emitter.m_after[i];
        EXPECT_NE(a.camera, nullptr);
        EXPECT_EQ(a.camera, b.camera);
        EXPECT_TRUE(a.view == b.view);
        EXPECT_TRUE(a.projection == b.projection);
        EXPECT_EQ(a.viewCount, b.viewCount);
        EXPECT_EQ(a.voxelTarget, b.voxelTarget);
        EXPECT_EQ(a.voxelising, b.voxelising);
        EXPECT_EQ(a.wireframe, b.wireframe);
        EXPECT_EQ(a.lighting, b.lighting);
        EXPECT_TRUE(b.lighting);
    }
    // The wireframe pass wrote the cube's edges at least.
    const Cells got = Download(m_root->m_colourVolume.Get());
    EXPECT_GT(std::count_if(got.cells.begin(), got.cells.end(), [](const Cell& c) { return c.a > 0.0f; }), 0);
    m_root->ClearChildren();
}

// ---- Collision -----------------------------------------------------------------------

class FieldMeshCollisionGLTest : public FieldTesting::FieldOutputGLTest
{
protected:
    void SetUp() override
    {
        FieldTesting::FieldOutputGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_object = std::make_unique<MeshObject>(*m_handler, FieldTesting::BoxShape(kHalf), kMeshTestColour);
        m_objectNode.m_endTime = kLongTime;
        m_objectNode.SetObject(&m_object->slot);
        m_objectNode.SetLayerIndex(1);
        m_collision = std::make_unique<FieldMeshCollisionAffectorNode>();
        m_collision->m_objectInput.AddNode(&m_objectNode);
        m_collision->m_collisionVelocity.m_currentValue = kBounce;
        m_snapshot = std::make_unique<FieldVelocitySnapshot>([this](D3D11::VolumeTexture* v) { return Download(v); },
                                                             [this](D3D11::RenderTarget* v) { return Download(v); });
        Below(*m_collision);
        Below(*m_snapshot);
    }
    void TearDown() override
    {
        if (m_root)
            m_root->ClearChildren();
        m_collision.reset();
        m_snapshot.reset();
        m_object.reset();
        FieldTesting::FieldOutputGLTest::TearDown();
    }

    // One moving step over a uniform velocity field: what the affectors
    // before the snapshot made of it.
    Cells Step(uint32_t w, uint32_t h, uint32_t d)
    {
        MakeGrids(w, h, d);
        Cells velocity(w, h, d);
        velocity.Fill([](uint32_t, uint32_t, uint32_t) { return Cell{kSpeed, 0.0f, 0.0f, kSpare}; });
        if (d > 1)
            Upload(m_root->m_velocityVolume.Get(), velocity);
        else
            Upload(m_root->m_velocityTarget2D.Get(), velocity);
        m_ctx.m_timeStep = 0.02f;
        m_ctx.m_time = 1.0f;
        m_root->UpdateField(m_ctx, nullptr);
        return m_snapshot->m_cells;
    }

    static constexpr float kHalf = 0.75f;
    static constexpr float kSpeed = 0.5f;
    static constexpr float kSpare = 0.25f;
    static constexpr float kBounce = 0.5f;

    Core::Ref<MeshTestHandler> m_handler = Core::MakeRefAdopted(new MeshTestHandler);
    std::unique_ptr<MeshObject> m_object;
    ObjectNode m_objectNode;
    std::unique_ptr<FieldMeshCollisionAffectorNode> m_collision;
    std::unique_ptr<FieldVelocitySnapshot> m_snapshot;
};

// In 3D cells deeper than one diagonal cell step stop, those just inside a
// face the velocity enters are reflected and scaled, those inside the face
// it leaves keep it, and outside nothing changes; the fourth channel stays.
TEST_F(FieldMeshCollisionGLTest, In3DDeepCellsStopAndCellsEnteringTheSurfaceAreReflected)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const Cells got = Step(kMeshGrid, kMeshGrid, kMeshGrid);
    ASSERT_EQ(got.cells.size(), size_t(kMeshGrid) * kMeshGrid * kMeshGrid);
    const float s = 2.0f * std::sqrt(3.0f) / float(kMeshGrid);
    const uint32_t mid = kMeshGrid / 2;
    for (uint32_t x = 0; x < kMeshGrid; ++x)
    {
        SCOPED_TRACE(x);
        const float px = MeshVoxelCorner(x, kMeshGrid);
        const float d = MeshBoxDistance(px, MeshVoxelCorner(mid, kMeshGrid), MeshVoxelCorner(mid, kMeshGrid), kHalf);
        float want = kSpeed;
        if (d <= 0.0f && d < -s)
            want = 0.0f;
        else if (d <= 0.0f && px < 0.0f)
            want = -kSpeed * kBounce;
        const Cell& c = got.At(x, mid, mid);
        EXPECT_NEAR(c.r, want, 0.01f);
        EXPECT_NEAR(c.g, 0.0f, 0.01f);
        EXPECT_NEAR(c.b, 0.0f, 0.01f);
    }
    for (uint32_t z = 0; z < kMeshGrid; ++z)
        for (uint32_t y = 0; y < kMeshGrid; ++y)
            for (uint32_t x = 0; x < kMeshGrid; ++x)
            {
                const float d = MeshBoxDistance(MeshVoxelCorner(x, kMeshGrid), MeshVoxelCorner(y, kMeshGrid),
                                                MeshVoxelCorner(z, kMeshGrid), kHalf);
                const Cell& c = got.At(x, y, z);
                ASSERT_EQ(c.a, kSpare);
                if (d > 0.05f)
                {
                    ASSERT_NEAR(c.r, kSpeed, 0.002f) << x << ", " << y << ", " << z;
                }
                if (d < -s - 0.05f)
                {
                    ASSERT_EQ(c.r, 0.0f) << x << ", " << y << ", " << z;
                }
            }
}

// In 2D the step counts the third axis as one whole unit, so no cell of an
// object this size is deep enough to stop: the half the velocity enters
// from is reflected, the other half keeps it.
TEST_F(FieldMeshCollisionGLTest, In2DOnlyCellsDeeperThanAboutTwoUnitsStop)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const Cells got = Step(kMeshGrid, kMeshGrid, 1);
    ASSERT_EQ(got.cells.size(), size_t(kMeshGrid) * kMeshGrid);
    for (uint32_t row = 0; row < kMeshGrid; ++row)
        for (uint32_t column = 0; column < kMeshGrid; ++column)
        {
            const float x = MeshCellCentre(column, kMeshGrid), y = MeshCellCentre(row, kMeshGrid);
            const float d = MeshBoxDistance(x, y, 0.0f, kHalf);
            // Cells on a diagonal have no single nearest face.
            if (std::fabs(std::fabs(x) - std::fabs(y)) < 0.2f || std::fabs(d) < 0.05f)
                continue;
            const bool entering = d < 0.0f && std::fabs(x) > std::fabs(y) && x < 0.0f;
            const Cell& c = got.At(column, row, 0);
            ASSERT_NEAR(c.r, entering ? -kSpeed * kBounce : kSpeed, 0.01f) << column << ", " << row;
            ASSERT_NEAR(c.g, 0.0f, 0.01f) << column << ", " << row;
        }
}

} // namespace
} // namespace Halvenmark::Fwd
