/*
 * Plays recorded particle tracks as point sprites, for one or more instances with their own clock,
 * origin and scale. SubmitRenderJobs drives a frame: it makes sure that buffers and shared objects
 * exist, has Update sample the tracks into system memory and upload them, then queues an element
 * whose callback is Draw. Update packs the living points at the front of both buffers, and their
 * number becomes the draw count. Capacity follows the track set, the step and the instance limit,
 * and a change in it rebuilds the geometry.
 */
#include "Fwd/Particles/Core/RealflowParticleNode.h"

#include <algorithm>
#include <cstring>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/NodePlacement.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kRealflowParticlesShaderSource[];
}

namespace Halvenmark::Fwd {

namespace {

constexpr uint32_t kPositionBytes = 12;
constexpr uint32_t kAgeBytes = 4;
// The pass the sprites draw in.
constexpr int32_t kSpritePass = 1;
// The age of a point no track filled: the geometry stage drops it.
constexpr float kUnusedAge = -1.0f;

// Answers null when there is no geometry or too few streams. Stream 0 holds positions and stream 1
// ages, in the order CreateGeometry adds them.
D3D11::VertexBuffer* StreamBuffer(const BaseGeometry* geometry, int32_t stream)
{
    if (!geometry || geometry->m_streams.GetCount() <= stream)
        return nullptr;
    return static_cast<D3D11::VertexBuffer*>(geometry->m_streams[stream].m_vertexBuffer.Get());
}

void SetColour(BaseShader& shader, const char* semantic, const float* rgba)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(Core::Vector4(rgba[0], rgba[1], rgba[2], rgba[3]));
}

} // namespace

RealflowParticleNode::RealflowParticleNode() = default;

RealflowParticleNode::~RealflowParticleNode()
{
    ReleaseGeometry();
    m_defaultShader.Reset();
    m_defaultTexture.Reset();
}

Core::BaseNode* RealflowParticleNode::CreateClone()
{
    auto* clone = new RealflowParticleNode;
    // Only the track set and the step are carried over. Instances, colours and buffers are not;
    // the clone builds its buffers in its own CheckGeometry.
    clone->m_realflowData = m_realflowData;
    clone->m_particleStep = m_particleStep;
    return clone;
}

void RealflowParticleNode::BuildTransformPaths(Scenegraph::BaseNode* parent)
{
    Scenegraph::Node::BuildTransformPaths(parent);
    CheckGeometry();
}

// Fills only what is still empty, so it can run on each submit and simply tries again later if the
// services or the device are not there yet.
void RealflowParticleNode::TakeSharedObjects()
{
    RenderServices* services = RenderServices::Current();
    if (!services || !D3D11::GpuDevice())
        return;
    if (!m_defaultShader)
        m_defaultShader = services->SharedEffect("RealflowParticleNode/sharedShader", kShaderName,
                                                  EmbeddedEffectText::kRealflowParticlesShaderSource);
    if (!m_defaultTexture)
        m_defaultTexture = services->WhiteTexture();
}

uint64_t RealflowParticleNode::RequiredCapacity() const
{
    if (!m_realflowData)
        return 0;
    const uint64_t particles = m_realflowData->GetParticleCount();
    const uint64_t n = uint64_t(std::max(m_particleStep, 0));
    const uint64_t instances = uint64_t(std::max(m_maxInstances, 1));
    // With 1000 particles, a step of 4 and 2 instances this is (4 + 250) * 2 = 508 points. The
    // added n covers the particle lost when the division rounds down. The sum is kept in 64 bits
    // so that CheckGeometry can compare it with kMaxVertices before narrowing it.
    return (n + particles / std::max<uint64_t>(n, 1)) * instances;
}

void RealflowParticleNode::CheckGeometry()
{
    if (!m_realflowData)
    {
        ReleaseGeometry();
        return;
    }
    const uint64_t capacity = RequiredCapacity();
    // Old buffers go before the device is asked for, so a size that no longer fits is not drawn
    // even when new ones cannot be made.
    if (m_geometry && capacity != m_capacity)
        ReleaseGeometry();
    if (m_geometry || !D3D11::GpuDevice())
        return;
    if (capacity == 0 || capacity > kMaxVertices)
    {
        // Remembering the refused size keeps the warning from coming back on each frame while
        // nothing changes.
        if (capacity != m_refusedCapacity)
            HM_REPORT(Core::Warning, "capacity") << "Realflow particles: " << capacity
                                                 << " points are more than one node can draw; nothing is drawn.";
        m_refusedCapacity = capacity;
        return;
    }
    CreateGeometry(static_cast<uint32_t>(capacity));
}

bool RealflowParticleNode::CreateGeometry(uint32_t capacity)
{
    auto positions = Core::MakeRefAdopted(new D3D11::VertexBuffer);
    auto ages = Core::MakeRefAdopted(new D3D11::VertexBuffer);
    if (!positions->Create(capacity * kPositionBytes, true, nullptr) ||
        !ages->Create(capacity * kAgeBytes, true, nullptr))
    {
        HM_REPORT(Core::Assert, "m_geometry") << "Error: the Realflow particle buffers could not be made.";
        return false;
    }
    // These zeroed arrays are the memory that PositionData and AgeData return and Update writes
    // into.
    positions->SetSystemMemoryData(new uint8_t[size_t(capacity) * kPositionBytes](), true);
    ages->SetSystemMemoryData(new uint8_t[size_t(capacity) * kAgeBytes](), true);
    auto geometry = Core::MakeRefAdopted(new BaseGeometry);
    BaseGeometry::StreamDescription position;
    position.element.semanticName = "POSITION";
    position.element.format = Platform::Gpu::Format::R32G32B32_Float;
    position.stride = kPositionBytes;
    geometry->AddVertexStream(positions.Get(), position);
    BaseGeometry::StreamDescription age;
    age.element.semanticName = "TEXCOORD";
    age.element.format = Platform::Gpu::Format::R32_Float;
    age.stride = kAgeBytes;
    geometry->AddVertexStream(ages.Get(), age);
    geometry->m_topology = static_cast<uint32_t>(Platform::Gpu::PrimitiveTopology::PointList);
    geometry->m_vertexCount = capacity;
    geometry->m_primitiveCount = capacity;
    // The box is a fixed placeholder from -1 to 1 and does not follow the points, so it must not
    // be used to cull them; the render element has its frustum test off.
    for (int i = 0; i < 3; ++i)
    {
        geometry->m_bounds[i] = -1.0f;
        geometry->m_bounds[i + 3] = 1.0f;
    }
    m_geometry = geometry;
    m_capacity = capacity;
    m_drawCount = capacity;
    return true;
}

void RealflowParticleNode::ReleaseGeometry()
{
    m_geometry = nullptr;
    m_capacity = 0;
    m_drawCount = 0;
}

float* RealflowParticleNode::PositionData() const
{
    D3D11::VertexBuffer* buffer = StreamBuffer(m_geometry.Get(), 0);
    return buffer ? reinterpret_cast<float*>(buffer->GetSystemMemoryData()) : nullptr;
}

float* RealflowParticleNode::AgeData() const
{
    D3D11::VertexBuffer* buffer = StreamBuffer(m_geometry.Get(), 1);
    return buffer ? reinterpret_cast<float*>(buffer->GetSystemMemoryData()) : nullptr;
}

const float* RealflowParticleNode::GetPositions() const
{
    return PositionData();
}

const float* RealflowParticleNode::GetAges() const
{
    return AgeData();
}

// Samples each instance at its current clock and returns the number of living points. Positions
// and ages are written under the same index, so the two streams must stay in step.
uint32_t RealflowParticleNode::Update(float dt)
{
    float* positions = PositionData();
    float* ages = AgeData();
    if (!m_realflowData || !positions || !ages)
        return 0;
    const RealflowData::ParticleSet& set = *m_realflowData;
    const uint32_t particleCount = set.GetParticleCount();
    // At least 1, or the particle loop below would not move on.
    const uint32_t step = uint32_t(std::max(m_particleStep, 1));
    const float start = m_animStartTime.m_currentValue;
    const float end = m_animEndTime.m_currentValue;
    const size_t instanceLimit = size_t(std::max(m_maxInstances, 0));
    uint32_t alive = 0;
    for (size_t r = 0; r < m_instances.size() && r < instanceLimit; ++r)
    {
        Instance& instance = m_instances[r];
        const float t = instance.m_time + start;
        // A negative first particle starts at the first whole step inside
        // the set, so that no index before it is read.
        int64_t first = instance.m_firstParticle;
        // Rounds up to whole steps: a first particle of -5 with step 3 moves by 2 * 3 to 1.
        if (first < 0)
            first += (-first + step - 1) / step * int64_t(step);
        // The capacity test bounds the writes below. When the buffers are full the remaining
        // points are left out, but the clocks of the instances still advance.
        for (uint64_t i = uint64_t(first); i < particleCount && alive < m_capacity; i += step)
        {
            const std::vector<RealflowData::Key>& keys = set.m_tracks[i].m_keys;
            if (keys.empty())
                continue;
            const int32_t last = static_cast<int32_t>(keys.size()) - 1;
            const int32_t k = t > keys[last].time ? last : RealflowData::FindKey(keys.data(), t, last);
            // A particle ends at its last key or at the end time, whichever comes first, and is
            // already gone when t reaches that moment.
            const float h = std::min(end, keys[last].time);
            if (keys[k].flag == 0.0f || !(t < h))
                continue;
            Core::Vector3 p;
            RealflowData::EvaluateTrack(p, keys.data(), last + 1, t);
            // A point on the negative side of the axis is flipped through the track's origin, not
            // reflected across a plane: with axis (0, 1, 0), (2, -3, 1) becomes (-2, 3, -1). A
            // zero axis flips nothing. This comes before scale and origin, which would otherwise
            // shift the side test.
            if (p.x * instance.m_mirrorAxis.x + p.y * instance.m_mirrorAxis.y + p.z * instance.m_mirrorAxis.z < 0.0f)
                p = Core::Vector3(-p.x, -p.y, -p.z);
            float* out = positions + size_t(alive) * 3;
            out[0] = instance.m_origin.x + instance.m_scale * p.x;
            out[1] = instance.m_origin.y + instance.m_scale * p.y;
            out[2] = instance.m_origin.z + instance.m_scale * p.z;
            // The age is the time of the key reached as a share of h, so it moves in jumps from
            // key to key: a key at 1.2 s with h = 4 gives 0.3.
            ages[alive] = keys[k].time / h;
            ++alive;
        }
        // The clock moves after sampling, so an instance is first shown at the time it was given.
        // Instances beyond the limit stand still.
        instance.m_time += dt;
    }
    m_drawCount = alive;
    m_geometry->m_vertexCount = alive;
    m_geometry->m_primitiveCount = alive;
    if (alive > 0)
    {
        // Marks the rest of the buffer as unused, which clears ages left from a fuller frame. With
        // no living point the upload is skipped, as the caller then queues nothing.
        std::fill(ages + alive, ages + m_capacity, kUnusedAge);
        StreamBuffer(m_geometry.Get(), 0)->UploadData();
        StreamBuffer(m_geometry.Get(), 1)->UploadData();
    }
    return alive;
}

void RealflowParticleNode::SubmitRenderJobs(Scenegraph::RenderContext& sceneCtx, Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    auto* renderManager = static_cast<RenderManager*>(rm);
    // Outside its time window the node neither draws nor moves its clocks.
    if (!HasActiveFlag())
        return;
    CheckGeometry();
    TakeSharedObjects();
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    if (!m_activeShader || !m_realflowData || !m_geometry || !renderManager)
        return;
    // Each call that gets this far advances the clocks by one time step, even when no point is
    // alive, so a second submit in a frame would play the animation faster.
    if (Update(m_speed.m_currentValue * ctx.m_timeStep) == 0)
        return;
    PlaceNodeInContext(ctx, *this);
    EffectRenderElement* element = renderManager->AddEffectRenderElement(ctx, m_geometry.Get(), m_activeShader);
    if (!element)
        return;
    element->m_node = this;
    element->m_callback = &RealflowParticleNode::Draw;
    // Draw casts this plain address back to the node, so the node has to outlive the queued
    // element.
    element->m_callbackData = this;
    element->m_frustumTest = 0;
    element->m_transparent = 1;
    element->m_castsShadows = 0;
}

// Sets the sprite parameters when the element is drawn and answers false for other passes or when
// no usable technique is found. A shader passed in wins over the node's own, and the default
// texture stands in when no active one is set.
bool RealflowParticleNode::Draw(void* data, EffectRenderElement*, RenderContext&, RenderManager*, int32_t passKind,
                                BaseShader* shader)
{
    auto* node = static_cast<RealflowParticleNode*>(data);
    if (!node || passKind != kSpritePass)
        return false;
    if (!node->m_activeShader)
        node->m_activeShader = node->m_defaultShader.Get();
    D3D11::Texture* texture = node->m_activeTexture ? node->m_activeTexture : node->m_defaultTexture.Get();
    if (!shader)
        shader = node->m_activeShader;
    if (!shader || !SelectTechnique(*shader, "RenderPoints"))
        return false;
    SetFloat(*shader, "PARTICLESIZE", node->m_particleSize.m_currentValue);
    SetFloat(*shader, "PARTICLEALPHA", node->m_particleAlpha.m_currentValue);
    SetTexture(*shader, "PARTICLETEXTURE", texture);
    SetColour(*shader, "PARTICLECOLOUR0", node->m_colours);
    SetColour(*shader, "PARTICLECOLOUR1", node->m_colours + 4);
    SetColour(*shader, "PARTICLECOLOUR2", node->m_colours + 8);
    return true;
}

} // namespace Halvenmark::Fwd
