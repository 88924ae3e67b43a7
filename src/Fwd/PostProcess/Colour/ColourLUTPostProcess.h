#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"

namespace Halvenmark::Fwd {

class CubeLUTFile;

// Maps every pixel of the layer's image through a colour lookup table: a
// 1D table per channel, or a 3D table interpolated tetrahedrally. The
// lookup runs in the chosen working space ("Gamma 2.2" or "Linear"); the
// pixel is converted into it before and back after, taking into account
// whether the image is still linear at this point of the frame.
class ColourLUTPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "ColourLUTPostProcessShader";
    static constexpr const char* kTechnique1D = "ApplyLut1D";
    static constexpr const char* kTechnique3D = "ApplyLut3D";
    static constexpr int32_t kWorkingSpaceGamma = 0;
    static constexpr int32_t kWorkingSpaceLinear = 1;

    ColourLUTPostProcess();
    ~ColourLUTPostProcess() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    Core::BaseNode* CreateClone() override;

    // The power that takes the layer's values into the working space: the
    // image is still linear when the frame lights in linear space and its
    // gamma conversion is still to come.
    static float ColourSpacePower(bool stillLinear, int32_t workingSpace);

    // 0 "Gamma 2.2", any other value "Linear".
    int32_t m_workingColourSpace = kWorkingSpaceGamma;
    // The table of the assigned resource; the resource owns it.
    CubeLUTFile* m_lookupTable = nullptr;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    Core::Ref<BaseGeometry> m_triangle;
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
