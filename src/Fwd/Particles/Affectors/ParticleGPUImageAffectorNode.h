#pragma once

#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Core {
class Video;
}

namespace Halvenmark::Fwd {

// Moves particles by an image on the affector's plane: an image, a playing
// video, or what a linked video-processing node, field, render-to-texture
// node or image plane shows. In every mode but "Displace" a pyramid of
// full-screen passes first finds each pixel's nearest filled pixel; the
// particles are then repelled from, attracted to or displaced over the
// filled pixels (force pass), or stopped by them (collision pass). Render
// thread only.
class ParticleGPUImageAffectorNode : public ParticleGPUAffectorNode
{
public:
    static constexpr const char* kShaderName = "ParticleImageAffectorShader";
    static constexpr const char* kVelocityTechnique = "GenerateAffectorVelocities";
    static constexpr const char* kDisplaceTechnique = "GenerateAffectorDisplaceVelocities";
    static constexpr const char* kCollisionTechnique = "GenerateCollisions";
    static constexpr const char* kPyramidTechniques[3] = {"GetClosestFilledPixel0", "GetClosestFilledPixelDown",
                                                          "GetClosestFilledPixelUp"};
    static constexpr const char* kGizmoTechnique = "ColorNormal";
    static constexpr const char* kField2DTechnique = "GenerateField2DVelocities";
    // One thickness unit of the document is 255 in the kernels.
    static constexpr float kThicknessScale = 255.0f;
    // The pyramid stops before either side of a level falls under this.
    static constexpr uint32_t kMinLevelSize = 4;

    enum Mode : int32_t
    {
        kRepel = 0,
        kAttract = 1,
        kCollision = 2,
        kDisplace = 3,
    };

    // The sizes of the closest-pixel pyramid of an image: level 0 is the
    // image's power-of-two cover, each down level halves both sides while
    // both stay at least 4.
    struct PyramidLevel
    {
        uint32_t m_width;
        uint32_t m_height;
    };
    static std::vector<PyramidLevel> PyramidLevels(uint32_t imageWidth, uint32_t imageHeight);
    // The frame of a clip of `frameCount` frames shown at `time` seconds,
    // or -1 for a clip with no frames.
    static int32_t VideoFrameAt(float time, float frameRate, int32_t frameCount);

    ParticleGPUImageAffectorNode();
    ~ParticleGPUImageAffectorNode() override;

    // The image where the passes put it, half transparent, then the falloff
    // spheres.
    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    // Asks the linked video-processing nodes that play now for their output.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    // "Video Node", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The node's own, then the twelve of the affector.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    void ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers) override;
    void ApplyCollisions(RenderContext& ctx, ParticleBufferSet& buffers) override;
    bool RunsInPass(int32_t pass) const override;
    void GenerateField2DVelocities(RenderContext& ctx, D3D11::RenderTarget* target) override;

    void SetImageTexture(D3D11::Texture* texture, bool useThickness);
    void SetImageVideo(Core::Video* video, bool useThickness);
    // The texture of the last linked node that counts at `globalTime`, with
    // its placement; the aspect flag turns false for an image plane, which
    // shapes its own aspect.
    D3D11::Texture* ResolveLinkedImage(float globalTime, Core::Matrix& sourceTransform, bool& useAspect) const;
    void BindImageParams(RenderContext& ctx);
    void BuildClosestPixelTexture(RenderContext& ctx);

    D3D11::Texture* GetImageTexture() const { return m_imageTexture; }
    Core::Video* GetImageVideo() const { return m_imageVideo; }
    D3D11::RenderTarget* GetClosestPixelTarget() const { return m_closestPixelTexture; }
    // The sizes the last closest-pixel pass rendered, in order.
    const std::vector<PyramidLevel>& GetLastPyramid() const { return m_lastPyramid; }
    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }

    Scenegraph::NodeInput m_videoNodeInput{"Video Node", Core::kManyLinkInput};

    Scenegraph::Envelope m_velocityAmount{"Velocity Amount", 1.0f};
    Scenegraph::Envelope m_spreadAngle{"Spread Angle", 1.0f};
    Scenegraph::Envelope m_radius{"Radius", 0.0f};
    Scenegraph::Envelope m_innerRadius{"Inner Radius", 0.0f};
    Scenegraph::Envelope m_randomness{"Randomness", 0.0f};
    Scenegraph::Envelope m_blendWeight{"Blend Weight", 1.0f};
    Scenegraph::Envelope m_imageColourAdaption{"Image Colour Adaption", 0.0f};
    Scenegraph::Envelope m_aviFps{"Avi Fps", 25.0f};
    Scenegraph::Envelope m_timeOffset{"Time Offset", 0.0f};
    Scenegraph::Envelope m_alphaThreshold{"Alpha Threshold", 0.1f};
    Scenegraph::Envelope m_luminanceOffsetScale{"Luminance Offset Scale", 0.0f};
    Scenegraph::Envelope m_thickness{"Thickness", 1.0f};

    int32_t m_mode = kRepel;
    int32_t m_imageSearchMode = 0;
    bool m_useThickness = false;
    int32_t m_pixelCullMode = 0;
    bool m_flipImage = false;
    int32_t m_blendMode = 0;
    float m_imageAspect = 1.0f;
    // The wrapper's "Shader" effect; not owned. Null runs the shared one.
    BaseShader* m_activeShader = nullptr;

private:
    // The image steps every pass starts with; false when the pass has no
    // image or effect. `source` receives the image's placement.
    bool PrepareImage(RenderContext& ctx, Core::Matrix& source);
    // Binds the image and runs `technique` over the particles in the image
    // plane's space; the context is restored afterwards.
    void RunParticlePass(RenderContext& ctx, ParticleBufferSet& buffers, const char* technique, bool buildPyramid);
    Core::Matrix ImageSpace(Scenegraph::BaseNode* system, const Core::Matrix& source) const;
    void ReleaseClosestPixelTexture();

    D3D11::Texture* m_imageTexture = nullptr;
    Core::Video* m_imageVideo = nullptr;
    D3D11::RenderTargetLease m_closestPixelTexture;
    std::vector<PyramidLevel> m_lastPyramid;
    SharedRef<BaseShader> m_defaultShader;
};

} // namespace Halvenmark::Fwd
