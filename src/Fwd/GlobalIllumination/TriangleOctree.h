#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Scenegraph/Node.h"

namespace Halvenmark::D3D11 {
class StructuredBuffer;
class Texture;
class VolumeTexture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class BaseShader;

// Stand-in of the global-illumination family's triangle octree: the ray
// query resources and constants it binds to an effect, and its captured
// scene triangles as a geometry. The stand-in captures nothing: its buffers
// stay null and its geometry is empty. The family's own octree replaces it.
class TriangleOctree
{
public:
    TriangleOctree();

    // Binds the octree's resources and constants by semantic; an effect
    // without a semantic is skipped for it.
    void SetShaderParameters(BaseShader* shader) const;
    // The captured scene triangles, drawn with Draw (ctx, shader).
    BaseGeometry* GetSceneGeometry() const { return m_sceneGeometry.Get(); }

    D3D11::StructuredBuffer* m_triangleBuffer = nullptr;
    D3D11::VolumeTexture* m_brickIndexTexture = nullptr;
    Core::Matrix m_worldToGrid;
    Core::Matrix m_gridToWorld;
    uint32_t m_numLevels = 0;
    uint32_t m_brickSize = 0;
    uint32_t m_baseLevelSize = 0;
    Core::Ref<BaseGeometry> m_sceneGeometry;
};

// Stand-in of the triangle octree node: it exposes its octree, and the
// scene hands the last active one to the deferred renderer each frame.
class TriangleOctreeNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1423;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    TriangleOctree* GetTriangleOctree() { return &m_octree; }

    TriangleOctree m_octree;
};

} // namespace Halvenmark::Fwd
