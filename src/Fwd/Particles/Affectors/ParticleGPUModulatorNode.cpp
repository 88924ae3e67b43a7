/*
 * Describes a modulator to other shaders: it runs no pass itself, but packs its placement and
 * settings into a record and binds that with its source image. BindToShader is the entry for a
 * consumer and builds a new record on each call, so changes to the node show at the next bind. The
 * gizmo draws the shape of the chosen mapping.
 */
#include "Fwd/Particles/Affectors/ParticleGPUModulatorNode.h"

#include <cstring>

#include "D3D11/ShaderParam.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/EditorObjectRenderer.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::Fwd {

namespace {

const Core::Vector4 kGizmoColour(1.0f, 0.7f, 0.7f, 1.0f);
// A quarter turn about X lays the XY grid into the XZ plane.
constexpr float kQuarterTurn = 1.5707964f;

} // namespace

ParticleGPUModulatorNode::ParticleGPUModulatorNode() = default;

ParticleGPUModulatorNode::~ParticleGPUModulatorNode()
{
    m_editorRenderer.reset();
}

void ParticleGPUModulatorNode::RenderGizmo(Scenegraph::RenderContext& ctx)
{
    // Created at the first gizmo draw, so a node that is never drawn holds no renderer.
    if (!m_editorRenderer)
        m_editorRenderer = std::make_unique<EditorObjectRenderer>();
    switch (m_mappingType)
    {
    case kMappingPlanarXY:
        m_editorRenderer->DrawGridLines(ctx, m_worldMatrix, kGizmoColour);
        break;
    case kMappingPlanarXZ:
    {
        Core::Matrix rotation;
        rotation.SetRotationX(kQuarterTurn);
        // The turn is applied before the world matrix, so the grid tilts with the node instead of
        // staying level in the world.
        m_editorRenderer->DrawGridLines(ctx, rotation * m_worldMatrix, kGizmoColour);
        break;
    }
    case kMappingSpherical:
        m_editorRenderer->DrawSphereLines(ctx, m_worldMatrix, kGizmoColour);
        break;
    default:
        break;
    }
}

int32_t ParticleGPUModulatorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_sourceImageInput);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUModulatorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Scenegraph::Node::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_blendAmount);
    return count;
}

// Stores the inverse world matrix, which takes a world position into the modulator's space: for a
// node at the origin scaled by 2, x = 2 becomes x = 1.
ParticleGPUModulatorNode::Record ParticleGPUModulatorNode::BuildRecord() const
{
    Core::Matrix inverse;
    inverse.Invert(m_worldMatrix, false);
    // Zeroed first because the record is sent as raw bytes.
    Record record{};
    std::memcpy(record.m_transform, &inverse.m[0][0], sizeof(record.m_transform));
    record.m_sourceType = m_sourceType;
    record.m_mappingType = m_mappingType;
    record.m_blendAmount = m_blendAmount.m_currentValue;
    return record;
}

bool ParticleGPUModulatorNode::BindToShader(RenderContext& ctx, BaseShader& shader, const char* recordSemantic,
                                            const char* textureSemantic)
{
    const Record record = BuildRecord();
    // Fetched even without a texture semantic, since the return value reports whether there is an
    // image.
    D3D11::Texture* texture = m_sourceImageInput.GetTexture(ctx, nullptr, nullptr);
    // A null semantic or a shader without this parameter skips the record, and the return value
    // does not show it.
    if (D3D11::ShaderParam* param = recordSemantic ? shader.GetParamBySemantic(recordSemantic) : nullptr)
        param->SetRawValue(&record, sizeof(record));
    // A null texture is bound too, which replaces one left by an earlier modulator.
    if (textureSemantic)
        shader.SetTextureParam(textureSemantic, &texture);
    return texture != nullptr;
}

} // namespace Halvenmark::Fwd
