#include "Fwd/GeometryII/KinectMeshModifierNodes.h"

#include <cmath>

#include "D3D11/DeviceAccess.h"
#include "Fwd/GeometryII/KinectMeshNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kKinectMeshGeneratorShader;
extern const size_t kKinectMeshGeneratorShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

KinectMeshModifierBaseNode::KinectMeshModifierBaseNode()
{
    if (RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr)
        m_defaultGeneratorShader =
            services->SharedBuiltInEffect(KinectMeshNode::kEffectName, EmbeddedEffectBlob::kKinectMeshGeneratorShader,
                                          EmbeddedEffectBlob::kKinectMeshGeneratorShaderSize);
}

KinectMeshModifierBaseNode::~KinectMeshModifierBaseNode()
{
    m_defaultGeneratorShader.Reset();
}

BaseShader* KinectMeshModifierBaseNode::GetEffect() const
{
    return m_shader ? m_shader : m_defaultGeneratorShader.Get();
}

void KinectMeshModifierBaseNode::ApplyTree(RenderContext& ctx, KinectMeshNode& node)
{
    if (HasActiveFlag())
        Apply(ctx, node);
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = GetChild(i);
        if (child && child->IsAKindOf(m_nodeTypeId))
            if (auto* modifier = dynamic_cast<KinectMeshModifierBaseNode*>(child))
                modifier->ApplyTree(ctx, node);
    }
}

int32_t KinectMeshSmoothNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = KinectMeshModifierBaseNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_iterations);
    return count;
}

void KinectMeshSmoothNode::Apply(RenderContext& ctx, KinectMeshNode& node)
{
    const float iterations = m_iterations.m_currentValue;
    if (!(iterations >= 1.0f) || !node.m_positionBuffer)
        return;
    node.Smooth(ctx, int32_t(std::min(iterations, 1.0e6f)), GetEffect());
}

} // namespace Halvenmark::Fwd
