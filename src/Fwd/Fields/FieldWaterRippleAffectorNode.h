#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/Water/WaterGPUHeightfieldSolver.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// An image deformer over a water heightfield: each deformed image steps the
// water, pushed by a force image (a field, a video node's output, a
// render-to-texture layer or an image plane) or poked at the position of a
// linked transform node, held still where a collision image is opaque, and
// redraws the image refracted by the water's normals and brightened by its
// height. The water lives in the solver's textures; it restarts flat after
// ResetState, in the first 0.05 s of local time and when the grid changes
// size.
class FieldWaterRippleAffectorNode : public BaseObjectDeformerNode
{
public:
    // Below this local time the water starts again flat.
    static constexpr float kRestartTime = 0.05f;
    static constexpr int32_t kMaxGridSide = 8192;

    // The collision image of this frame and the transform that maps the
    // deformer's space into an image plane's.
    struct Collision
    {
        D3D11::Texture* texture = nullptr;
        Core::Matrix transform;
    };

    FieldWaterRippleAffectorNode();
    ~FieldWaterRippleAffectorNode() override;
    FieldWaterRippleAffectorNode(const FieldWaterRippleAffectorNode&) = delete;
    FieldWaterRippleAffectorNode& operator=(const FieldWaterRippleAffectorNode&) = delete;

    // Gives the solver's textures back to the cache.
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // Meshes are not deformed.
    DeformBufferSet DeformObject(RenderContext&, const DeformBufferSet& buffers) override { return buffers; }
    void DeformVertices(RenderContext&, const DeformVertexRecord&, D3D11::DrawIndirectArgumentBuffer&) override {}
    void DeformImage2D(RenderContext& ctx, D3D11::RenderTargetLease& image, int32_t reserved) override;

    // The last live collision link's image; only an image plane sets the
    // transform, with the context's world matrix as the deformer's.
    Collision ChooseCollision(const RenderContext& ctx);
    // The height a linked transform node pokes the water with: a hash of
    // the local time in hundredths of a second plus the link's index, from
    // 0.1 to 1.
    static float PokeStrength(float localTime, int32_t linkIndex);

    Scenegraph::NodeInput m_forceInput{"Force Input Field", 1};
    Scenegraph::NodeInput m_collisionInput{"Collision Image", 1000};
    Scenegraph::Envelope m_simulationSpeed{"Simulation Speed", 1.0f};
    Scenegraph::Envelope m_length{"Length", 0.0f};
    Scenegraph::Envelope m_speed{"Speed", 0.0f};
    Scenegraph::Envelope m_velocityDampening{"Velocity Dampening", 0.0f};
    Scenegraph::Envelope m_displacementScale{"Displacement Scale", 0.0f};
    Scenegraph::Envelope m_brightness{"Brightness", 0.0f};
    // A field root pushes with its output copy when non-zero, else with
    // its velocities.
    int32_t m_fieldSource = 1;
    // 0 takes the deformed image's size.
    int32_t m_gridWidth = 0;
    int32_t m_gridHeight = 0;
    WaterGPUHeightfieldSolver m_solver;

private:
    void AddForces(RenderContext& ctx, uint32_t imageWidth, uint32_t imageHeight);
};

} // namespace Halvenmark::Fwd
