// 1,000 active lights filling and submitting their records every frame,
// beside a plain loop that computes the same records into a preallocated
// array: the cost of the light node's path (virtual fill, envelopes, the
// record's copy into the list) over the arithmetic itself. A warm frame must
// not allocate once the list has grown.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "AllocationCounter.h"
#include "Fwd/Cameras/LightNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Scenegraph/Graph/InverseOrIdentity.h"
#include "Scenegraph/Objects/LightDescription.h"

namespace Halvenmark {
namespace {

constexpr int32_t kLights = 1000;
constexpr float kDegreesToRadians = 3.14159265358979323846f / 180.0f;

// The input both benchmarks share. MakeSetups varies the type, matrix, colour, brightness and
// cone; the inner cone and both attenuations keep these defaults for every light.
struct LightSetup
{
    int32_t type = 0;
    Core::Matrix world;
    float colour[3] = {};
    float brightness = 1.0f;
    float cone = 60.0f;
    float inner = 20.0f;
    float attenuation = 30.0f;
    float innerAttenuation = 2.0f;
};

// Spot, omni and area lights spread over a grid, each its own colour.
std::vector<LightSetup> MakeSetups()
{
    std::vector<LightSetup> setups(kLights);
    const int32_t types[3] = {Scenegraph::LightNode::Spot, Scenegraph::LightNode::Omni, Scenegraph::LightNode::Area};
    for (int32_t i = 0; i < kLights; ++i)
    {
        LightSetup& s = setups[size_t(i)];
        s.type = types[i % 3];
        Core::Matrix turn, place;
        turn.SetRotationXYZ(0.01f * float(i), 0.02f * float(i), 0.0f);
        // Light 33 lands at (1, 1, 0). Below 1,024 lights the last term stays 0, so the grid is
        // one layer.
        place.SetTranslation(float(i % 32), float((i / 32) % 32), float(i / 1024));
        // Vectors are rows here, so the turn applies first and the translation row stays exactly
        // the grid position.
        s.world = turn * place;
        s.colour[0] = 0.2f + 0.0005f * float(i);
        s.colour[1] = 0.5f;
        s.colour[2] = 1.0f - 0.0005f * float(i);
        s.brightness = 1.0f + 0.001f * float(i);
        s.cone = 40.0f + float(i % 50);
    }
    return setups;
}

// Copies one setup into a node. A value changed here alone makes the node's record differ from
// PlainRecord's, which reads the same setup.
void Configure(Fwd::LightNode& light, const LightSetup& s)
{
    light.m_endTime = 1000000;
    light.m_lightType = s.type;
    light.m_parallelProjection = 0;
    light.m_worldMatrix = s.world;
    light.m_colourR.m_currentValue = s.colour[0];
    light.m_colourG.m_currentValue = s.colour[1];
    light.m_colourB.m_currentValue = s.colour[2];
    light.m_brightness.m_currentValue = s.brightness;
    light.m_coneAngle.m_currentValue = s.cone;
    light.m_innerConeAngle.m_currentValue = s.inner;
    light.m_attenuation.m_currentValue = s.attenuation;
    light.m_innerAttenuation.m_currentValue = s.innerAttenuation;
}

// Holds the manager, context and nodes across frames, so the light list keeps its storage from one
// Frame to the next.
struct EngineLights
{
    Fwd::RenderManager manager;
    Fwd::RenderContext ctx;
    std::vector<std::unique_ptr<Fwd::LightNode>> lights;

    explicit EngineLights(const std::vector<LightSetup>& setups)
    {
        manager.m_linearColour = 1;
        for (const LightSetup& s : setups)
        {
            lights.push_back(std::make_unique<Fwd::LightNode>());
            Configure(*lights.back(), s);
        }
    }
    float Frame()
    {
        // Emptying the list first keeps record i belonging to light i and stops the list growing
        // from frame to frame.
        ctx.m_lightList.Clear();
        for (const auto& light : lights)
            light->SubmitRenderJobs(ctx, &manager);
        // Gives the caller a value that depends on the submitted records, for DoNotOptimize to
        // consume. The index needs at least one record in the list.
        return ctx.m_lightList[ctx.m_lightList.GetCount() - 1].m_colour[0];
    }
};

// The record of one light computed straight from its values: the same
// matrices and words the light node writes, without the node.
void PlainRecord(const LightSetup& s, Scenegraph::LightDescription& r)
{
    Core::Vector3 scales;
    // The length of each basis row is the scale along that axis. The floor of 0.0001 keeps the
    // reciprocals below finite for a collapsed axis.
    for (int row = 0; row < 3; ++row)
        scales[row] = std::max(s.world.GetRow3(row).Length(), 0.0001f);
    Core::Matrix unscale;
    unscale.SetScaling(1.0f / scales.x, 1.0f / scales.y, 1.0f / scales.z);
    // Scaling on the left divides each basis row by its own length and leaves the translation row
    // alone, so the transform keeps only rotation and position.
    r.m_transform = unscale * s.world;
    // With the default attenuation of 30 the far plane is 30 * 1.1 + 10 = 43.
    const float farClip = std::max(s.attenuation, 0.1f) * 1.1f + 10.0f;
    if (s.type == Scenegraph::LightNode::Area)
    {
        // The setups have unit scales, so the floor of 2 wins: half is 4 and the orthographic box
        // is 8 wide and 8 high.
        const float half = 2.0f * std::max({scales.x, scales.y, 2.0f});
        Core::MatrixOrthographic(r.m_projection, 2.0f * half, 2.0f * half, 0.01f, farClip);
    }
    else
        Core::MatrixPerspectiveFov(r.m_projection, s.cone * kDegreesToRadians, 1.0f, 0.01f, farClip);
    Scenegraph::InverseOrIdentity(r.m_view, r.m_transform);
    if (s.type == Scenegraph::LightNode::Spot)
    {
        // Maps clip space to texture space: x from -1..1 to 0..1, and y flipped, so y = 1 becomes
        // 0 at the top.
        const Core::Matrix toTexture(0.5f, 0.0f, 0.0f, 0.0f, 0.0f, -0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f,
                                     0.5f, 0.0f, 1.0f);
        Core::Matrix inverse;
        // Inverts the full world matrix, scale included, whereas m_view inverts the unscaled
        // transform; the two differ once a light is scaled.
        Scenegraph::InverseOrIdentity(inverse, s.world);
        r.m_projectionTextureMatrix = inverse * r.m_projection * toTexture;
    }
    else
        r.m_projectionTextureMatrix = s.world;
    r.m_scale = scales;
    // Brightness multiplies before the power, so it is raised to 2.2 as well. Light 0 has red 0.2
    // * 1, which gives about 0.029. The fourth component keeps the brightness as it is.
    for (int c = 0; c < 3; ++c)
        r.m_colour[c] = std::pow(s.colour[c] * s.brightness, 2.2f);
    r.m_colour[3] = s.brightness;
    const float cone = s.cone * kDegreesToRadians;
    r.m_coneAngle = cone;
    // The inner cone stays within nine tenths of the outer one. The narrowest setup, 40 degrees,
    // allows 36, so the default 20 passes unchanged.
    r.m_innerConeAngle = std::min(0.9f * cone, s.inner * kDegreesToRadians);
    // Held between 0 and 98 % of the outer attenuation: here the limit is 29.4, so 2 stays.
    r.m_innerAttenuation = std::max(0.0f, std::min(s.innerAttenuation, 0.98f * s.attenuation));
    r.m_attenuation = std::max(s.attenuation, 0.1f);
    r.m_farDistance = farClip;
    for (float* colour : {r.m_secondColour, r.m_thirdColour, r.m_ambientColour})
    {
        colour[0] = colour[1] = colour[2] = 0.0f;
        colour[3] = 1.0f;
    }
    r.m_zBias = 0.01f;
    r.m_factor = 1.0f;
    r.m_falloffPower = 1.0f;
    r.m_shadowMapSize = 2048;
    r.m_setting = 3;
    r.m_applyBakedShadows = r.m_falloffMode = r.m_lightingModel = r.m_extraFlag = 0;
    r.m_invertShadows = r.m_disableConeAttenuation = r.m_singleSided = r.m_visibleSurface = 0;
    r.m_shadowSoftness = r.m_scatteringIntensity = r.m_projectionMapAmount = 0.0f;
    r.m_penumbraFalloffPower = 1.0f;
    r.m_projectionTexture = r.m_iesLookupTexture = nullptr;
    r.m_shadowMapKind = 0;
    r.m_lightType = s.type;
    r.m_position = r.m_transform.GetTranslation();
    r.m_direction = r.m_transform.GetRow3(2);
    r.m_direction.Normalise();
    // Has to follow both the view and the projection, which are filled in above.
    r.m_viewProjection = r.m_view * r.m_projection;
}

// Guards the comparison of timings: it samples red, the x position and one element each of two
// matrices per light, within small tolerances. A NaN fails the comparisons too. The first mismatch
// marks the run as an error, and the timed loop then runs no iterations.
void CheckSameRecords(benchmark::State& state, const EngineLights& engine, const std::vector<LightSetup>& setups)
{
    for (size_t i = 0; i < setups.size(); ++i)
    {
        Scenegraph::LightDescription plain;
        PlainRecord(setups[i], plain);
        // Pairs by index, which relies on each light submitting one record, in the order of the
        // setups.
        const Scenegraph::LightDescription& node = engine.ctx.m_lightList[int32_t(i)];
        const bool same = std::fabs(plain.m_colour[0] - node.m_colour[0]) < 1e-5f &&
                          std::fabs(plain.m_position.x - node.m_position.x) < 1e-4f &&
                          std::fabs(plain.m_viewProjection.m[2][2] - node.m_viewProjection.m[2][2]) < 1e-4f &&
                          std::fabs(plain.m_view.m[3][0] - node.m_view.m[3][0]) < 1e-3f;
        if (!same)
        {
            state.SkipWithError("the plain loop computes other records than the lights");
            return;
        }
    }
}

void BM_LightNodesSubmitRecords(benchmark::State& state)
{
    const std::vector<LightSetup> setups = MakeSetups();
    EngineLights engine(setups);
    // The first frame grows the list; later frames reuse it.
    benchmark::DoNotOptimize(engine.Frame());
    CheckSameRecords(state, engine, setups);
    uint64_t allocations = 0;
    {
        // The counter's scope covers one warm frame only, so neither the growth in the first frame
        // nor the error reporting below is counted.
        Testing::AllocationCounter counter;
        benchmark::DoNotOptimize(engine.Frame());
        allocations = counter.GetCount();
    }
    if (allocations != 0)
        state.SkipWithError("a warm frame allocated");
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.Frame());
    state.counters["warm_frame_allocations"] = static_cast<double>(allocations);
    // Counts lights, not frames, so both benchmarks report a rate in lights per second.
    state.SetItemsProcessed(state.iterations() * kLights);
}
BENCHMARK(BM_LightNodesSubmitRecords)->Unit(benchmark::kMicrosecond);

// The yardstick: the same records computed in place in a plain loop.
void BM_PlainLightRecords(benchmark::State& state)
{
    const std::vector<LightSetup> setups = MakeSetups();
    // Sized before timing, so the loop overwrites existing records and never grows the vector.
    std::vector<Scenegraph::LightDescription> records(setups.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < setups.size(); ++i)
            PlainRecord(setups[i], records[i]);
        // Exposing the pointer and then clobbering memory makes the compiler treat the records as
        // read; without the pair it could drop the stores.
        benchmark::DoNotOptimize(records.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLights);
}
BENCHMARK(BM_PlainLightRecords)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace Halvenmark
