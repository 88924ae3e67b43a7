/*
 * Presents the video codec effect as properties on a modifier. UpdateEngineNode works in two
 * layers: the active state and the shader go to any post-process node, while the codec's own
 * values are set only if the target really is a codec node.
 */
#include "FwdFX/PostProcess/FwdVideoCompressionPostProcess.h"

#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

constexpr WrapperQueries::Option kChromaCompressions[] = {{0, "4:4:4"}, {1, "4:2:2"}, {2, "4:2:0"}};
// The name is written out again in the constructor. If the two differ, the property still exists
// but its list is no longer offered.
constexpr WrapperQueries::ChoiceProperty kVideoCompressionChoices[] = {{"Chroma Compression", kChromaCompressions}};

} // namespace

FwdVideoCompressionPostProcess::FwdVideoCompressionPostProcess()
{
    SetNodeShape(kNodeShape);
    const char* attributes = WrapperQueries::kAttributes;
    // The shader is held as a resource pointer, null until one is assigned, and is turned into an
    // effect only in UpdateEngineNode.
    AddResourceProperty(attributes, "Shader", "0", &m_shaderResource);
    AddFloatProperty(attributes, "Active", "1", &m_activeValue);
    AddFloatProperty(attributes, "Luma Error Threshold", "0.05", &m_lumaErrorThreshold);
    AddFloatProperty(attributes, "Chroma Error Threshold", "0.2", &m_chromaErrorThreshold);
    AddIntProperty(attributes, "Chroma Compression", "0", &m_chromaCompression);
    SetName(kTypeName);
}

FwdVideoCompressionPostProcess::~FwdVideoCompressionPostProcess() = default;

void FwdVideoCompressionPostProcess::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    const char* attributes = WrapperQueries::kAttributes;
    // Asks for the base type, not the codec type, so that other kinds of post-process node are
    // accepted; the cast further down tells them apart.
    Fwd::BasePostProcessNode& target = FwdBaseModifier::ChooseEngineNode<Fwd::BasePostProcessNode>(
        engineNode, Fwd::BasePostProcessNode::m_nodeTypeId, m_node);
    BindPropertyEnvelope(attributes, "Active", 0, &target.m_active);
    // Set again on every update, replacing whatever effect the target had.
    target.m_shader = ShaderInstanceOf(m_shaderResource);
    // Another kind of post-process node has no thresholds to drive.
    if (auto* codec = dynamic_cast<Fwd::VideoCompressionPostProcess*>(&target))
    {
        BindPropertyEnvelope(attributes, "Luma Error Threshold", 0, &codec->m_lumaErrorThreshold);
        BindPropertyEnvelope(attributes, "Chroma Error Threshold", 0, &codec->m_chromaErrorThreshold);
        // An integer copy rather than an envelope, so "4:2:0" arrives as 2.
        codec->m_chromaCompression = m_chromaCompression;
    }
}

bool FwdVideoCompressionPostProcess::QueryProperty(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerShaderClass(query) || WrapperQueries::AnswerChoice(query, kVideoCompressionChoices) ||
           FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
