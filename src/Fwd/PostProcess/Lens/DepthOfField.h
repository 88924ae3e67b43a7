#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"

namespace Halvenmark::D3D11 {
class DrawIndirectArgumentBuffer;
class GenerateDrawCall;
class StructuredBuffer;
class Texture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

// Blurs the layer's image by each pixel's distance from the camera's focal
// plane. A focus pass splits every pixel into a far and a near field with
// a signed circle of confusion; reductions of its minimum and maximum to
// 8 x 8-pixel tiles sort them into far, far-big and near lists; compute
// passes gather each list, dispatched from its GPU count, with a kernel
// shaped as a circle, a hexagon or an image; a composite mixes the blurred
// fields back over the sharp image.
class DepthOfField : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "DepthOfFieldShader";
    static constexpr uint32_t kFishEyeCameraPrime = 2099;
    static constexpr uint32_t kPanoramaCameraPrime = 1789;
    static constexpr uint32_t kMaxTileGroups = 4194304;
    // The focal range never goes below this before it is inverted: without
    // a camera it is 0.
    static constexpr float kMinimumFocalRange = 1e-5f;

    enum SampleShape : int32_t
    {
        kCircle = 0,
        kHexagon = 1,
        kImage = 2,
    };

    // What BindParameters derives from the envelopes, the camera's
    // blurriness and the G-buffer size.
    struct Parameters
    {
        float blurSize = 0.0f;
        float blurSizeScaledX = 0.0f;
        float blurSizeScaledY = 0.0f;
        float radius = 1.0f;
        int32_t kernelHalfSize = 2;
        int32_t expandKernelSize = 1;
    };

    DepthOfField();
    ~DepthOfField() override;

    // The base's submission; the context's blur size becomes "Max Blur
    // Size" when the node enters the chain, and a fish-eye or panorama
    // camera runs it after the transparent objects whatever the switch.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // The whole effect on the layer; Render stays empty, so a parent that
    // applies its post-process children gets no depth of field.
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    // "Active", "Blend Amount", "Max Blur Size", "Sampling Quality",
    // "Sample Shape Rotation".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // "Sample Shape Image", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    Parameters ComputeParameters(uint32_t width, uint32_t height, float blurriness) const;
    // A reduction's side: the source's halved, an odd last texel kept.
    static uint32_t HalvedSize(uint32_t size) { return (size + 1) / 2; }
    // The kernel pass: the image's only with an image to shape it by, the
    // geometric one (hexagon, else circle) otherwise.
    static const char* KernelTechnique(int32_t shape, bool hasTexture)
    {
        return shape == kImage && hasTexture ? "GenerateSamplePointsTexture" : "GenerateSamplePointsHexagon";
    }
    // Whether the gathers walk the kernel's grid themselves (the circle and
    // the hexagon) instead of reading it back from the kernel buffer (the
    // image's): on a software rasteriser those reads cost more than the
    // taps.
    static bool GeometricGather(int32_t shape, bool hasTexture) { return !(shape == kImage && hasTexture); }
    // The kernel half sizes whose geometric gathers have passes of their own.
    static constexpr int32_t kMinSizedKernel = 2;
    static constexpr int32_t kMaxSizedKernel = 6;
    // The texture the kernel is shaped by: the linked image's, else the
    // wrapper's; null for the geometric kernels.
    D3D11::Texture* FindShapeTexture() const;
    // Sets the parameter set on the effect and rebuilds the kernel; false
    // without a G-buffer size.
    bool BindParameters(RenderContext& ctx, RenderLayer& layer);
    void GenerateSampleKernel(RenderContext& ctx, int32_t kernelHalfSize);
    // The far, near and focus targets of the layer drawn; false when one
    // is missing.
    bool RenderFocusDistances(RenderContext& ctx, RenderLayer& layer);

    ImageNodeInput m_sampleShapeImage{"Sample Shape Image", 1000};
    Scenegraph::Envelope m_maxBlurSize{"Max Blur Size", 0.1f};
    Scenegraph::Envelope m_samplingQuality{"Sampling Quality", 1.0f};
    // Degrees.
    Scenegraph::Envelope m_sampleShapeRotation{"Sample Shape Rotation", 0.0f};
    int32_t m_sampleShape = kCircle;
    D3D11::Texture* m_sampleShapeTexture = nullptr;
    // Off, the geometric gathers walk their grid at run time at every
    // kernel size (the passes compiled per size must match them).
    bool m_sizedGathers = true;

    // This frame's kernel and its point count, held until the next
    // frame's replace them.
    D3D11::CacheLease<D3D11::StructuredBuffer> m_kernelPoints;
    D3D11::CacheLease<D3D11::StructuredBuffer> m_kernelPointCount;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    Core::Ref<D3D11::GenerateDrawCall> m_drawCallGenerator;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_farArgs;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_farBigArgs;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_nearArgs;
    D3D11::SharedRef<BaseShader> m_builtInShader;
    // The kernel half size of this frame's kernel.
    int32_t m_kernelHalfSize = 2;
    // The G-buffer size BindParameters found.
    uint32_t m_width = 0;
    uint32_t m_height = 0;
};

} // namespace Halvenmark::Fwd
