#pragma once

#include <cstdint>
#include <memory>

#include "Core/Math/Matrix.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Render/EditorObjectRenderer.h"

namespace Halvenmark::Fwd {

// Lets an image scale an affector's strength per particle. The node does no
// GPU work of its own: an affector with a modulator input binds this node's
// record and texture into its effect, and the effect maps a particle value
// through the record's transform onto the image, samples it and blends the
// sample towards 1 by the blend amount ("ModulatorFunctions.h").
class ParticleGPUModulatorNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 2243;

    enum SourceType : uint32_t
    {
        kSourcePosition = 0,
        kSourceVelocity = 1,
        kSourceParticleLife = 2,
        kSourceParticleTime = 3,
    };
    enum MappingType : uint32_t
    {
        kMappingPlanarXY = 0,
        kMappingPlanarXZ = 1,
        kMappingSpherical = 2,
    };

    // The shader record, as the effects declare `Modulator`: the transform
    // is stored in row order, the row vector multiplying it from the left.
    struct Record
    {
        float m_transform[16];
        uint32_t m_sourceType;
        uint32_t m_mappingType;
        float m_blendAmount;
        uint32_t m_pad0;
    };
    static_assert(sizeof(Record) == 80, "the record is 80 bytes in the effects");

    ParticleGPUModulatorNode();
    ~ParticleGPUModulatorNode() override;
    ParticleGPUModulatorNode(const ParticleGPUModulatorNode&) = delete;
    ParticleGPUModulatorNode& operator=(const ParticleGPUModulatorNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    // The projection as editor lines: a grid in XY or XZ, or a sphere.
    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    // "Source Image", then the node's own.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The node's own, then "Blend Amount".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The record of the current transform and values.
    Record BuildRecord() const;
    // Writes the record to `recordSemantic` and the texture of "Source
    // Image" (none unbinds) to `textureSemantic` where the effect declares
    // them; true when there was a texture. Virtual so that a test can record
    // what an affector asks of it.
    virtual bool BindToShader(RenderContext& ctx, BaseShader& shader, const char* recordSemantic,
                              const char* textureSemantic);

    ImageNodeInput m_sourceImageInput{"Source Image", Core::kManyLinkInput};
    Scenegraph::Envelope m_blendAmount{"Blend Amount", 1.0f};
    uint32_t m_sourceType = kSourcePosition;
    uint32_t m_mappingType = kMappingPlanarXY;

    // Made by the first gizmo draw.
    std::unique_ptr<Scenegraph::EditorObjectRenderer> m_editorRenderer;
};

} // namespace Halvenmark::Fwd
