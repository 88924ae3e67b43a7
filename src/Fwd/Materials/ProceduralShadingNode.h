#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Fwd/Materials/ShadingBaseNode.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// A signed-distance graph evaluated at the mapped point: the value is the
// negated distance, positive inside the shape. The graph is the active
// children of the root linked to "Procedural Root"; its distance functions
// are written at file scope, ahead of the stage functions. Without a root
// the node writes, declares and binds nothing of its own; its children
// still do.
class ProceduralShadingNode : public ShadingBaseNode
{
public:
    ProceduralShadingNode();
    ~ProceduralShadingNode() override;

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void BindParams(RenderContext& ctx, BaseShader* shader) override;
    void WriteEvaluationCode(std::string& text, int32_t stage) override;
    void WriteDeclarations(std::string& text, uint32_t& counter) override;

    // The last linked node that is active and a distance-graph root, or null.
    Scenegraph::BaseNode* FindRoot() const;

    Scenegraph::Envelope m_threshold{"Threshold", 0.0f};
    Scenegraph::Envelope m_rampPower{"Ramp Power", 1.0f};
    Scenegraph::Envelope m_noiseScale{"Noise Scale", 1.0f};
    Scenegraph::Envelope m_offsetScale{"Offset Scale", 1.0f};
    int32_t m_mappingType = kWorldPosition;
    int32_t m_octaves = 4;
    int32_t m_noiseType = 0;
    GeneratedProceduralShader m_generatedShader;
    Scenegraph::NodeInput m_proceduralRoot{"Procedural Root", Core::kSingleLinkInput};

    std::string m_transformName;
    std::string m_thresholdName;
    std::string m_powerRampName;
    std::string m_scaleName;
    std::string m_offsetScaleName;
    std::string m_blendAmountName;

private:
    void ClearNames();
};

} // namespace Halvenmark::Fwd
