/*
 * Grows ferns in a compute pass and draws the resulting line records into a 2D target without
 * reading their number back to the CPU. Generate2D drives it all: it binds the parameters, lets
 * the growth pass append to a leased buffer, turns the append counter into draw arguments and
 * draws from the same buffer. The buffer is written first and read afterwards, so its two views
 * are bound in turn. FernCount bounds both the spawn points sent to the shader and the groups
 * dispatched, which keeps the two in agreement.
 */
#include "Fwd/TextureGenerators/FernGeneratorNode.h"

#include <algorithm>
#include <initializer_list>

#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kFernGeneratorShader;
extern const size_t kFernGeneratorShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

RenderServices* FernServices(const RenderContext& ctx)
{
    RenderServices* services = ctx.Services();
    return services ? services : RenderServices::Current();
}

} // namespace

// The effect is requested here without a context and the result ignored; Generate2D asks again
// with one and copes with null.
FernGeneratorNode::FernGeneratorNode()
{
    m_controlNodes.AddAllowedNodeType(kNodePrime);
    m_geometry = Core::MakeRefAdopted(new BaseGeometry);
    (void)GetClassEffect(nullptr);
}

FernGeneratorNode::~FernGeneratorNode()
{
    // m_currentShader is a plain pointer that may refer to this node's shader, so it is cleared
    // before the reference is released and the base is never left with a dangling pointer. A
    // pointer to another shader is left alone.
    if (m_currentShader == m_shader.Get())
        m_currentShader = nullptr;
    m_shader.Reset();
    m_geometry = nullptr;
    m_drawCallGenerator = nullptr;
    m_drawArgs = nullptr;
}

BaseShader* FernGeneratorNode::GetClassEffect(const RenderContext* ctx)
{
    return EnsureClassEffect(m_shader, ctx, kEffectKey, EmbeddedEffectBlob::kFernGeneratorShader,
                             EmbeddedEffectBlob::kFernGeneratorShaderSize);
}

int32_t FernGeneratorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_controlNodes);
    // Goes past BaseGeneratorNode to the scene node on purpose; calling the direct base would
    // bring back the inputs this node leaves out.
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t FernGeneratorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BaseGeneratorNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_length, &m_lengthRandomness, &m_lineWidth, &m_childLengthScale, &m_bend})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

int32_t FernGeneratorNode::FernCount() const
{
    // This limit also protects the fixed array in SetShaderParams, which has room for kMaxFerns
    // points.
    return std::min(m_controlNodes.GetNumNodes(), kMaxFerns);
}

Core::Vector4 FernGeneratorNode::SpawnPoint(int32_t index) const
{
    // A connection that is empty or of another type gives four zeros, so base and tip coincide. It
    // still takes up its place, and the later ferns keep their index.
    auto* node = dynamic_cast<Scenegraph::BaseNode*>(m_controlNodes.GetNode(index));
    if (!node)
        return Core::Vector4(0.0f, 0.0f, 0.0f, 0.0f);
    const Core::Matrix& world = node->m_worldMatrix;
    // Row 3 of the matrix is the position and row 1 the local y axis, so their sum is the point
    // (0, 1, 0) in world space. A node at (2, 3) whose y axis is (0, 0.5) has its tip at (2, 3.5).
    float tipX = world.m[3][0] + world.m[1][0];
    float tipY = world.m[3][1] + world.m[1][1];
    if (const Scenegraph::BaseNode* child = node->GetChild(0))
    {
        tipX = child->m_worldMatrix.m[3][0];
        tipY = child->m_worldMatrix.m[3][1];
    }
    return Core::Vector4(world.m[3][0], world.m[3][1], tipX, tipY);
}

void FernGeneratorNode::SetShaderParams(RenderContext& ctx)
{
    BaseGeneratorNode::SetShaderParams(ctx);
    if (!m_currentShader)
        return;
    BaseShader& effect = *m_currentShader;
    m_noiseTextures.Bind(effect);
    effect.SetFloatParam("BLENDAMOUNT", m_blendAmount.m_currentValue);
    effect.SetFloatParam("LENGTH", m_length.m_currentValue);
    effect.SetFloatParam("LENGTHRANDOMNESS", m_lengthRandomness.m_currentValue);
    effect.SetFloatParam("LINEWIDTH", m_lineWidth.m_currentValue);
    effect.SetFloatParam("CHILDLENGTHSCALE", m_childLengthScale.m_currentValue);
    effect.SetFloatParam("BEND", m_bend.m_currentValue);
    // Written as the bytes of the float4 array: no copy through the heap in
    // every generation.
    float points[kMaxFerns][4] = {};
    const int32_t ferns = FernCount();
    for (int32_t i = 0; i < ferns; ++i)
    {
        const Core::Vector4 point = SpawnPoint(i);
        points[i][0] = point.x;
        points[i][1] = point.y;
        points[i][2] = point.z;
        points[i][3] = point.w;
    }
    // Only the filled part is sent, 16 bytes a fern, so 3 ferns send 48 bytes. NUMSPAWNPOINTS
    // tells the shader how many entries are current, and is written even when it is 0.
    if (ferns > 0)
        effect.SetRawParam("SPAWNPOINTS", points, uint32_t(sizeof(points[0]) * size_t(ferns)));
    effect.SetIntParam("NUMSPAWNPOINTS", ferns);
}

void FernGeneratorNode::Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target)
{
    BaseShader* effect = TakeCurrentShader(GetClassEffect(&ctx));
    // Time advances before the tests below, so it keeps running while the node is not drawing or
    // has no effect or target.
    AdvanceGenerationTime(ctx);
    if (!IsDrawing() || !effect || !target)
        return;
    D3D11::ShaderTechnique* grow = effect->GetTechniqueByName(kGrowTechnique);
    RenderServices* services = FernServices(ctx);
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!grow || !cache)
        return;

    effect->SetTechnique(grow);
    SetShaderParams(ctx);
    // The strokes are placed in clip space: the transform is only handed on.
    ctx.m_worldMatrix = GetGeneratorTransform();
    ctx.UpdateWorldMatrices();
    SetTargetParams2D(*effect, target);

    // The size is fixed at 524,288 records of 36 bytes, 18 MiB. One fern appends 64 + 1,280 +
    // 12,800 = 14,144 records, so the buffer holds the 32 ferns allowed; raising the segment or
    // fern limits means checking this sum again.
    D3D11::StructuredBufferLease lines =
        cache->LeaseStructuredBuffer(kLineBufferRecords, kLineRecordBytes, true, false);
    if (!lines)
        return;
    // A buffer from the cache can carry the count of an earlier use; appending has to start at
    // record 0.
    lines->ResetCounter();
    if (D3D11::ShaderParam* param = effect->GetParamBySemantic("RWFERNLINEBUFFER"))
        param->Set(lines->m_unorderedAccessView.Get(), 0);
    // One thread group grows one fern. With no ferns the dispatch is skipped and the counter stays
    // 0, so the draw below has no records, yet the child effects still run.
    const uint32_t ferns = uint32_t(FernCount());
    if (ferns > 0)
        effect->Dispatch(ctx, ferns, 1, 1);
    // Direct3D 11 does not let a resource be bound for unordered access and as a shader input at
    // once, so the write view is released before the draw reads the buffer.
    if (D3D11::ShaderParam* param = effect->GetParamBySemantic("RWFERNLINEBUFFER"))
        param->Set(static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
    ++m_generations;

    if (!m_drawArgs)
    {
        auto arguments = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer);
        if (!arguments->Create(D3D11::DrawIndirectArgumentBuffer::kDrawInstanced, nullptr))
            return;
        // Stored only after Create has succeeded, so a failure is tried again in the next
        // generation instead of leaving an unusable buffer behind.
        m_drawArgs = std::move(arguments);
    }
    if (!m_drawCallGenerator)
        m_drawCallGenerator = Core::MakeRefAdopted(new D3D11::GenerateDrawCall);
    // Must follow the growth pass, since it takes the counter as that pass left it.
    m_drawCallGenerator->GenerateDrawFromCounter(m_drawArgs.Get(), lines.Get());

    D3D11::RenderTarget* const targets[1] = {target};
    D3D11::RenderTargetStack& stack = services->TargetStack();
    // From here on the target has to be popped again; there is no early return between this push
    // and the pop.
    if (!stack.Push(targets, 1, nullptr, false))
        return;
    effect->SetStructuredBufferParam("FERNLINEBUFFER", lines.Get());
    if (D3D11::ShaderTechnique* draw = effect->GetTechniqueByName(kDrawTechnique))
    {
        effect->SetTechnique(draw);
        m_geometry->m_vertexCount = kLineBufferRecords;
        m_geometry->m_primitiveCount = kLineBufferRecords;
        if (m_geometry->DrawIndirect(ctx, effect, nullptr, m_drawArgs.Get()))
            ++m_passesDrawn;
    }
    // The effect is shared and outlives the lease, so it must not keep a reference to a buffer
    // that goes back to the cache.
    effect->SetStructuredBufferParam("FERNLINEBUFFER", nullptr);
    (void)stack.Pop();
    ApplyChildEffects(target, ctx);
    // The lease gives the line buffer back to the cache here.
}

} // namespace Halvenmark::Fwd
