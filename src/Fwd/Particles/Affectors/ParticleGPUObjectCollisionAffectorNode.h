#pragma once

#include <cstdint>
#include <memory>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Particles/Affectors/ParticleAffectorPasses.h"
#include "Fwd/Particles/Affectors/ParticleCollisionAffectorSupport.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class TriangleOctree;

// Makes particles collide with the triangles of linked objects through a
// triangle octree: its own, built from "Object Nodes" inside a box around
// them (or the linked "Bounding Box"), or that of a linked triangle octree
// node. Runs in the collision pass and rewrites the particles in place; a
// collision can raise the events of the first linked event node. Render
// thread only.
class ParticleGPUObjectCollisionAffectorNode : public ParticleGPUAffectorNode,
                                               public AffectorEffect,
                                               public CollisionAffectorState
{
public:
    static constexpr const char* kShaderName = "ParticleObjectCollisionAffectorShader";
    static constexpr const char* kTechnique = "ApplyCollisions";
    static constexpr const char* kEventDispatchTechnique = "GenerateRespawnListDispatchCall";
    static constexpr float kApplyOrder = 20000.0f;
    // The margin the object box keeps around the objects on every side.
    static constexpr float kBoxMargin = 0.5f;

    ParticleGPUObjectCollisionAffectorNode();
    ~ParticleGPUObjectCollisionAffectorNode() override;

    // Frees the own octree; the next pass builds it again.
    void ResetState() override;
    // "Object Nodes", "Triangle Octree Node", "Collision Event Nodes",
    // "Bounding Box", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The node's own, then "Particle Collision Radius", "Collision Velocity
    // Scale".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyCollisions(RenderContext& ctx, ParticleBufferSet& buffers) override;
    float GetApplyOrder() const override { return kApplyOrder; }
    bool RunsInPass(int32_t pass) const override { return pass == 3; }

    // The octree of a triangle octree node linked first on "Triangle Octree
    // Node"; null when there is none.
    TriangleOctree* FindExternalOctree() const;
    // The box the own octree is built in: the linked "Bounding Box" node's
    // world matrix, else the box around the linked object nodes' bounds
    // with the margin. False when neither gives one (no object node among
    // the links).
    bool GetCollisionBox(Core::Matrix& box) const;
    // The matrix that maps the cube -1..1 onto the world bounds of the
    // object nodes among the links, grown by the margin; false, with the
    // identity, when no link is an object node.
    bool GetObjectBox(Core::Matrix& box) const;
    TriangleOctree& GetOwnOctree() { return *m_triangleOctree; }
    bool IsOctreeBuilt() const { return m_octreeBuilt; }

    ObjectNodeInput m_objectNodesInput{"Object Nodes", Core::kManyLinkInput};
    Scenegraph::NodeInput m_triangleOctreeInput{"Triangle Octree Node", Core::kSingleLinkInput};
    Scenegraph::NodeInput m_boundingBoxInput{"Bounding Box", Core::kSingleLinkInput};
    uint32_t m_dynamicCollisionObjects = 0;

private:
    // Builds the own octree in the box when it has no build or is rebuilt
    // every pass; false when there is no box or nothing to build.
    bool PrepareOwnOctree(RenderContext& ctx);

    std::unique_ptr<TriangleOctree> m_triangleOctree;
    bool m_octreeBuilt = false;
};

} // namespace Halvenmark::Fwd
