#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/Fields/FieldEmitterNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class BaseShader;
class KinectMeshNode;

// Brings a depth-camera mesh into a field: in 2D its faces are drawn flat
// into the colour field, in 3D a distance volume to the mesh is built and
// the colour field takes a density that falls off with the distance. The
// mesh binds itself for this node's effect; the node draws one point per
// face, which the effect turns into the face's triangles. The last linked
// mesh node is used; it ignores "Emit Once" and counts no emissions.
class FieldKinectMeshEmitterNode : public FieldEmitterNode
{
public:
    static constexpr const char* kShaderName = "FieldKinectMeshShader";
    static constexpr float kDistanceClear = 1000.0f;

    FieldKinectMeshEmitterNode();
    ~FieldKinectMeshEmitterNode() override;

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Emit2D(RenderContext& ctx, D3D11::RenderTargetLease& colour, D3D11::RenderTargetLease& velocity) override;
    void Emit3D(RenderContext& ctx, D3D11::VolumeTextureLease& colour, D3D11::VolumeTextureLease& velocity) override;
    // "AMOUNT", "DEPTHTHICKNESS", the first live colour ramp and the blend
    // mode's field-blend state.
    void SetShaderParameters(RenderContext& ctx);
    // The last "Kinect Mesh" link that is a mesh node; null without one.
    KinectMeshNode* LinkedMesh() const;

    Scenegraph::NodeInput m_kinectMeshInput{"Kinect Mesh", Core::kManyLinkInput};
    Scenegraph::NodeInput m_colourRampInput{"Colour Ramp", Core::kManyLinkInput};
    float m_meshColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Scenegraph::Envelope m_amount{"Amount", 0.0f};
    Scenegraph::Envelope m_depthThickness{"Depth Thickness", 0.0f};
    int32_t m_blendMode = 1;
    BaseShader* m_activeShader = nullptr;
    SharedRef<BaseShader> m_defaultShader;

private:
    // The effect with the technique selected, the parameters set and the
    // mesh placed in this node's space; null when nothing can be drawn.
    BaseShader* BeginPass(RenderContext& ctx, const char* technique, KinectMeshNode*& mesh);
    // The bound faces, one point each, as many as the mesh's draw asks.
    void DrawFaces(RenderContext& ctx, BaseShader& shader, KinectMeshNode& mesh, uint32_t instances);

    Core::Ref<BaseGeometry> m_facePoints;
};

} // namespace Halvenmark::Fwd
