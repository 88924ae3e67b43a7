#pragma once

#include <cstdint>

#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"

namespace Halvenmark::Fwd {

// Lines along the silhouettes and creases of a 3D layer's objects. After
// the G-buffer has been filled, every sample compares neighbours on either
// side of it for four differences (material, object, normal, linear depth);
// the strongest, each scaled by its weight, blends the outline colour over
// the layer's image. Neighbours stay inside the sample's view tile, so one
// view's image never outlines another's. The effect replaces the chain's
// standard Execute and binds no blend parameters: "Blend Amount" does not
// act.
class OutlinePostProcessNode : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "OutlineShader";
    static constexpr const char* kTechnique = "Outline";
    static constexpr int32_t kMaxLinks = 1000;

    OutlinePostProcessNode();
    ~OutlinePostProcessNode() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    // "Active", "Blend Amount", "Line Width", the weights and thresholds,
    // then the four colour channels.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // "Affected Objects", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // "AFFECTINGOBJECTMASK": every bit without links, else the bits (object
    // index mod 32) of the frame's elements that belong to a linked node.
    int32_t ComputeObjectMask(const RenderManager& renderManager) const;
    // The neighbour distance the effect receives: "Line Width", at least 1.
    int32_t LineWidthParameter() const;

    ObjectNodeInput m_affectedObjects{"Affected Objects", kMaxLinks};
    Scenegraph::Envelope m_colourR{"Colour R", 0.0f};
    Scenegraph::Envelope m_colourG{"Colour G", 0.0f};
    Scenegraph::Envelope m_colourB{"Colour B", 0.0f};
    Scenegraph::Envelope m_colourA{"Colour A", 0.0f};
    Scenegraph::Envelope m_lineWidth{"Line Width", 0.0f};
    Scenegraph::Envelope m_materialAmount{"Material Amount", 0.0f};
    Scenegraph::Envelope m_objectAmount{"Object Amount", 0.0f};
    Scenegraph::Envelope m_normalAmount{"Normal Amount", 0.0f};
    Scenegraph::Envelope m_normalThreshold{"Normal Threshold", 0.0f};
    Scenegraph::Envelope m_depthAmount{"Depth Amount", 0.0f};
    Scenegraph::Envelope m_depthThreshold{"Depth Threshold", 0.0f};

protected:
    BaseShader* GetBuiltInShader() override;

private:
    // The process-wide built-in effect, taken at the first use that has a
    // device and let go with the node.
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
