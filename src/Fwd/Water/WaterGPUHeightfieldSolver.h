#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Core {
struct Matrix;
struct Vector2;
} // namespace Halvenmark::Core

namespace Halvenmark::Fwd {

// Ripples on a 2D grid, simulated on the GPU with the discrete wave
// equation by the shared "WaterHeightfieldSolver" effect. The state texture
// holds (height, rate of change, peak, 0) per texel, the normal map the
// surface normal x 0.5 + 0.5 and the height; both are cache textures that
// every pass replaces by a fresh one (ping-pong). Forces raise the height,
// a collision image pins it, and the normal map can refract an image.
// Owners call, each frame: SetResolution, the parameters, any forces,
// Update, then read the textures or ApplyWaterDisplacement. Render thread
// only; no messages.
class WaterGPUHeightfieldSolver
{
public:
    static constexpr const char* kShaderName = "WaterHeightfieldSolver";
    static constexpr uint32_t kMinimumSize = 16;
    static constexpr uint32_t kMaximumSize = 4096;
    static constexpr uint32_t kGroupSize = 8;
    static constexpr float kMinimumForceRadius = 0.00001f;
    static constexpr float kMaximumForceRadius = 10000.0f;

    WaterGPUHeightfieldSolver();
    virtual ~WaterGPUHeightfieldSolver();
    WaterGPUHeightfieldSolver(const WaterGPUHeightfieldSolver&) = delete;
    WaterGPUHeightfieldSolver& operator=(const WaterGPUHeightfieldSolver&) = delete;

    // Gives both textures back: the next Update starts flat and still.
    virtual void ReleaseTextures();
    // Two sub-steps of the wave equation of the (limited) time step, then
    // the normal map when asked. Without a collision texture nothing
    // collides; without a transform the effect keeps the last one.
    virtual void Update(RenderContext& ctx, float timeStep, bool updateNormals, D3D11::Texture* collision,
                        const Core::Matrix* collisionTransform);

    // Each side at least kMinimumSize, rounded up to a multiple of
    // kGroupSize, at most kMaximumSize; textures of another size go back.
    void SetResolution(uint32_t width, uint32_t height);
    // Adds |red| + |green| of the force texture to the heights.
    void AddForces(RenderContext& ctx, D3D11::Texture* force);
    // Adds a cone of the radius (in -1..1 grid space, y down) around the
    // position, `strength` high at its centre.
    void AddForcePosition(RenderContext& ctx, float radius, const Core::Vector2& position, float strength);
    // Refracts the image through the normal map into a new cache target
    // that takes the image's place.
    void ApplyWaterDisplacement(RenderContext& ctx, float amount, D3D11::RenderTargetLease& target, float brightness,
                                float blend);

    // The sub-step Update takes: at most 0.5 h / c (so c dt / h <= 0.5),
    // 0 unless above 0.
    static float LimitedTimeStep(float timeStep, float cellSize, float waveSpeed);
    // c^2 dt / h^2 of that step.
    static float WaveFactor(float timeStep, float cellSize, float waveSpeed);
    static uint32_t GridSide(uint32_t requested);
    // The shared built-in effect while any solver holds it, else null.
    static BaseShader* SharedEffect();

    D3D11::TextureLease m_stateTexture;
    D3D11::TextureLease m_normalMap;
    float m_velocityDampening = 1.0f;
    float m_cellSize = 1.0f;
    float m_waveSpeed = 1.0f;
    float m_zScale = 1.0f;
    float m_aspectRatio = 1.0f;
    int32_t m_width = 512;
    int32_t m_height = 512;
    // Not owned: a substitute an owner puts here, or the shared effect once
    // an operation has run.
    BaseShader* m_effect = nullptr;
    SharedRef<BaseShader> m_sharedEffect;
    SharedRef<BaseGeometry> m_quadGeometry;

private:
    // `m_effect`, made the shared effect when null.
    BaseShader* Effect();
    // A W x H float texture with a write view; empty without a cache.
    D3D11::TextureLease LeaseGridTexture() const;
    // A texture that does not have the grid's size goes back.
    void DropMismatched(D3D11::TextureLease& texture) const;
    // One pass of a force or wave technique: a fresh state written from the
    // current one; false when it did not run.
    bool RunStatePass(RenderContext& ctx, BaseShader& shader, const char* technique);
    void Dispatch(RenderContext& ctx, BaseShader& shader) const;
};

} // namespace Halvenmark::Fwd
