#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Fwd/Fields/FieldEmitterNode.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Meshing/ObjectDistanceFieldGenerator.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class BaseShader;

// Turns the linked objects into field content each time it emits: their
// meshes are voxelised on the GPU (coverage and colour per voxel) and
// written into the colour field, or with "Filled" (and always for a level
// set) their signed distance volume fills the inside or joins the level
// set. The field's grid stands for the node's own box (-1..1), or the box of
// the "Object Bounds" node. Every volume lives for one call.
class FieldMeshEmitterNode : public FieldEmitterNode
{
public:
    static constexpr const char* kShaderName = "FieldMeshEmitterShader";
    // The render passes of the materials' voxel-geometry techniques.
    static constexpr int32_t kVoxelPass = -20;
    static constexpr int32_t kVoxelWireframePass = -21;
    // The largest voxel resolution the document side offers.
    static constexpr int32_t kMaxVoxelResolution = 512;

    FieldMeshEmitterNode();
    ~FieldMeshEmitterNode() override;

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Emit2D(RenderContext& ctx, D3D11::RenderTargetLease& colour, D3D11::RenderTargetLease& velocity) override;
    void Emit3D(RenderContext& ctx, D3D11::VolumeTextureLease& colour, D3D11::VolumeTextureLease& velocity) override;
    void EmitLevelSet2D(RenderContext& ctx, D3D11::RenderTargetLease& levelSet,
                        D3D11::RenderTargetLease& velocity) override;
    void EmitLevelSet3D(RenderContext& ctx, D3D11::VolumeTextureLease& levelSet,
                        D3D11::VolumeTextureLease& velocity) override;

    // Whether "Object" has a link; the document side reports the node
    // invalid without one.
    bool HasObjects() const { return m_objectInput.GetNumNodes() > 0; }
    // The voxel volume (R32_UINT, coverage << 24 | blue << 16 | green << 8 |
    // red) or, in distance mode (`distance` or "Filled"), the signed distance
    // volume of the linked objects at rx x ry x rz ("Voxel Resolution" on
    // every axis when set), bound to the effect. Empty when nothing was
    // drawn or generated; the caller's lease gives it back to the cache.
    D3D11::VolumeTextureLease GenerateVoxels(RenderContext& ctx, RenderManager* renderManager, uint32_t rx,
                                             uint32_t ry, uint32_t rz, bool distance);
    // "AMOUNT", "MESHCOLOUR", "USEMESHCOLOURS", the first live colour ramp
    // and the blend mode's field-blend state.
    void SetShaderParameters(RenderContext& ctx);

    ObjectNodeInput m_objectInput{"Object", Core::kManyLinkInput};
    Scenegraph::NodeInput m_colourRampInput{"Colour Ramp", Core::kManyLinkInput};
    Scenegraph::NodeInput m_objectBoundsInput{"Object Bounds", Core::kSingleLinkInput};
    float m_meshColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Scenegraph::Envelope m_amount{"Amount", 0.0f};
    Scenegraph::Envelope m_threshold{"Threshold", 0.0f};
    // "Solid" 0, "Linear" 1, "Additive" 2, "Subtractive" 3, "Multiply" 4,
    // "Max" 5, "Min" 6, "Screen" 7, "Light" 8, up to 11.
    int32_t m_blendMode = 1;
    int32_t m_objectLighting = 0;
    int32_t m_useMeshColours = 1;
    int32_t m_wireframe = 0;
    int32_t m_filled = 0;
    // 0: the field's own resolution.
    int32_t m_voxelResolution = 0;
    // The document's shader resource, else the built-in effect once used.
    BaseShader* m_activeShader = nullptr;
    SharedRef<BaseShader> m_defaultShader;
    ObjectDistanceFieldGenerator m_distanceFieldGenerator;

private:
    // The box the voxels cover: the bounds node's world matrix, else the
    // node's own.
    Core::Matrix VoxelBox() const;
    D3D11::VolumeTextureLease GenerateDistanceVolume(RenderContext& ctx, const Core::Matrix& box, uint32_t rx,
                                                     uint32_t ry, uint32_t rz);
    D3D11::VolumeTextureLease Voxelise(RenderContext& ctx, RenderManager& renderManager, const Core::Matrix& box,
                                       uint32_t rx, uint32_t ry, uint32_t rz);
    bool DrawObjects(RenderContext& ctx, RenderManager& renderManager);
    // The effect when an emission may run; null under the emit-once rule or
    // without an effect.
    BaseShader* BeginEmission();
    // Draws the pass into the 2D target or every slice of the volume and
    // counts the emission; nothing without the technique.
    void Draw2D(RenderContext& ctx, BaseShader& shader, const char* technique, D3D11::RenderTarget* target);
    void Draw3D(RenderContext& ctx, BaseShader& shader, const char* technique, D3D11::VolumeTexture* volume);
    void UnbindVolumes(BaseShader& shader);
};

} // namespace Halvenmark::Fwd
