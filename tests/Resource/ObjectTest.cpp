/*
 * Exercises the retained polygon index list, the layer lookup of a scene node and the registry of
 * loaded objects, without reading any object file. Objects are built in memory by one helper and
 * handed to the node through a pointer slot or to the loader handler as an already loaded entry.
 * The handler cases depend on call order, because each handle taken has to be released before the
 * entry disappears.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Base/Ref.h"
#include "Core/File/BaseFileStream.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectNode.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::HalvenmarkResource {
namespace {

// Layers keep the order of the list, so position and number can differ: {0, 3} puts the layer
// numbered 3 at position 1.
Core::Ref<Object> MakeObjectWithLayers(std::initializer_list<int32_t> layerNumbers)
{
    Core::Ref<Object> object(new Object(), Core::AdoptRef);
    for (const int32_t number : layerNumbers)
    {
        auto layer = std::make_unique<ObjectLayer>();
        layer->m_layerNumber = number;
        object->AddLayer(std::move(layer));
    }
    return object;
}

TEST(RetainedVertexIndicesTest, PolygonsFollowEachOtherAndBadCountsLeaveItEmpty)
{
    RetainedVertexIndices indices;
    // The counts add up to the seven indices given. Polygon 1 starts at offset 3, so its corner 3
    // is element 6, which is 4.
    ASSERT_TRUE(indices.Assign({3, 4}, {0, 1, 2, 2, 1, 3, 4}));
    ASSERT_EQ(indices.GetNumPolygons(), 2);
    EXPECT_EQ(indices.polygons[0].vertexIndices[2], 2);
    EXPECT_EQ(indices.polygons[1].cornerCount, 4);
    EXPECT_EQ(indices.polygons[1].vertexIndices[3], 4);

    // A failed Assign also discards what the earlier successful one stored.
    EXPECT_FALSE(indices.Assign({3, 4}, {0, 1, 2}));
    EXPECT_EQ(indices.GetNumPolygons(), 0);
    EXPECT_FALSE(indices.Assign({-1, 2}, {0}));
    EXPECT_TRUE(indices.vertexIndices.empty());
}

TEST(ObjectNodeStandInTest, ActiveLayerIsTheLayerNumberedIndexMinusOne)
{
    Core::Ref<Object> object = MakeObjectWithLayers({0, 3});
    object->GetLayer(1)->m_boneNames = {"A", "B"};
    // The node holds the address of this slot, so clearing the slot later is enough to take the
    // object away from it.
    Object* slot = object.Get();

    Fwd::ObjectNode node;
    EXPECT_TRUE(node.IsAKindOf(ObjectNode::m_nodeTypeId));
    EXPECT_EQ(node.GetActiveLayer(), nullptr); // no object slot
    node.m_object = &slot;
    node.m_layerIndex = 1;
    EXPECT_EQ(node.GetActiveLayer(), object->GetLayer(0));
    // Index 4 asks for number 3, found at position 1; index 2 below asks for number 1, which no
    // layer has.
    node.m_layerIndex = 4;
    ASSERT_EQ(node.GetActiveLayer(), object->GetLayer(1));
    EXPECT_EQ(node.GetActiveLayer()->GetWeightmapNames(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(node.GetActiveLayer()->GetWeightmapName(2), "");
    node.m_layerIndex = 2;
    EXPECT_EQ(node.GetActiveLayer(), nullptr);
    slot = nullptr;
    node.m_layerIndex = 1;
    EXPECT_EQ(node.GetActiveLayer(), nullptr);
}

TEST(ObjectLoaderHandlerRegistryTest, RegisteredEntriesAreSharedWhereFilesAreFixedAndUnknownFilesFail)
{
    Core::Ref<Fwd::ObjectLoaderHandler> loader(new Fwd::ObjectLoaderHandler(), Core::AdoptRef);
    Core::Ref<Object> object = MakeObjectWithLayers({0});

    BaseObjectLoaderHandler::ObjectHandle added = loader->AddLoadedObject(object.Get(), "Objects\\A.lwo");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(*added, object.Get());
    // Under a search path files cannot change: a second load of the same
    // file shares the entry.
    TestSupport::TempFolder folder;
    Core::BaseFileStream::PushSearchPath(folder.Path());
    // The name differs in case and slash direction, and the folder holds no such file, so the
    // result can only come from the registry. It counts as a second use, hence the two releases.
    EXPECT_EQ(loader->LoadObject("objects/a.LWO"), added);
    Core::BaseFileStream::PopSearchPath();
    loader->ReleaseObject(added);
    EXPECT_EQ(loader->GetNumLoadedObjects(), 1);
    loader->ReleaseObject(added);
    EXPECT_EQ(loader->GetNumLoadedObjects(), 0);

    ObjectImportProperties properties;
    loader->SetImportProperties(&properties);
    EXPECT_EQ(loader->LoadObject(folder.Path() + "/b.lwo"), nullptr);
    // The properties are destroyed before the loader, so its pointer to them is cleared first.
    loader->SetImportProperties(nullptr);
    EXPECT_EQ(loader->GetNumLoadedObjects(), 0);
    loader->AddLoadMessage("a message");
    loader->ClearLoadMessages();
    EXPECT_TRUE(loader->GetLoadMessages().empty());
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
