#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Fwd/Materials/ThresholdRampShadingNode.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// A signed-distance graph evaluated at the mapped point: the value is the
// negated distance, positive inside the shape. The graph is the active
// children of the root linked to "Procedural Root"; its distance functions
// are written at file scope, ahead of the stage functions. Without a root
// the node writes, declares and binds nothing of its own; its children
// still do.
class ProceduralShadingNode : public ThresholdRampShadingNode
{
public:
    ProceduralShadingNode();
    ~ProceduralShadingNode() override;

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    void BindParams(RenderContext& ctx, BaseShader* shader) override;
    void WriteEvaluationCode(std::string& text, int32_t stage) override;
    void WriteDeclarations(std::string& text, uint32_t& counter) override;

    // The last linked node that is active and a distance-graph root, or null.
    Scenegraph::BaseNode* FindRoot() const;

    GeneratedProceduralShader m_generatedShader;
    Scenegraph::NodeInput m_proceduralRoot{"Procedural Root", Core::kSingleLinkInput};
};

} // namespace Halvenmark::Fwd
