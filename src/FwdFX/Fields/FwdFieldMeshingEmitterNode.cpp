#include "FwdFX/Fields/FwdFieldMeshingEmitterNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/Render/BaseShader.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

// The blend modes the procedural emitter offers; the engine's table goes
// further, but these four are the field blends a graph is written with.
constexpr WrapperQueries::Option kFieldMeshingBlendModes[] = {
    {0, "Solid"}, {1, "Linear"}, {2, "Additive"}, {3, "Subtractive"}};
constexpr WrapperQueries::ChoiceProperty kFieldMeshingChoices[] = {{"Blend Mode", kFieldMeshingBlendModes}};

} // namespace

FwdFieldMeshingEmitterNode::FwdFieldMeshingEmitterNode()
{
    using FieldWrappers::kAttributes;
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddFloatProperty(kAttributes, "Distance To Alpha Scale", "2", &m_distanceToAlphaScale);
    AddFloatProperty(kAttributes, "Blend Amount", "1", &m_blendAmount);
    AddIntProperty(kAttributes, "Blend Mode", "1", &m_blendMode);
    m_bakedShader.Declare();
    SetName(GetNodeTypeName());
}

FwdFieldMeshingEmitterNode::~FwdFieldMeshingEmitterNode() = default;

void FwdFieldMeshingEmitterNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using FieldWrappers::kAttributes;
    Fwd::FieldMeshingEmitterNode& node = BeginEngineUpdate(engineNode);
    // An empty or uncompiled "Shader" gives the node its built-in template
    // back.
    Fwd::BaseShader* effect = FieldWrappers::CompiledEffect(m_shader);
    node.m_shader = effect ? effect : node.m_defaultShader.Get();
    node.m_blendMode = m_blendMode;
    BindPropertyEnvelope(kAttributes, "Distance To Alpha Scale", 0, &node.m_distanceToAlpha);
    BindPropertyEnvelope(kAttributes, "Blend Amount", 0, &node.m_blendAmount);
}

void FwdFieldMeshingEmitterNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    m_bakedShader.Update();
}

void FwdFieldMeshingEmitterNode::HandleEvent(FXBase::Event* event)
{
    // The base resets the engine node on an out-of-range event (and on a
    // reset), once: resetting it here as well would do it twice.
    UpdateEnvelopes(0.0f, 0.0f);
    FwdBaseNode::HandleEvent(event);
}

void FwdFieldMeshingEmitterNode::OnPropertyChanged(FXBase::Property* property)
{
    // A loaded "Baked Shader" goes back to the engine node before the
    // graph is first evaluated; a damaged record is reported and the node
    // keeps the shader it has.
    (void)m_bakedShader.OnPropertyChanged(property);
    FwdFieldWrapper::OnPropertyChanged(property);
}

bool FwdFieldMeshingEmitterNode::AnswerFieldQuery(FXBase::PropertyQuery& query)
{
    return m_bakedShader.QueryProperty(query) || WrapperQueries::AnswerChoice(query, kFieldMeshingChoices);
}

} // namespace Halvenmark::FwdFX
