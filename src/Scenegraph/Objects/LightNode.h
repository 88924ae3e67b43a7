#pragma once

#include <cstdint>

#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Objects/LightDescription.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Scenegraph {

// The base of every scene-graph light. Rendering a light queues no draw: it
// fills one light record from the light's current values and appends it to
// the render context's light list. The light also builds the view and
// projection it casts shadows and projects textures with.
class LightNode : public Node
{
public:
    static constexpr uint32_t m_nodeTypeId = kLightPrime;

    enum LightType : int32_t
    {
        Directional = 0,
        Omni = 1,
        Spot = 2,
        Area = 3,
        OmniAmbient = 4,
    };
    static constexpr int32_t kPointBasedShadows = 5;
    static constexpr uint32_t kMinShadowMapSize = 128;
    static constexpr uint32_t kMaxShadowMapSize = 8192;

    LightNode();
    ~LightNode() override;

    uint32_t GetNodeTypeId() const override { return Node::m_nodeTypeId * m_nodeTypeId; }
    void SubmitRenderJobs(RenderContext& ctx, BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void CopyTo(BaseNode* target) override;
    bool IsLightSource() override { return true; }
    // Derived lights call this first and then change or add words. The
    // render manager says whether colours go into linear space.
    virtual void FillLightRecord(RenderContext& ctx, BaseRenderManager* rm, LightDescription& record);

    // Fills a record and appends it to the context's light list; answers the
    // appended record.
    LightDescription& AppendLightRecord(RenderContext& ctx, BaseRenderManager* rm);
    void UpdateLightMatrices();
    // The steps of FillLightRecord, for lights that replace one of them:
    // the matrices, the colour words, and the remaining words.
    void FillRecordTransform(LightDescription& record);
    void FillRecordColour(BaseRenderManager* rm, LightDescription& record) const;
    void FillRecordWords(LightDescription& record);
    Core::Matrix& GetProjectionTextureMatrix(Core::Matrix& out) const;
    // out = the matrix with the scale of its first three rows removed.
    Core::Matrix& GetUnscaledTransform(Core::Matrix& out, float& maxScale, Core::Vector3& scales,
                                       const Core::Matrix& matrix) const;
    // Red, green, blue from the colour channels, alpha 1.
    void GetColour(float out[4]) const;

    NodeInput m_affectedNodes{"Affected Nodes", Core::kManyLinkInput};
    NodeInput m_excludedNodes{"Excluded Nodes", Core::kManyLinkInput};
    NodeInput m_textureProjectionNode{"Texture Projection Node", Core::kSingleLinkInput};
    NodeInput m_multiSourceController{"Multi-Source Controller", Core::kSingleLinkInput};
    Core::Matrix m_lightView;
    Core::Matrix m_lightProjection;
    uint8_t m_castsShadows = 0;
    uint8_t m_parallelProjection = 1;
    uint8_t m_softenShadows = 0;
    uint8_t m_applyBakedShadows = 0;
    uint8_t m_showLightCone = 1;
    uint8_t m_disableConeAttenuation = 0;
    uint8_t m_invertShadows = 0;
    uint8_t m_singleSided = 0;
    uint8_t m_visibleSurface = 0;
    float m_halfWidth = 100.0f;
    float m_halfHeight = 100.0f;
    Envelope m_brightness{"Brightness", 1.0f};
    int32_t m_lightType = Spot;
    uint32_t m_shadowMapSize = 2048;
    int32_t m_shadowMapKind = 0;
    // Written by the document layer before the first frame.
    int32_t m_lightingModel = 0;
    int32_t m_falloffMode = 0;
    int32_t m_penumbraSoftnessMode = 0;
    int32_t m_samplingGridSize = 2;
    int32_t m_shadowGridSize = 32;

    Envelope m_coneAngle{"Light Cone Angle", 90.0f};
    Envelope m_innerConeAngle{"Light Cone Inner Angle", 20.0f};
    Envelope m_zBias{"Light Z Bias", 0.01f};
    Envelope m_innerAttenuation{"Inner Attenuation Distance", 70.0f};
    Envelope m_attenuation{"Attenuation Distance", 100.0f};
    Envelope m_shadowSoftness{"Shadow Softness", 0.0f};
    Envelope m_scatteringIntensity{"Scattering Intensity", 0.0f};
    Envelope m_projectionMapAmount{"Projection Map Amount", 0.0f};
    Envelope m_falloffPower{"Falloff Power", 1.0f};
    Envelope m_penumbraFalloffPower{"Penumbra Falloff Power", 1.0f};
    Envelope m_colourR{"Colour R", 1.0f};
    Envelope m_colourG{"Colour G", 1.0f};
    Envelope m_colourB{"Colour B", 1.0f};
    ColourEnvelope m_lightColour{"Colour"};

private:
    float FarDistance() const;
    // Answers whether the unscaled transform could be inverted into the view.
    bool UpdateLightMatrices(const Core::Matrix& unscaled, const Core::Vector3& scales);
};

} // namespace Halvenmark::Scenegraph
