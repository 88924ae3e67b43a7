#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Water/WaterGPUHeightfieldSolver.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Core {
class PressureFloor;
}

namespace Halvenmark::Fwd {

// A square water surface drawn as one flat quad over -1..1 in x and z whose
// colour image is shifted by the simulated normals. The pressure on the
// cells of the pressure floor, when one exists, pushes the water: each
// cell's force is its pressure times a hashed noise of 0.6 to 5, written
// into a float texture of the floor's size that the solver adds to its
// heights. The water lives in the solver's textures from the first step on
// and is never reset here; a frame with no time step pauses it.
class WaterHeightfieldNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1481;
    static constexpr const char* kShaderName = "WaterHeightfield";
    // A cell's force is kForceScale x noise x pressure, the noise in
    // 0.12 .. 1.
    static constexpr float kForceScale = 5.0f;

    WaterHeightfieldNode();
    ~WaterHeightfieldNode() override;
    WaterHeightfieldNode(const WaterHeightfieldNode&) = delete;
    WaterHeightfieldNode& operator=(const WaterHeightfieldNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    // The whole frame: forces from the floor, the solver's step and the
    // quad's element.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // Writes the floor's forces into the force texture, made (again) when
    // its size differs from the floor's; false, writing nothing, without a
    // floor, its pressures or a size.
    bool RefreshForces(const Core::PressureFloor* floor);
    // 1 - clamp(time step x dampening, 0, 1).
    static float DampeningFactor(float timeStep, float dampening);
    // The noise of one cell, 0.12 .. 1, from the counter's hash.
    static float CellNoise(uint32_t counter);

    D3D11::Texture* GetForceTexture() const { return m_forceTexture.Get(); }
    BaseGeometry* GetGeometry() const { return m_geometry.Get(); }

    Scenegraph::Envelope m_simulationSpeed{"Simulation Speed", 1.0f};
    Scenegraph::Envelope m_baseLength{"Base Length", 1.0f};
    Scenegraph::Envelope m_baseSpeed{"Base Speed", 1.0f};
    Scenegraph::Envelope m_zScale{"Z Scale", 1.0f};
    Scenegraph::Envelope m_velocityDampening{"Velocity Dampening", 0.0f};
    Scenegraph::Envelope m_normalDisplacement{"Normal Displacement", 0.0f};
    Core::Vector4 m_colour{1.0f, 1.0f, 1.0f, 1.0f};
    WaterGPUHeightfieldSolver m_solver;
    // Not owned: the document side's colour image.
    D3D11::Texture* m_colourImage = nullptr;
    // One float a floor cell, written by the CPU every stepped frame.
    Core::Ref<D3D11::Texture> m_forceTexture;
    // Advanced by one for every force cell written; never reset.
    uint32_t m_noiseCounter = 0;
    Core::Ref<BaseGeometry> m_geometry;
    // Not owned: the document side's shader, or the shared effect.
    BaseShader* m_currentShader = nullptr;
    SharedRef<BaseShader> m_defaultShader;
};

} // namespace Halvenmark::Fwd
