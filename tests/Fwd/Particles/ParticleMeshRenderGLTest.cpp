#include "Fwd/Particles/Renderers/ParticleGPUMeshRenderNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Objects/MeshGeometry.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUPrimitiveEmitterNode.h"
#include "Fwd/Particles/ParticleRenderTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/CameraViewSet.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Scene.h"
#include "Resource/Material.h"
#include "Resource/MeshTestHandler.h"
#include "Resource/Object.h"
#include "Resource/SubMaterial.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/SceneFrameCamera.h"

// The mesh renderer on the software rasteriser: the instance lists its
// compute pass writes for particles the test places, and whole frames of a
// scene in which an object node under the renderer is drawn instanced at
// every particle, compared with the pixels a CPU fills for the same squares.

namespace Halvenmark::Fwd {
namespace {

using HalvenmarkResource::RetainedVertex;
using HalvenmarkResource::RetainedVertexIndices;
using HalvenmarkResource::Test::MeshTestHandler;
using Scenegraph::Testing::kLongTime;

constexpr uint32_t kMeshSystemCapacity = 128;
constexpr uint32_t kFrameSize = 64;
const Core::Vector4 kSquareColour(51.0f / 255.0f, 102.0f / 255.0f, 204.0f / 255.0f, 1.0f);

struct Record
{
    float r[4][4];
};

// Clip space is the world: x and y unscaled.
using Test::FixedCamera;

// A unit square around the origin in the z = 0 plane, unlit and double
// sided, as the one layer of an object.
struct SquareObject
{
    explicit SquareObject(MeshTestHandler& handler)
    {
        object = Core::MakeRefAdopted(new HalvenmarkResource::Object());
        auto* layer = new ObjectLayer(object.Get());
        const float corners[4][2] = {{-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}};
        std::vector<float> positions;
        for (const auto& c : corners)
        {
            RetainedVertex v;
            v.position[0] = c[0];
            v.position[1] = c[1];
            v.normal[2] = -1.0f;
            layer->m_retainedVertices.push_back(v);
            positions.insert(positions.end(), {c[0], c[1], 0.0f});
        }
        auto indices = std::make_unique<RetainedVertexIndices>();
        EXPECT_TRUE(indices->Assign({4}, {0, 1, 2, 3}));
        EXPECT_TRUE(indices->LinkPolygons());
        layer->m_retainedVertexIndices = std::move(indices);

        auto* mesh = new Mesh(layer);
        HalvenmarkResource::SubdivisionLevel* level = handler.CreateSubdivisionLevel(mesh);
        mesh->m_levels.Add(level);
        auto* geometry = static_cast<MeshGeometry*>(handler.CreateMeshGeometry(mesh, level));
        Core::BaseVertexBuffer* positionStream = handler.MakeStream(positions, 12);
        Core::BaseVertexBuffer* sourceStream = handler.MakeStream(std::vector<uint32_t>{0, 1, 2, 3}, 4);
        geometry->SetStream(positionStream, HalvenmarkResource::StreamPosition);
        geometry->SetStream(sourceStream, HalvenmarkResource::StreamSourcePoint);
        positionStream->Release();
        sourceStream->Release();
        geometry->SetIndexBuffer(handler.MakeIndices({0, 1, 2, 0, 2, 3}));
        geometry->m_triangleCount = 2;
        geometry->m_vertexCount = 4;
        geometry->m_polygonSizes.Add(4);
        for (uint32_t corner : {0u, 1u, 2u, 3u})
            geometry->m_polygonCorners.Add(corner);
        level->m_geometries.Add(geometry);
        mesh->CreateGPUResources();
        for (int i = 0; i < 3; ++i)
        {
            mesh->m_boundsMin[i] = -0.5f;
            mesh->m_boundsMax[i] = 0.5f;
        }
        sub = new HalvenmarkResource::SubMaterial();
        sub->m_name = "Square.Paint";
        sub->m_importedSurface.m_emissiveness = 1.0f;
        sub->m_importedSurface.m_colour = kSquareColour;
        sub->m_importedSurface.m_lit = 0;
        sub->m_importedSurface.m_backfaceCullMode = 0;
        sub->m_surface = sub->m_importedSurface;
        material = new HalvenmarkResource::Material();
        material->AddSubMaterial(sub);
        mesh->m_material = material;
        layer->AddMesh(mesh);
        layer->m_usedMaterials.Add(material);
        layer->m_subMaterials.Add(sub);
        sub->AddRef();
        object->AddLayer(layer);
        slot = object.Get();
    }
    ~SquareObject()
    {
        object = nullptr;
        material->Release();
        sub->Release();
    }

    Core::Ref<HalvenmarkResource::Object> object;
    HalvenmarkResource::Object* slot = nullptr;
    HalvenmarkResource::Material* material = nullptr;
    HalvenmarkResource::SubMaterial* sub = nullptr;
};

// Stands in for the particle root: before the renderer's job it hands the
// renderer the state the test filled.
class HandOverJob : public RenderJob
{
public:
    int32_t GetOrder() override { return 9; }
    void Execute(RenderContext& ctx, RenderManager*) override
    {
        if (m_renderer && m_state)
            m_renderer->PrepareRenderStage1(ctx, m_state);
    }
    ParticleGPURenderNode* m_renderer = nullptr;
    ParticleBufferSet* m_state = nullptr;
};

class HandOverNode : public Scenegraph::Node
{
public:
    HandOverNode() { m_endTime = kLongTime; }
    void SubmitRenderJobs(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager* rm) override
    {
        if (m_job->m_usageRefCount == 0)
            static_cast<RenderManager*>(rm)->AddPreRenderJob(m_job.Get());
    }
    Core::Ref<HandOverJob> m_job = Core::MakeRefAdopted(new HandOverJob());
};

class ParticleMeshRenderGLTest : public Fwd::Test::ParticleRenderGLTest
{
protected:
    void SetUp() override
    {
        ParticleRenderGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_renderer = std::make_unique<ParticleGPUMeshRenderNode>();
        m_renderer->m_endTime = kLongTime;
        ASSERT_NE(m_renderer->GetBuiltInShader(), nullptr);
        ASSERT_EQ(m_renderer->GetBuiltInShader()->GetLastError(), "");
        MakeSystem(kMeshSystemCapacity);
        m_ctx.m_timeStep = 0.5f;
    }

    void TearDown() override
    {
        ClearScene();
        m_renderer.reset();
        ParticleRenderGLTest::TearDown();
    }

    // One pre-render step over the uploaded particles.
    void Evaluate()
    {
        UploadParticles();
        m_renderer->PrepareRenderStage1(m_ctx, m_buffers.get());
        m_renderer->PreRender(m_ctx, m_manager.get());
    }

    uint32_t InstanceCount()
    {
        D3D11::StructuredBuffer* count = m_renderer->GetCountBuffer();
        return count ? ReadBuffer<uint32_t>(count)[0] : 0xFFFFFFFFu;
    }

    std::vector<Record> Instances()
    {
        std::vector<Record> all = ReadBuffer<Record>(m_renderer->GetTransformBuffer());
        all.resize(std::min<size_t>(all.size(), InstanceCount()));
        return all;
    }

    // Whole frames: a scene with the renderer, a square object node as its
    // child and a stand-in for the particle root.
    void BuildScene()
    {
        m_handler = Core::MakeRefAdopted(new MeshTestHandler);
        m_square = std::make_unique<SquareObject>(*m_handler);
        m_node = std::make_unique<ObjectNode>();
        m_node->m_endTime = kLongTime;
        m_node->SetObject(&m_square->slot);
        m_node->SetLayerIndex(1);
        m_handOver.m_job->m_renderer = m_renderer.get();
        m_handOver.m_job->m_state = m_buffers.get();
        m_scene = std::make_unique<Scene>();
        m_scene->m_root.SetEndTime(kLongTime);
        m_scene->m_root.AddChild(&m_camera);
        m_scene->m_root.AddChild(&m_handOver);
        m_scene->m_root.AddChild(m_renderer.get());
        m_renderer->AddChild(m_node.get());
        m_scene->RebuildTransformPaths();
        m_scene->m_options.m_clearEnabled = true;
    }

    void ClearScene()
    {
        if (m_node)
            m_renderer->RemoveChild(m_node.get());
        if (m_scene)
            m_scene->m_root.ClearChildren();
        // The scene's frame targets go before the device does.
        m_scene.reset();
        m_node.reset();
        m_square.reset();
        m_handler = nullptr;
    }

    std::vector<uint8_t> RenderFrame()
    {
        D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
        D3D11::RenderTarget* frame =
            cache.GetRenderTarget(kFrameSize, kFrameSize, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
        EXPECT_NE(frame, nullptr);
        if (!frame)
            return {};
        frame->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
        RenderContext ctx;
        ctx.m_outputWidth = kFrameSize;
        ctx.m_outputHeight = kFrameSize;
        // A tenth of a second a frame.
        m_frameTime += 0.1f;
        ctx.m_time = m_frameTime;
        m_scene->RenderScene(ctx, false);
        m_scene->EndFrame(ctx);
        std::vector<uint8_t> pixels = Read(*frame->m_texture);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        cache.UnlockRenderTarget(frame);
        return pixels;
    }

    Core::Ref<MeshTestHandler> m_handler;
    std::unique_ptr<SquareObject> m_square;
    std::unique_ptr<ObjectNode> m_node;
    std::unique_ptr<Scene> m_scene;
    float m_frameTime = 1.0f;
    FixedCamera m_camera{kFrameSize, 1.0f};
    HandOverNode m_handOver;

    std::unique_ptr<ParticleGPUMeshRenderNode> m_renderer;
};

// Each live particle gives one instance: the axes scaled by size x 0.01,
// the position moved by the displacement, all through the system's world.
TEST_F(ParticleMeshRenderGLTest, EachVisibleParticleAppendsItsScaledPlacedTransform)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_particleSize.m_currentValue = 20.0f;
    Place(3, 0.25f, -0.5f, 0.0f);
    m_particles[3].displacement[2] = 1.0f;
    m_buffers->m_worldMatrix.SetTranslation(0.0f, 0.0f, 2.0f);
    Evaluate();
    // No children and no links: the lists exist, nothing takes them.
    const std::vector<Record> instances = Instances();
    ASSERT_EQ(instances.size(), 1u);
    const Record& m = instances[0];
    EXPECT_NEAR(m.r[0][0], 0.2f, 1e-6f);
    EXPECT_NEAR(m.r[1][1], 0.2f, 1e-6f);
    EXPECT_NEAR(m.r[2][2], 0.2f, 1e-6f);
    EXPECT_NEAR(m.r[0][1], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(m.r[3][0], 0.25f);
    EXPECT_FLOAT_EQ(m.r[3][1], -0.5f);
    EXPECT_FLOAT_EQ(m.r[3][2], 3.0f);
    EXPECT_FLOAT_EQ(m.r[3][3], 1.0f);
    // Normals go through the inverse transpose: 1 / 0.2 on the diagonal.
    const std::vector<Record> normals = ReadBuffer<Record>(m_renderer->GetInverseTransposeBuffer());
    EXPECT_NEAR(normals[0].r[0][0], 5.0f, 1e-4f);
    EXPECT_EQ(m_renderer->GetColourBuffer(), nullptr);
}

// Which particles make no instance: dead ones, those of emitters outside
// the rendered mask, and those whose size is 0 (at the start of their
// fade-in, or of a material of size 0).
TEST_F(ParticleMeshRenderGLTest, DeadMaskedAndZeroSizedParticlesMakeNoInstance)
{
    if (NoDevice())
        GTEST_SKIP();
    ParticleGPUEmitterNode emitter;
    emitter.m_materialIndex = 1;
    m_renderer->m_renderedEmitters.AddNode(&emitter);
    m_buffers->m_materials[2].m_particleSize = 0.0f;
    struct Case
    {
        const char* name;
        float life;
        uint32_t material;
        bool drawn;
    };
    const Case cases[] = {
        {"alive in the mask", 0.5f, 1, true},
        {"dead", 0.0f, 1, false},
        {"dying", -0.25f, 1, false},
        {"outside the mask", 0.5f, 3, false},
        {"just born, faded in from size 0", 1.0f, 1, false},
        {"material of size 0", 0.5f, 2, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Place(7, 0.0f, 0.0f, 0.0f, c.life);
        m_particles[7].material = c.material;
        Evaluate();
        EXPECT_EQ(InstanceCount(), c.drawn ? 1u : 0u);
    }
    m_renderer->m_renderedEmitters.ClearNodes();
}

// Following the motion: the direction moves 0.8 of the way to the new one
// each frame, and a particle at rest keeps the direction it had.
TEST_F(ParticleMeshRenderGLTest, FollowingTheMotionAParticleAtRestKeepsItsLastDirection)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_rotationMode = ParticleGPUMeshRenderNode::kRotationFollowsMotion;
    Place(5, 0.0f, 0.0f, 0.0f);
    std::vector<Fwd::Test::Float4> motion(kMeshSystemCapacity, Fwd::Test::Float4{0, 0, 0, 0});
    motion[5] = {2.0f, 0.0f, 0.0f, 0.0f};
    Upload(m_buffers->m_motion, motion);
    Evaluate();
    std::vector<Fwd::Test::Float4> state = ReadBuffer<Fwd::Test::Float4>(m_renderer->GetRotationBuffer());
    EXPECT_NEAR(state[5].x, 1.0f, 1e-6f);

    motion[5] = {0.0f, 2.0f, 0.0f, 0.0f};
    Upload(m_buffers->m_motion, motion);
    Evaluate();
    state = ReadBuffer<Fwd::Test::Float4>(m_renderer->GetRotationBuffer());
    // (1, 0, 0) moved 0.8 of the way to (0, 1, 0): (0.2, 0.8) renormalised.
    const float norm = std::sqrt(0.2f * 0.2f + 0.8f * 0.8f);
    EXPECT_NEAR(state[5].x, 0.2f / norm, 1e-5f);
    EXPECT_NEAR(state[5].y, 0.8f / norm, 1e-5f);
    const Fwd::Test::Float4 kept = state[5];

    motion[5] = {0.00001f, 0.0f, 0.0f, 0.0f};
    Upload(m_buffers->m_motion, motion);
    Evaluate();
    state = ReadBuffer<Fwd::Test::Float4>(m_renderer->GetRotationBuffer());
    EXPECT_FLOAT_EQ(state[5].x, kept.x);
    EXPECT_FLOAT_EQ(state[5].y, kept.y);
    // The third axis is the direction, scaled by minus the size.
    const std::vector<Record> instances = Instances();
    ASSERT_EQ(instances.size(), 1u);
    EXPECT_NEAR(instances[0].r[2][0], -0.01f * kept.x, 1e-6f);
    EXPECT_NEAR(instances[0].r[2][1], -0.01f * kept.y, 1e-6f);

    // A reset starts the rotations from zero again.
    m_renderer->ResetState();
    EXPECT_EQ(m_renderer->GetRotationBuffer(), nullptr);
    EXPECT_EQ(m_renderer->GetTransformBuffer(), nullptr);
}

// Rotation from velocity integrates (vy, vz, vx) x speed x time step into
// the stored angles.
TEST_F(ParticleMeshRenderGLTest, RotationFromVelocityIntegratesTheAngles)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_velocityRotationSpeed.m_currentValue = 2.0f;
    Place(9, 0.0f, 0.0f, 0.0f);
    Evaluate();
    std::vector<Fwd::Test::Float4> velocities(kMeshSystemCapacity, Fwd::Test::Float4{0, 0, 0, 1});
    velocities[9] = {0.1f, 0.2f, 0.3f, 1.0f};
    Upload(m_buffers->m_velocityTime, velocities);
    m_renderer->PreRender(m_ctx, m_manager.get());
    m_renderer->PreRender(m_ctx, m_manager.get());
    const std::vector<Fwd::Test::Float4> state = ReadBuffer<Fwd::Test::Float4>(m_renderer->GetRotationBuffer());
    EXPECT_NEAR(state[9].x, 2 * 0.2f * 2.0f * 0.5f, 1e-6f);
    EXPECT_NEAR(state[9].y, 2 * 0.3f * 2.0f * 0.5f, 1e-6f);
    EXPECT_NEAR(state[9].z, 2 * 0.1f * 2.0f * 0.5f, 1e-6f);
}

// With colours on, each instance carries the shaded colour with alpha 1 at
// its own append index.
TEST_F(ParticleMeshRenderGLTest, ColoursFollowTheirInstances)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderer->m_useColours = true;
    Place(1, -0.5f, 0.0f, 0.0f);
    Place(2, 0.5f, 0.0f, 0.0f);
    UploadParticles();
    std::vector<uint32_t> shaded(kMeshSystemCapacity * 2);
    for (uint32_t i = 0; i < kMeshSystemCapacity; ++i)
    {
        const float c[4] = {i == 2 ? 1.0f : 0.25f, 0.5f, 0.0f, 0.3f};
        ShaderStructures::PackHalf4(c, &shaded[i * 2]);
    }
    Upload(m_buffers->m_shadedColour, shaded);
    m_renderer->PrepareRenderStage1(m_ctx, m_buffers.get());
    m_renderer->PreRender(m_ctx, m_manager.get());
    const std::vector<Record> instances = Instances();
    ASSERT_EQ(instances.size(), 2u);
    const std::vector<Fwd::Test::Float4> colours = ReadBuffer<Fwd::Test::Float4>(m_renderer->GetColourBuffer());
    for (size_t k = 0; k < 2; ++k)
    {
        const bool right = instances[k].r[3][0] > 0.0f;
        EXPECT_FLOAT_EQ(colours[k].x, right ? 1.0f : 0.25f);
        EXPECT_FLOAT_EQ(colours[k].y, 0.5f);
        EXPECT_FLOAT_EQ(colours[k].w, 1.0f);
    }
}


// 100 particles on a 10 x 10 grid, each a square of 0.1 units: the first
// frame draws no child (no lists yet); the second draws 100 instances, and
// every pixel whose centre lies inside a square has the material colour,
// every other pixel the background.
TEST_F(ParticleMeshRenderGLTest, HundredParticlesDrawTheChildSquareAtEachPosition)
{
    if (NoDevice())
        GTEST_SKIP();
    BuildScene();
    // The frame evaluates the envelopes: the value goes in as the default.
    m_renderer->m_particleSize.SetValue(10.0f);
    std::vector<std::pair<float, float>> centres;
    for (uint32_t row = 0; row < 10; ++row)
        for (uint32_t column = 0; column < 10; ++column)
        {
            const float x = -0.9f + 0.2f * float(column);
            const float y = -0.9f + 0.2f * float(row);
            Place(row * 10 + column, x, y, 0.0f);
            centres.push_back({x, y});
        }
    UploadParticles();

    const std::vector<uint8_t> first = RenderFrame();
    ASSERT_EQ(first.size(), size_t(kFrameSize) * kFrameSize * 4);
    for (size_t i = 0; i < first.size(); i += 4)
        ASSERT_EQ(first[i] | first[i + 1] | first[i + 2], 0) << "the first frame drew a child";
    ASSERT_NE(m_renderer->GetTransformBuffer(), nullptr);

    const std::vector<uint8_t> second = RenderFrame();
    ASSERT_EQ(InstanceCount(), 100u);
    uint32_t covered = 0;
    for (uint32_t py = 0; py < kFrameSize; ++py)
        for (uint32_t px = 0; px < kFrameSize; ++px)
        {
            const float cx = (float(px) + 0.5f) / kFrameSize * 2.0f - 1.0f;
            const float cy = 1.0f - (float(py) + 0.5f) / kFrameSize * 2.0f;
            bool inside = false;
            for (const auto& [x, y] : centres)
                inside = inside || (std::fabs(cx - x) < 0.05f && std::fabs(cy - y) < 0.05f);
            covered += inside ? 1 : 0;
            const uint8_t* texel = &second[(size_t(py) * kFrameSize + px) * 4];
            const uint8_t expected[3] = {uint8_t(inside ? 51 : 0), uint8_t(inside ? 102 : 0),
                                         uint8_t(inside ? 204 : 0)};
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(texel[c], expected[c], 1) << px << ", " << py << " channel " << c;
        }
    // Squares 3.2 pixels wide cover 3 or 4 pixel centres a side.
    EXPECT_GE(covered, 100u * 9u);
    EXPECT_LE(covered, 100u * 16u);
}

// An object node linked to "Object Node" instead of placed under the
// renderer is drawn where the particles are as well.
TEST_F(ParticleMeshRenderGLTest, ALinkedObjectNodeIsInstancedToo)
{
    if (NoDevice())
        GTEST_SKIP();
    BuildScene();
    m_renderer->RemoveChild(m_node.get());
    m_scene->m_root.AddChild(m_node.get());
    m_renderer->m_objectNodes.AddNode(m_node.get());
    m_scene->RebuildTransformPaths();
    m_renderer->m_particleSize.SetValue(10.0f);
    Place(0, -0.5f, 0.5f, 0.0f);
    Place(1, 0.5f, -0.5f, 0.0f);
    UploadParticles();
    RenderFrame();
    const std::vector<uint8_t> pixels = RenderFrame();
    const auto colourAt = [&](float x, float y) {
        const uint32_t px = uint32_t((x + 1.0f) * 0.5f * kFrameSize);
        const uint32_t py = uint32_t((1.0f - y) * 0.5f * kFrameSize);
        return pixels[(size_t(py) * kFrameSize + px) * 4 + 2];
    };
    EXPECT_NEAR(colourAt(-0.5f, 0.5f), 204, 1);
    EXPECT_NEAR(colourAt(0.5f, -0.5f), 204, 1);
    // The node's own place (the origin) holds no particle.
    EXPECT_EQ(colourAt(0.0f, 0.0f), 0);
    m_renderer->m_objectNodes.ClearNodes();
}

// The product's own path: a particle system whose emitter carries the
// renderer; the system gathers it, hands it its state each frame, and the
// instances are its live particles.
TEST_F(ParticleMeshRenderGLTest, UnderAParticleSystemItsGrownLiveParticlesAreInstanced)
{
    if (NoDevice())
        GTEST_SKIP();
    BuildScene();
    m_renderer->RemoveChild(m_node.get());
    m_scene->m_root.ClearChildren();
    ParticleGPUNode root;
    ParticleGPUPrimitiveEmitterNode emitter;
    root.SetEndTime(kLongTime);
    emitter.SetEndTime(kLongTime);
    emitter.m_maxParticleCount.SetValue(24.0f);
    m_renderer->m_particleSize.SetValue(5.0f);
    m_scene->m_root.AddChild(&m_camera);
    m_scene->m_root.AddChild(&root);
    root.AddChild(&emitter);
    emitter.AddChild(m_renderer.get());
    m_renderer->AddChild(m_node.get());
    root.CreateRenderJobs(ParticleGPUNode::CapacityFromNumParticles(64));
    root.m_preRenderJob->m_updateShader = root.GetUpdateShader();
    m_scene->RebuildTransformPaths();
    ASSERT_EQ(root.m_renderers.GetCount(), 1);

    std::vector<uint8_t> pixels;
    for (int frame = 0; frame < 4; ++frame)
        pixels = RenderFrame();
    const ParticleBufferSet& state = root.m_preRenderJob->m_buffers;
    ASSERT_TRUE(state.IsCreated());
    // Particles born this step are at the start of their fade-in, of size 0.
    const std::vector<Fwd::Test::Float4> positions = ReadBuffer<Fwd::Test::Float4>(state.m_positionLife);
    const std::vector<Fwd::Test::Float4> velocities = ReadBuffer<Fwd::Test::Float4>(state.m_velocityTime);
    uint32_t live = 0, grown = 0;
    for (size_t i = 0; i < positions.size(); ++i)
    {
        live += positions[i].w > 0.0f ? 1 : 0;
        grown += positions[i].w > 0.0f && positions[i].w < velocities[i].w ? 1 : 0;
    }
    EXPECT_GT(live, grown);
    EXPECT_GT(grown, 0u);
    EXPECT_EQ(InstanceCount(), grown);
    uint32_t lit = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        lit += pixels[i + 2] != 0 ? 1 : 0;
    EXPECT_GT(lit, 0u);
    m_renderer->RemoveChild(m_node.get());
    emitter.RemoveChild(m_renderer.get());
    root.RemoveChild(&emitter);
    m_scene->m_root.ClearChildren();
    m_scene.reset();
}

} // namespace
} // namespace Halvenmark::Fwd
