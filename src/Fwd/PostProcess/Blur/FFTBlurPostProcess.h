#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::D3D11 {
class StructuredBuffer;
}

namespace Halvenmark::Fwd {

class GPUFFT;

// Blurs the layer with a kernel of any size in the same time: the image is
// shrunk to at most 512 a side, multiplied in the frequency domain by the
// spectrum of a kernel made from a shape image (a box without one),
// enlarged again and blended over the input. A threshold blurs only what
// is brighter, which makes a glow of the shape. The kernel's spectrum is
// kept from frame to frame and rebuilt only when the kernel changes.
class FFTBlurPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "FFTBlurShader";
    static constexpr uint32_t kMaxWorkingSize = 512;
    // The transform's smallest size: smaller images are padded with zeros
    // up to it.
    static constexpr uint32_t kMinFFTSize = 32;
    static constexpr uint32_t kMinInputSize = 16;

    // The sizes one frame works with.
    struct Plan
    {
        uint32_t shift = 0;
        uint32_t width = 0, height = 0;       // working image
        uint32_t fftWidth = 0, fftHeight = 0; // transform
        uint32_t kernelWidth = 0, kernelHeight = 0;
    };
    // The plan for an input of W x H; `blurSize` is "Blur Size" in percent
    // of the working width, `shapeAspect` the shape's width over its height
    // (1 without a shape). A negative minimum shift counts as 0.
    static Plan PlanFor(uint32_t width, uint32_t height, int32_t minimumShift, float blurSize, float shapeAspect);

    FFTBlurPostProcess();
    ~FFTBlurPostProcess() override;

    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    // Gives the kernel spectrum back: the next Render builds it again.
    void ResetState() override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // The kernel image; a different one makes the next Render rebuild the
    // kernel. Not owned.
    void SetBlurShape(D3D11::Texture* shape);
    D3D11::Texture* GetBlurShape() const { return m_blurShape; }
    // How often the kernel spectrum was built, for tools and tests.
    uint32_t KernelBuildCount() const { return m_kernelBuilds; }
    bool HoldsKernelSpectrum() const { return m_kernelReal.Get() != nullptr; }

    int32_t m_minimumShift = 2;
    Scenegraph::Envelope m_blurSize{"Blur Size", 0.01f};
    Scenegraph::Envelope m_threshold{"Threshold", 0.0f};

protected:
    BaseShader* GetBuiltInShader() override;

private:
    void ReleaseKernelSpectrum();
    bool BuildKernel(BaseShader& shader, RenderContext& ctx, const Plan& plan);

    D3D11::Texture* m_blurShape = nullptr;
    Core::Ref<D3D11::StructuredBuffer> m_kernelSum;
    // Kept across frames until the kernel's inputs change; the leases give
    // the textures back to the cache when they end.
    D3D11::CacheLease<D3D11::Texture> m_kernelReal;
    D3D11::CacheLease<D3D11::Texture> m_kernelImaginary;
    bool m_kernelDirty = true;
    uint32_t m_lastKernelWidth = 0;
    uint32_t m_lastKernelHeight = 0;
    uint32_t m_lastFFTWidth = 0;
    uint32_t m_lastFFTHeight = 0;
    uint32_t m_kernelBuilds = 0;
    D3D11::SharedRef<GPUFFT> m_fft;
    D3D11::SharedRef<BaseShader> m_builtInShader;
    D3D11::SharedRef<D3D11::Texture> m_defaultShape;
};

} // namespace Halvenmark::Fwd
