#pragma once

#include <cstdint>

#include "Fwd/Fields/FieldMeshingEmitterNode.h"
#include "FwdFX/Fields/FieldWrapperSupport.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/Meshing/BakedProceduralShader.h"

namespace Halvenmark::FXBase {
class Event;
class Property;
class Resource;
struct PropertyQuery;
struct UpdateContext;
} // namespace Halvenmark::FXBase

namespace Halvenmark::FwdFX {

// "Procedural Emitter" of a field: a signed-distance graph written into the
// field of the root above it. Besides its few settings it keeps the graph's
// compiled generated shader in the project ("Internal"/"Baked Shader"):
// every new compilation is stored once, and a loaded project hands the
// stored shader back before its first frame, so the graph need not compile
// again while it generates the same text.
class FwdFieldMeshingEmitterNode : public FwdFieldWrapper<FwdBaseNode, Fwd::FieldMeshingEmitterNode>
{
public:
    FwdFieldMeshingEmitterNode();
    ~FwdFieldMeshingEmitterNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void HandleEvent(FXBase::Event* event) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Procedural Emitter"; }
    void OnPropertyChanged(FXBase::Property* property) override;

    // The graph's compiled shader as kept in the project.
    BakedProceduralShader& GetBakedShader() { return m_bakedShader; }

protected:
    bool AnswerFieldQuery(FXBase::PropertyQuery& query) override;

private:
    FXBase::Resource* m_shader = nullptr;
    float m_distanceToAlphaScale = 2.0f;
    float m_blendAmount = 1.0f;
    int32_t m_blendMode = 1;
    // A shader without compiled bytes yet is tried again next frame; one
    // whose resource could not be made waits for the next compilation, as
    // the store itself records it as handled.
    BakedProceduralShader m_bakedShader{*this, m_node, BakedProceduralShader::EarlyStop::kRetryNextUpdate};
};

} // namespace Halvenmark::FwdFX
