#include <algorithm>
#include <cmath>
#include <string_view>

#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/EmbeddedShaderSource.h"
#include "D3D11/GPUTimer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/CloneInstanceBuffers.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Cameras/PanoramaCameraNode.h"

// GPU frustum culling of clone instances: one thread per instance tests its
// world box against the view and appends the survivors to a fresh set of
// buffers. The survivor count never comes back to the CPU: it goes from the
// append counter to the count buffer and from there into generated indirect
// arguments.

namespace Halvenmark::Fwd {

namespace {

constexpr const char* kCullingEffectName = "CloneCullingShader";
constexpr uint32_t kCullingGroupSize = 64;
constexpr uint32_t kMaxCulledInstances = 1048576;

// Clone records are matrices as the CPU keeps them: four rows, a point maps
// as p.x r0 + p.y r1 + p.z r2 + r3 (the affine part is the first three
// columns). The constant matrices map points the same way, through mul.
//
// The instance count the cloner wrote is trusted only as far as the source
// buffers reach: SourceCapacity, the smallest element count of the source
// buffers bound, caps it, so a count larger than the buffers reads and
// writes nothing past them. SourceParts says which optional buffers exist
// (1 colour, 2 previous transforms, 4 inverse transposes), so absent ones are
// neither read nor written.
constexpr char kCullingEffectText[] = R"(
struct CloneMatrix
{
    float4 r0;
    float4 r1;
    float4 r2;
    float4 r3;
};

float3 BoundsMin : BOUNDSMIN;
float3 BoundsMax : BOUNDSMAX;
float4x4 ObjectWorld : OBJECTWORLD;
float4x4 CloneTransform : CLONETRANSFORM;
float4x4 CullingTransform0 : CULLINGTRANSFORM0;
float4x4 CullingTransform1 : CULLINGTRANSFORM1;
float CullingInflate : CULLINGINFLATE = 0;
uint SourceCapacity : CLONECULLINGSOURCECAPACITY = 0;
uint SourceParts : CLONECULLINGSOURCEPARTS = 0;

StructuredBuffer<CloneMatrix> SrcCloneTransformBuffer : SRCCLONETRANSFORMBUFFER;
StructuredBuffer<CloneMatrix> SrcClonePreviousTransformBuffer : SRCCLONEPREVIOUSTRANSFORMBUFFER;
StructuredBuffer<CloneMatrix> SrcCloneInverseTransposeTransformBuffer : SRCCLONEINVTRANSPOSETRANSFORMBUFFER;
StructuredBuffer<float4> SrcCloneColourBuffer : SRCCLONECOLOURBUFFER;
StructuredBuffer<uint> SrcCloneCountBuffer : SRCCLONECOUNTBUFFER;

RWStructuredBuffer<CloneMatrix> RWCloneTransformBuffer0 : RWCLONETRANSFORMBUFFER0;
RWStructuredBuffer<CloneMatrix> RWClonePreviousTransformBuffer0 : RWCLONEPREVIOUSTRANSFORMBUFFER0;
RWStructuredBuffer<CloneMatrix> RWCloneInverseTransposeBuffer0 : RWCLONEINVTRANSPOSETRANSFORMBUFFER0;
RWStructuredBuffer<float4> RWCloneColourBuffer0 : RWCLONECOLOURBUFFER0;

static const float3 Corners[8] =
{
    float3(0, 0, 0), float3(1, 0, 0), float3(0, 1, 0), float3(1, 1, 0),
    float3(0, 0, 1), float3(1, 0, 1), float3(0, 1, 1), float3(1, 1, 1)
};

float3 ApplyRecord(CloneMatrix m, float3 p)
{
    return p.x * m.r0.xyz + p.y * m.r1.xyz + p.z * m.r2.xyz + m.r3.xyz;
}

// Bit j set: the clip-space point lies inside plane j.
uint InsidePlanes(float4 c)
{
    uint bits = 0;
    bits |= (-c.w < c.x) ? 1u : 0u;
    bits |= (c.x < c.w) ? 2u : 0u;
    bits |= (-c.w < c.y) ? 4u : 0u;
    bits |= (c.y < c.w) ? 8u : 0u;
    bits |= (0 < c.z) ? 16u : 0u;
    bits |= (c.z < c.w) ? 32u : 0u;
    return bits;
}

[numthreads(64, 1, 1)]
void CSCullClonesSingleFrustum(uint3 dispatchId : SV_DispatchThreadID)
{
    uint id = dispatchId.x;
    if (id >= min(SrcCloneCountBuffer[0], SourceCapacity))
        return;

    CloneMatrix instance = SrcCloneTransformBuffer[id];
    float3 lo = float3(1e30, 1e30, 1e30);
    float3 hi = float3(-1e30, -1e30, -1e30);
    [unroll] for (uint k = 0; k < 8; ++k)
    {
        float3 c = BoundsMin + Corners[k] * (BoundsMax - BoundsMin);
        float3 p = mul(float4(c, 1), ObjectWorld).xyz;
        p = ApplyRecord(instance, p);
        p = mul(float4(p, 1), CloneTransform).xyz;
        lo = min(lo, p);
        hi = max(hi, p);
    }
    lo -= CullingInflate;
    hi += CullingInflate;

    uint outside = 63u;
    [unroll] for (uint j = 0; j < 8; ++j)
    {
        float4 p = float4(lo + Corners[j] * (hi - lo), 1);
        outside &= ~(InsidePlanes(mul(p, CullingTransform0)) | InsidePlanes(mul(p, CullingTransform1)));
    }
    if (outside != 0)
        return;

    uint slot = RWCloneTransformBuffer0.IncrementCounter();
    RWCloneTransformBuffer0[slot] = instance;
    if ((SourceParts & 2u) != 0)
        RWClonePreviousTransformBuffer0[slot] = SrcClonePreviousTransformBuffer[id];
    if ((SourceParts & 4u) != 0)
        RWCloneInverseTransposeBuffer0[slot] = SrcCloneInverseTransposeTransformBuffer[id];
    if ((SourceParts & 1u) != 0)
        RWCloneColourBuffer0[slot] = SrcCloneColourBuffer[id];
}

technique11 CullClonesSingleFrustum
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSCullClonesSingleFrustum())); }
}
)";

class CullTimerSection
{
public:
    CullTimerSection()
    {
        if (D3D11::GPUTimer* timer = D3D11::GPUTimer::GetInstance())
        {
            timer->BeginProfile("FrustumCullInstances", 0);
            m_open = true;
        }
    }
    ~CullTimerSection()
    {
        if (m_open)
        {
            if (D3D11::GPUTimer* timer = D3D11::GPUTimer::GetInstance())
                timer->EndProfile();
        }
    }
    CullTimerSection(const CullTimerSection&) = delete;
    CullTimerSection& operator=(const CullTimerSection&) = delete;

private:
    bool m_open = false;
};

D3D11::ShaderParam* Param(BaseShader& shader, std::string_view semantic)
{
    return shader.GetParamBySemantic(semantic);
}

void SetBuffer(BaseShader& shader, std::string_view semantic, D3D11::StructuredBuffer* buffer)
{
    if (D3D11::ShaderParam* param = Param(shader, semantic))
        param->Set(buffer ? buffer->m_shaderResourceView.Get() : nullptr);
}

} // namespace

std::string_view RenderManager::GetCullingEffectText()
{
    return {kCullingEffectText, sizeof kCullingEffectText - 1};
}

void RenderManager::AcquireCullingShader()
{
    RenderServices* services = RenderServices::Current();
    if (m_cullingShader || !services)
        return;
    // Every manager of the device shares the effect while any holds it.
    m_cullingShader = services->Shared<BaseShader>("CloneCulling/sharedCullingShader", []() -> BaseShader* {
        auto shader = Core::MakeRefAdopted(new BaseShader());
        // Without the effect instances are not culled; every clone draws.
        // Kept in the program's effect store: a later start reads its blob.
        if (!D3D11::CreateEmbeddedEffect(*shader, kCullingEffectName, kCullingEffectText) ||
            !shader->GetTechniqueByName("CullClonesSingleFrustum"))
            return nullptr;
        return shader.Detach();
    });
}

void RenderManager::ReleaseCullingShader()
{
    m_cullingShader.Reset();
}

int32_t RenderManager::FrustumCullInstances(CloneInstanceBuffers& out, RenderContext& ctx,
                                            const CloneInstanceBuffers& source, const float bounds[6],
                                            const Core::Matrix& objectWorld, const Core::Matrix& cloneTransform,
                                            const Core::Matrix& cullingTransform0,
                                            const Core::Matrix& cullingTransform1)
{
    if (!m_cullInstances || !m_cullingShader || !source.m_transformBuffer || !source.m_countBuffer)
        return 0;
    CullTimerSection section;
    BaseShader& shader = *m_cullingShader;

    if (D3D11::ShaderParam* p = Param(shader, "BOUNDSMIN"))
        p->Set(Core::Vector3(bounds[0], bounds[1], bounds[2]));
    if (D3D11::ShaderParam* p = Param(shader, "BOUNDSMAX"))
        p->Set(Core::Vector3(bounds[3], bounds[4], bounds[5]));
    SetBuffer(shader, "SRCCLONETRANSFORMBUFFER", source.m_transformBuffer);
    SetBuffer(shader, "SRCCLONEPREVIOUSTRANSFORMBUFFER", source.m_previousTransformBuffer);
    SetBuffer(shader, "SRCCLONEINVTRANSPOSETRANSFORMBUFFER", source.m_inverseTransposeBuffer);
    SetBuffer(shader, "SRCCLONECOLOURBUFFER", source.m_colourBuffer);
    SetBuffer(shader, "SRCCLONECOUNTBUFFER", source.m_countBuffer);
    if (D3D11::ShaderParam* p = Param(shader, "OBJECTWORLD"))
        p->Set(objectWorld);
    if (D3D11::ShaderParam* p = Param(shader, "CLONETRANSFORM"))
        p->Set(cloneTransform);
    if (D3D11::ShaderParam* p = Param(shader, "CULLINGTRANSFORM0"))
        p->Set(cullingTransform0);
    if (D3D11::ShaderParam* p = Param(shader, "CULLINGTRANSFORM1"))
        p->Set(cullingTransform1);

    float inflate = 0.0f;
    if (const auto* panorama = AsKind<Scenegraph::PanoramaCameraNode>(ctx.m_camera))
        inflate = std::fabs(panorama->m_interoccularDistance.GetCurrentValue());
    if (D3D11::ShaderParam* p = Param(shader, "CULLINGINFLATE"))
        p->Set(inflate);

    // The instances the source buffers really hold, whatever the count says.
    const uint32_t capacity = source.m_transformBuffer->m_elementCount;
    uint32_t reach = capacity;
    uint32_t parts = 0;
    if (source.m_colourBuffer)
    {
        parts |= 1u;
        reach = std::min(reach, source.m_colourBuffer->m_elementCount);
    }
    if (source.m_previousTransformBuffer)
    {
        parts |= 2u;
        reach = std::min(reach, source.m_previousTransformBuffer->m_elementCount);
    }
    if (source.m_inverseTransposeBuffer)
    {
        parts |= 4u;
        reach = std::min(reach, source.m_inverseTransposeBuffer->m_elementCount);
    }

    if (!out.Create(capacity, source.m_colourBuffer != nullptr, source.m_previousTransformBuffer != nullptr))
    {
        // Without room for the survivors the caller draws every instance.
        out.Release();
        return 0;
    }
    out.m_transformBuffer->ResetCounter();
    if (D3D11::ShaderParam* p = Param(shader, "CLONECULLINGSOURCECAPACITY"))
        p->Set(std::min(reach, out.m_transformBuffer->m_elementCount));
    if (D3D11::ShaderParam* p = Param(shader, "CLONECULLINGSOURCEPARTS"))
        p->Set(parts);

    // The counter starts from zero for this view's survivors.
    if (D3D11::ShaderParam* p = Param(shader, "RWCLONETRANSFORMBUFFER0"))
        p->Set(out.m_transformBuffer->m_unorderedAccessView.Get(), 0u);
    shader.SetWritable("RWCLONEINVTRANSPOSETRANSFORMBUFFER0", out.m_inverseTransposeBuffer);
    shader.SetWritable("RWCLONECOLOURBUFFER0", out.m_colourBuffer);
    shader.SetWritable("RWCLONEPREVIOUSTRANSFORMBUFFER0", out.m_previousTransformBuffer);

    if (m_drawCallGenerator && m_dispatchArguments)
    {
        m_drawCallGenerator->GenerateDispatch(m_dispatchArguments.Get(), source.m_countBuffer, 0,
                                              kCullingGroupSize, kMaxCulledInstances);
        shader.SetTechnique(shader.GetTechniqueByName("CullClonesSingleFrustum"));
        // The dispatch binds the context's clone transform to its semantic;
        // the cloner transform handed in is the one that counts.
        const Core::Matrix contextCloneTransform = ctx.m_cloneInstance.m_transform;
        ctx.m_cloneInstance.m_transform = cloneTransform;
        shader.DispatchIndirect(ctx, *m_dispatchArguments);
        ctx.m_cloneInstance.m_transform = contextCloneTransform;
    }
    out.m_transformBuffer->CopyCountToBuffer(out.m_countBuffer);
    return 1;
}

} // namespace Halvenmark::Fwd
