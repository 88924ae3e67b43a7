#pragma once

#include <cstdint>

#include "Fwd/PostProcess/ImageProcessing/MorphologyPostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"

namespace Halvenmark::FwdFX {

// The document side of dilate and erode: "Active", the pass count bound to
// the engine's envelope and the neighbourhood "Mode" copied to it. No
// blend properties: the passes mix by the engine's "Blend Amount" of 1.
class FwdMorphologyPostProcessNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kIterations = "Iterations (Effect Size)";
    static constexpr const char* kMode = "Mode";

    ~FwdMorphologyPostProcessNode() override;

    // The video-processing base's update, then on the given dilate or erode
    // node (or the wrapper's own): the iterations envelope and the mode.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

protected:
    // `engine` is the derived wrapper's member, used only after
    // construction.
    FwdMorphologyPostProcessNode(const char* typeName, Fwd::MorphologyPostProcessNode& engine);

private:
    Fwd::MorphologyPostProcessNode& m_engine;
    float m_iterations = 1.0f;
    int32_t m_mode = 0;
};

class FwdDilatePostProcessNode : public FwdMorphologyPostProcessNode
{
public:
    static constexpr const char* kTypeName = "Dilate";

    FwdDilatePostProcessNode() : FwdMorphologyPostProcessNode(kTypeName, m_node) {}
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::DilatePostProcessNode& GetNode() { return m_node; }

private:
    Fwd::DilatePostProcessNode m_node;
};

class FwdErodePostProcessNode : public FwdMorphologyPostProcessNode
{
public:
    static constexpr const char* kTypeName = "Erode";

    FwdErodePostProcessNode() : FwdMorphologyPostProcessNode(kTypeName, m_node) {}
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::ErodePostProcessNode& GetNode() { return m_node; }

private:
    Fwd::ErodePostProcessNode m_node;
};

} // namespace Halvenmark::FwdFX
