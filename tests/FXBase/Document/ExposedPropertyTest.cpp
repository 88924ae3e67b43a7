/*
 * Builds small documents of one scene with layers and effect nodes, exposes node properties under
 * unique ids and checks the list that RebuildExposedProperties makes from them. The tests create
 * the nodes first, then rebuild, and only then read or write entries by index, because the index
 * of an entry comes out of the rebuild. With default settings entry 0 is the layer switch, so
 * properties exposed by nodes start at 1. Lambdas handed to Answer stand for a node's replies to
 * property queries; some are registered before the rebuild, others after it to change a later
 * call.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "FXBase/Document/Document.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/FrameDriver.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FXBase/ExposedEffectSupport.h"
#include "FXBase/PlayTestSupport.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::AddLayer;
using Testing::ExposedEffect;

class ExposedPropertyTest : public Testing::LinkFixture
{
protected:
    // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs with m_scene still
    // null.
    void SetUp() override
    {
        LinkFixture::SetUp();
        ASSERT_TRUE(m_document->Initialise());
        auto* scene = new Scene();
        m_document->AddScene(scene);
        // Gives up the reference from new once the document has the scene. m_scene is then a
        // borrowed pointer, good for as long as the document keeps the scene.
        scene->Release();
        m_scene = scene;
    }

    // Returns a borrowed pointer: the layer keeps the node alive after Release, so callers must
    // not release it again.
    ExposedEffect* AddNode(Layer* layer)
    {
        auto* node = new ExposedEffect();
        node->GenerateNewGuid();
        layer->AddNode(node);
        node->Release();
        return node;
    }

    // A missing id is recorded as a failure but the test goes on, since ASSERT cannot be used in a
    // function that returns a value. The cast then turns -1 into 4294967295, which is past the end
    // of the list.
    uint32_t IndexOf(const char* uniqueId)
    {
        const int32_t index = m_document->GetExposedPropertyIndex(uniqueId);
        EXPECT_GE(index, 0) << uniqueId;
        return static_cast<uint32_t>(index);
    }

    // The buffer starts zeroed, so the result is a terminated string even when the call fails and
    // writes nothing.
    std::string Text(uint32_t index)
    {
        char buffer[64] = {};
        EXPECT_TRUE(m_document->GetExposedPropertyText(index, buffer, sizeof buffer));
        return buffer;
    }

    Scene* m_scene = nullptr;
};

// Three properties use the id "speed". The first two end up as two bindings of one entry, and the
// third is kept out by its node's answer, so the list holds the layer switch and "speed": 2
// entries.
TEST_F(ExposedPropertyTest, SharedUniqueIdsBindTogetherAndTheVetoUnexports)
{
    Layer* first = AddLayer(*m_scene, "first", 0, 100);
    Layer* second = AddLayer(*m_scene, "second", 0, 100);
    Property* a = AddNode(first)->Float("Speed", "1", "speed");
    Property* b = AddNode(second)->Float("Speed", "2", "speed");
    ExposedEffect* vetoing = AddNode(second);
    Property* c = vetoing->Float("Speed", "3", "speed");
    // Registered ahead of the rebuild, where the decision to bind or leave out the property is
    // made.
    vetoing->Answer(c, kQueryExposable, [](PropertyQuery& q) { q.m_kind15Flag = false; });

    m_document->RebuildExposedProperties();
    ASSERT_EQ(m_document->GetNumExposedProperties(), 2u);
    auto* entry = static_cast<Document::ExposedProperty*>(m_document->GetExposedProperty(1));
    // ASSERT and not EXPECT, because the next lines index into the bindings.
    ASSERT_EQ(entry->m_bindings.size(), 2u);
    EXPECT_EQ(entry->m_bindings[0].property, a);
    EXPECT_EQ(entry->m_bindings[1].property, b);
    // Owner layers appear once each, in the order the layers were added.
    EXPECT_EQ(entry->m_ownerLayers, std::vector<Layer*>({first, second}));
    EXPECT_FALSE(c->IsExported());
    EXPECT_TRUE(m_document->IsExposedPropertyInLayer(1, second->GetGuid().c_str()));
    EXPECT_FALSE(m_document->IsExposedPropertyInLayer(1, "other"));

    // With an owner only that layer's binding changes.
    EXPECT_TRUE(m_document->SetExposedPropertyValue(1, 5.0f, 1, second));
    EXPECT_EQ(static_cast<PropertyNumber*>(a)->GetChannelValue(0), 1.0f);
    EXPECT_EQ(static_cast<PropertyNumber*>(b)->GetChannelValue(0), 5.0f);
    // A null owner addresses the bindings in all layers, so the first property now goes from 1 to
    // 6 as well. The serial rises with each write here, as a lower one would not be applied.
    EXPECT_TRUE(m_document->SetExposedPropertyValue(1, 6.0f, 2, nullptr));
    EXPECT_EQ(static_cast<PropertyNumber*>(a)->GetChannelValue(0), 6.0f);
    float value = 0.0f;
    EXPECT_TRUE(m_document->GetExposedPropertyValue(1, &value));
    EXPECT_EQ(value, 6.0f);

    // Past the end: failure values, nothing changed.
    EXPECT_FALSE(m_document->SetExposedPropertyValue(9, 1.0f, 3, nullptr));
    // The type query has no failure value of its own; an index past the end answers with the
    // number type.
    EXPECT_EQ(m_document->GetExposedPropertyType(9), Property::kTypeNumber);
    char small[4];
    EXPECT_FALSE(m_document->GetExposedPropertyText(9, small, sizeof small));
}

// Covers the entry that picks one layer of the scene. It exists without any exposed node property,
// hence a count of 1 here.
TEST_F(ExposedPropertyTest, LayerSwitchProperty)
{
    AddLayer(*m_scene, "one", 0, 100);
    Layer* two = AddLayer(*m_scene, "two", 0, 100);
    AddLayer(*m_scene, "three", 0, 100);
    two->SetVisible(false);
    m_document->RebuildExposedProperties();
    ASSERT_EQ(m_document->GetNumExposedProperties(), 1u);
    EXPECT_EQ(m_document->GetExposedPropertyIndex("layerlayerlayer"), 0);
    EXPECT_EQ(m_document->GetExposedProperty(0)->m_name, "Quilm Layer");
    float min = -1.0f;
    float max = -1.0f;
    EXPECT_TRUE(m_document->GetExposedPropertyRange(0, &min, &max));
    EXPECT_EQ(min, 0.0f);
    // The maximum equals the number of layers, 3, while the highest layer index is 2.
    EXPECT_EQ(max, 3.0f);
    char options[128];
    EXPECT_TRUE(m_document->GetExposedPropertyOptions(0, options, sizeof options));
    // The hidden layer keeps its place as a row of dashes, so option positions still match layer
    // indices: 'three' stays at 2.
    EXPECT_STREQ(options, "'one', '--------------------------', 'three'");

    Testing::FrameDriver driver(m_document.get(), m_scene);
    struct Case
    {
        const char* text;
        int32_t soloed;
    };
    // Numbers outside the layers are limited to the nearest one: "9" solos layer 2, the last, and
    // "-4" solos layer 0. "1" solos the middle layer although it is hidden.
    for (const Case& c : {Case{"1", 1}, Case{"9", 2}, Case{"-4", 0}})
    {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(m_document->SetExposedPropertyText(0, c.text, 0, nullptr));
        // The solo flags are read only after a frame has been rendered with the new text.
        driver.RenderFrame(0.04);
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(m_scene->GetLayer(i)->IsSolo(), i == c.soloed);
    }
    // Limiting affects the soloed layer only; the entry still returns the text as it was given.
    EXPECT_EQ(Text(0), "-4");
    // The layer switch takes text but refuses a numeric value, even one that is a valid layer
    // index.
    EXPECT_FALSE(m_document->SetExposedPropertyValue(0, 1.0f, 0, nullptr));

    // Switched off by the settings: no layer property.
    m_document->GetSettings().m_selectLayersSeparately = false;
    m_document->RebuildExposedProperties();
    EXPECT_EQ(m_document->GetNumExposedProperties(), 0u);
}

// Nodes expose their properties in mixed order; the list must come out by group name, then by
// numeric sort key. The two properties with key 5 in group A stay in the order they were added.
TEST_F(ExposedPropertyTest, SortedByGroupThenSortKey)
{
    ExposedEffect* node = AddNode(AddLayer(*m_scene, "L", 0, 100));
    node->Float("b0", "0", "b0", "B", 0);
    node->Float("a5 first", "0", "a5first", "A", 5);
    node->Float("a70000", "0", "a70000", "A", 70000);
    node->Float("a5 second", "0", "a5second", "A", 5);
    node->Float("a1", "0", "a1", "A", 1);
    m_document->RebuildExposedProperties();
    std::vector<std::string> order;
    // Starts at 1 to pass over the layer switch, which stays in front of the sorted groups.
    for (uint32_t i = 1; i < m_document->GetNumExposedProperties(); ++i)
        order.push_back(m_document->GetExposedProperty(i)->m_uniqueId);
    EXPECT_EQ(order, std::vector<std::string>({"a1", "a5first", "a5second", "a70000", "b0"}));
}

// Serials guard against late changes: a write is applied when its serial is equal to or above the
// last accepted one. Angles are shown to the outside in degrees but stored in radians.
TEST_F(ExposedPropertyTest, SerialsAndDegrees)
{
    ExposedEffect* node = AddNode(AddLayer(*m_scene, "L", 0, 100));
    auto* level = static_cast<PropertyNumber*>(node->Float("Level", "0", "level"));
    auto* heading = static_cast<PropertyNumber*>(node->Float("Rotation Heading", "0", "heading"));
    node->Answer(heading, kQueryIsAngle, [](PropertyQuery& q) { q.m_isAngle = true; });
    m_document->RebuildExposedProperties();
    const uint32_t levelIndex = IndexOf("level");

    EXPECT_TRUE(m_document->SetExposedPropertyValue(levelIndex, 1.0f, 7, nullptr));
    // Serial 5 is older than the accepted 7, so the value stays at 1. The call still returns true:
    // a stale write is not an error. The following write repeats 7 and is applied, giving 3.
    EXPECT_TRUE(m_document->SetExposedPropertyValue(levelIndex, 2.0f, 5, nullptr));
    EXPECT_EQ(level->GetChannelValue(0), 1.0f);
    EXPECT_TRUE(m_document->SetExposedPropertyValue(levelIndex, 3.0f, 7, nullptr));
    EXPECT_EQ(level->GetChannelValue(0), 3.0f);

    const uint32_t headingIndex = IndexOf("heading");
    // The serial has its top bit set and must count as larger than the initial 0. Compared as
    // signed numbers it would be negative and the write would be dropped. 90 degrees is stored as
    // half of pi, 1.5707964.
    EXPECT_TRUE(m_document->SetExposedPropertyValue(headingIndex, 90.0f, 0x90000000u, nullptr));
    EXPECT_EQ(heading->GetChannelValue(0), 1.5707964f);
    // Reading converts the stored radians back to degrees and prints eight decimals.
    EXPECT_EQ(Text(headingIndex), "90.00000000");
    // A short buffer gets the text cut, never written past.
    char shortBuffer[4];
    EXPECT_TRUE(m_document->GetExposedPropertyText(headingIndex, shortBuffer, sizeof shortBuffer));
    // Four bytes hold three characters and the terminator. The call succeeds with cut text,
    // whereas type names and options fail when the buffer is too small.
    EXPECT_STREQ(shortBuffer, "90.");
    float min = 0.0f;
    float max = 0.0f;
    EXPECT_TRUE(m_document->GetExposedPropertyRange(headingIndex, &min, &max));
    EXPECT_EQ(min, 0.0f);
    // An angle offered in degrees has the range of a full turn.
    EXPECT_EQ(max, 360.0f);
    // Text goes through the same degree conversion as a number: "45" becomes a quarter of pi.
    EXPECT_TRUE(m_document->SetExposedPropertyText(headingIndex, "45", 0x90000001u, nullptr));
    EXPECT_NEAR(heading->GetChannelValue(0), 0.7853982f, 1e-6);
    EXPECT_FALSE(node->m_changed.empty());

    // Rotations as plain radians when the settings say so.
    m_document->GetSettings().m_exposeRotationsAsDegrees = false;
    m_document->RebuildExposedProperties();
    // Serial 0 is accepted although 0x90000001 was the last one before, so a rebuild starts the
    // serials again from 0. The value 1 is now stored unconverted.
    EXPECT_TRUE(m_document->SetExposedPropertyValue(IndexOf("heading"), 1.0f, 0, nullptr));
    EXPECT_EQ(heading->GetChannelValue(0), 1.0f);
}

// One id bound in two nodes, next to string, resource and three-channel properties, shows which
// calls look at all bindings and which depend on the property type.
TEST_F(ExposedPropertyTest, ChannelsRawTextEnabledValuesAndNodeNames)
{
    Layer* layer = AddLayer(*m_scene, "L", 0, 100);
    ExposedEffect* first = AddNode(layer);
    first->SetName("First");
    ExposedEffect* second = AddNode(layer);
    second->SetName("Second");
    auto* firstLevel = static_cast<PropertyNumber*>(first->Float("Level", "0.25", "level"));
    auto* secondLevel = static_cast<PropertyNumber*>(second->Float("Level", "0.75", "level"));
    first->Float("Offset", "1,2,3", "offset");
    Property* caption = first->Expose(first->AddStringProperty("Main", "Caption", "x", &first->m_text), "caption");
    Property* image = first->Expose(first->AddResourceProperty("Main", "Image", "0", &first->m_resource), "image");
    m_document->RebuildExposedProperties();
    const uint32_t level = IndexOf("level");
    // The count is also the first index outside the list, used below for the failure cases.
    const uint32_t past = m_document->GetNumExposedProperties();

    struct Channels
    {
        uint32_t index;
        uint32_t count;
    };
    // The number of channels follows from the initial text: "1,2,3" gives 3. String and resource
    // entries count as 1, and so does an index past the end.
    for (const Channels& c : {Channels{level, 1}, Channels{IndexOf("offset"), 3}, Channels{IndexOf("caption"), 1},
                              Channels{IndexOf("image"), 1}, Channels{past, 1}})
        EXPECT_EQ(m_document->GetExposedPropertyChannelCount(c.index), c.count) << c.index;

    // The last bound number property that its node does not report disabled.
    float value = -1.0f;
    EXPECT_TRUE(m_document->GetExposedPropertyEnabledValue(level, &value));
    EXPECT_EQ(value, 0.75f);
    // This answer comes after the rebuild and still takes effect, so the enabled state is asked
    // for on each call. With the second node out, the result falls back to the first node's 0.25.
    second->Answer(secondLevel, kQueryFlag12, [](PropertyQuery& q) { q.m_kind12Flag = false; });
    EXPECT_TRUE(m_document->GetExposedPropertyEnabledValue(level, &value));
    EXPECT_EQ(value, 0.25f);
    first->Answer(firstLevel, kQueryFlag12, [](PropertyQuery& q) { q.m_kind12Flag = false; });
    // Set to -1 so that the 0 checked below is known to be written by the failing call.
    value = -1.0f;
    EXPECT_FALSE(m_document->GetExposedPropertyEnabledValue(level, &value));
    EXPECT_EQ(value, 0.0f);
    // Only number properties can supply an enabled value, so a string entry fails.
    EXPECT_FALSE(m_document->GetExposedPropertyEnabledValue(IndexOf("caption"), &value));
    EXPECT_FALSE(m_document->GetExposedPropertyEnabledValue(past, &value));

    EXPECT_TRUE(m_document->ExposedPropertyHasNode(level, "First"));
    EXPECT_TRUE(m_document->ExposedPropertyHasNode(level, "Second"));
    // Node names are compared with case, and a match needs a binding in that very node: "Second"
    // exists but does not expose "caption".
    EXPECT_FALSE(m_document->ExposedPropertyHasNode(level, "first"));
    EXPECT_FALSE(m_document->ExposedPropertyHasNode(IndexOf("caption"), "Second"));
    EXPECT_FALSE(m_document->ExposedPropertyHasNode(past, "First"));
    EXPECT_FALSE(m_document->ExposedPropertyHasNode(level, nullptr));

    // Raw text: string and resource properties take it as it is (a resource
    // its id, not an option number); a number refuses it and stays.
    first->m_changed.clear();
    EXPECT_TRUE(m_document->SetExposedPropertyString(IndexOf("caption"), "two words, and more", 0, nullptr));
    EXPECT_EQ(caption->GetValueString(), "two words, and more");
    EXPECT_TRUE(m_document->SetExposedPropertyString(IndexOf("image"), "6", 0, nullptr));
    EXPECT_EQ(image->GetValueString(), "6");
    EXPECT_EQ(first->m_changed, (std::vector<Property*>{caption, image}));
    EXPECT_FALSE(m_document->SetExposedPropertyString(level, "0.5", 0, nullptr));
    EXPECT_EQ(firstLevel->GetChannelValue(0), 0.25f);
    EXPECT_EQ(first->m_changed.size(), 2u);
    EXPECT_FALSE(m_document->SetExposedPropertyString(past, "x", 0, nullptr));

    // The serial a change carries now is the last one accepted.
    EXPECT_EQ(m_document->GetExposedPropertySerial(level), 0u);
    EXPECT_TRUE(m_document->SetExposedPropertyValue(level, 1.0f, 7, nullptr));
    EXPECT_EQ(m_document->GetExposedPropertySerial(level), 7u);
    EXPECT_EQ(m_document->GetExposedPropertySerial(past), 0u);
}

// Gives one property for each type name and checks the words, then the buffer limits, and at last
// the options of choice and resource properties.
TEST_F(ExposedPropertyTest, TypeNamesAndOptions)
{
    ExposedEffect* node = AddNode(AddLayer(*m_scene, "L", 0, 100));
    node->Expose(node->AddStringProperty("Main", "Text", "x", &node->m_text), "string");
    Property* colour = node->Float("Colour", "1,1,1", "colour");
    node->Answer(colour, kQueryWidget, [](PropertyQuery& q) { q.m_widget = kWidgetColour; });
    Property* choice = node->Int("Choice", "0", "enum");
    node->Answer(choice, kQueryWidget, [](PropertyQuery& q) { q.m_widget = kWidgetChoice; });
    node->Answer(choice, kQueryOptions, [](PropertyQuery& q) {
        q.m_options = {{0, "a", "a"}, {1, "b", "b"}};
    });
    Property* posquat = node->Float("Pose", "0,0,0,0", "posquat");
    // With widget answers 14 and 15 the same four-channel float text gives "posquat" and
    // "cameraparams" in place of "float4".
    node->Answer(posquat, kQueryWidget, [](PropertyQuery& q) { q.m_widget = 14; });
    Property* camera = node->Float("Camera", "0,0,0,0", "cameraparams");
    node->Answer(camera, kQueryWidget, [](PropertyQuery& q) { q.m_widget = 15; });
    // The initial value sets the channel count, and with it the digit of the type name: "0,0"
    // yields "int2" and "float2".
    const char* const widths[] = {"0", "0,0", "0,0,0", "0,0,0,0"};
    for (int i = 0; i < 4; ++i)
    {
        const std::string n = std::to_string(i + 1);
        node->Int("Int" + n, widths[i], "int" + n);
        node->Float("Float" + n, widths[i], "float" + n);
    }
    Property* image = node->Expose(node->AddResourceProperty("Main", "Image", "0", &node->m_resource), "image");
    node->Answer(image, kQueryResourceClasses,
                 [](PropertyQuery& q) { q.m_resourceClassIds = {"OTHER", kImageResourceClassId}; });
    m_document->RebuildExposedProperties();

    struct Case
    {
        const char* uniqueId;
        const char* typeName;
    };
    const Case cases[] = {
        {"layerlayerlayer", "int"}, {"string", "string"},   {"colour", "float3"}, {"enum", "enum"},
        {"posquat", "posquat"},     {"cameraparams", "cameraparams"}, {"int1", "int1"},     {"int2", "int2"},
        {"int3", "int3"},           {"int4", "int4"},       {"float1", "float1"}, {"float2", "float2"},
        {"float3", "float3"},       {"float4", "float4"},   {"image", "image"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.uniqueId);
        char word[16] = {};
        EXPECT_TRUE(m_document->GetExposedPropertyTypeName(IndexOf(c.uniqueId), word, sizeof word));
        EXPECT_STREQ(word, c.typeName);
    }
    char word[16] = {};
    // Takes effect without a rebuild: the same entry reported "float3" a moment ago.
    m_document->GetSettings().m_exposeColoursAsColours = true;
    EXPECT_TRUE(m_document->GetExposedPropertyTypeName(IndexOf("colour"), word, sizeof word));
    EXPECT_STREQ(word, "colour");
    // The caller's buffer decides: "cameraparams" needs 13 bytes.
    EXPECT_FALSE(m_document->GetExposedPropertyTypeName(IndexOf("cameraparams"), word, 12));
    EXPECT_TRUE(m_document->GetExposedPropertyTypeName(IndexOf("cameraparams"), word, 13));

    // Options: "'a', 'b'" is 8 characters and needs 9 bytes.
    char options[32] = {};
    EXPECT_FALSE(m_document->GetExposedPropertyOptions(IndexOf("enum"), options, 8));
    EXPECT_TRUE(m_document->GetExposedPropertyOptions(IndexOf("enum"), options, 9));
    EXPECT_STREQ(options, "'a', 'b'");
    float min = 0.0f;
    EXPECT_FALSE(m_document->GetExposedPropertyRange(IndexOf("string"), &min, nullptr));

    // Resources: options list the accepted ones, text picks one by position.
    auto* one = new Testing::NamedResource(4, "maps/one.png", kImageResourceClassId);
    auto* other = new Testing::NamedResource(5, "x.bin");
    auto* two = new Testing::NamedResource(6, "two.jpg", kImageResourceClassId);
    for (Resource* resource : {static_cast<Resource*>(one), static_cast<Resource*>(other), static_cast<Resource*>(two)})
    {
        m_document->GetResourceManager()->AddResource(resource);
        // The manager holds the resource from here on; the local pointers are not used again.
        resource->Release();
    }
    EXPECT_TRUE(m_document->GetExposedPropertyOptions(IndexOf("image"), options, sizeof options));
    // Only the file name is listed, without its folder, and "x.bin" is left out because it is not
    // of an accepted class.
    EXPECT_STREQ(options, "'one.png', 'two.jpg'");
    // The position counts accepted resources only: 1 means "two.jpg", not "x.bin", and the
    // property stores that resource's id, 6.
    EXPECT_TRUE(m_document->SetExposedPropertyText(IndexOf("image"), "1", 0, nullptr));
    EXPECT_EQ(image->GetValueString(), "6");
    float max = 0.0f;
    EXPECT_TRUE(m_document->GetExposedPropertyRange(IndexOf("image"), &min, &max));
    // The range does not follow the option positions: there are two options, yet the maximum is 7.
    EXPECT_EQ(max, 7.0f);
}

// A node of the precomposition class shows the content of another layer. Its exposed properties
// are listed under the layer that holds the node, not under the layer they are in.
TEST_F(ExposedPropertyTest, PropertiesShownThroughAPrecompositionBelongToTheOuterLayer)
{
    Layer* outer = AddLayer(*m_scene, "outer", 0, 100);
    // This layer is never added to the scene, so the rebuild can reach its node only through the
    // precomposition. The Ref keeps it alive until the test ends.
    auto inner = Core::MakeRefAdopted(new Layer());
    inner->GenerateGuid();
    ExposedEffect* shown = AddNode(inner.Get());
    shown->Float("Glow", "0", "glow");
    ExposedEffect* precomp = AddNode(outer);
    EffectClassInfo info;
    info.classId = Document::kLayerPrecompClassId;
    precomp->SetClassInfo(info);
    // A precomposition of its own layer ends instead of recursing.
    ExposedEffect* loop = AddNode(outer);
    loop->SetClassInfo(info);
    // Leads the first precomposition to the inner layer and the second back to the layer it stands
    // in.
    Document::SetPrecompSourceLookup([&](Node* node) { return node == precomp ? inner.Get() : outer; });
    m_document->RebuildExposedProperties();
    // The lookup is static and its lambda holds references to locals of this test, so it must be
    // taken out again before they go away.
    Document::SetPrecompSourceLookup({});
    const uint32_t index = IndexOf("glow");
    // One binding only: the self-referring node does not make the property appear a second time.
    EXPECT_EQ(static_cast<Document::ExposedProperty*>(m_document->GetExposedProperty(index))->m_bindings.size(), 1u);
    EXPECT_TRUE(m_document->IsExposedPropertyInLayer(index, outer->GetGuid().c_str()));
    EXPECT_FALSE(m_document->IsExposedPropertyInLayer(index, inner->GetGuid().c_str()));
}

} // namespace
} // namespace Halvenmark::FXBase
