#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"

namespace Halvenmark::Fwd {

// What the multi-view cameras share when they turn the atlas their views
// were drawn into into the final image: the layer they resolve, the rule by
// which their outputs replace the layer's targets, and their shared effects.

// The render layer a camera resolves: the context's current layer, else the
// render manager's first; null without either.
RenderLayer* CameraResolveLayer(const RenderContext& ctx);

// The targets one resolve draws into and the scratch arrays it reads from,
// all locked in the render-target cache; any may be null.
struct CameraResolveOutputs
{
    static constexpr int32_t kMaxScratch = 3;

    D3D11::RenderTarget* m_colour = nullptr;
    D3D11::DepthStencil* m_depth = nullptr;
    D3D11::RenderTarget* m_motion = nullptr;
    D3D11::TextureArray* m_scratch[kMaxScratch] = {};
};

// How a camera's resolve went.
enum class CameraResolveOutcome
{
    // The outputs hold the resolved image.
    Drawn,
    // The effect lacks a technique the camera needs (a custom effect, or a
    // mode with none): nothing was drawn.
    MissingTechnique,
    // The cache could not give every output; it reports that itself.
    NoTargets,
};

// Ends a camera's resolve. When drawn, each output that is set takes the
// place of the layer's target of its kind (colour: the composition buffer
// the frame is copied from; depth: the layer's own depth-stencil; motion:
// the motion target), and the target it replaces goes back to the cache; an
// output depth for a layer that borrows another layer's depth goes back
// instead. Otherwise every output goes back and the layer keeps its own
// targets, because an undrawn or cleared target would blank the frame; the
// first missing technique of a camera is reported, `reported` remembering
// it, so a camera that stays so configured reports once. The scratch arrays
// go back either way, and `outputs` is emptied. Answers whether the layer
// took the outputs.
bool FinishCameraResolve(RenderLayer& layer, CameraResolveOutputs& outputs, CameraResolveOutcome outcome,
                         bool& reported, const char* cameraName, const char* techniqueName);

// Builds of a camera effect that leave out reads a frame does not need. The
// effects choose between a per-sample and a plain input, and skip the
// motion cube, by flags; a software rasteriser runs both sides of such a
// branch, so a read switched off by a flag still costs its full price. A
// build without the read has the same techniques and parameters.
enum CameraEffectBuild : uint32_t
{
    // Reads every input either way; what a custom effect is always given.
    kCameraEffectFull = 0,
    // Every layer texture it reads is single-sampled.
    kCameraEffectPlainInputs = 1u << 0,
    // The layer has no motion target, so no motion cube is read.
    kCameraEffectNoMotion = 1u << 1,
};
constexpr int32_t kCameraEffectBuildCount = 4;

// An engine effect of the cameras, compiled from the program's own text the
// first time a camera needs it while a device exists, and shared by every
// camera of a kind: each camera counts itself as a user for its life, and
// the last user drops the effect (and the full-screen triangle all the
// kinds share), so a later device compiles them afresh. Each build is
// compiled when first asked for; a failed compilation is reported once and
// not tried again until then. Render thread only.
class SharedCameraEffect
{
public:
    SharedCameraEffect(const char* name, const char* text) : m_name(name), m_text(text) {}
    SharedCameraEffect(const SharedCameraEffect&) = delete;
    SharedCameraEffect& operator=(const SharedCameraEffect&) = delete;

    void AddUser();
    void ReleaseUser();
    // Null without a device or after a failed compilation. `build` is a
    // combination of CameraEffectBuild flags.
    BaseShader* GetShader(uint32_t build = kCameraEffectFull);
    // The triangle that covers the viewport; null without a device.
    static BaseGeometry* GetFullScreenTriangle();

private:
    const char* m_name;
    const char* m_text;
    int32_t m_users = 0;
    bool m_compiled[kCameraEffectBuildCount] = {};
    Core::Ref<BaseShader> m_shaders[kCameraEffectBuildCount];
};

// The build of a camera's own effect that reads the given layer textures
// (any may be null): plain inputs when none is multisampled, no motion
// without a motion texture.
uint32_t CameraEffectBuildFor(const D3D11::Texture* colour, const D3D11::Texture* depth,
                              const D3D11::Texture* motion);

// Small steps of the resolves.
namespace CameraResolveSteps {

// Sets a parameter by semantic when the effect has it; nothing without an
// effect. The shared setters, for a shader that may be null.
void SetUInt(BaseShader* shader, const char* semantic, uint32_t value);
void SetFloat(BaseShader* shader, const char* semantic, float value);
void SetView(BaseShader* shader, const char* semantic, Platform::Gpu::ShaderResourceView* view);
void SetTexture(BaseShader* shader, const char* semantic, D3D11::Texture* texture);

// Binds a layer texture the way the camera effects read it: the per-sample
// view under `msSemantic` when the texture is multisampled, else the plain
// texture under `plainSemantic`, with the sample count under
// `samplesSemantic` so the shader picks; a multisample variable cannot read
// a single-sample texture. Null unbinds both.
void BindLayerTexture(BaseShader* shader, D3D11::Texture* texture, const char* msSemantic, const char* plainSemantic,
                      const char* samplesSemantic);

// Draws the geometry with the technique over every pass; false without one.
bool DrawTechnique(RenderContext& ctx, BaseShader* shader, BaseGeometry* geometry,
                   D3D11::ShaderTechnique* technique);

// Pushes one slice of an array as the only target, with a viewport over it.
bool PushSlice(RenderContext& ctx, D3D11::TextureArray* array, uint32_t slice);
void PopTargets(RenderContext& ctx);

} // namespace CameraResolveSteps

} // namespace Halvenmark::Fwd
