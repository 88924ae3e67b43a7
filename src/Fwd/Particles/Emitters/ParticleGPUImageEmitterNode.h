#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include <memory>

#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"
#include "Scenegraph/Render/EditorObjectRenderer.h"

namespace Halvenmark::Core {
class Video;
}

namespace Halvenmark::Fwd {

// The size of a pixel-count pyramid over an image: level 0 halves the
// image's padded power-of-two size (at least 1), each level halves the one
// before, and the last level's single texel holds the total.
struct HistopyramidShape
{
    uint32_t m_width = 1;
    uint32_t m_height = 1;
    uint32_t m_levels = 1;

    static uint32_t NextPowerOfTwo(uint32_t n);
    // `minimumOne` keeps level 0 at least 1 x 1 for images under 2 pixels.
    static HistopyramidShape Of(uint32_t imageWidth, uint32_t imageHeight, bool minimumOne = true);
    uint32_t LevelWidth(uint32_t level) const;
    uint32_t LevelHeight(uint32_t level) const;
};

// The scratch textures one pyramid build takes from the render-target
// cache: the per-pixel emission counter (kept while the image size stays),
// the per-pixel counts and the pyramid itself, rebuilt every emission.
struct HistopyramidTextures
{
    D3D11::TextureLease m_pixelEmissionCounter;
    D3D11::TextureLease m_particleCount;
    D3D11::TextureLease m_pyramid;
    HistopyramidShape m_shape;

    // Lets the per-frame textures go back to the cache; with `all` the
    // counter too.
    void Release(bool all);
    // Counts the pixels of `image` that qualify and sums them into the
    // pyramid with the shader's count and level techniques. False when a
    // technique or a texture is missing (no pyramid is kept then).
    bool Build(RenderContext& ctx, BaseShader& shader, D3D11::Texture* image, bool minimumOne);
};

// Turns the pixels of an image into particles: each qualifying pixel may
// emit a number of particles (one, or several on thickness layers), and
// each new particle walks a pyramid of pixel counts to its pixel. With an
// optical-flow node linked, a second pass pushes the emitter's living
// particles along the image motion and blends their colour to the image.
class ParticleGPUImageEmitterNode : public ParticleGPUEmitterNode
{
public:
    static constexpr float kNoEmissionLimit = 268435456.0f; // 0x10000000

    enum PixelCullMode : int32_t
    {
        kAlphaChannel = 0,
        kLuminance = 1,
        kLuminanceTimesAlpha = 2,
    };

    // What the "Video Node" links give for the current time.
    struct ImageSource
    {
        D3D11::Texture* m_texture = nullptr;
        D3D11::Texture* m_alpha = nullptr;
        D3D11::Texture* m_depth = nullptr;
        Core::Matrix m_matrix;
    };

    ParticleGPUImageEmitterNode();
    ~ParticleGPUImageEmitterNode() override;

    // Editor overlay: the image's grid, where the last source put it.
    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void EmitParticles(RenderContext& ctx, ParticleBufferSet& buffers) override;
    bool AddMaterials(ParticleBufferSet& buffers) override;
    void GenerateAffectorVelocities(RenderContext& ctx, ParticleBufferSet& buffers) override;
    bool IsReadyToEmit(RenderContext& ctx) override;
    float GetLife() const override { return m_life.m_currentValue; }
    bool WriteMaterial(ParticleBufferSet& buffers) override;

    ImageSource ResolveImageSource(RenderContext& ctx, float sceneTime) const;
    void SetImageTexture(D3D11::Texture* texture, bool useThickness);
    void SetVideoSource(Core::Video* video, bool useThickness);
    D3D11::Texture* GetImageTexture() const { return m_imageTexture; }
    Core::Video* GetVideoSource() const { return m_videoSource; }

    // The frame of a video of `frameCount` frames at `time` seconds: wrapped
    // by the count (keeping the sign), then held inside 0 .. count - 1.
    static int32_t VideoFrameAt(float time, float frameRate, int32_t frameCount);
    // "MAXSPAWNCOUNT": the smaller of the budget and the capacity, 0 below 1.
    static int32_t MaxSpawnCountOf(float maxParticleCount, uint32_t capacity);
    int32_t MaxEmissionsPerPixel() const;

    BaseShader* GetEffect() const;
    BaseShader* GetDefaultEffect() const { return m_defaultEffect.Get(); }
    void SetCurrentEffect(BaseShader* effect) { m_currentEffect = effect; }
    const HistopyramidTextures& GetPyramid() const { return m_pyramid; }
    const Core::Matrix& GetSourceMatrix() const { return m_sourceMatrix; }

    // Made by the first gizmo draw.
    std::unique_ptr<Scenegraph::EditorObjectRenderer> m_gizmoRenderer;

    ImageNodeInput m_videoNode{"Video Node", Core::kManyLinkInput};
    Scenegraph::NodeInput m_motionVideoNode{"Motion Video Node", Core::kManyLinkInput};

    Scenegraph::Envelope m_life{"Life", 5.0f};
    Scenegraph::Envelope m_randomness{"Randomness", 0.5f};
    Scenegraph::Envelope m_emissionRate{"Emission Rate", 1.0f};
    Scenegraph::Envelope m_lifeRandomness{"Life Randomness", 0.9f};
    Scenegraph::Envelope m_imageColourAdaption{"Image Colour Adaption", 0.0f};
    Scenegraph::Envelope m_initialVelocity{"Initial Velocity", 0.0f};
    Scenegraph::Envelope m_motionVectorEffect{"Motion Vector Effect", 1.0f};
    Scenegraph::Envelope m_motionVectorScaleX{"Motion Vector Scale X", 1.0f};
    Scenegraph::Envelope m_motionVectorScaleY{"Motion Vector Scale Y", 1.0f};
    Scenegraph::Envelope m_motionVectorMax{"Motion Vector Max", 1000.0f};
    Scenegraph::Envelope m_aviFps{"Avi Fps", 25.0f};
    Scenegraph::Envelope m_motionVectorFps{"Motion Vector Fps", 12.5f};
    Scenegraph::Envelope m_timeOffset{"Time Offset", 0.0f};
    Scenegraph::Envelope m_alphaThreshold{"Alpha Threshold", 0.1f};
    Scenegraph::Envelope m_luminanceOffsetScale{"Luminance Offset Scale", 0.0f};
    Scenegraph::Envelope m_thickness{"Thickness", 1.0f};
    Scenegraph::Envelope m_maxEmissionsPerPixel{"Max Emissions Per Pixel", 0.0f};

    uint8_t m_useThickness = 0;
    int32_t m_pixelCullMode = kAlphaChannel;
    int32_t m_flipImage = 0;
    int32_t m_limitEmissions = 0;
    int32_t m_useImageAlpha = 1;
    int32_t m_useKinectDepths = 0;
    float m_emissionAreaMin[2] = {0.0f, 0.0f};
    float m_emissionAreaMax[2] = {1.0f, 1.0f};
    float m_imageAspect = 1.0f;

private:
    void SetEmissionParameters(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader);
    void SetSourceParameters(BaseShader& shader, const ImageSource& source);
    // F x W x M: the flip, the emitter relative to the system, the source.
    Core::Matrix EmissionWorld(const ParticleBufferSet& buffers) const;

    D3D11::Texture* m_imageTexture = nullptr;
    Core::Video* m_videoSource = nullptr;
    Core::Matrix m_sourceMatrix;
    HistopyramidTextures m_pyramid;
    BaseShader* m_currentEffect = nullptr;
    SharedRef<BaseShader> m_defaultEffect;
};

} // namespace Halvenmark::Fwd
