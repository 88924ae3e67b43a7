#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Resource/MorphNode.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class Morph;
class ObjectNode;

// The render side of the morph node: blends every weighted morph target of
// the parent object's active layer into the vertices, one compute pass a
// target, with the weight of the entry of the same name. A weight
// controller that gives a texture scales the weight per vertex.
class MorphNode : public HalvenmarkResource::MorphNode
{
public:
    // Weights of smaller magnitude are not worth a pass.
    static constexpr float kMinimumWeight = 0.0001f;
    static constexpr uint32_t kRenderToTexturePrime = 1483;
    static constexpr uint32_t kWeightControllerPrime = 1481;
    static constexpr uint32_t kImagePlanePrime = 509;

    MorphNode();
    ~MorphNode() override;

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // Follows the parent's active layer and remembers the parent for the
    // weight controller's texture.
    void UpdateMorphs(HalvenmarkResource::ObjectNode* parent) override;

    // Whether any entry would run a pass.
    bool HasNonZeroWeight() const;
    // The layer's target for the entry, when its offsets cover pointCount
    // points, else null.
    Morph* FindTarget(const HalvenmarkResource::MorphEntry& entry, uint32_t pointCount) const;
    // Adds weight x offset of every weighted target to the positions
    // ("ApplyMorph", or "ApplyMorphWeightTexture" with a controller's
    // texture); restPositions are where the weight texture is looked up.
    void Apply(RenderContext& ctx, D3D11::StructuredBuffer* positions, uint32_t pointCount, BaseShader& shader,
               D3D11::StructuredBuffer* restPositions = nullptr) const;

    Scenegraph::NodeInput m_weightControllers{"Weight Controllers", Core::kManyLinkInput};

private:
    D3D11::Texture* FindWeightTexture() const;

    // The object node last synchronised with (not owned).
    HalvenmarkResource::ObjectNode* m_object = nullptr;
};

} // namespace Halvenmark::Fwd
