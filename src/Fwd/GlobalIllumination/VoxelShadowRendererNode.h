#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// The shadow half of the voxel renderer: it takes light nodes on "Light"
// and an effect like the renderer's, and keeps a screen triangle and an
// empty geometry for it, but submits and draws nothing.
class VoxelShadowRendererNode : public Scenegraph::BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 673;
    static constexpr uint32_t kLightPrime = 29;

    VoxelShadowRendererNode();
    ~VoxelShadowRendererNode() override;
    VoxelShadowRendererNode(const VoxelShadowRendererNode&) = delete;
    VoxelShadowRendererNode& operator=(const VoxelShadowRendererNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::BaseNode::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;

    // The effect of the wrapper's "Shader" resource; not owned.
    BaseShader* m_shader = nullptr;
    Core::Ref<BaseGeometry> m_fullScreenTriangle;
    Core::Ref<BaseGeometry> m_emptyGeometry;
    Scenegraph::NodeInput m_lightInput{"Light", Core::kManyLinkInput};
};

} // namespace Halvenmark::Fwd
