#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::Fwd {

// What the two glitch effects share: both shear the image sideways row
// band by row band, computing the shift in the vertex stage of a plane of
// kStripCount horizontal strips (so it is constant along a row and varies
// smoothly between the vertex rows), and both read an optional mask image
// that scales the shift where it is dark.
namespace DistortionStrips {

constexpr uint32_t kStripCount = 512;
// The render context's display value in which the RGB distortion stays out
// of the frame.
constexpr int32_t kSkipRgbDistortionValue = 1;

} // namespace DistortionStrips

// Shifts the red, green and blue channels by different amounts: a sine of
// the row, scaled per channel and roughened by "RANDOMTABLE".
class RGBDistortPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "RGBDistortShader";
    static constexpr const char* kRandomTableKey = "RGBDistortPostProcess/randomTable";

    RGBDistortPostProcess();
    ~RGBDistortPostProcess() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // The base's submission, except while the context's display value asks
    // the effect to stay out.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // "Active", "Blend Amount", "Amount", "Red Distortion",
    // "Green Distortion", "Blue Distortion", "Disort Y Scale",
    // "Sine Scale", "Noise Scale", "Speed".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // "Mask Image", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // Made by the first Render, kept with the node.
    BaseGeometry* StripPlane() const { return m_stripPlane.Get(); }
    D3D11::Texture* RandomTable() const { return m_randomTable.Get(); }

    ImageNodeInput m_maskImage{"Mask Image", 1000};
    Scenegraph::Envelope m_redDistortion{"Red Distortion", 0.0f};
    Scenegraph::Envelope m_greenDistortion{"Green Distortion", 0.0f};
    Scenegraph::Envelope m_blueDistortion{"Blue Distortion", 0.0f};
    Scenegraph::Envelope m_distortYScale{"Disort Y Scale", 0.0f};
    Scenegraph::Envelope m_sineScale{"Sine Scale", 0.0f};
    Scenegraph::Envelope m_noiseScale{"Noise Scale", 0.0f};
    Scenegraph::Envelope m_amount{"Amount", 0.0f};
    Scenegraph::Envelope m_speed{"Speed", 0.0f};

protected:
    BaseShader* GetBuiltInShader() override;

private:
    Core::Ref<BaseGeometry> m_stripPlane;
    D3D11::SharedRef<BaseShader> m_builtInShader;
    D3D11::SharedRef<D3D11::Texture> m_randomTable;
};

// Shifts the image like a bad signal: the sine shift of the rows, random
// horizontal tearing (smooth or, with "Blockiness", in steps), blocky pixel
// noise, and now and then the frame rolling or jumping. Reads both random
// tables.
class DistortPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "DistortShader";
    static constexpr const char* kRandomTableKey = "DistortPostProcess/randomTable";
    static constexpr const char* kRandomTable2Key = "DistortPostProcess/randomTable2";
    // Pixel noise is given in 1024ths of the image.
    static constexpr float kPixelNoiseUnit = 1.0f / 1024.0f;

    DistortPostProcess();
    ~DistortPostProcess() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // "Active", "Blend Amount", "Amount", "Disort Y Scale", "Sine Scale",
    // "Noise Scale", "Speed", "Pixel Noise X", "Pixel Noise Y",
    // "Pixel Noise Scale X", "Pixel Noise Scale Y", "Blockiness",
    // "Frame Time Difference", "Distortion", "Frame Glitch Amount",
    // "Time Glitch Amount".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // "Mask Image", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    BaseGeometry* StripPlane() const { return m_stripPlane.Get(); }
    D3D11::Texture* RandomTable() const { return m_randomTable.Get(); }
    D3D11::Texture* RandomTable2() const { return m_randomTable2.Get(); }

    ImageNodeInput m_maskImage{"Mask Image", 1000};
    Scenegraph::Envelope m_distortYScale{"Disort Y Scale", 0.0f};
    Scenegraph::Envelope m_sineScale{"Sine Scale", 0.0f};
    Scenegraph::Envelope m_noiseScale{"Noise Scale", 0.0f};
    Scenegraph::Envelope m_amount{"Amount", 0.0f};
    Scenegraph::Envelope m_speed{"Speed", 0.0f};
    Scenegraph::Envelope m_pixelNoiseX{"Pixel Noise X", 0.0f};
    Scenegraph::Envelope m_pixelNoiseY{"Pixel Noise Y", 0.0f};
    Scenegraph::Envelope m_pixelNoiseScaleX{"Pixel Noise Scale X", 0.0f};
    Scenegraph::Envelope m_pixelNoiseScaleY{"Pixel Noise Scale Y", 0.0f};
    Scenegraph::Envelope m_blockiness{"Blockiness", 0.0f};
    // Carried and animated; no pass reads it.
    Scenegraph::Envelope m_frameTimeDifference{"Frame Time Difference", 0.0f};
    Scenegraph::Envelope m_distortion{"Distortion", 0.0f};
    Scenegraph::Envelope m_frameGlitchAmount{"Frame Glitch Amount", 0.0f};
    Scenegraph::Envelope m_timeGlitchAmount{"Time Glitch Amount", 0.0f};

protected:
    BaseShader* GetBuiltInShader() override;

private:
    void BindDistortion(BaseShader& shader) const;

    Core::Ref<BaseGeometry> m_stripPlane;
    D3D11::SharedRef<BaseShader> m_builtInShader;
    D3D11::SharedRef<D3D11::Texture> m_randomTable;
    D3D11::SharedRef<D3D11::Texture> m_randomTable2;
};

} // namespace Halvenmark::Fwd
