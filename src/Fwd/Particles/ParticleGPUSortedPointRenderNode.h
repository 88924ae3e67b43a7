#pragma once

#include <cstdint>

#include "Fwd/Particles/ParticleGPURenderNode.h"
#include "Scenegraph/Envelope.h"

namespace Halvenmark::Fwd {

// The sorted point-sprite renderer: every particle of its system as a
// sprite or a single pixel, sorted back to front. This first form holds
// the renderer's settings, its jobs and the rules by which its settings
// become draw parameters; the generation, sort and draw passes come with
// its effect.
class ParticleGPUSortedPointRenderNode : public ParticleGPURenderNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 641;
    static constexpr float kMinTimeDelta = 0.0033333334f;
    static constexpr float kMaxTimeDelta = 0.1f;
    static constexpr float kMinVisible = 0.001f;

    struct Float2
    {
        float x = 0.0f;
        float y = 0.0f;
    };

    ParticleGPUSortedPointRenderNode();
    ~ParticleGPUSortedPointRenderNode() override;

    uint32_t GetNodeTypeId() const override { return ParticleGPURenderNode::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    bool RendersInPass(int32_t passId) const override;

    // TIMEDELTA: the frame's step within 1/300 .. 0.1 s.
    static float DrawTimeDelta(float timeStep);
    // SIZELIMITS: (min, max) x the master size scale, first divided by the
    // viewport size when the limits are in pixels.
    static Float2 SizeLimits(float minSize, float maxSize, float masterSize, bool inPixels, uint32_t width,
                             uint32_t height);
    // PARTICLETEXTURENUMFRAMES.
    static int32_t FrameCount(bool animation, bool textured, int32_t framesX, int32_t framesY);
    // TEXTUREANIMATIONENDFRAME and TEXTUREANIMATIONLOOPFRAME.
    static int32_t EndFrame(float value, int32_t frameCount);
    static int32_t LoopFrame(float value, int32_t endFrame);
    // FRACTIONTOUSE.
    static float FractionToUse(float value);
    // Whether the settings let anything be drawn at all.
    bool DrawsAnything() const;

    Scenegraph::Envelope m_particleSize{"Particle Size", 1.0f};
    Scenegraph::Envelope m_particleXScale{"Particle X Scale", 1.0f};
    Scenegraph::Envelope m_particleYScale{"Particle Y Scale", 1.0f};
    Scenegraph::Envelope m_particleAlpha{"Particle Alpha", 1.0f};
    Scenegraph::Envelope m_visible{"Visible", 1.0f};
    Scenegraph::Envelope m_particleUseAmount{"Particle Use Amount", 1.0f};
    Scenegraph::Envelope m_shadowParticleSize{"Shadow Particle Size", 1.0f};
    Scenegraph::Envelope m_shadowParticleAlpha{"Shadow Particle Alpha", 1.0f};
    Scenegraph::Envelope m_blurMipLevels{"Blur Mip Levels", 3.0f};
    Scenegraph::Envelope m_dofAmount{"Dof Amount", 0.0f};
    Scenegraph::Envelope m_scaleOverTime{"Scale Over Time", 0.0f};
    Scenegraph::Envelope m_rotation{"Rotation", 0.0f};
    Scenegraph::Envelope m_rotationRandomness{"Rotation Randomness", 0.0f};
    Scenegraph::Envelope m_sizeRandomness{"Size Randomness", 0.0f};
    Scenegraph::Envelope m_screenSizeMin{"Screen Size Min", 0.0f};
    Scenegraph::Envelope m_screenSizeMax{"Screen Size Max", 1.0f};
    Scenegraph::Envelope m_randomiseDofAmount{"Randomise Dof Amount", 0.0f};
    Scenegraph::Envelope m_depthBias{"Depth Bias", 0.0f};
    Scenegraph::Envelope m_curvature{"Curvature", 1.0f};
    Scenegraph::Envelope m_motionBlurAmount{"Motion Blur Amount", 0.0f};
    Scenegraph::Envelope m_textureAnimationRate{"Texture Animation Rate", 0.0f};
    Scenegraph::Envelope m_volumetricShadowAlpha{"Volumetric Shadow Alpha", 1.0f};
    Scenegraph::Envelope m_textureAnimationEndFrame{"Texture Animation End Frame", 0.0f};
    Scenegraph::Envelope m_textureAnimationLoopFrame{"Texture Animation Loop Frame", 0.0f};

    uint8_t m_castShadows = 1;
    uint8_t m_sortParticles = 1;
    uint8_t m_improvedSortAccuracy = 0;
    int32_t m_blendMode = 0;
    uint8_t m_mipmapEnabled = 0;
    int32_t m_dofTextureSize = 32;
    uint8_t m_volumetricShadows = 0;
    uint8_t m_softDepthClipping = 0;
    int32_t m_textureStartFrameMode = 1;
    uint8_t m_chooseFrameByColour = 0;
    uint8_t m_useTextureAnimation = 0;
    int32_t m_framesX = 1;
    int32_t m_framesY = 1;
    // 0 single-pixel points, 1 sprites; any other value draws nothing.
    int32_t m_renderGeometryType = 1;
    uint8_t m_sizeLimitsInPixels = 0;
    uint8_t m_pixelMode = 0;
    uint8_t m_rotationFollowsDirection = 0;
    int32_t m_pointAlignment = 0;
    int32_t m_scaleAlphaMode = 0;
    int32_t m_scaleOverTimeMode = 0;
};

} // namespace Halvenmark::Fwd
