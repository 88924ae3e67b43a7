/*
 * Turns a light's world matrix and current envelope values into a LightDescription and adds it to
 * the context's light list. SubmitRenderJobs leads through AppendLightRecord to FillLightRecord,
 * which fills the matrices, then the colour, then the remaining words. The matrix step also
 * refreshes m_lightView, m_lightProjection and m_shadowMapSize on the node, and later steps read
 * them, so it has to come first. Scale is split off the world matrix early: the view is formed
 * without it and the record carries it separately.
 */
#include "Scenegraph/Objects/LightNode.h"

#include <algorithm>
#include <cmath>

#include "Core/Math/MathUtils.h"
#include "Scenegraph/Render/BaseRenderManager.h"
#include "Scenegraph/Graph/InverseOrIdentity.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Scenegraph {

namespace {

constexpr float kDegreesToRadians = 3.14159265358979323846f / 180.0f;
// Keeps the divisions by a scale finite when an axis has collapsed to zero length.
constexpr float kMinScale = 0.0001f;
constexpr float kNearClip = 0.01f;
constexpr float kGamma = 2.2f;

// The first three rows of a world matrix are its axes, so a row's length is the scale along that
// axis.
float RowLength(const Core::Matrix& m, int row)
{
    return m.GetRow3(row).Length();
}

// Point-based shadows size their map by how far the light is scaled: 128
// texels a unit, between 8 and 256.
uint32_t PointBasedMapSize(float rowLength)
{
    // Limited before the conversion so that no length overflows it.
    const float texels = 128.0f * rowLength;
    // A length of 0.5 gives 64 texels and 3 gives 384, cut to 256. NaN fails the comparison and
    // takes the minimum of 8 instead of reaching the integer conversion.
    const int32_t size = texels >= 0.0f ? std::clamp(static_cast<int32_t>(std::min(texels, 1024.0f)), 8, 256) : 8;
    return static_cast<uint32_t>(size);
}

// Clip space into texture coordinates, v pointing down.
const Core::Matrix kClipToTexture(0.5f, 0.0f, 0.0f, 0.0f, //
                                  0.0f, -0.5f, 0.0f, 0.0f, //
                                  0.0f, 0.0f, 1.0f, 0.0f,  //
                                  0.5f, 0.5f, 0.0f, 1.0f);

} // namespace

LightNode::LightNode()
{
    // The colour envelope points at this object's own channel envelopes, so the pointers are valid
    // just as long as the light itself.
    m_lightColour.m_channelEnvelopes[0] = &m_colourR;
    m_lightColour.m_channelEnvelopes[1] = &m_colourG;
    m_lightColour.m_channelEnvelopes[2] = &m_colourB;
    m_lightColour.m_channelEnvelopes[3] = nullptr;
    // A light follows its look-at target with the target's own input flag.
    m_targetNode.m_flag = 1;
}

LightNode::~LightNode() = default;

int32_t LightNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_affectedNodes);
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_textureProjectionNode);
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_multiSourceController);
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_excludedNodes);
    return count + Node::GetInputs(out + count, capacity - count);
}

int32_t LightNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Node::GetEnvelopes(out, capacity);
    Core::Envelope* const own[] = {&m_brightness,       &m_colourR,           &m_colourG,
                                   &m_colourB,          &m_lightColour,       &m_zBias,
                                   &m_innerAttenuation, &m_attenuation,       &m_coneAngle,
                                   &m_innerConeAngle,   &m_shadowSoftness,    &m_scatteringIntensity,
                                   &m_projectionMapAmount, &m_falloffPower,   &m_penumbraFalloffPower};
    for (Core::Envelope* envelope : own)
        AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

void LightNode::CopyTo(BaseNode* target)
{
    Node::CopyTo(target);
    // A target that is no light keeps what the node's copy gave it.
    if (target && target->IsAKindOf(kLightPrime))
    {
        if (auto* light = dynamic_cast<LightNode*>(target))
            light->m_lightType = m_lightType;
    }
}

void LightNode::GetColour(float out[4]) const
{
    out[0] = m_colourR.m_currentValue;
    out[1] = m_colourG.m_currentValue;
    out[2] = m_colourB.m_currentValue;
    out[3] = 1.0f;
}

void LightNode::SubmitRenderJobs(RenderContext& ctx, BaseRenderManager* rm)
{
    AppendLightRecord(ctx, rm);
}

// Returns the list's own element and not the local record, so a caller can go on completing what
// was added.
LightDescription& LightNode::AppendLightRecord(RenderContext& ctx, BaseRenderManager* rm)
{
    LightDescription record;
    FillLightRecord(ctx, rm, record);
    ctx.m_lightList.Add(record);
    return ctx.m_lightList[ctx.m_lightList.GetCount() - 1];
}

Core::Matrix& LightNode::GetUnscaledTransform(Core::Matrix& out, float& maxScale, Core::Vector3& scales,
                                              const Core::Matrix& matrix) const
{
    // Floored before the division below: a row of length 2 is multiplied by 0.5, while a zero row
    // stays zero instead of turning into NaN. Row 3, the position, is left alone.
    for (int r = 0; r < 3; ++r)
        scales[r] = std::max(RowLength(matrix, r), kMinScale);
    // The product with the inverse scaling, row by row: a diagonal matrix
    // only scales the rows it multiplies.
    out = matrix;
    for (int r = 0; r < 3; ++r)
    {
        const float unscale = 1.0f / scales[r];
        for (int c = 0; c < 4; ++c)
            out.m[r][c] *= unscale;
    }
    // An area light reports 1 here; its scales widen the orthographic projection in
    // UpdateLightMatrices instead.
    maxScale = m_lightType == Area ? 1.0f : std::max({scales.x, scales.y, scales.z});
    return out;
}

float LightNode::FarDistance() const
{
    // The floor and the margin keep the far plane well beyond kNearClip: an attenuation of 0 gives
    // 10.11 and one of 5 gives 15.5.
    return std::max(m_attenuation.m_currentValue, 0.1f) * 1.1f + 10.0f;
}

void LightNode::UpdateLightMatrices()
{
    Core::Matrix unscaled;
    float maxScale = 1.0f;
    Core::Vector3 scales;
    GetUnscaledTransform(unscaled, maxScale, scales, m_worldMatrix);
    UpdateLightMatrices(unscaled, scales);
}

// Expects a matrix already freed of scale, with the scales that were taken out. The result tells
// whether the view is a real inverse, which FillRecordTransform needs to know before it reuses it.
bool LightNode::UpdateLightMatrices(const Core::Matrix& unscaled, const Core::Vector3& scales)
{
    const float farClip = FarDistance();
    if (!m_parallelProjection && m_lightType != Area)
    {
        Core::MatrixPerspectiveFov(m_lightProjection, m_coneAngle.m_currentValue * kDegreesToRadians, 1.0f, kNearClip,
                                   farClip);
    }
    else
    {
        if (m_lightType == Area)
        {
            // Overwrites the node's half sizes with a square that covers the larger of the two
            // scales. Scales of 3 and 1 give a half width of 6 and a full width of 12; scales up
            // to 2 all give a half width of 4.
            m_halfWidth = 2.0f * std::max({scales.x, scales.y, 2.0f});
            m_halfHeight = m_halfWidth;
        }
        Core::MatrixOrthographic(m_lightProjection, 2.0f * m_halfWidth, 2.0f * m_halfHeight, kNearClip, farClip);
    }
    return InverseOrIdentity(m_lightView, unscaled);
}

Core::Matrix& LightNode::GetProjectionTextureMatrix(Core::Matrix& out) const
{
    // A connected node places the projected texture; without one the light's own world matrix
    // does, scale included.
    const Core::BaseNode* placer = m_textureProjectionNode.GetNode(0);
    const Core::Matrix& placement = placer ? placer->m_worldMatrix : m_worldMatrix;
    // Other light types get the placement itself, not its inverse and with no projection applied.
    if (m_lightType != Spot)
    {
        out = placement;
        return out;
    }
    Core::Matrix inverse;
    InverseOrIdentity(inverse, placement);
    // Reads left to right: world to placer space, to clip space, to texture coordinates. After the
    // divide by w, x from -1 to 1 becomes u from 0 to 1, and y = 1 becomes v = 0.
    // m_lightProjection must have been updated before this call.
    out = inverse * m_lightProjection * kClipToTexture;
    return out;
}

void LightNode::FillLightRecord(RenderContext&, BaseRenderManager* rm, LightDescription& record)
{
    // Must precede FillRecordWords, which copies the shadow map size that this step brings into
    // range.
    FillRecordTransform(record);
    FillRecordColour(rm, record);
    FillRecordWords(record);
}

void LightNode::FillRecordTransform(LightDescription& record)
{
    m_lightColour.m_channelEnvelopes[3] = nullptr;
    // Written back to the node, so an out-of-range setting stays corrected after this record.
    m_shadowMapSize = std::clamp(m_shadowMapSize, kMinShadowMapSize, kMaxShadowMapSize);
    Core::Matrix unscaled;
    float maxScale = 1.0f;
    Core::Vector3 scales;
    GetUnscaledTransform(unscaled, maxScale, scales, m_worldMatrix);
    const bool inverted = UpdateLightMatrices(unscaled, scales);
    record.m_transform = unscaled;
    record.m_view = m_lightView;
    record.m_projection = m_lightProjection;
    // The shortcut holds only if the view was really inverted and the light places its own
    // texture; otherwise the general method inverts the placement.
    if (m_lightType == Spot && inverted && !m_textureProjectionNode.GetNode(0))
    {
        // The world matrix is the view's inverse with its rows scaled back,
        // so its inverse is the view with its columns unscaled: no second
        // inversion of the same matrix.
        Core::Matrix inverse = m_lightView;
        // A scale of 2 on the x axis halves column 0. This also holds for floored scales, because
        // the same values were divided out of the rows.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                inverse.m[r][c] /= scales[c];
        record.m_projectionTextureMatrix = inverse * m_lightProjection * kClipToTexture;
    }
    else
        GetProjectionTextureMatrix(record.m_projectionTextureMatrix);
    record.m_scale = scales;
}

void LightNode::FillRecordColour(BaseRenderManager* rm, LightDescription& record) const
{
    // Without a render manager the colour stays as the envelopes give it.
    const bool linear = rm && rm->m_linearColour;
    float brightness = std::max(m_brightness.m_currentValue, 0.0f);
    float colour[3] = {m_colourR.m_currentValue * brightness, m_colourG.m_currentValue * brightness,
                       m_colourB.m_currentValue * brightness};
    if (m_lightType == Spot)
    {
        // A narrower cone concentrates the light: up to ten times for a cone
        // of 0.
        const float cone = m_coneAngle.m_currentValue * kDegreesToRadians;
        // Cones above 180 degrees have a negative cosine; the clamp holds their gain at 1, as for
        // 180. A 60 degree cone gives k = 0.866 and a gain of about 4.5.
        const float k = std::clamp(std::cos(cone * 0.5f), 0.0f, 1.0f);
        const float gain = 1.0f / (1.0f - 0.9f * k);
        for (float& channel : colour)
            channel *= gain;
        brightness *= gain;
    }
    // The power is taken after brightness and gain are multiplied in, so they are raised too: a
    // channel of 0.5 becomes about 0.22. The brightness in the fourth word is stored without it.
    for (int c = 0; c < 3; ++c)
        record.m_colour[c] = linear ? std::pow(colour[c], kGamma) : colour[c];
    record.m_colour[3] = brightness;
    const float opaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::copy(opaqueBlack, opaqueBlack + 4, record.m_secondColour);
    std::copy(opaqueBlack, opaqueBlack + 4, record.m_thirdColour);
    // The ambient colour takes the finished colour, so it carries the same brightness and gamma.
    if (m_lightType == OmniAmbient)
        std::copy(record.m_colour, record.m_colour + 4, record.m_ambientColour);
    else
        std::copy(opaqueBlack, opaqueBlack + 4, record.m_ambientColour);
}

void LightNode::FillRecordWords(LightDescription& record)
{
    const float cone = m_coneAngle.m_currentValue * kDegreesToRadians;
    const float inner = m_innerConeAngle.m_currentValue * kDegreesToRadians;
    const float attenuation = m_attenuation.m_currentValue;
    // The inner cone stays at or below nine tenths of the outer, which leaves a rim to fade over:
    // a cone of 40 degrees limits an inner 38 to 36.
    record.m_innerConeAngle = std::min(0.9f * cone, inner);
    record.m_coneAngle = cone;
    // Likewise the inner distance ends short of the outer: with an attenuation of 10, an inner 12
    // becomes 9.8. An attenuation of 0 gives an inner 0 against the outer floor of 0.1, so the two
    // never meet.
    record.m_innerAttenuation = std::max(0.0f, std::min(m_innerAttenuation.m_currentValue, 0.98f * attenuation));
    record.m_attenuation = std::max(attenuation, 0.1f);
    record.m_zBias = m_zBias.m_currentValue;
    record.m_factor = 1.0f;
    record.m_falloffPower = std::max(m_falloffPower.m_currentValue, 0.001f);
    record.m_farDistance = FarDistance();
    record.m_shadowMapSize = m_shadowMapSize;
    record.m_applyBakedShadows = m_applyBakedShadows ? 1 : 0;
    record.m_setting = 3;
    record.m_falloffMode = m_falloffMode;
    record.m_lightingModel = m_lightingModel;
    record.m_extraFlag = 0;
    record.m_invertShadows = m_invertShadows ? 1 : 0;
    record.m_disableConeAttenuation = m_disableConeAttenuation ? 1 : 0;
    record.m_singleSided = m_singleSided ? 1 : 0;
    record.m_visibleSurface = m_visibleSurface ? 1 : 0;
    record.m_shadowSoftness = m_shadowSoftness.m_currentValue;
    record.m_scatteringIntensity = m_scatteringIntensity.m_currentValue;
    record.m_projectionMapAmount = m_projectionMapAmount.m_currentValue;
    record.m_penumbraFalloffPower = std::max(m_penumbraFalloffPower.m_currentValue, 0.001f);
    record.m_projectionTexture = nullptr;
    record.m_iesLookupTexture = nullptr;
    // Both pointers refer back to this node without owning it, so it has to outlive the record's
    // use.
    record.m_lightNode = this;
    record.m_owner = this;

    if (m_castsShadows)
    {
        if (m_shadowMapKind == kPointBasedShadows)
        {
            // Replaces the node's map size set above. The lengths come from the world matrix, as
            // the record's transform has lost its scale; the smaller axis decides, so x = 1 and y
            // = 0.25 give 128 and 32, hence 32.
            record.m_shadowMapSize =
                std::min(PointBasedMapSize(RowLength(m_worldMatrix, 0)), PointBasedMapSize(RowLength(m_worldMatrix, 1)));
            record.m_samplingGridSize = m_samplingGridSize;
            record.m_shadowGridSize = m_shadowGridSize;
        }
        // A directional light leaves the flag at its initial 0 here, even when it casts shadows.
        if (m_lightType != Directional)
            record.m_shadowed = 1;
    }
    record.m_lightType = m_lightType;
}

} // namespace Halvenmark::Scenegraph
