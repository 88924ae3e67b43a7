// The imported scene's bake of 250 frames of a skinned 50,000-vertex object
// with 40 bones into its point cache, beside a plain loop skinning the same
// arrays and writing the same big-endian file with fwrite.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Property/Property.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "FwdFX/Geometry/FwdScene.h"
#include "HeapAccounting.h"
#include "Resource/Mesh.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"
#include "Scenegraph/Objects/Bone.h"

namespace Halvenmark::Bench {
namespace {

constexpr int32_t kVertices = 50000;
constexpr int32_t kBones = 40;
// 25 frames a second over 0 to 1000 hundredths.
constexpr int32_t kRangeEnd = 1000;

// Only the base name for the bake: the cache file itself carries the extension .mdd, which is why
// the benchmark swaps the extension before it removes the file.
std::string BakePath()
{
    return (std::filesystem::temp_directory_path() / "halvenmark_scene_bake_bench.obj").string();
}

// The node points at the slot member and the layer at the bones, so an instance must stay where it
// was built. Each bone has its own allocation, which keeps its address valid while the vector
// grows.
struct SkinnedScene
{
    SkinnedScene()
    {
        object = Core::MakeRefAdopted(new HalvenmarkResource::Object());
        auto* layer = new HalvenmarkResource::ObjectLayer(object.Get());
        layer->m_layerNumber = 0;
        layer->m_retainedVertices.resize(kVertices);
        for (int32_t i = 0; i < kVertices; ++i)
        {
            HalvenmarkResource::RetainedVertex& v = layer->m_retainedVertices[size_t(i)];
            // A flat grid 250 wide and 200 deep: vertex 251 lies at (0.01, 0.01, 0.5).
            v.position[0] = float(i % 250) * 0.01f;
            v.position[1] = float(i / 250) * 0.01f;
            v.position[2] = 0.5f;
            // Two bones per vertex, always different, as they are 7 apart modulo 40: vertex 39
            // gets bones 39 and 6. The slots set to -1 are unused.
            v.bones[0] = int16_t(i % kBones);
            v.bones[1] = int16_t((i + 7) % kBones);
            v.bones[2] = -1;
            v.bones[3] = -1;
            v.weights[0] = 0.75f;
            v.weights[1] = 0.25f;
        }
        for (int32_t b = 0; b < kBones; ++b)
        {
            bones.push_back(std::make_unique<Scenegraph::Bone>());
            // Bone 10 moves a point by -1.0 in x, turns it by 0.1 radians and moves it back by
            // 1.05, so the skinned result differs from the rest pose.
            bones.back()->m_inverseRestMatrix.SetTranslation(-0.1f * float(b), 0.0f, 0.0f);
            bones.back()->m_worldMatrix.SetRotationZ(0.01f * float(b));
            bones.back()->m_worldMatrix.m[3][0] = 0.1f * float(b) + 0.05f;
            layer->m_bones.Add(HalvenmarkResource::MeshBone());
            layer->m_bones[b].m_boneNode = bones.back().get();
        }
        layer->m_numBones = kBones;
        object->AddLayer(layer);
        slot = object.Get();
        node.m_object = &slot;
        node.m_layerIndex = 1;
        auto* segment = new FXBase::TimeSegment();
        // 1,000 hundredths are 10 seconds, which at 25 frames a second makes the 250 frames the
        // plain loop writes.
        segment->SetRange(0, kRangeEnd);
        scene.GetTime().AddSegment(segment);
    }

    Core::Ref<HalvenmarkResource::Object> object;
    HalvenmarkResource::Object* slot = nullptr;
    std::vector<std::unique_ptr<Scenegraph::Bone>> bones;
    Fwd::ObjectNode node;
    FwdFX::FwdScene scene;
};

void BM_SceneBakeOfASkinnedObject(benchmark::State& state)
{
    SkinnedScene skinned;
    std::vector<HalvenmarkResource::ObjectNode*> objects{&skinned.node};
    const std::string path = BakePath();
    for (auto _ : state)
        benchmark::DoNotOptimize(skinned.scene.WriteMdd(path, objects, kVertices, 25));
    std::filesystem::remove(std::filesystem::path(path).replace_extension(".mdd"));
}
BENCHMARK(BM_SceneBakeOfASkinnedObject)->Unit(benchmark::kMillisecond);

// Shifts the bits of the float out from the top, so the result does not depend on the host's byte
// order: 1.0f is 0x3F800000 and becomes 3F 80 00 00.
void PutBigEndian(uint8_t* out, float value)
{
    uint32_t word = 0;
    std::memcpy(&word, &value, 4);
    out[0] = uint8_t(word >> 24);
    out[1] = uint8_t(word >> 16);
    out[2] = uint8_t(word >> 8);
    out[3] = uint8_t(word);
}

void BM_PlainSkinningLoop(benchmark::State& state)
{
    SkinnedScene skinned;
    const HalvenmarkResource::ObjectLayer& layer = *skinned.node.GetActiveLayer();
    const uint32_t frames = 250;
    const std::string path = (std::filesystem::temp_directory_path() / "halvenmark_plain_bake_bench.mdd").string();
    // Three floats per vertex, 600,000 bytes, allocated once outside the timed loop and
    // overwritten by each frame.
    std::vector<uint8_t> frame(size_t(kVertices) * 12);
    std::vector<Core::Matrix> skins(kBones);
    for (auto _ : state)
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        // The frame count takes a single byte, the lowest of a big-endian word, so it must stay
        // below 256.
        uint8_t header[8] = {0, 0, 0, uint8_t(frames), 0, 0, 0, 0};
        std::fwrite(header, 1, 8, file);
        // All the times come before the first positions; frame 25 is written as 1.0.
        for (uint32_t f = 0; f < frames; ++f)
        {
            uint8_t time[4];
            PutBigEndian(time, float(f) / 25.0f);
            std::fwrite(time, 1, 4, file);
        }
        for (uint32_t f = 0; f < frames; ++f)
        {
            // Done again for each frame although the bones stand still, so 40 matrix products per
            // frame are part of the measured work. The inverse rest matrix stands on the left
            // because points are row vectors here and meet it first.
            for (int32_t b = 0; b < kBones; ++b)
                skins[size_t(b)] = skinned.bones[size_t(b)]->m_inverseRestMatrix * skinned.bones[size_t(b)]->m_worldMatrix;
            for (int32_t i = 0; i < kVertices; ++i)
            {
                const HalvenmarkResource::RetainedVertex& v = layer.m_retainedVertices[size_t(i)];
                float sum[3] = {0.0f, 0.0f, 0.0f};
                float total = 0.0f;
                // Reads just the two slots the scene fills; going further would use -1 as an index
                // into skins.
                for (int32_t k = 0; k < 2; ++k)
                {
                    const Core::Matrix& m = skins[size_t(v.bones[k])];
                    const float w = v.weights[k];
                    const float* p = v.position;
                    sum[0] += w * (p[0] * m.m[0][0] + p[1] * m.m[1][0] + p[2] * m.m[2][0] + m.m[3][0]);
                    sum[1] += w * (p[0] * m.m[0][1] + p[1] * m.m[1][1] + p[2] * m.m[2][1] + m.m[3][1]);
                    sum[2] += w * (p[0] * m.m[0][2] + p[1] * m.m[1][2] + p[2] * m.m[2][2] + m.m[3][2]);
                    total += w;
                }
                // Divides by the sum of the weights, which must not be zero. Here it is 0.75 +
                // 0.25 = 1, so the values do not change.
                for (int32_t c = 0; c < 3; ++c)
                    PutBigEndian(frame.data() + 12 * size_t(i) + 4 * size_t(c), sum[c] / total);
            }
            std::fwrite(frame.data(), 1, frame.size(), file);
        }
        // Inside the timed loop, so writing out what stdio still buffers is measured too. The next
        // iteration opens the file with "wb" and starts it from empty.
        std::fclose(file);
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_PlainSkinningLoop)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Halvenmark::Bench
