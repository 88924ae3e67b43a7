#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/GradientCurve.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Particles/Core/ParticleDepthSort.h"
#include "Fwd/Particles/Renderers/ParticleGPURenderNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Scenegraph {
struct LightDescription;
}

namespace Halvenmark::Fwd {

// This renderer's jobs: the shared job kinds, forwarding to its operations.
using ParticleGPUSortedPointPreRender = ParticleGPURenderNodePreRender;
using ParticleGPUSortedPointPostLightingRender = ParticleGPURenderNodePostLightingRender;

// The sorted point-sprite renderer: every particle of its system as a
// sprite or a single pixel, sorted back to front. Each draw turns the
// system's particles into render records on the GPU, culls them per view,
// buckets the survivors by view distance (far first) and draws two
// triangles a record from the vertex number alone; counts stay on the GPU
// throughout.
class ParticleGPUSortedPointRenderNode : public ParticleGPURenderNode
{
public:
    static constexpr const char* kShaderName = "ParticleSortedPointRenderShader";
    static constexpr uint32_t kRenderParticleBytes = 52;
    static constexpr uint32_t kMaxSortCells = 262144;
    static constexpr uint32_t kSortCellsPerStep = 4096;
    static constexpr uint32_t kParticlesPerSortStep = 1024;
    static constexpr float kMinDofAmount = 0.0001f;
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
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    bool RendersInPass(int32_t passId) const override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void PostLightingRender(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(RenderContext& ctx, int32_t passId) override;
    void RenderShadows(RenderContext& ctx) override;
    BaseShader* GetShader() override;
    void ResetState() override;
    // Child lights are evaluated (their transforms feed the self-shadow),
    // never drawn.
    void RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                        Scenegraph::BaseRenderManager* rm) override;

    // Null means the white texture.
    void SetTexture(D3D11::Texture* texture);
    D3D11::Texture* GetTexture() const { return m_spriteTexture; }
    BaseShader* GetBuiltInShader() const { return m_builtInShader.Get(); }

    // Splats the particles into 2D targets (the velocity one when wanted),
    // `billboard` carrying world positions into the targets' clip space.
    void RenderPointsToTargets(RenderContext& ctx, D3D11::RenderTarget* colourTarget,
                               D3D11::RenderTarget* velocityTarget, bool wantVelocity, float alphaFactor,
                               float velocityScale, const Core::Matrix& billboard);
    // The same into a volume, slice by clip depth, spread over neighbouring
    // slices by the particle size.
    void RenderPointsToVolume(RenderContext& ctx, D3D11::VolumeTexture* volume, D3D11::VolumeTexture* velocityVolume,
                              bool wantVelocity, float alphaFactor, float velocityScale,
                              const Core::Matrix& billboard);
    // The field particle emitter's splats: the particles, seen through the
    // context's view and projection, into a field's colour target and, with
    // `outputVelocities`, their velocities into its velocity target, blended
    // by the field-blend table; `billboard` turns the sprites. The context's
    // world matrix comes back as it was. Nothing without particles, with
    // "Particle Alpha" below 0.001 or "Particle Size" 0.
    void RenderToField2D(RenderContext& ctx, D3D11::RenderTargetLease& colour, D3D11::RenderTargetLease& velocity,
                         bool outputVelocities, float intensityScale, float velocityScale,
                         const Core::Matrix& billboard);
    // The same into a field's volumes, each particle into the slice of its
    // clip depth (-1..1 over the volume's depth) and the neighbouring slices
    // its radius reaches, in batches of at most five slices.
    void RenderToField3D(RenderContext& ctx, D3D11::VolumeTextureLease& colour, D3D11::VolumeTextureLease& velocity,
                         bool outputVelocities, float intensityScale, float velocityScale,
                         const Core::Matrix& billboard);
    // RENDERVOLUMESLICETOTALCOUNT of a field splat: 2 x ceil(particle
    // radius in slices) + 1, the radius being the sprite's half size over
    // the field's depth of 2 units.
    static uint32_t FieldSliceSpread(float particleSize, uint32_t depth);
    // The slices a volume splat spreads over, and the batch size.
    static uint32_t VolumeSliceSpread(float particleSize);
    static constexpr uint32_t kMaxSlicesPerBatch = 5;
    static constexpr uint32_t kShadowVolumeSize = 128;
    static constexpr uint32_t kShadowVolumeSlices = 32;
    // The depth-of-field sprites of the visible particles for the bokeh
    // pass: a buffer of 2 x viewport width x height records of 16 bytes
    // with its counter, the caller's to give back to the cache; null when
    // nothing could be made.
    D3D11::StructuredBufferLease GenerateParticleDofSprites(RenderContext& ctx);
    D3D11::VolumeTexture* GetSelfShadowVolume() const { return m_selfShadowVolume; }
    D3D11::VolumeTexture* GetDofTexture() const { return m_dofTexture; }
    D3D11::Texture* GetFramePaletteTexture() const { return m_framePaletteTexture; }
    static constexpr uint32_t kDofTextureSlices = 16;
    const Core::Matrix& GetViewToSelfShadow() const { return m_viewToSelfShadow; }

    // SORTNUMCELLS for a number of particles to draw.
    static uint32_t SortCellCount(uint32_t renderParticleCount);
    // The draw technique of the settings; null for geometry types that draw
    // nothing.
    const char* DrawTechnique(bool selfShadowed, bool lightingTexture) const;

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
    // Written by the FX layer and kept; no draw reads them.
    uint8_t m_lit = 1;
    uint8_t m_localLightingEnabled = 0;
    float m_scaleCoefficients[8] = {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    // The FX layer's depth-sort effect for the cell scan; the sort's own
    // while null.
    BaseShader* m_depthSortShader = nullptr;

    ImageNodeInput m_imageNode{"Image Node", Core::kSingleLinkInput};
    Scenegraph::NodeInput m_lights{"Lights", 1000};
    Scenegraph::NodeInput m_boundingBox{"Bounding Box", Core::kSingleLinkInput};
    Core::GradientCurve m_sizeCurve;

    // The user's effect; the built-in one while null.
    BaseShader* m_shaderInUse = nullptr;
    // Set by the field particle emitter: its field splats draw instanced
    // when an instance count is set too.
    uint8_t m_instancedDrawing = 0;
    uint32_t m_instanceCount = 0;
    ParticleDepthSort m_depthSort;

private:
    struct DrawBuffers;

    // Binds what every draw shares: buffers, envelope values and modes.
    void BindParameters(RenderContext& ctx, BaseShader& shader);
    bool CanDraw() const;
    // Render records of the visible particles, with their count copied to
    // `count`; null when nothing could be made.
    bool GenerateRenderParticles(RenderContext& ctx, BaseShader& shader, DrawBuffers& buffers, bool allParticles);
    // Culls (and sorts) the records for the current view; the list to draw
    // ends in buffers.drawList, its draw arguments in m_drawArguments (in
    // m_quadArguments for a vertex count of 0: the indexed quads).
    void CullAndSort(RenderContext& ctx, BaseShader& shader, DrawBuffers& buffers, bool sorting,
                     uint32_t verticesPerParticle);
    void DispatchFolded(RenderContext& ctx, BaseShader& shader, D3D11::RawBuffer* count);
    void DrawList(RenderContext& ctx, BaseShader& shader, const char* technique);
    // The indexed quads of the colour-only draw: four corners a sprite.
    bool EnsureQuadGeometry();
    void ReleaseDrawBuffers(DrawBuffers& buffers);
    bool EnsureDrawResources();

    // The light a volumetric self-shadow is cast from: the first of the
    // frame's lights, or the first whose node is connected to "Lights".
    const Scenegraph::LightDescription* ChooseShadowLight(const RenderContext& ctx) const;
    void RenderSelfShadowVolume(RenderContext& ctx, const Scenegraph::LightDescription& light);
    void ReleaseSelfShadowVolume();
    void SplatPoints(RenderContext& ctx, BaseShader& shader, const char* technique);
    // Binds what a field splat draws with; null when nothing can be drawn.
    BaseShader* BeginFieldSplat(RenderContext& ctx, float intensityScale, float velocityScale,
                                const Core::Matrix& billboard);
    void SplatFieldPoints(RenderContext& ctx, BaseShader& shader, const char* technique);
    void AddSelfShadowElement(RenderContext& ctx, RenderManager& manager);
    // The per-draw callback of that element: darkens the scene behind the
    // particles; false (no draw) without a volume or scene depth, or in a
    // multi-view context.
    static bool ApplySelfShadow(void* data, EffectRenderElement* element, RenderContext& ctx,
                                RenderManager* manager, int32_t passKind, BaseShader* shader);

    void UpdateDofTexture(RenderContext& ctx, BaseShader& shader);
    void UpdateFramePaletteTexture(RenderContext& ctx, BaseShader& shader);
    void ReleaseDerivedTextures();

    D3D11::VolumeTextureLease m_dofTexture;
    D3D11::TextureLease m_framePaletteTexture;
    D3D11::VolumeTextureLease m_selfShadowVolume;
    float m_selfShadowRange = 0.0f;
    Core::Matrix m_viewToSelfShadow;
    SharedRef<BaseShader> m_builtInShader;
    SharedRef<D3D11::Texture> m_whiteTexture;
    D3D11::Texture* m_spriteTexture = nullptr;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_dispatchArguments;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_drawArguments;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_sortArguments;
    Core::Ref<D3D11::GenerateDrawCall> m_argumentGenerator;
    Core::Ref<BaseGeometry> m_pointGeometry;
    Core::Ref<BaseGeometry> m_spriteGeometry;
    Core::Ref<BaseGeometry> m_shadowQuad;
    Core::Ref<BaseGeometry> m_quadGeometry;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_quadArguments;
    uint32_t m_quadCapacity = 0;
};

} // namespace Halvenmark::Fwd
