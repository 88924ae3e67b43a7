/*
 * Measures GPU frame times on three scenes made in code. Run takes the tests in turn: it builds
 * the scene, calls Measure repeatedly, destroys the scene and stores the trimmed mean. The
 * builders share m_scene and m_ownedNodes, and each starts with BeginScene, which clears what the
 * previous one left. Measure renders a batch of frames into a leased target between the two
 * timestamp queries, which are created once and reused for each measurement.
 */
#include "Fwd/Device/Benchmark.h"

#include <algorithm>
#include <numeric>

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/TimeStampQuery.h"
#include "Fwd/Cameras/CameraNode.h"
#include "Fwd/Cameras/LightNode.h"
#include "Fwd/Fields/FieldFluidAffectorNode.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Fields/FieldPrimitiveEmitterNode.h"
#include "Fwd/Fields/FieldRenderNode.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "Fwd/Particles/Affectors/ParticleGPUCurlNoiseAffectorNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Particles/Emitters/ParticleGPUPrimitiveEmitterNode.h"
#include "Fwd/Particles/Renderers/ParticleGPUSortedPointRenderNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Scene.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::Fwd {

namespace {

// The order is that of the cases in BuildScene and of m_results; a test that is moved or added has
// to change in all three.
constexpr const char* kTestNames[Benchmark::kTestCount] = {"Lighting", "Particles", "Fields"};
constexpr float kCameraZ = -5.0f;
constexpr int32_t kShapeCount = 10;
constexpr int32_t kShapeSubdivisions = 60;
constexpr int32_t kAreaLightCount = 10;
constexpr int32_t kSpotLightCount = 4;
constexpr float kAreaHeading = 0.7853982f;
constexpr float kSpotHeading = 0.2617994f;
constexpr uint32_t kParticleCapacity = 1u << 20;
// Twice kParticleCapacity, which is 1048576.
constexpr float kEmitterMaxParticles = 2097152.0f;
constexpr uint32_t kFieldSize = 256;

// Sets the current value along with the stored one, so code that reads m_currentValue sees the
// setting without an evaluation of the envelope first.
void SetEnvelope(Scenegraph::Envelope& envelope, float value)
{
    envelope.SetValue(value);
    envelope.m_currentValue = value;
}

void SetTransform(Scenegraph::Node& node, Scenegraph::Node::TransformEnvelope which, float value)
{
    SetEnvelope(*node.GetTransformEnvelope(which), value);
}

} // namespace

Benchmark::Benchmark()
    : m_startQuery(Core::MakeRefAdopted(new D3D11::TimeStampQuery())),
      m_endQuery(Core::MakeRefAdopted(new D3D11::TimeStampQuery()))
{
    m_startQuery->Create();
    m_endQuery->Create();
}

Benchmark::~Benchmark()
{
    DestroyScene();
}

double Benchmark::GetTestTime(int32_t index)
{
    return index >= 0 && index < kTestCount ? m_results[index] : 0.0;
}

double Benchmark::GetTotalTime()
{
    return m_results[0] + m_results[1] + m_results[2];
}

std::string Benchmark::GetTestName(int32_t index)
{
    return index >= 0 && index < kTestCount ? kTestNames[index] : "";
}

// Drops every value equal to an extreme, not just one at each end: 1, 2, 3, 10 gives 2.5, and 1,
// 1, 2, 5 gives 2.
double Benchmark::TrimmedMean(const std::vector<double>& values)
{
    // Must come first: for an empty vector the iterators below would be end() and could not be
    // dereferenced.
    if (values.empty())
        return 0.0;
    const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
    double sum = 0.0;
    size_t kept = 0;
    for (double value : values)
    {
        if (value > *lowest && value < *highest)
        {
            sum += value;
            ++kept;
        }
    }
    // With nothing strictly inside (all equal, or only two distinct values)
    // the extremes are all there is to go by.
    if (kept == 0)
        return std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
    return sum / double(kept);
}

void Benchmark::Run()
{
    if (!D3D11::RenderDevice::GetFrameColourTarget())
        return;
    for (int32_t test = 0; test < kTestCount; ++test)
    {
        BuildScene(test);
        // The particle scene is measured as it was built.
        if (test != 1)
            m_scene->RebuildTransformPaths();
        std::vector<double> values;
        for (int32_t i = 0; i < m_measurement.values; ++i)
            values.push_back(Measure());
        // Each scene is gone before the next one is built, so only one test's nodes exist at a
        // time.
        DestroyScene();
        m_results[test] = TrimmedMean(values);
    }
}

void Benchmark::BuildScene(int32_t test)
{
    switch (test)
    {
    case 0:
        BuildLightingScene();
        break;
    case 1:
        BuildParticlesScene();
        break;
    default:
        BuildFieldsScene();
        break;
    }
}

// The scene goes first, so its root never holds children that are already deleted; the nodes,
// which m_ownedNodes owns, follow. Clearing the list makes a second call harmless, which
// BeginScene and the destructor rely on.
void Benchmark::DestroyScene()
{
    m_scene.reset();
    for (Scenegraph::BaseNode* node : m_ownedNodes)
        delete node;
    m_ownedNodes.Clear();
}

// The returned pointer is only borrowed: it stays valid until the next DestroyScene, including the
// one at the start of each builder.
template <typename T>
T* Benchmark::AddNode(Scenegraph::BaseNode* parent)
{
    T* node = new T();
    node->SetStartTime(0);
    node->SetEndTime(kSceneEndTime);
    parent->AddChild(node);
    m_ownedNodes.Add(node);
    return node;
}

void Benchmark::BeginScene()
{
    DestroyScene();
    m_scene = std::make_unique<Scene>();
    m_scene->m_options.m_deferredRendering = true;
    m_scene->m_options.m_linearSpaceLighting = true;
    m_scene->m_options.m_antialiasing = true;
    m_scene->m_options.m_highDynamicRange = true;
    // The root is a member of the scene and not in m_ownedNodes, so it gets its end time here
    // instead of through AddNode.
    m_scene->m_root.SetEndTime(kSceneEndTime);
    auto* camera = AddNode<CameraNode>(&m_scene->m_root);
    SetTransform(*camera, Scenegraph::Node::PositionZ, kCameraZ);
}

void Benchmark::BuildLightingScene()
{
    BeginScene();
    Scenegraph::Node* root = &m_scene->m_root;
    for (int32_t i = 0; i < kShapeCount; ++i)
    {
        auto* shape = AddNode<Primitive3DNode>(root);
        shape->m_subdivisionsX = kShapeSubdivisions;
        shape->m_subdivisionsY = kShapeSubdivisions;
        // The ten shapes stand one unit apart, from x = -5 to x = 4.
        SetTransform(*shape, Scenegraph::Node::PositionX, float(i - 5));
    }
    // One loop makes both kinds: i from 0 to 9 gives the area lights and 10 to 13 the spots, whose
    // index restarts at 0. The area lights thus run from x = -0.5 to 0.4 and the spots from -0.5
    // to -0.2.
    for (int32_t i = 0; i < kAreaLightCount + kSpotLightCount; ++i)
    {
        const bool area = i < kAreaLightCount;
        const int32_t index = area ? i : i - kAreaLightCount;
        auto* light = AddNode<LightNode>(root);
        light->m_lightType = area ? Scenegraph::LightNode::Area : Scenegraph::LightNode::Spot;
        SetTransform(*light, Scenegraph::Node::PositionX, 0.1f * float(index) - 0.5f);
        SetTransform(*light, Scenegraph::Node::PositionY, area ? 0.5f : 0.0f);
        SetTransform(*light, Scenegraph::Node::PositionZ, area ? -1.5f : -3.0f);
        SetTransform(*light, Scenegraph::Node::RotationHeading, area ? kAreaHeading : kSpotHeading);
        SetEnvelope(light->m_brightness, 2.0f);
        // Shadows are switched on for the four spots only; the area lights keep the node's own
        // defaults.
        if (!area)
        {
            SetEnvelope(light->m_shadowSoftness, 1.0f);
            light->m_castsShadows = 1;
        }
    }
}

void Benchmark::BuildParticlesScene()
{
    BeginScene();
    auto* system = AddNode<ParticleGPUNode>(&m_scene->m_root);
    system->CreateRenderJobs(kParticleCapacity);
    // The emitter, affector and renderer hang under the particle system, not the root.
    SetEnvelope(AddNode<ParticleGPUPrimitiveEmitterNode>(system)->m_maxParticleCount, kEmitterMaxParticles);
    SetEnvelope(AddNode<ParticleGPUCurlNoiseAffectorNode>(system)->m_curlNoiseAmount, 10.0f);
    AddNode<ParticleGPUSortedPointRenderNode>(system);
}

void Benchmark::BuildFieldsScene()
{
    BeginScene();
    auto* field = AddNode<FieldNode>(&m_scene->m_root);
    // 256 cells a side make 16777216 cells, so a change of kFieldSize alters the load by its cube.
    field->m_gridWidth = kFieldSize;
    field->m_gridHeight = kFieldSize;
    field->m_gridDepth = kFieldSize;
    field->m_singlePassAdvection = 1;
    auto* emitter = AddNode<FieldPrimitiveEmitterNode>(field);
    emitter->m_shapeType = FieldPrimitiveEmitterNode::kSphere;
    SetEnvelope(emitter->m_radiusInner, 0.5f);
    // The same affector class as in the particle scene, here under the field and with an amount of
    // 0.1 instead of 10.
    SetEnvelope(AddNode<ParticleGPUCurlNoiseAffectorNode>(field)->m_curlNoiseAmount, 0.1f);
    AddNode<FieldFluidAffectorNode>(field);
    AddNode<FieldRenderNode>(field);
}

// Called before and after each batch of frames, so that repeated measurements of one scene start
// from the same node state.
void Benchmark::ResetNodes()
{
    for (Scenegraph::BaseNode* node : m_ownedNodes)
        node->ResetState();
}

// Renders one frame at the given scene time with a fresh context. The previous time equals the
// current one; the advance between frames is carried by m_timeStep alone.
void Benchmark::RenderFrame(float time)
{
    RenderContext ctx;
    ctx.Reset();
    ctx.m_time = time;
    ctx.m_prevTime = time;
    ctx.m_timeStep = kFrameStep;
    ctx.m_outputWidth = m_measurement.width;
    ctx.m_outputHeight = m_measurement.height;
    m_scene->RenderScene(ctx, false);
    if (ctx.m_renderManager)
        ctx.m_renderManager->ResetFrame();
}

// Each step of this chain yields null or an empty lease when the one before is absent, so the
// single test below covers them all, and the result is then 0.
double Benchmark::Measure()
{
    RenderServices* services = RenderServices::Current();
    D3D11::RenderDevice* device = services ? &services->Device() : nullptr;
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    Platform::Gpu::DeviceContext* context = device ? device->GetContext() : nullptr;
    D3D11::RenderTargetLease target =
        cache ? cache->LeaseRenderTarget(m_measurement.width, m_measurement.height,
                                         Platform::Gpu::Format::R8G8B8A8_Unorm, 1)
              : D3D11::RenderTargetLease();
    if (!target || !context || !m_scene)
        return 0.0;
    ResetNodes();
    m_startQuery->Issue();
    float time = 0.0f;
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // With the default 50 frames the scene time runs from 0 to 0.98.
    for (int32_t frame = 0; frame < m_measurement.frames; ++frame)
    {
        context->ClearRenderTargetView(target->m_renderTargetView.Get(), clear);
        D3D11::RenderTarget* const targets[1] = {target};
        const bool pushed = device->PushRenderTargets(targets, 1, nullptr, false);
        RenderFrame(time);
        // Popped only after a push that succeeded, so the device's target stack stays balanced.
        if (pushed)
            (void)device->PopRenderTargets();
        time += kFrameStep;
    }
    m_endQuery->Issue();
    const bool read = m_startQuery->ReadData() && m_endQuery->ReadData();
    target.Reset();
    ResetNodes();
    // Also guards the two divisions below against a zero frequency or frame count.
    if (!read || m_startQuery->m_frequency == 0 || m_measurement.frames <= 0)
        return 0.0;
    const int64_t ticks = int64_t(m_endQuery->m_timestamp - m_startQuery->m_timestamp);
    // Ticks to seconds, then to one frame: 2500000 ticks at 25000000 a second are 0.1 s, which
    // over 50 frames is 0.002.
    return double(ticks) / double(m_startQuery->m_frequency) / double(m_measurement.frames);
}

} // namespace Halvenmark::Fwd
