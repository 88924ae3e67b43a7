/*
 * Draws two glitch effects that shift the rows of an image, each in a single pass over a plane of
 * horizontal strips. Both Render methods take the same path: DistortionShader picks the effect or
 * ends the call, the plane and random tables are made if still absent, envelope values and
 * textures are bound, RenderSinglePass draws, and the textures are unbound. The helpers in
 * DistortionStripsDetail hold the steps the two classes share. Plane, tables and built-in effect
 * stay with the node between frames, and the destructors release them in a fixed order.
 */
#include "Fwd/PostProcess/Distortion/DistortPostProcess.h"

#include <new>

#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Distortion/RandomTables.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kRGBDistortShader;
extern const size_t kRGBDistortShaderSize;
extern const uint8_t* const kDistortShader;
extern const size_t kDistortShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

// Named: the engine sources compile in batches.
namespace DistortionStripsDetail {

constexpr const char* kRgbDistortShaderKey = "RGBDistortPostProcess/builtInShader";
constexpr const char* kDistortShaderKey = "DistortPostProcess/builtInShader";
constexpr float kDistortionActiveThreshold = 0.1f;
// The plane grid's wall axis: its vertices lie in clip-space x and y.
constexpr int32_t kStripPlaneAxis = 2;

// The node's effect, the built-in one when it has none; null while the node
// is off.
BaseShader* DistortionShader(BasePostProcessNode& node, BaseShader* builtIn)
{
    // The built-in effect is stored in the node before the active test, so a node that is off
    // keeps it too, and later calls to Render no longer ask for it.
    if (!node.m_shader)
        node.m_shader = builtIn;
    if (!node.m_shader || !node.HasActiveFlag() || node.m_active.m_currentValue < kDistortionActiveThreshold)
        return nullptr;
    return node.m_shader;
}

void EnsureStripPlane(Core::Ref<BaseGeometry>& plane)
{
    // One cell across and 512 strips down: on an image 1080 rows high a strip covers about 2.1
    // rows, and the shift is interpolated between its two vertex rows. AdoptRef takes over the
    // reference the factory returns instead of adding a second one that would never be released.
    if (!plane)
        plane = Core::Ref<BaseGeometry>(
            CreatePlaneGridGeometry(1, DistortionStrips::kStripCount, kStripPlaneAxis, 1.0f, 1.0f), Core::AdoptRef);
}

void EnsureTable(D3D11::SharedRef<D3D11::Texture>& table, RenderContext& ctx, const char* key, uint32_t seed)
{
    // Without render services the table stays null and the next Render tries again. The two
    // classes pass different keys, even where both use kFirstSeed.
    if (table)
        return;
    if (RenderServices* services = ctx.Services())
        table = RandomTables::Shared(*services, key, seed);
}

// "MASKIMAGE" and "MASKIMAGEAMOUNT" from this frame's mask, if any.
void BindMask(BaseShader& shader, const ImageNodeInput& mask, RenderContext& ctx)
{
    // An unbound texture reads as 0 in Direct3D 11, just like a black mask, so the amount of 0 or
    // 1 is what tells the effect whether there is a mask.
    D3D11::Texture* const texture = mask.GetTexture(ctx, nullptr, nullptr);
    shader.SetTextureParam("MASKIMAGE", &texture);
    shader.SetFloatParam("MASKIMAGEAMOUNT", texture ? 1.0f : 0.0f);
}

void BindTable(BaseShader& shader, const char* semantic, D3D11::Texture* table)
{
    D3D11::Texture* const texture = table;
    shader.SetTextureParam(semantic, &texture);
}

// The textures go so that no later pass reads them by accident.
void UnbindDistortionTextures(BaseShader& shader)
{
    D3D11::Texture* const none = nullptr;
    for (const char* semantic : {"INPUTBUFFER", "MASKIMAGE", "RANDOMTABLE", "RANDOMTABLE2"})
        shader.SetTextureParam(semantic, &none);
}

} // namespace DistortionStripsDetail

// ---- RGB distortion --------------------------------------------------------------------

RGBDistortPostProcess::RGBDistortPostProcess() = default;

RGBDistortPostProcess::~RGBDistortPostProcess()
{
    // The device context lets go of the plane's buffers and the effect's
    // input layouts before they go.
    if (m_stripPlane)
        BaseGeometry::UnbindAll();
    m_stripPlane = nullptr;
    // The base destructor runs after this body, so m_shader must not keep pointing at the built-in
    // effect released below. An effect set from outside is a different pointer and is left as it
    // is.
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
    m_randomTable.Reset();
}

BaseShader* RGBDistortPostProcess::GetBuiltInShader()
{
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(DistortionStripsDetail::kRgbDistortShaderKey,
                                                               EmbeddedEffectBlob::kRGBDistortShader,
                                                               EmbeddedEffectBlob::kRGBDistortShaderSize);
    return m_builtInShader.Get();
}

Core::BaseNode* RGBDistortPostProcess::CreateClone()
{
    // The size must be that of the class constructed, so a derived class needs an override of its
    // own. The clone starts from the member defaults; no value of this node is copied here.
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(RGBDistortPostProcess));
    return memory ? new (memory) RGBDistortPostProcess() : nullptr;
}

int32_t RGBDistortPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    // The order here, not that of the declarations, fixes each envelope's place: after the base's
    // two, Amount is at index 2 and Speed at 9.
    Scenegraph::Envelope* const own[] = {&m_amount,        &m_redDistortion, &m_greenDistortion,
                                         &m_blueDistortion, &m_distortYScale, &m_sineScale,
                                         &m_noiseScale,     &m_speed};
    for (Scenegraph::Envelope* envelope : own)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

int32_t RGBDistortPostProcess::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_maskImage);
    // The mask comes before the base's inputs, the reverse of GetEnvelopes. With a capacity of 4
    // it takes slot 0, and the base gets out + 1 and the 3 slots left.
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

void RGBDistortPostProcess::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    // The cast is unchecked, so ctx must really be this namespace's RenderContext. With a display
    // value of 1 the base's submission is skipped altogether.
    if (static_cast<RenderContext&>(ctx).m_requestValue == DistortionStrips::kSkipRgbDistortionValue)
        return;
    BasePostProcessNode::SubmitRenderJobs(ctx, rm);
}

void RGBDistortPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, true);
}

void RGBDistortPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    using namespace DistortionStripsDetail;
    // The built-in effect is requested only when the node has none, so a node with a user's effect
    // does not create it here.
    BaseShader* const shader = DistortionShader(*this, m_shader ? nullptr : GetBuiltInShader());
    if (!shader)
        return;
    EnsureStripPlane(m_stripPlane);
    EnsureTable(m_randomTable, ctx, kRandomTableKey, RandomTables::kFirstSeed);
    shader->SetParam("DISTORTAMOUNT", Core::Vector3(m_redDistortion.m_currentValue, m_greenDistortion.m_currentValue,
                                                    m_blueDistortion.m_currentValue));
    shader->SetFloatParam("SINESCALE", m_sineScale.m_currentValue);
    shader->SetFloatParam("NOISESCALE", m_noiseScale.m_currentValue);
    shader->SetFloatParam("DISTORTYSCALE", m_distortYScale.m_currentValue);
    shader->SetFloatParam("SPEED", m_speed.m_currentValue);
    shader->SetFloatParam("AMOUNT", m_amount.m_currentValue);
    BindTable(*shader, "RANDOMTABLE", m_randomTable.Get());
    BindMask(*shader, m_maskImage, ctx);
    (void)RenderSinglePass(inOut, ctx, "ApplyRGBDistort", m_stripPlane.Get());
    // Runs whether or not the pass succeeded, since the result of RenderSinglePass is dropped.
    UnbindDistortionTextures(*shader);
}

// ---- Distortion ------------------------------------------------------------------------

DistortPostProcess::DistortPostProcess() = default;

DistortPostProcess::~DistortPostProcess()
{
    // The device context lets go of the plane's buffers and the effect's
    // input layouts before they go.
    if (m_stripPlane)
        BaseGeometry::UnbindAll();
    m_stripPlane = nullptr;
    if (m_shader == m_builtInShader.Get())
        m_shader = nullptr;
    m_builtInShader.Reset();
    m_randomTable.Reset();
    m_randomTable2.Reset();
}

BaseShader* DistortPostProcess::GetBuiltInShader()
{
    if (!m_builtInShader)
        m_builtInShader = RenderServices::CurrentBuiltInEffect(DistortionStripsDetail::kDistortShaderKey,
                                                               EmbeddedEffectBlob::kDistortShader,
                                                               EmbeddedEffectBlob::kDistortShaderSize);
    return m_builtInShader.Get();
}

Core::BaseNode* DistortPostProcess::CreateClone()
{
    void* memory = Core::BaseNode::AllocateCloneMemory(sizeof(DistortPostProcess));
    return memory ? new (memory) DistortPostProcess() : nullptr;
}

int32_t DistortPostProcess::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = BasePostProcessNode::GetEnvelopes(out, capacity);
    // After the base's two, Amount is at index 2 and Time Glitch Amount at 15. An entry added in
    // the middle shifts the index of those behind it.
    Scenegraph::Envelope* const own[] = {
        &m_amount,           &m_distortYScale,   &m_sineScale,           &m_noiseScale,
        &m_speed,            &m_pixelNoiseX,     &m_pixelNoiseY,         &m_pixelNoiseScaleX,
        &m_pixelNoiseScaleY, &m_blockiness,      &m_frameTimeDifference, &m_distortion,
        &m_frameGlitchAmount, &m_timeGlitchAmount};
    for (Scenegraph::Envelope* envelope : own)
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

int32_t DistortPostProcess::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_maskImage);
    return count + BasePostProcessNode::GetInputs(out + count, capacity - count);
}

// This class does not override SubmitRenderJobs, so the display value that keeps the RGB
// distortion out is not tested for this effect.
void DistortPostProcess::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    ExecuteStandard(ctx, renderManager, true);
}

// Sends the numeric parameters only; Render binds the tables and the mask itself. A new envelope
// must be added here as well as in GetEnvelopes to reach the effect.
void DistortPostProcess::BindDistortion(BaseShader& shader) const
{
    shader.SetFloatParam("SINESCALE", m_sineScale.m_currentValue);
    shader.SetFloatParam("NOISESCALE", m_noiseScale.m_currentValue);
    shader.SetFloatParam("DISTORTYSCALE", m_distortYScale.m_currentValue);
    shader.SetFloatParam("SPEED", m_speed.m_currentValue);
    shader.SetFloatParam("AMOUNT", m_amount.m_currentValue);
    shader.SetFloatParam("FRAMEGLITCHAMOUNT", m_frameGlitchAmount.m_currentValue);
    shader.SetFloatParam("DISTORTIONAMOUNT", m_distortion.m_currentValue);
    shader.SetFloatParam("TIMEGLITCHAMOUNT", m_timeGlitchAmount.m_currentValue);
    shader.SetFloatParam("BLOCKINESS", m_blockiness.m_currentValue);
    // An envelope value of 8 becomes 8 / 1024 = 0.0078125 of the image. The noise scale below is
    // passed on unconverted.
    shader.SetParam("PIXELNOISEAMOUNT", Core::Vector2(m_pixelNoiseX.m_currentValue * kPixelNoiseUnit,
                                                      m_pixelNoiseY.m_currentValue * kPixelNoiseUnit));
    shader.SetParam("PIXELNOISESCALE",
                    Core::Vector2(m_pixelNoiseScaleX.m_currentValue, m_pixelNoiseScaleY.m_currentValue));
}

void DistortPostProcess::Render(D3D11::RenderTarget*& inOut, RenderContext& ctx)
{
    using namespace DistortionStripsDetail;
    BaseShader* const shader = DistortionShader(*this, m_shader ? nullptr : GetBuiltInShader());
    if (!shader)
        return;
    EnsureStripPlane(m_stripPlane);
    EnsureTable(m_randomTable, ctx, kRandomTableKey, RandomTables::kFirstSeed);
    EnsureTable(m_randomTable2, ctx, kRandomTable2Key, RandomTables::kSecondSeed);
    // Values, tables and mask must be set before RenderSinglePass, which draws with them; the
    // textures can be unbound only after it.
    BindDistortion(*shader);
    BindTable(*shader, "RANDOMTABLE", m_randomTable.Get());
    BindTable(*shader, "RANDOMTABLE2", m_randomTable2.Get());
    BindMask(*shader, m_maskImage, ctx);
    (void)RenderSinglePass(inOut, ctx, "ApplyDistort", m_stripPlane.Get());
    UnbindDistortionTextures(*shader);
}

} // namespace Halvenmark::Fwd
