#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Fwd/Meshing/ObjectDistanceFieldGenerator.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Particles/Affectors/ParticleDistanceFieldAffector.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Steers particles with the signed distance of linked objects: every pass
// renders the objects' triangles into a distance volume (a cube around
// them, or the box of a linked node), runs the mode's kernel over it and
// lets the volume go. Render thread only.
class ParticleGPUSDFAffectorNode : public DistanceFieldAffectorNode
{
public:
    static constexpr const char* kShaderName = "ParticleSDFAffectorShader";
    static constexpr int32_t kMaxObjectLinks = 1000;
    static constexpr uint32_t kDefaultVolumeSize = 64;

    ParticleGPUSDFAffectorNode();
    ~ParticleGPUSDFAffectorNode() override;

    // "Object Nodes", "Animated SDF Bounding Box", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;

    void ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers) override;
    void ApplyCollisions(RenderContext& ctx, ParticleBufferSet& buffers) override;

    // The world matrix of the node linked to "Animated SDF Bounding Box",
    // which then places the volume; false without a transformable link.
    bool GetVolumeTransform(Core::Matrix& out) const;

    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }
    const Core::Matrix& GetPreviousWorldToSdf() const { return m_prevWorldToSdf; }

    ObjectNodeInput m_objectNodesInput{"Object Nodes", kMaxObjectLinks};
    Scenegraph::NodeInput m_boundingBoxInput{"Animated SDF Bounding Box", Core::kSingleLinkInput};

    // Carried for the document; no pass reads it.
    int32_t m_allowAnimation = 0;
    uint32_t m_sdfWidth = kDefaultVolumeSize;
    uint32_t m_sdfHeight = kDefaultVolumeSize;
    uint32_t m_sdfDepth = kDefaultVolumeSize;

protected:
    BaseShader* GetClassEffect() const override { return m_defaultShader.Get(); }

private:
    // Renders the volume for the geometry and binds it with the settings;
    // false (nothing bound) when no volume could be made.
    bool GenerateAndBind(RenderContext& ctx, const ObjectGeometryDesc& geometry, BaseShader& shader,
                         ObjectDistanceField& field, Core::Matrix& worldToSdf);

    ObjectDistanceFieldGenerator m_distanceFieldGenerator;
    Core::Matrix m_prevWorldToSdf;
    SharedRef<BaseShader> m_defaultShader;
};

} // namespace Halvenmark::Fwd
