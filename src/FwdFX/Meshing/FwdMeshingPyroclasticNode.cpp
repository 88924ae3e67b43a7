/*
 * Supplies a displacement effect with its noise settings, two colours and an optional shader. The
 * constructor registers the properties, and UpdateEngineNode moves them to the engine node between
 * BeginEngineUpdate and FinishEngineUpdate. Four floats are bound as envelopes, whereas the octave
 * count and colours are plain copies.
 */
#include "FwdFX/Meshing/FwdMeshingPyroclasticNode.h"

#include "Fwd/Render/BaseShader.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdMeshingPyroclasticNode::FwdMeshingPyroclasticNode()
{
    AddIntProperty(kAttributes, "Num Octaves", "1", &m_numOctaves);
    AddFloatProperty(kAttributes, "Noise Scale", "1", &m_noiseScale);
    AddFloatProperty(kAttributes, "Amplitude", "1", &m_amplitude);
    AddFloatProperty(kAttributes, "Blob Size", "3", &m_blobSize);
    AddFloatProperty(kAttributes, "Animation Rate", "1", &m_animationRate);
    AddFloatProperty(kAttributes, "Colour 0", "0,0,0,1", m_colour0);
    AddFloatProperty(kAttributes, "Colour 1", "1,1,1,1", m_colour1);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    FinishConstruction(GetNodeTypeName());
}

FwdMeshingPyroclasticNode::~FwdMeshingPyroclasticNode() = default;

void FwdMeshingPyroclasticNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    Fwd::MeshingPyroclasticNode& target = BeginEngineUpdate(engineNode);
    BindAttributeEnvelope("Noise Scale", target.m_noiseScale);
    BindAttributeEnvelope("Amplitude", target.m_amplitude);
    BindAttributeEnvelope("Blob Size", target.m_blobSize);
    BindAttributeEnvelope("Animation Rate", target.m_animationRate);
    // Only the engine's copy is clamped; m_numOctaves keeps the stored number, so the document
    // isn't altered by the engine's limits.
    target.m_numOctaves = Fwd::MeshingPyroclasticNode::ClampOctaves(m_numOctaves);
    for (int c = 0; c < 4; ++c)
    {
        target.m_colour0[c] = m_colour0[c];
        target.m_colour1[c] = m_colour1[c];
    }
    // Null, for no resource or one without a shader, picks the built-in
    // effect.
    target.m_selectedShader.Reset(ShaderInstanceOf(m_shader));
    // This closes the update opened by BeginEngineUpdate, so new assignments to target belong
    // above it.
    FinishEngineUpdate(target);
}

bool FwdMeshingPyroclasticNode::QueryOwnProperty(FXBase::PropertyQuery& query)
{
    const std::string name = WrapperQueries::NameOf(query);
    // Both conditions must hold: a widget query for another name, or another kind of query for
    // "Colour 0", goes on to the shader class answer.
    if (query.m_kind == FXBase::kQueryWidget && (name == "Colour 0" || name == "Colour 1"))
    {
        query.m_widget = FXBase::kWidgetColour;
        return true;
    }
    return WrapperQueries::AnswerShaderClass(query);
}

} // namespace Halvenmark::FwdFX
