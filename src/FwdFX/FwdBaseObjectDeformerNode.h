#pragma once

#include <cstdint>

#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::Fwd {
class BaseObjectDeformerNode;
}

namespace Halvenmark::FwdFX {

// The node a deformer is attached to: the first node, searched from the
// candidate down through its sub-nodes depth first, that holds a child link
// to the deformer's guid; null when none does or the candidate is the
// deformer itself.
FXBase::Node* FindChildLinkParent(const FXBase::Node* node, FXBase::Node* candidate);
// The same search over the top-level nodes of the deformer's layer in order.
FXBase::Node* FindChildLinkParentInLayer(const FXBase::Node* node);
// "<None>" (0), then the weightmaps of the active layer of the object node
// whose child link names `node` in its layer (i + 1 for the i-th); only
// "<None>" when that parent is missing or not an object node.
void AppendAttachedObjectWeightmapOptions(const FXBase::Node* node, FXBase::PropertyQuery& query);

// The document side of every deformer: subdivision, weightmap, vertex
// source, space, time-mode, falloff and shader properties, bound and copied
// into the engine deformer; the weightmaps of the attached object as the
// "Weightmap" choices; and the falloff curve for the editor.
class FwdBaseObjectDeformerNode : public FwdBaseNode
{
public:
    static constexpr const char* kAttributesGroup = "Attributes";
    static constexpr const char* kFalloffGroup = "Falloff";
    static constexpr int32_t kFalloffCurveSamples = 512;
    // The node shape deformers are drawn with in the node graph.
    static constexpr int32_t kDeformerNodeShape = 7;

    // The type name is for the derived wrapper; the base does not read it.
    FwdBaseObjectDeformerNode(const char* typeName, bool hasFalloff);
    ~FwdBaseObjectDeformerNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

    // The wrapper's engine deformer, or null.
    virtual Fwd::BaseObjectDeformerNode* GetEngineDeformer() = 0;

    bool HasFalloff() const { return m_hasFalloff; }
    // The falloff curve as the editor draws it: value i of the count for
    // x = i / 512 of the falloff range.
    void ComputeFalloffCurve(float* samples, int32_t count) const;

private:
    void AppendWeightmapOptions(FXBase::PropertyQuery& query) const;

    // The declared defaults, so queries answer right before the first
    // evaluation.
    int32_t m_subdivisionOrder = 0;
    int32_t m_subdivisionLevel = 100;
    int32_t m_weightmap = 0;
    int32_t m_vertexSourceMode = 0;
    int32_t m_transformSpace = 1;
    int32_t m_updateTimeMode = 1;
    FXBase::Resource* m_shader = nullptr;
    float m_blendAmount = 1.0f;
    float m_falloffInnerRange = 0.0f;
    float m_falloffRange = 10.0f;
    float m_falloffCurvePower = 1.0f;
    int32_t m_falloffEnabled = 0;
    int32_t m_falloffShape = 0;
    int32_t m_invertFalloff = 0;
    bool m_hasFalloff = false;
};

} // namespace Halvenmark::FwdFX
