#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
// Complete for the inline release of the class-wide effect.
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Platform/Gpu/GpuTypes.h"

namespace Halvenmark::Fwd {

// One channel of the blend step that ends the pixel shader of an image
// effect (PostProcessBlendChannel in the shared shader header), on the CPU:
// the effect's result e over the input s at the channel's amount b. Modes
// outside 0..9 give e; the result is clamped below at 0 only.
float BlendStepChannel(float s, float e, float b, int32_t mode);

// The reference an effect class's instances hold to the class's effect,
// compiled at build time into `blob`: the first instance of the class
// creates the effect, the others share it through the device's table of
// shared objects, and it goes with the last one, so a later instance
// creates it again. Taken at construction when a device is open, else at
// the first render.
class ClassWideEffect
{
public:
    // Out of line, like Reset: the effect's class is only declared here.
    ClassWideEffect();
    ClassWideEffect(std::string_view key, const uint8_t* blob, size_t size);
    ~ClassWideEffect();
    ClassWideEffect(ClassWideEffect&&) noexcept;
    ClassWideEffect& operator=(ClassWideEffect&&) noexcept;

    // The effect, taken from the current device when not held yet; null
    // without a device.
    BaseShader* Get();
    BaseShader* Held() const { return m_effect.Get(); }
    void Reset();

private:
    std::string_view m_key;
    const uint8_t* m_blob = nullptr;
    size_t m_size = 0;
    D3D11::SharedRef<BaseShader> m_effect;
};

// The post chain's step of the image effects: `node`'s Render on the image
// of the context's current render layer (or the manager's first layer),
// which then holds the result. Nothing without a context, a manager, a
// layer or an image. Effects on BasePostProcessNode that run like image
// effects call it too.
void ExecuteOnLayerImage(BasePostProcessNode& node, RenderContext* ctx, RenderManager* renderManager);

// The base of the image effects: each runs one pass per technique of its
// effect into targets of the input's size and format taken from the
// render-target cache, each pass reading the one before, and hands the
// last target to the layer as its new image. Effects that work through the
// shared vision toolbox run its operations through m_visionUtils instead.
class BaseImagePostProcessNode : public BasePostProcessNode
{
public:
    BaseImagePostProcessNode() = default;
    ~BaseImagePostProcessNode() override;

    // Render on the layer's image; nothing when the manager has no layers
    // or the layer has no image.
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    // The same step, which also does nothing without a context or a
    // manager.
    void ExecuteIfReady(RenderContext* ctx, RenderManager* renderManager);

    VisionProcessingUtils m_visionUtils;
    // This instance's reference to its class's effect; empty for effects
    // that run through m_visionUtils only.
    ClassWideEffect m_builtinShader;

protected:
    // Called by an effect class's constructor, last: takes the class's
    // effect, creating it when this is the only instance.
    void UseClassWideEffect(std::string_view key, const uint8_t* blob, size_t size);
    BaseShader* GetBuiltInShader() override { return m_builtinShader.Get(); }

    // The opening steps of Render: false (the image untouched) while the
    // node is inactive or "Active" is below 0.1, or when it has neither a
    // "Shader" resource's effect nor a class-wide one; else the effect is
    // chosen and its blend parameters set.
    bool BeginRender();
    // One pass of `technique` into a new target of the given size and
    // format from the cache, locked; the caller binds the pass's inputs
    // first. A technique the effect lacks draws nothing and leaves the new
    // target cleared to transparent black, so a reused target never shows
    // an earlier effect's image. Empty without a cache or a target.
    D3D11::RenderTargetLease RunPass(RenderContext& ctx, const char* technique, uint32_t width, uint32_t height,
                                     Platform::Gpu::Format format);
    // A pass into a target of the input's size and format.
    D3D11::RenderTargetLease RunPass(RenderContext& ctx, const char* technique, const D3D11::RenderTarget& input);
    // The last pass's target becomes the image: the input goes back to the
    // cache. Nothing when the pass produced none.
    static void FinishRender(RenderContext& ctx, D3D11::RenderTarget*& image, D3D11::RenderTargetLease& result);
    // Sets a texture parameter by semantic (skipped when the effect lacks
    // it).
    void SetTexture(const char* semantic, D3D11::Texture* texture);
};

} // namespace Halvenmark::Fwd
