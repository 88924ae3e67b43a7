#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Core/Math/Vector.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class KinectMeshNode;

// A change to a Kinect Mesh node's mesh made on the GPU while the mesh is
// built: the node runs the modifiers among its children (and theirs) after
// its faces and smoothing, and compacts the mesh afterwards.
class KinectMeshModifierBaseNode : public Scenegraph::BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1621;

    KinectMeshModifierBaseNode();
    ~KinectMeshModifierBaseNode() override;
    uint32_t GetNodeTypeId() const override { return Scenegraph::BaseNode::m_nodeTypeId * m_nodeTypeId; }

    // Changes the node's mesh.
    virtual void Apply(RenderContext& ctx, KinectMeshNode& node) = 0;
    // Draws the modifier's own geometry while another node draws the mesh
    // with its effect; nothing here.
    virtual void AddMeshDraws(RenderContext& /*ctx*/, RenderManager* /*manager*/, KinectMeshNode& /*node*/,
                              BaseShader* /*effect*/)
    {
    }

    // Apply when active, then the modifiers among the children in order
    // (each testing its own active flag).
    void ApplyTree(RenderContext& ctx, KinectMeshNode& node);
    // The effect the modifier runs: the chosen one, else the built-in one.
    BaseShader* GetEffect() const;

    // A user's effect in place of the built-in one; null for the built-in.
    BaseShader* m_shader = nullptr;

protected:
    D3D11::SharedRef<BaseShader> m_defaultGeneratorShader;
};

// Averages every vertex with its neighbours, "Iterations" times.
class KinectMeshSmoothNode : public KinectMeshModifierBaseNode
{
public:
    void Apply(RenderContext& ctx, KinectMeshNode& node) override;
    // Lists "Iterations", so that the node evaluates it each frame.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    Scenegraph::Envelope m_iterations{"Iterations", 0.0f};
};

// Merges the free vertices around chosen centres (where the noise of the
// texture coordinates, or a projected image, is bright) into the centres;
// faces keep their places, degenerate where corners merged.
class KinectMeshCollapseNode : public KinectMeshModifierBaseNode
{
public:
    void Apply(RenderContext& ctx, KinectMeshNode& node) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    Scenegraph::NodeInput m_projectImageInput{"Project Image", 1000};
    Scenegraph::Envelope m_iterations{"Iterations", 0.0f};
};

// Pushes the faces chosen by noise, or by a bright projected image, out
// along the "Extrude Transform" node's z axis into boxes, or into spikes
// around a new apex with "Extrude Points".
class KinectMeshExtrudeNode : public KinectMeshModifierBaseNode
{
public:
    // Faces the new list holds beyond the old one.
    static constexpr uint32_t kExtraFaces = 1024;

    void Apply(RenderContext& ctx, KinectMeshNode& node) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;

    Scenegraph::NodeInput m_projectImageInput{"Project Image", 1000};
    Scenegraph::NodeInput m_extrudeTransformInput{"Extrude Transform", 1000};
    Scenegraph::Envelope m_extrudeDistance{"Extrude Distance", 0.0f};
    Scenegraph::Envelope m_minExtrudePolyArea{"Min Extrude Poly Area", 0.0f};
    Core::Vector4 m_extrudeColour{1.0f, 1.0f, 1.0f, 1.0f};
    int32_t m_extrudePoints = 0;
};

// Keeps a fading trail of earlier copies of the mesh, each further along z,
// for other nodes to draw; a copy is taken every "Time Offset" seconds
// while "Active" is on.
class KinectMeshClonerNode : public KinectMeshModifierBaseNode
{
public:
    static constexpr uint32_t kCloneCapacity = 262144;

    KinectMeshClonerNode();
    ~KinectMeshClonerNode() override;
    void Apply(RenderContext& ctx, KinectMeshNode& node) override;
    void AddMeshDraws(RenderContext& ctx, RenderManager* manager, KinectMeshNode& node, BaseShader* effect) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // Gives the trail back to the cache.
    virtual void ReleaseAccumulation();

    Scenegraph::Envelope m_spacing{"Spacing", 0.0f};
    Scenegraph::Envelope m_timeOffset{"Time Offset", 0.0f};
    Scenegraph::Envelope m_active{"Active", 1.0f};
    Scenegraph::Envelope m_fadeRate{"Fade Rate", 0.0f};
    float m_timer = 0.0f;

    D3D11::StructuredBufferLease m_accumulatedPositions;
    D3D11::StructuredBufferLease m_accumulatedColours;
    D3D11::StructuredBufferLease m_accumulatedFaces;
    D3D11::StructuredBufferLease m_accumulatedVertexCount;
    D3D11::StructuredBufferLease m_accumulatedFaceCount;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_accumulatedVertexArgs;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_accumulatedFaceArgs;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_accumulatedDrawArgs;
    Core::Ref<BaseGeometry> m_accumulatedGeometry;
};

// Colours the vertices from a projected image in one of four blends, or
// cuts away the faces where the image is darker than "Alpha".
class KinectMeshProjectImageNode : public KinectMeshModifierBaseNode
{
public:
    static constexpr int32_t kColours = 0;
    static constexpr int32_t kCutHoles = 1;

    KinectMeshProjectImageNode();
    void Apply(RenderContext& ctx, KinectMeshNode& node) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    Scenegraph::NodeInput m_projectImageInput{"Project Image", 1000};
    Scenegraph::Envelope m_alpha{"Alpha", 0.0f};
    int32_t m_mode = kColours;
    int32_t m_blendMode = 0;
};

// Sets the projected image of the last usable plane of `input` (active, in
// its time and holding an image) on the effect; false when none is usable.
bool SetKinectProjectedImage(BaseShader& effect, const Scenegraph::NodeInput& input, float time);

} // namespace Halvenmark::Fwd
