#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::HalvenmarkResource {
class MaterialNode;
class MaterialParameters;
class SubMaterial;
struct SurfaceProperties;
} // namespace Halvenmark::HalvenmarkResource
namespace Halvenmark::Scenegraph {
class RenderContext;
}

namespace Halvenmark::Fwd {

// Shows two materials on one surface: the first two linked material nodes
// active now become surfaces A and B, and a selection texture with a
// threshold and sharpness decides where B shows through A; a linked falloff
// node gives the blend a place in space. Geometry nodes ask it to fill the
// render context's surface pair, object nodes the pair of a sub-material.
class MultiMaterialSelectNode : public Scenegraph::BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1871;
    static constexpr int32_t kMaxMaterials = 1000;
    // Blend values of a target before anything is linked.
    static constexpr float kDefaultSharpness = 10.0f;
    static constexpr float kDefaultFalloffPower = 1.0f;

    // The values both fill operations write besides the two surfaces.
    struct Blend
    {
        D3D11::Texture* m_texture = nullptr;
        float m_threshold = 0.0f;
        float m_sharpness = kDefaultSharpness;
        Core::Matrix m_falloffTransform;
        float m_falloffPower = kDefaultFalloffPower;
        int32_t m_falloffEnabled = 0;
    };

    MultiMaterialSelectNode();
    // Gives back the node's reference on the shared white texture.
    ~MultiMaterialSelectNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::BaseNode::GetNodeTypeId() * m_nodeTypeId; }
    // "Materials", "Select Texture", "Falloff Node", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // "Select Threshold", "Blend Sharpness", "Falloff Power".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The block of the first linked material active at the context's time;
    // null without a context or without one.
    HalvenmarkResource::MaterialParameters* GetActiveMaterial(Scenegraph::RenderContext* ctx) const;
    // The first two linked materials active at the context's time, in link
    // order; either is null when there are fewer.
    void FindActiveMaterials(Scenegraph::RenderContext* ctx, HalvenmarkResource::MaterialNode*& first,
                             HalvenmarkResource::MaterialNode*& second) const;

    // Fill the context's blend target (surface, second surface, select
    // texture and the blend words) or a sub-material's. The blend values are
    // written in every case; the surfaces only when two materials are active,
    // which is what the answer says.
    bool ApplyToRenderContext(RenderContext& ctx);
    bool ApplyToSurfacePair(HalvenmarkResource::SubMaterial& target, RenderContext& ctx);

    // The shared 1 x 1 opaque white texture surface B samples when its
    // material has no colour texture; null until a device exists.
    D3D11::Texture* GetWhiteTexture() const { return m_whiteTexture.Get(); }
    // How many nodes hold the shared white texture now (0 when none does).
    static uint32_t SharedWhiteTextureUsers();

    Scenegraph::NodeInput m_materialsInput{"Materials", kMaxMaterials};
    ImageNodeInput m_selectTextureInput{"Select Texture", Core::kSingleLinkInput};
    Scenegraph::NodeInput m_falloffNodeInput{"Falloff Node", Core::kSingleLinkInput};
    // The document's select image; used when no texture is linked. Not owned.
    D3D11::Texture* m_selectImageTexture = nullptr;
    Scenegraph::Envelope m_selectThreshold{"Select Threshold", 0.5f};
    Scenegraph::Envelope m_blendSharpness{"Blend Sharpness", kDefaultSharpness};
    Scenegraph::Envelope m_falloffPower{"Falloff Power", kDefaultFalloffPower};

private:
    // Steps 1 to 4 of both fills: the blend values from the inputs and
    // envelopes.
    Blend EvaluateBlend(RenderContext& ctx) const;
    // Steps 5 to 7: both materials resolved and filled into the pair; false,
    // leaving the surfaces alone, without two active materials.
    bool FillSurfaces(HalvenmarkResource::SurfaceProperties& a, HalvenmarkResource::SurfaceProperties& b,
                      RenderContext& ctx);
    void TakeWhiteTexture();

    SharedRef<D3D11::Texture> m_whiteTexture;
};

} // namespace Halvenmark::Fwd
