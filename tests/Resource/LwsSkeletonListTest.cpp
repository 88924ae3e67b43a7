/*
 * Checks which bones the scene passes to the loader with each object file, as a list of layers
 * with the bones below them. A recording loader notes the lists and returns two-layer objects, and
 * the tests compare the notes with the expected layers. The same list must come out of the text
 * scene and of its compiled form, and a parent loop must not keep the search for bones running.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/File/MemStream.h"
#include "Resource/LightWave/LwsParser.h"
#include "Resource/LightWave/LwsScene.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectNode.h"
#include "Resource/Testing/RecordingObjectLoader.h"
#include "Scenegraph/Objects/Bone.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark {
namespace {

// Loads every object file as an object of two layers and keeps, per load,
// the layer indices and bone names the scene handed over.
class SkeletonLoader : public HalvenmarkResource::Testing::RecordingObjectLoader
{
public:
    // The defaulted comparison covers index and names, which lets a test compare a whole recorded
    // load with an expected list.
    struct Layer
    {
        int32_t index = 0;
        std::vector<std::string> bones;
        bool operator==(const Layer&) const = default;
    };

    ~SkeletonLoader() override
    {
        for (auto& slot : m_slots)
            (*slot)->Release();
    }
    HalvenmarkResource::ObjectNode* CreateObjectNode() override { return new HalvenmarkResource::ObjectNode(); }
    ObjectHandle LoadObject(const std::string&, int32_t) override
    {
        // The overload with skeletons ends here as well, so this counts both kinds of load; one
        // scene with one file gives 1.
        ++m_plainLoads;
        auto* object = new HalvenmarkResource::Object();
        for (int32_t n = 0; n < 2; ++n)
        {
            auto* layer = new HalvenmarkResource::ObjectLayer(object);
            layer->m_name = "Layer" + std::to_string(n + 1);
            object->AddLayer(layer);
        }
        m_slots.push_back(std::make_unique<HalvenmarkResource::Object*>(object));
        return m_slots.back().get();
    }
    ObjectHandle LoadObject(const std::string& path, const SkeletonList& skeletons) override
    {
        std::vector<Layer>& load = m_loads.emplace_back();
        for (const LayerSkeleton& entry : skeletons)
        {
            Layer& layer = load.emplace_back();
            layer.index = entry.m_layerIndex;
            // Names are copied, so a record remains readable after the scene that owns the bones
            // has released its contents.
            for (const Scenegraph::Bone* bone : entry.m_bones)
                layer.bones.push_back(bone->m_name);
        }
        return LoadObject(path, 0);
    }

    int32_t m_plainLoads = 0;
    std::vector<std::vector<Layer>> m_loads;
    std::vector<std::unique_ptr<HalvenmarkResource::Object*>> m_slots;
};

// Layer 1 shown twice and layer 2 once, from one file. Hip and Knee hang
// below the first layer-1 node, Shin below the second one.
constexpr const char* kSkeletonScene = "LoadObjectLayer 1 10000001 Objects/ball.lwo\n"
                               "AddBone 40000000\nBoneName Hip\nParentItem 10000001\n"
                               "AddBone 40010000\nBoneName Knee\nParentItem 40000000\n"
                               "LoadObjectLayer 2 10000002 Objects/ball.lwo\n"
                               "LoadObjectLayer 1 10000003 Objects/ball.lwo\n"
                               "AddBone 40020000\nBoneName Shin\nParentItem 10000003\n";

class LwsSkeletonListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_loader->SetImportProperties(&m_options);
        // The one-byte file gives the scene a path to find. Its content does not matter, as the
        // loader builds the object itself.
        m_folder.Write("Objects/ball.lwo", "x");
        m_sceneName = m_folder.Path() + "/scene.lws";
        m_scene.SetFilename(m_sceneName);
    }
    void TearDown() override { m_scene.ReleaseContents(m_loader.Get()); }

    TestSupport::TempFolder m_folder;
    HalvenmarkResource::ObjectImportProperties m_options;
    Core::Ref<SkeletonLoader> m_loader = Core::MakeRefAdopted(new SkeletonLoader());
    LwsScene m_scene;
    std::string m_sceneName;
};

TEST_F(LwsSkeletonListTest, EachFileLoadsOnceWithOneEntryPerLayerShown)
{
    // Layer indices count from 1, as in the scene text. Knee hangs below Hip and is listed too, so
    // the walk goes down more than one level. Layer 1 is shown twice but entered once, with the
    // bones of its first node; Shin, below the second, is left out.
    const std::vector<SkeletonLoader::Layer> expected = {{1, {"Hip", "Knee"}}, {2, {}}};
    std::string text = kSkeletonScene;
    Core::MemStream stream;
    stream.Open(text.data(), text.size(), 0);
    LwsParser parser;
    ASSERT_TRUE(parser.Parse(m_scene, stream, m_sceneName, m_loader.Get()));
    ASSERT_EQ(m_loader->m_loads.size(), 1u);
    EXPECT_EQ(m_loader->m_loads[0], expected);
    EXPECT_EQ(m_loader->m_plainLoads, 1);

    // The compiled scene rebuilds the same tree and hands over the same list.
    Core::MemStream out;
    out.Open(nullptr, 0, 1);
    ASSERT_TRUE(m_scene.WriteCompiled(out));
    std::vector<uint8_t> compiled(out.GetData(), out.GetData() + out.GetSize());
    // The compiled bytes have to be taken before this, because releasing empties the scene that
    // the reader is about to fill again.
    m_scene.ReleaseContents(m_loader.Get());
    Core::MemStream in;
    in.Open(compiled.data(), compiled.size(), 0);
    LwsParser reader;
    ASSERT_TRUE(reader.ReadCompiled(in, m_scene, m_loader.Get()));
    ASSERT_EQ(m_loader->m_loads.size(), 2u);
    EXPECT_EQ(m_loader->m_loads[1], expected);
}

TEST_F(LwsSkeletonListTest, ParentRingsEndTheBoneWalk)
{
    // The object and its bone are each other's parent: the walk from the
    // object finds the bone and stops instead of going round.
    std::string text = "LoadObjectLayer 1 10000001 Objects/ball.lwo\nParentItem 40000000\n"
                       "AddBone 40000000\nBoneName A\nParentItem 10000001\n";
    // The object names a bone that is declared further down, so its parent cannot be looked up
    // while its own lines are being read.
    Core::MemStream stream;
    stream.Open(text.data(), text.size(), 0);
    LwsParser parser;
    ASSERT_TRUE(parser.Parse(m_scene, stream, m_sceneName, m_loader.Get()));
    ASSERT_EQ(m_loader->m_loads.size(), 1u);
    ASSERT_EQ(m_loader->m_loads[0].size(), 1u);
    const std::vector<std::string>& bones = m_loader->m_loads[0][0].bones;
    ASSERT_FALSE(bones.empty());
    EXPECT_EQ(bones[0], "A");
    // The limit leaves room for the bone to be listed a second time, but not for a walk that keeps
    // circling.
    EXPECT_LE(bones.size(), 2u);
}

} // namespace
} // namespace Halvenmark
