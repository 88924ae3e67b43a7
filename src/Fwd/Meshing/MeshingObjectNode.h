#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/ObjectDistanceFieldGenerator.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

struct ObjectGeometryDesc;

// Brings a triangle mesh into the distance graph: the linked object's
// geometry is turned into a distance volume, kept between frames (or made
// again every preparation when animated), and sampled by the generated code
// where other shapes evaluate a formula. The volume's box follows the
// object's bounds, or the world matrix of the node linked to "Bounds
// Override".
class MeshingObjectNode : public MeshingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 463;
    static constexpr const char* kBuiltInShaderKey = ObjectDistanceFieldGenerator::kEffectKey;

    enum FillMode : int32_t
    {
        kFilled = 0,
        kShell = 1,
    };

    MeshingObjectNode();
    ~MeshingObjectNode() override;

    uint32_t GetNodeTypeId() const override { return MeshingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    // Gives the volumes back, so the next preparation generates them again.
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // Generates the volumes when none is held or the volume is animated.
    void PrepareGPUData(RenderContext& ctx, const Core::Matrix& gridTransform, int32_t width, int32_t height,
                        int32_t depth, int32_t outputPotentials, int32_t centredGrid) override;

    // The scale is the volume's half-size along its x axis; the matrix maps
    // a position in the reference's space to the volume's texture
    // coordinates 0..1. False (and the outputs untouched) when the volume's
    // box is singular, so that no position maps into it.
    bool GetVolumeTransform(Core::Matrix& worldToVolume, float& scale, const Core::Matrix& reference) const;

    BaseShader* GetBuiltInShader() const { return m_builtInShader.Get(); }

    ObjectNodeInput m_objectInput{"Object Node", 1};
    Scenegraph::NodeInput m_boundsOverrideInput{"Bounds Override", 1};
    Scenegraph::Envelope m_distanceOffset{"Distance Offset", 0.0f};
    Scenegraph::Envelope m_shellThickness{"Shell Thickness", 0.05f};
    int32_t m_volumeWidth = 64;
    int32_t m_volumeHeight = 64;
    int32_t m_volumeDepth = 64;
    int32_t m_fillMode = kFilled;
    int32_t m_animateVolume = 0;
    int32_t m_generateUvs = 0;
    int32_t m_generateColours = 0;
    D3D11::VolumeTextureLease m_distanceVolume;
    D3D11::VolumeTextureLease m_uvVolume;
    D3D11::VolumeTextureLease m_colourVolume;
    Core::Matrix m_volumeTransform;
    // World units per unit of the distances the volume holds: the volume is
    // measured in its own cube -1..1.
    float m_volumeDistanceScale = 1.0f;
    ObjectDistanceFieldGenerator m_generator;
    // The shader chosen for the node ("SDF Shader"), held so a resource
    // deleted while the node lives cannot leave it dangling; null picks the
    // built-in one. It only decides whether generation runs.
    Core::Ref<BaseShader> m_selectedShader;
    SharedRef<BaseShader> m_builtInShader;

protected:
    // The one call into the generator, with the node's settings.
    virtual bool GenerateField(RenderContext& ctx, const ObjectGeometryDesc& geometry, const Core::Matrix* bounds,
                               ObjectDistanceField& field);

private:
    void GiveBackVolumes();
    void Regenerate(RenderContext& ctx);
};

} // namespace Halvenmark::Fwd
