#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Fields/Fluid2DSolver.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Core {
class PressureFloor;
}
namespace Halvenmark::D3D11 {
struct TextureMapping;
}

namespace Halvenmark::Fwd {

// A 1024 x 1024 GPU fluid of velocity and coloured dye drawn on a flat quad
// over -1..1 in x and z. The pressure floor is its only source of motion:
// each stepped frame the floor's pressures become dye of the current ramp
// colour and its motion vectors, plus a hashed swirl, velocity; the last
// forces written are added again every frame. The fluid restarts empty
// while the local time is below a tenth of a second. The swirl phase and
// the colour counter are shared by every node of the kind, so several
// nodes step through one colour sequence together. It has no type code of
// its own.
class Fluid2DNode : public Scenegraph::Node
{
public:
    static constexpr const char* kShaderName = "Fluid2DRender";
    static constexpr uint32_t kGridSide = 1024;
    static constexpr float kRestartTime = 0.1f;
    static constexpr float kSwirlPhaseStep = 0.005f;
    static constexpr float kMotionLimit = 0.3f;
    static constexpr uint32_t kColourRampPrime = 2027;

    Fluid2DNode();
    ~Fluid2DNode() override;
    Fluid2DNode(const Fluid2DNode&) = delete;
    Fluid2DNode& operator=(const Fluid2DNode&) = delete;

    // The whole frame: restart, forces, the fluid's step and the quad's
    // element.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // Moves the shared swirl phase and colour counter on and, with a floor,
    // rewrites both force textures from it.
    void GenerateForces();
    // The dye colour of a colour counter: the linked ramp's entry, white
    // without a ramp or with an empty one.
    Core::Vector3 DyeColour(uint32_t colourCounter) const;

    D3D11::Texture* GetVelocityForceTexture() const { return m_velocityForceTexture.Get(); }
    D3D11::Texture* GetDensityForceTexture() const { return m_densityForceTexture.Get(); }
    BaseGeometry* GetGeometry() const { return m_geometry.Get(); }

    // Shared by every Fluid 2D node.
    static inline float s_swirlPhase = 0.0f;
    static inline uint32_t s_colourCounter = 0;

    Scenegraph::NodeInput m_colourRampInput{"Colour Ramp", Core::kManyLinkInput};
    Scenegraph::Envelope m_simulationSpeed{"Simulation Speed", 1.0f};
    Scenegraph::Envelope m_velocityScale{"Velocity Scale", 0.0f};
    Scenegraph::Envelope m_randomVelocityScale{"Random Velocity Scale", 0.0f};
    Core::Vector4 m_colour{1.0f, 1.0f, 1.0f, 1.0f};
    Fluid2DSolver m_solver;
    // Two floats a floor cell (the velocity) and four (the dye), written by
    // the CPU in place.
    Core::Ref<D3D11::Texture> m_velocityForceTexture;
    Core::Ref<D3D11::Texture> m_densityForceTexture;
    // Advanced by three for every cell written; never reset.
    uint32_t m_noiseCounter = 0;
    Core::Ref<BaseGeometry> m_geometry;
    // Not owned: the document side's shader, or the shared effect once the
    // first frame took it.
    BaseShader* m_currentShader = nullptr;
    SharedRef<BaseShader> m_defaultShader;

private:
    // Both textures of the floor's size, made again when it changed.
    bool EnsureForceTextures(uint32_t width, uint32_t height);
    // Every floor cell's dye and velocity, row by row at each texture's
    // pitch; the noise counter keeps where it ended.
    void WriteForceCells(const Core::PressureFloor& floor, const Core::Vector3& dye, float a, float e,
                         const D3D11::TextureMapping& densityMap, const D3D11::TextureMapping& velocityMap);
};

} // namespace Halvenmark::Fwd
