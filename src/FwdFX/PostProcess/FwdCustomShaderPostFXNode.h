#pragma once

#include "Base/Ref.h"
#include "FXBase/Property/PropertyGroup.h"
#include "Fwd/PostProcess/Custom/CustomShaderPostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"

namespace Halvenmark::FwdFX {

// The document side of the custom-shader post effect: "Active" and the
// "Shader" resource in "Attributes", and the group "Shader Parameters" with
// one animatable float per user parameter of the chosen effect, bound to the
// engine's envelopes. Choosing another shader rebuilds the group; a
// parameter whose name the new effect keeps keeps its property (value,
// keys, exposure), the others go and new ones start at 0. The group is
// always the manager's last, so a project stores it after "Shader" and its
// values load onto the group that reading "Shader" rebuilt.
class FwdCustomShaderPostFXNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Custom Shader Post Effect";
    static constexpr const char* kShaderProperty = "Shader";
    static constexpr const char* kParametersGroup = "Shader Parameters";

    FwdCustomShaderPostFXNode();
    ~FwdCustomShaderPostFXNode() override;

    // Sets the effect and binds the group's properties to the engine's
    // envelopes of the same names; parameters are not rediscovered here.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    // A change of "Shader" rediscovers the parameters and rebuilds the group
    // before the base updates the engine node.
    void OnPropertyChanged(FXBase::Property* property) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::CustomShaderPostProcess& GetNode() { return m_node; }

    // Takes the group out of the manager and holds it, then builds it anew
    // from the engine's parameters, taking over the held properties of the
    // same names. Without parameters the node has no such group.
    void RebuildParameterGroup();

private:
    void ReleaseHeldParameterGroup();

    FXBase::Resource* m_shaderResource = nullptr;
    Fwd::CustomShaderPostProcess m_node;
    // Declared after the engine node, so it goes first.
    Core::Ref<FXBase::PropertyGroup> m_heldParameterGroup;
};

} // namespace Halvenmark::FwdFX
