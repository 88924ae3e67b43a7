#pragma once

#include <cstdint>

#include "Core/Math/Colour.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class BaseGeometry;
class BaseShader;
class EffectRenderElement;
class RenderManager;

// The video nodes that key, threshold, recolour, combine, fill or show the
// chain's image. Each keeps the video-processing type code and does its GPU
// work through its vision utilities; like every video node, a Process that
// makes nothing passes its input on. Members that are not envelopes are
// written by the document wrappers.

// Replaces the pixels near the key colour by the replace colour, or writes
// the key as a mask.
class VideoColourKeyNode : public VideoProcessingBaseNode
{
public:
    VideoColourKeyNode();
    ~VideoColourKeyNode() override;

    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    Core::Colour m_keyColour{0.0f, 0.0f, 0.0f, 0.0f};
    Core::Colour m_replaceColour{0.0f, 0.0f, 0.0f, 0.0f};
    Scenegraph::Envelope m_falloff{"Falloff", 0.0f};
    Scenegraph::Envelope m_threshold{"Threshold", 0.0f};
    int32_t m_outputMaskOnly = 0;
};

// Keeps what lies above (mode 0), below (1) or on both sides of the
// threshold, fading over the falloff range; output mode 1 writes the fade
// as a grey mask.
class VideoThresholdNode : public VideoProcessingBaseNode
{
public:
    VideoThresholdNode();
    ~VideoThresholdNode() override;

    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    Scenegraph::Envelope m_threshold{"Threshold", 0.0f};
    Scenegraph::Envelope m_falloffRange{"Falloff Range", 0.0f};
    Scenegraph::Envelope m_falloffPower{"Falloff Power", 0.0f};
    int32_t m_mode = 0;
    int32_t m_outputMode = 0;
};

// Maps each pixel's brightness onto a palette: the image of the first node
// linked to "Source Image" (a colour ramp, an image plane, a 2D image or a
// video node), else the palette resource; without either it passes its
// input on.
class VideoRecolourNode : public VideoProcessingBaseNode
{
public:
    VideoRecolourNode();
    ~VideoRecolourNode() override;

    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    // Asks the video nodes linked to "Source Image" for their output, then
    // does what every video node does.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The palette this frame: the first source's image, else the palette
    // resource; null for none.
    D3D11::Texture* FindPalette();

    // The "Colour Image" resource's texture, or null (not owned).
    D3D11::Texture* m_paletteTexture = nullptr;
    Scenegraph::Envelope m_inputScale{"Input Scale", 1.0f};
    Scenegraph::Envelope m_inputOffset{"Input Offset", 0.0f};
    Scenegraph::NodeInput m_sourceImageInput{"Source Image", Core::kManyLinkInput};
};

// Combines the chain's image with the images linked to "Composite Source",
// in one of fifteen blend modes, or puts the first one's luminance into its
// alpha. Without a source image it passes its input on.
class VideoCompositeNode : public VideoProcessingBaseNode
{
public:
    enum BlendMode : int32_t
    {
        kComposite = 0,
        kLinear = 1,
        kAdd = 2,
        kSubtract = 3,
        kMultiply = 4,
        kMax = 5,
        kMin = 6,
        kScreen = 7,
        kLight = 8,
        kDifference = 9,
        kExclusion = 10,
        kDodge = 11,
        kBurn = 12,
        kNegate = 13,
        kOverlay = 14,
    };
    static constexpr int32_t kBlendModeCount = 15;
    // The wrapper's names of the blend modes, by mode.
    static const char* const kBlendModeNames[kBlendModeCount];

    VideoCompositeNode();
    ~VideoCompositeNode() override;

    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    // The base's answer, or a linked video node that needs an update, or a
    // linked generator that drew this frame.
    bool NeedsUpdate() override;
    // The linked video nodes and generators, then the base's list.
    int32_t GetVideoProcessingInputs(Scenegraph::BaseNode** out, int32_t capacity) override;
    // What every video node does; the linked sources are asked for their
    // images too, which nobody else may read.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The blend formula of the vision utilities a blend mode draws with;
    // -1 for the modes that do not blend through a formula.
    static int32_t BlendFormula(int32_t blendMode);

    ImageNodeInput m_compositeSourceInput{"Composite Source", Core::kSingleLinkInput};
    Scenegraph::Envelope m_blendAmount{"Blend Amount", 1.0f};
    int32_t m_useAlphaChannel = 1;
    int32_t m_copyToAlphaChannel = 0;
    int32_t m_blendMode = kComposite;
    Core::Colour m_colour0{1.0f, 1.0f, 1.0f, 1.0f};
    Core::Colour m_colour1{1.0f, 1.0f, 1.0f, 1.0f};
};

// Fills the image outwards from its opaque pixels, stopped by edges: the
// image of a video node linked to "Edge Image", else edges found in the
// input and grown by a pixel.
class VideoFloodFillNode : public VideoProcessingBaseNode
{
public:
    // The edges found without an edge image: neighbours one pixel apart,
    // their gradient scaled this much.
    static constexpr int32_t kEdgeKernelWidth = 1;
    static constexpr float kEdgeScale = 50.0f;
    // The fill stops at edge pixels brighter than this.
    static constexpr float kFillEdgeThreshold = 0.5f;

    VideoFloodFillNode();
    ~VideoFloodFillNode() override;

    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    // Asks the video nodes linked to "Edge Image" for their output, then
    // does what every video node does.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    Scenegraph::NodeInput m_edgeImageInput{"Edge Image", Core::kManyLinkInput};
    Scenegraph::Envelope m_edgeThreshold{"Edge Threshold", 0.05f};
    // Growth passes (the wrapper's "Area"); below 0 counts as 0.
    int32_t m_iterations = 20;
};

// Shows the chain's image on screen: as an element of the frame drawing
// its output, or, below a render source whose job already runs inside a
// render pass, by drawing its input into the bound target as the chain
// runs. It passes its input on.
class VideoRenderOutputNode : public VideoProcessingBaseNode
{
public:
    // The type prime of render source nodes.
    static constexpr uint32_t kRenderSourcePrime = 593;

    VideoRenderOutputNode();
    ~VideoRenderOutputNode() override;

    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;

    // The draw of the frame's element: the output target with the screen
    // copy; never the element's own geometry.
    static bool DrawCallback(void* data, EffectRenderElement* element, RenderContext& ctx,
                             RenderManager* renderManager, int32_t passKind, BaseShader* shader);

    BaseShader* GetEffect() const { return m_effect.Get(); }
    BaseGeometry* GetTriangle() const { return m_triangle.Get(); }

    // The chain source was a render source at the last submission.
    int32_t m_renderSource = 0;

private:
    // Takes the shared triangle and effect once a device is there.
    void TakeSharedObjects();

    D3D11::SharedRef<BaseGeometry> m_triangle;
    D3D11::SharedRef<BaseShader> m_effect;
};

} // namespace Halvenmark::Fwd
