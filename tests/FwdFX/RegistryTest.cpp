/*
 * Checks the node-type and resource-type tables against fixed expectations, then checks how a
 * factory serves them. The tables are reached in two ways, through row accessors and through query
 * functions that take a field and an index and return an intptr_t holding a text address, a number
 * or a newly made object, with 0 for no answer. The same rows are then read through Factory and
 * FactoryManager, after registration has handed them the query functions. Tests that use the
 * manager reset its shared instance before and after, and the device test deletes the device it
 * made, so that neither leaks into later tests.
 */
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Ref.h"
#include "FXBase/Document/DummyEffect.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Resource/BakedAnimationResource.h"
#include "FXBase/Resource/BaseObjectResource.h"
#include "FXBase/Resource/BaseSceneResource.h"
#include "FXBase/Resource/DummyResource.h"
#include "FXBase/Resource/ResourceImporter.h"
#include "FXBase/Resource/UberShaderResource.h"
#include "Fwd/Device/RenderDevice.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/Geometry/FwdExposedNullNode.h"
#include "FwdFX/Geometry/FwdNode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/ResourceTypeRegistry.h"

namespace Halvenmark::FwdFX {
namespace {

using FXBase::Factory;

// Only for fields whose answer is a text address, such as 0 to 3 of the node query. Field 4 of
// that query is a colour, and casting it here would give a pointer to nothing readable.
const char* Text(intptr_t value)
{
    return reinterpret_cast<const char*>(value);
}

std::string Upper(std::string text)
{
    // The lambda takes unsigned char because toupper is undefined for negative values other than
    // EOF, which a plain char above 127 can become.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// The creation field makes a new object on each call and returns its address as an integer.
// AdoptRef takes over the reference the object was born with, so the Ref releases it without
// adding one of its own.
Core::Ref<FXBase::Node> CreateNode(int32_t index)
{
    return Core::Ref<FXBase::Node>(reinterpret_cast<FXBase::Node*>(GetEffectClassInfo(Factory::kFieldNode, index)),
                                   Core::AdoptRef);
}

// Accepts the 8-4-4-4-12 form only: 36 characters, hex digits of either case, dashes at the four
// group ends. A text of 32 hex digits without dashes is rejected by the length test.
bool IsGuidText(const std::string& text)
{
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // At a dash position anything but a dash fails; elsewhere anything but a hex digit fails,
        // so a misplaced dash is caught as well.
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

// ---- Node-type query --------------------------------------------------------

TEST(NodeTypeQueryTest, AnswersItsFieldsAndNullOutsideTheTable)
{
    EXPECT_STREQ(Text(GetEffectClassInfo(0, 0)), "7EA4164D-A7A7-4724-9179-75CDB318A845");
    EXPECT_STREQ(Text(GetEffectClassInfo(0, 535)), "E30A32B3-AB8A-4A3B-8CE7-965720BE5A2E");
    EXPECT_EQ(GetEffectClassInfo(4, 0), 0xCCAA99);

    struct Outside
    {
        int32_t field;
        int32_t index;
    };
    // Covers the first index past the end (536), the first field past the last (6), negatives on
    // either side and a far field. Field 5 appears with bad indices only, where the answer must
    // still be 0.
    const Outside outside[] = {{0, 536}, {5, 536}, {6, 0}, {6, 535}, {-1, 0}, {0, -1}, {5, -1}, {100, 3}};
    for (const Outside& c : outside)
    {
        SCOPED_TRACE(testing::Message() << "field " << c.field << " index " << c.index);
        EXPECT_EQ(GetEffectClassInfo(c.field, c.index), 0);
    }
}

TEST(NodeTypeQueryTest, TextsAreTheSameStaticAddressOnEveryCall)
{
    // The integers compared are addresses, so equality proves the text is not copied for each call
    // and a caller may keep the pointer. Fields 0 to 3 are the text ones.
    for (int32_t field = 0; field <= 3; ++field)
        EXPECT_EQ(GetEffectClassInfo(field, 200), GetEffectClassInfo(field, 200));
}

TEST(NodeTypeQueryTest, EachCreationIsANewNullWithItsOwnDescriptor)
{
    // Both references are held at the same time. If the first node were released before the second
    // was made, the allocator could reuse its address and the inequality below would prove
    // nothing.
    Core::Ref<FXBase::Node> first = CreateNode(0);
    Core::Ref<FXBase::Node> second = CreateNode(0);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.Get(), second.Get());
    for (FXBase::Node* node : {first.Get(), second.Get()})
    {
        auto* null = dynamic_cast<FwdNode*>(node);
        ASSERT_NE(null, nullptr);
        const FXBase::EffectClassInfo& info = null->GetClassInfo();
        EXPECT_EQ(info.classId, "7EA4164D-A7A7-4724-9179-75CDB318A845");
        EXPECT_EQ(info.name, "Null");
        EXPECT_EQ(info.groupName, "Geometry");
        EXPECT_EQ(info.description, "Null Node");
        EXPECT_EQ(info.colour, 0xCCAA99u);
        EXPECT_EQ(info.nodeShape, -1);
    }
    // The static casts rely on the dynamic casts asserted in the loop above. Different addresses
    // show that each node holds its own descriptor instead of pointing at one shared by the row.
    EXPECT_NE(&static_cast<FwdNode*>(first.Get())->GetClassInfo(),
              &static_cast<FwdNode*>(second.Get())->GetClassInfo());
}

TEST(NodeTypeQueryTest, EveryRowCreatesItsClassOrAPlaceholderThatKeepsTheRow)
{
    // Walks the whole table, creating one node a row; each is released at the end of its turn. The
    // row pointer is used unchecked because the index stays below kNumNodeTypes.
    for (int32_t i = 0; i < kNumNodeTypes; ++i)
    {
        SCOPED_TRACE(i);
        const NodeTypeRow* row = GetNodeTypeRow(i);
        Core::Ref<FXBase::Node> node = CreateNode(i);
        ASSERT_TRUE(node);
        // Placeholders derive from Effect too, so the descriptor checks that follow apply to built
        // and unbuilt rows alike.
        auto* effect = dynamic_cast<FXBase::Effect*>(node.Get());
        ASSERT_NE(effect, nullptr);
        const FXBase::EffectClassInfo& info = effect->GetClassInfo();
        EXPECT_EQ(info.classId, row->classId);
        EXPECT_EQ(info.name, row->name);
        EXPECT_EQ(info.groupName, row->category);
        EXPECT_EQ(info.description, row->description);
        EXPECT_EQ(info.colour, row->colour);
        EXPECT_EQ(info.nodeShape, -1);
        // Saved under the row's own identifier whichever class was made.
        EXPECT_EQ(effect->GetSavedClassId(), row->classId);
        auto* placeholder = dynamic_cast<FXBase::DummyEffect*>(effect);
        // Ties the flag to the result in both directions: a row marked built must not yield a
        // placeholder, and a row not marked must yield one.
        EXPECT_EQ(placeholder == nullptr, row->built);
        if (placeholder)
        {
            EXPECT_EQ(placeholder->GetOriginalClassId(), row->classId);
        }
    }
}

// Row numbers are positions in the node table, so inserting a row ahead of these would break the
// test even if the classes were unchanged.
TEST(NodeTypeQueryTest, BuiltRowsCreateTheirWrapperClasses)
{
    Core::Ref<FXBase::Node> root = CreateNode(34);
    Core::Ref<FXBase::Node> exposedNull = CreateNode(127);
    Core::Ref<FXBase::Node> shape2D = CreateNode(4);
    EXPECT_NE(dynamic_cast<FwdNodeHierarchy*>(root.Get()), nullptr);
    EXPECT_NE(dynamic_cast<FwdExposedNullNode*>(exposedNull.Get()), nullptr);
    EXPECT_STREQ(GetNodeTypeRow(34)->classId, FwdNodeHierarchy::kClassId);
    // Row 4 is published under "Test" with its family's colour.
    auto* shape = dynamic_cast<FXBase::Effect*>(shape2D.Get());
    // A placeholder would pass this cast as well. Row 4 is therefore checked by its descriptor and
    // by the class name in the table, not by the type of the object.
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->GetClassInfo().groupName, "Test");
    EXPECT_EQ(shape->GetClassInfo().colour, 0xCCAA99u);
    EXPECT_STREQ(GetNodeTypeRow(4)->wrapperClass, "FwdPrimitive2DNode");
}

// ---- Table invariants -------------------------------------------------------

// FNV-1a over the identifier column, one identifier and a line feed a row.
// Saved projects name their nodes by these identifiers: a change to any of
// them changes this value.
constexpr uint64_t kIdentifierDigest = 0xb6e4fc043b291d65ull;

// Hashes the column in row order, so swapping two rows changes the digest just as editing, adding
// or removing an identifier does. Changing only the letter case of one also changes it.
TEST(NodeTypeTableTest, IdentifierColumnIsFrozen)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (int32_t i = 0; i < kNumNodeTypes; ++i)
    {
        // The line feed marks where an identifier ends. Without it, moving a character from the
        // end of one row to the start of the next would leave the hash the same.
        const std::string line = std::string(GetNodeTypeRow(i)->classId) + "\n";
        // Bytes are read as unsigned char, since a negative char would be sign-extended and flip
        // the upper bits of the hash. The multiplication is meant to wrap modulo 2^64, which
        // unsigned arithmetic defines.
        for (unsigned char c : line)
        {
            hash ^= c;
            hash *= 0x100000001b3ull;
        }
    }
    EXPECT_EQ(hash, kIdentifierDigest);
}

// Case is folded because a factory finds its row ignoring case: two identifiers that differ only
// in case would both match one request.
TEST(NodeTypeTableTest, IdentifiersAreWellFormedAndUniqueIgnoringCaseAmongAllTypes)
{
    std::set<std::string> seen;
    for (int32_t i = 0; i < kNumNodeTypes; ++i)
    {
        const std::string id = GetNodeTypeRow(i)->classId;
        EXPECT_TRUE(IsGuidText(id)) << i << " " << id;
        // insert reports false in second when the upper-cased text is already in the set, so a
        // duplicate is reported at its later row.
        EXPECT_TRUE(seen.insert(Upper(id)).second) << "duplicate at " << i;
    }
    // Resource identifiers share the set, so one may not repeat a node identifier either. Their
    // form is not tested, because some, such as row 16, are written without dashes.
    for (int32_t i = 0; i < kNumResourceTypes; ++i)
        EXPECT_TRUE(seen.insert(Upper(GetResourceTypeRow(i)->classId)).second) << "resource " << i;
    // 536 node rows and 30 resource rows give 566; a lower number means that some identifier was
    // dropped as a duplicate.
    EXPECT_EQ(seen.size(), 566u);
}

TEST(NodeTypeTableTest, FiftyCategoriesCoverEveryRowWithAColour)
{
    std::map<std::string, int32_t> categories;
    std::set<std::string> firstLevel;
    for (int32_t i = 0; i < kNumNodeTypes; ++i)
    {
        const NodeTypeRow* row = GetNodeTypeRow(i);
        EXPECT_NE(row->colour, 0u) << i;
        // Colours are 24-bit values with an empty top byte, which also keeps them positive when
        // the query returns them as an intptr_t.
        EXPECT_EQ(row->colour & 0xFF000000u, 0u) << i;
        EXPECT_GT(std::strlen(row->name), 0u) << i;
        EXPECT_GT(std::strlen(row->description), 0u) << i;
        ++categories[row->category];
        const std::string category = row->category;
        // Cuts the category at its first separator, so "Particles::Emitters" counts as
        // "Particles". Where there is no separator, find returns npos and substr keeps the whole
        // name.
        firstLevel.insert(category.substr(0, category.find("::")));
    }
    EXPECT_EQ(categories.size(), 50u);
    EXPECT_EQ(firstLevel.size(), 22u);
    int32_t total = 0;
    for (const auto& [name, count] : categories)
        total += count;
    EXPECT_EQ(total, kNumNodeTypes);
    // operator[] adds a missing name with a count of 0, so these lookups must come after the check
    // on the number of categories.
    EXPECT_EQ(categories["Test"], 71);
    EXPECT_EQ(categories["WIP"], 26);
    EXPECT_EQ(categories["Deprecated"], 19);
}

// The colour a category gives its rows; null for the three categories whose
// rows each carry their family's colour.
struct CategoryColour
{
    const char* prefix;
    // True when the category must equal prefix exactly; false when it need only begin with it,
    // which takes in the subcategories.
    bool wholeName;
    uint32_t colour;
};

// Entries must not overlap, since the lookup keeps the last match it finds. That is why
// "Particles" is matched whole: as a prefix it would also claim "Particles::Rendering", which has
// a colour of its own.
constexpr CategoryColour kCategoryColours[] = {
    {"Geometry", true, 0xCCAA99},
    {"Nodes", true, 0x808080},
    {"Materials", true, 0x808080},
    {"Raytracer", true, 0x808080},
    {"Shading Nodes", true, 0x808080},
    {"Scripting", true, 0x808080},
    {"Post-FX::", false, 0x808080},
    {"Cloning", false, 0x7DAA78},
    {"Deformers", true, 0xD5CA97},
    {"Video Processing", false, 0xD5CA97},
    {"Interactive", true, 0xFFFFAA},
    {"Lighting", true, 0xAAEEEE},
    {"Cameras", true, 0xFF9966},
    {"Modifiers", true, 0x00BBFF},
    {"Procedural", false, 0x508AFF},
    {"Particles", true, 0x466CFF},
    {"Particles::Emitters", true, 0x466CFF},
    {"Particles::Rendering", true, 0x367CFF},
    {"Particles::Affectors", true, 0x535FFF},
    {"Particles::Shading", true, 0x509AFF},
    {"Fields", false, 0x7733AA},
    {"Generators", true, 0x99AA33},
    {"Physics", true, 0xB06F7F},
};

// Rows of a family category that carry another family's colour.
constexpr int32_t kOwnColourRows[] = {8,  10, 28, 30, 34,  35,  38,  41,  42,  43,  44,  46,  48, 49,
                                      51, 52, 53, 54, 68, 101, 115, 116, 126, 127, 147, 152, 535};

// Fails in both directions: when an unlisted row departs from its category's colour, and when a
// listed row no longer does. Row 8, a Geometry row coloured 0x1122F0 instead of 0xCCAA99, passes
// because it is listed; giving it 0xCCAA99 would require taking it off the list.
TEST(NodeTypeTableTest, RowsCarryTheirCategoryColourUnlessListedWithTheirOwn)
{
    const std::set<int32_t> own(std::begin(kOwnColourRows), std::end(kOwnColourRows));
    for (int32_t i = 0; i < kNumNodeTypes; ++i)
    {
        const NodeTypeRow* row = GetNodeTypeRow(i);
        const std::string category = row->category;
        const CategoryColour* match = nullptr;
        for (const CategoryColour& c : kCategoryColours)
            if (c.wholeName ? category == c.prefix : category.rfind(c.prefix, 0) == 0)
                match = &c;
        // These three categories have no single colour, so they must have no entry in the colour
        // table, and their rows are skipped.
        if (category == "Test" || category == "WIP" || category == "Deprecated")
        {
            EXPECT_EQ(match, nullptr);
            continue;
        }
        // A new category without a colour entry stops the test here, before match is dereferenced.
        ASSERT_NE(match, nullptr) << i << " " << category;
        EXPECT_EQ(row->colour == match->colour, own.count(i) == 0) << i << " " << category;
    }
}

// Display names are not unique, so nothing may look up a type by name. The rows sharing one are
// told apart by identifier, wrapper class and category.
TEST(NodeTypeTableTest, SharedNamesStayApartByIdentifier)
{
    for (int32_t i : {204, 411, 491})
        EXPECT_STREQ(GetNodeTypeRow(i)->name, "Mirror");
    int32_t mirrors = 0;
    // Each comparison adds 0 or 1, so the sum is the number of rows named "Mirror". It confirms
    // that the three indices above are the complete set.
    for (int32_t i = 0; i < kNumNodeTypes; ++i)
        mirrors += std::strcmp(GetNodeTypeRow(i)->name, "Mirror") == 0;
    EXPECT_EQ(mirrors, 3);

    const NodeTypeRow* geometry = GetNodeTypeRow(11);
    const NodeTypeRow* particles = GetNodeTypeRow(242);
    EXPECT_STREQ(geometry->name, "Line Renderer");
    EXPECT_STREQ(particles->name, "Line Renderer");
    EXPECT_STREQ(geometry->wrapperClass, "FwdLineRenderNode");
    EXPECT_STREQ(particles->wrapperClass, "FwdParticleGPULineRenderNode");

    FXBase::FactoryManager::ResetInstance();
    {
        // The inner block releases the manager reference and the nodes before the reset that
        // follows it.
        Core::Ref<FXBase::FactoryManager> manager = Core::MakeRefAdopted(new FXBase::FactoryManager());
        auto* factory = new Factory();
        // The query functions are given to the factory before the manager receives it, so the
        // manager never holds a factory without types. The test does not delete the factory
        // itself.
        RegisterFwdFXClasses(factory);
        manager->AddFactory(factory);
        for (const NodeTypeRow* row : {geometry, particles})
        {
            Core::Ref<FXBase::Node> node(manager->CreateEffect(row->classId), Core::AdoptRef);
            auto* effect = dynamic_cast<FXBase::Effect*>(node.Get());
            ASSERT_NE(effect, nullptr);
            EXPECT_EQ(effect->GetClassInfo().classId, row->classId);
            EXPECT_EQ(effect->GetClassInfo().groupName, row->category);
        }
    }
    FXBase::FactoryManager::ResetInstance();
}

// Expected contents of one node row, written out by hand so that an edit to the real table cannot
// change both sides at once.
struct TellingRow
{
    int32_t index;
    const char* classId;
    const char* name;
    const char* description;
    const char* category;
    uint32_t colour;
    const char* wrapperClass;
};

// A sample of rows from many categories. Texts are compared with case, so "484a" in row 8 and
// "4f09" in row 79 must stay as written. Rows 224 and 239 show that a row filed under "Test" or
// "WIP" keeps its family's colour, here 0x466CFF.
constexpr TellingRow kTellingRows[] = {
    {0, "7EA4164D-A7A7-4724-9179-75CDB318A845", "Null", "Null Node", "Geometry", 0xCCAA99, "FwdNode"},
    {1, "4AA32E3F-8379-4DD2-BF36-18861BD96A5B", "Bone", "Bone", "Geometry", 0xCCAA99, "FwdBone"},
    {2, "CEE5226F-0FCB-4DB0-B20F-5C8D4759B7C1", "3D Object", "3D Object Node - LWO, OBJ", "Geometry", 0xCCAA99,
     "FwdObjectNode"},
    {3, "323A7C44-458B-45A9-B568-61458E37AA3D", "Imported 3D Scene", "Imported Scene From Lightwave or Cinema4D",
     "Geometry", 0xCCAA99, "FwdScene"},
    {6, "240B6939-D204-40EF-83EF-DAC9AAFE79C5", "Image Plane", "Image Plane", "Geometry", 0xCCAA99,
     "FwdImagePlaneNode"},
    {8, "62A24CBC-E95C-484a-BDA0-4360ADBB904B", "Bounding Box", "Bounding Box", "Geometry", 0x1122F0,
     "FwdBoundingBoxNode"},
    {9, "945BE7AE-E334-4530-9C91-C0E299DF54DB", "Text", "Text Node", "Geometry", 0xCCAA99, "FwdTextNode"},
    {30, "2D940946-51E3-4E8F-83D2-6BEBC756A917", "Mocap Stream", "Mocap Stream", "Geometry", 0xFFAAFF,
     "FwdMocapStreamNode"},
    {34, "D8716FA9-188C-4B31-BF77-BD48D6BF39B0", "Root", "Root Node", "Nodes", 0xA9A9A9, "FwdNodeHierarchy"},
    {54, "E4738999-087C-43A2-A2AD-F34AF2C1277A", "Layer Precomp", "Layer Precomp", "Nodes", 0xCCAA99,
     "FwdLayerPrecompNode"},
    {79, "02AF7B89-95E3-4f09-96A1-480D3A6F689F", "Global Material List", "Global Material List", "Materials",
     0x808080, "FwdGlobalMaterialNode"},
    {85, "CBC8A39B-EE2D-4a60-91E9-F2B28A751DD9", "MDD Deformer", "MDD Deformer", "Deformers", 0xD5CA97,
     "FwdMDDDeformerNode"},
    {128, "D2719472-1EDD-40E0-A0EE-4AA2B46DD8F6", "Light", "Light", "Lighting", 0xAAEEEE, "FwdLight"},
    {153, "A1F00298-AE71-43C2-B044-72FFE4D19DB0", "Camera", "Fwd Camera Node", "Cameras", 0xFF9966, "FwdCamera"},
    {207, "6640A47A-828D-4508-A565-3CFE426A171D", "Procedural Root", "Procedural Root Node", "Procedural", 0x508AFF,
     "FwdMeshingRootNode"},
    {223, "F3197E1B-436C-4969-8582-963B220F77C7", "Particle Root", "Particle Root Node", "Particles", 0x466CFF,
     "FwdParticleGPUNode"},
    {229, "988D2344-DE6D-416C-A6B6-FE38A86C0E5F", "Mesh Emitter", "Particle GPU Mesh Emitter", "Particles::Emitters",
     0x466CFF, "FwdParticleGPUMeshEmitterNode"},
    {290, "87D35633-73CE-4E7A-A796-5A440C2ECEFA", "Field Root", "Field Root Node", "Fields", 0x7733AA,
     "FwdFieldRootNode"},
    {361, "70720BC2-5005-46EF-AA26-140A55961BA3", "Apply Colour LUT", "Apply Colour LUT Node",
     "Post-FX::Colour Processing", 0x808080, "FwdColourLUTPostProcess"},
    {380, "CA7F3179-6E0A-4b1f-9865-9538EFC9B3FF", "FFT Blur / Glow", "FFT Blur / Glow - Constant time, any-sized blur",
     "Post-FX::Blur", 0x808080, "FwdFFTBlur"},
    {459, "5C8AF616-ED13-4b88-A967-91ED9186E18F", "Video Loader", "Video Source", "Video Processing::Input Output",
     0xD5CA97, "FwdVideoSourceNode"},
    {479, "E3C168EF-0548-450D-BF2E-1E975B6E143F", "Kinect Source", "Video Kinect Source",
     "Video Processing::Input Output", 0xD5CA97, "FwdVideoKinectSourceNode"},
    {516, "B1B33D27-03CC-442B-8205-ED479B23F5B9", "Face Tracker", "Face Tracking",
     "Video Processing::Feature Tracking", 0xD5CA97, "FwdVideoFaceTrackerNode"},
    {521, "35EDF94F-93C6-49b6-BD60-2AEA7CC76DA3", "Javascript Node", "Javascript Node", "Scripting", 0x808080,
     "FwdJavascriptNode"},
    {529, "BB4DED8F-7B60-4589-9907-F1E9B39BBA9B", "Rigid Body Root", "Rigid Body Root Node", "Physics", 0xB06F7F,
     "FwdRigidBodySolverNode"},
    {535, "E30A32B3-AB8A-4A3B-8CE7-965720BE5A2E", "CSV Graph Source", "CSV Graph Source", "Geometry", 0x808080,
     "FwdJSONGraphSourceNode"},
    // Rows whose identifiers projects of the particle, field and generator
    // families store, letter case included.
    {224, "72E6B3A3-882D-42eb-BD6E-92672B172272", "Realflow Particle Animation", "Realflow Particle Animation", "Test",
     0x466CFF, "FwdRealflowParticleNode"},
    {239, "2D780F15-FF5C-41B2-9E89-8E76FB209E74", "Point Cache Emitter", "Point Cache Emitter", "WIP", 0x466CFF,
     "FwdParticleGPUPointCacheEmitterNode"},
    {259, "1DFA28C2-6928-46e0-BE82-D6447FAF6903", "Collision Affector", "Particle GPU Ray Collision Affector Node",
     "Particles::Affectors", 0x535FFF, "FwdParticleGPURayCollisionAffectorNode"},
    {287, "90ED6022-EF0D-4DBE-92ED-643ABDB8D88C", "Displace To Shape", "Displace To Shape Node", "Particles::Shading",
     0x509AFF, "FwdParticleGPUMappingDisplacementNode"},
    {320, "27330175-4CC3-445A-AD7F-C7DFB59C251D", "Fractal Noise", "Fractal Noise Generator Node", "Generators",
     0x99AA33, "FwdFractalNoiseGeneratorNode"},
};

// Checks each sample twice, through the row accessor and through the query, so a field number
// wired to the wrong column is caught even when the table is right.
TEST(NodeTypeTableTest, TellingRowsAreExact)
{
    EXPECT_EQ(std::size(kTellingRows), 31u);
    for (const TellingRow& expected : kTellingRows)
    {
        SCOPED_TRACE(expected.index);
        const NodeTypeRow* row = GetNodeTypeRow(expected.index);
        EXPECT_STREQ(row->classId, expected.classId);
        EXPECT_STREQ(row->name, expected.name);
        EXPECT_STREQ(row->description, expected.description);
        EXPECT_STREQ(row->category, expected.category);
        EXPECT_EQ(row->colour, expected.colour);
        EXPECT_STREQ(row->wrapperClass, expected.wrapperClass);
        EXPECT_STREQ(Text(GetEffectClassInfo(0, expected.index)), expected.classId);
        EXPECT_STREQ(Text(GetEffectClassInfo(1, expected.index)), expected.name);
        EXPECT_STREQ(Text(GetEffectClassInfo(2, expected.index)), expected.description);
        EXPECT_STREQ(Text(GetEffectClassInfo(3, expected.index)), expected.category);
        // The query returns a signed intptr_t, so the colour is cast to the same type to keep the
        // comparison from mixing signs.
        EXPECT_EQ(GetEffectClassInfo(4, expected.index), static_cast<intptr_t>(expected.colour));
    }
}

// Applies to unbuilt rows too: the wrapper name is plain text in the row and must be unique
// whether or not its class can be created.
TEST(NodeTypeTableTest, WrapperClassesArePublishedOnce)
{
    std::set<std::string> classes;
    for (int32_t i = 0; i < kNumNodeTypes; ++i)
        EXPECT_TRUE(classes.insert(GetNodeTypeRow(i)->wrapperClass).second) << i;
}

// ---- Resource-type query ----------------------------------------------------

Core::Ref<FXBase::ResourceImporter> CreateImporter(int32_t index)
{
    // Field 4 creates the object in this query, whereas in the node query field 4 is the colour,
    // so field numbers can't be carried over from one to the other. The new importer's first
    // reference is adopted.
    return Core::Ref<FXBase::ResourceImporter>(
        reinterpret_cast<FXBase::ResourceImporter*>(GetResourceImporterClassInfo(4, index)), Core::AdoptRef);
}

TEST(ResourceTypeQueryTest, ListsThirtyRowsAndAnswersNullBeyondThem)
{
    EXPECT_STREQ(Text(GetResourceImporterClassInfo(0, 16)), "43DBD5BEDF744E4496327C8063303D14");
    EXPECT_STREQ(Text(GetResourceImporterClassInfo(0, 29)), "0478EF13-3641-4667-A50E-DD03B592D292");
    int32_t count = 0;
    // Counts rows the way a caller without the row count would, stopping at the first 0. The loop
    // ends only because the query answers 0 just past the last row.
    while (GetResourceImporterClassInfo(0, count))
        ++count;
    EXPECT_EQ(count, 30);
    // Field 5 lies past this query's last field and must answer 0 for valid indices as well as for
    // those outside the table.
    for (int32_t index : {-1, 0, 7, 29, 30})
        EXPECT_EQ(GetResourceImporterClassInfo(5, index), 0) << index;
    EXPECT_EQ(GetResourceImporterClassInfo(4, 30), 0);
    EXPECT_EQ(GetResourceImporterClassInfo(-1, 0), 0);
    EXPECT_EQ(GetResourceImporterClassInfo(0, -1), 0);

    // Indices are collected in ascending order, so the comparison pins exactly which rows are
    // "Internal" and fails if one joins or leaves.
    std::vector<int32_t> internal;
    for (int32_t i = 0; i < kNumResourceTypes; ++i)
        if (std::strcmp(Text(GetResourceImporterClassInfo(3, i)), "Internal") == 0)
            internal.push_back(i);
    EXPECT_EQ(internal, (std::vector<int32_t>{18, 19, 20, 23, 24, 25, 28}));
}

TEST(ResourceTypeQueryTest, EveryRowCreatesAnImporterCarryingTheRow)
{
    Core::Ref<FXBase::ResourceImporter> image = CreateImporter(7);
    ASSERT_TRUE(image);
    const FXBase::ClassInfo& info = image->GetClassInfo();
    EXPECT_EQ(info.classId, "8EF34C74-3114-42db-B535-9D071B2EC65E");
    EXPECT_EQ(info.name, "Image");
    EXPECT_EQ(info.description, "Loads an image");
    EXPECT_EQ(info.groupName, "Image");

    for (int32_t i = 0; i < kNumResourceTypes; ++i)
    {
        SCOPED_TRACE(i);
        const ResourceTypeRow* row = GetResourceTypeRow(i);
        Core::Ref<FXBase::ResourceImporter> importer = CreateImporter(i);
        ASSERT_TRUE(importer);
        EXPECT_EQ(importer->GetClassInfo().classId, row->classId);
        EXPECT_EQ(importer->GetClassInfo().groupName, row->category);
        // A row whose importer class is not built reads its resources
        // through the placeholder, which writes them back under the row's
        // identifier.
        EXPECT_EQ(dynamic_cast<FXBase::DummyResourceImporter*>(importer.Get()) == nullptr, row->built);
    }
    // Both temporary references live until the end of the full expression, so the two importers
    // exist together and cannot share an address.
    EXPECT_NE(CreateImporter(0).Get(), CreateImporter(0).Get());
}

TEST(ResourceTypeQueryTest, ObjectSceneShaderAndBakedRowsCreateTheirImporters)
{
    // Importer class names are compared as text for these six rows. The casts at the end confirm
    // the actual type for four of them, rows 0, 1, 9 and 23.
    const std::pair<int32_t, const char*> rows[] = {
        {0, "LoadFwdObject"},
        {1, "LoadFwdScene"},
        {9, "LoadUberShader"},
        {23, "LoadBakedParticleAnimation"},
        {24, "LoadBakedMeshingAnimation"},
        {25, "LoadBakedLightmapAnimation"},
    };
    for (const auto& [index, importerClass] : rows)
    {
        SCOPED_TRACE(index);
        const ResourceTypeRow* row = GetResourceTypeRow(index);
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->built);
        EXPECT_STREQ(row->importerClass, importerClass);
        Core::Ref<FXBase::ResourceImporter> importer = CreateImporter(index);
        ASSERT_TRUE(importer);
        EXPECT_EQ(importer->GetClassId(), row->classId);
        EXPECT_NE(importer->FindProperty("", FXBase::ResourceImporter::kFilenamePropertyName), nullptr);
    }
    EXPECT_NE(dynamic_cast<FXBase::BaseLoadObject*>(CreateImporter(0).Get()), nullptr);
    EXPECT_NE(dynamic_cast<FXBase::BaseLoadScene*>(CreateImporter(1).Get()), nullptr);
    EXPECT_NE(dynamic_cast<FXBase::LoadUberShader*>(CreateImporter(9).Get()), nullptr);
    EXPECT_NE(dynamic_cast<FXBase::LoadBakedParticleAnimation*>(CreateImporter(23).Get()), nullptr);
}

// ---- Registration -----------------------------------------------------------

// Records the calls a factory receives, in order.
struct RecordingHost
{
    // Offers the same four setters that registration calls on a Factory, with no common base
    // class. Each one appends a label and the function received, so that order and argument can
    // both be checked.
    void SetEffectQuery(FXBase::ClassQuery query) { calls.push_back({"effects", query}); }
    void SetImporterQuery(FXBase::ClassQuery query) { calls.push_back({"importers", query}); }
    void SetModifierQuery(FXBase::ClassQuery query) { calls.push_back({"modifiers", query}); }
    void SetRenderDeviceCreator(Factory::RenderDeviceCreator creator)
    {
        // A device creator has a different function type from a class query, so the entry holds
        // null to mark its place in the order and the pointer is kept in deviceCreator.
        calls.push_back({"device", nullptr});
        deviceCreator = creator;
    }

    std::vector<std::pair<std::string, FXBase::ClassQuery>> calls;
    Factory::RenderDeviceCreator deviceCreator = nullptr;
};

TEST(RegistrationTest, MakesItsFourCallsInOrder)
{
    RecordingHost host;
    RegisterFwdFXClassesWith(host);
    // Must stop the test on a wrong count, because the lines below index the first four entries.
    ASSERT_EQ(host.calls.size(), 4u);
    EXPECT_EQ(host.calls[0], std::make_pair(std::string("effects"), &GetEffectClassInfo));
    EXPECT_EQ(host.calls[1], std::make_pair(std::string("importers"), &GetResourceImporterClassInfo));
    EXPECT_EQ(host.calls[2], std::make_pair(std::string("modifiers"), &GetPropertyModifierClassInfo));
    EXPECT_EQ(host.calls[3].first, "device");
    EXPECT_EQ(host.deviceCreator, &CreateRenderDevice);
}

TEST(RegistrationTest, FactoryListsEveryTypeAndNoModifier)
{
    // The modifier query answers 0 even for its first row, which is why the factory below counts
    // no modifiers although a query is registered.
    EXPECT_EQ(GetPropertyModifierClassInfo(0, 0), 0);
    EXPECT_EQ(GetPropertyModifierClassInfo(4, 0), 0);

    Factory factory;
    RegisterFwdFXClasses(&factory);
    EXPECT_EQ(factory.GetNumEffects(), 536);
    EXPECT_EQ(factory.GetNumResourceImporters(), 30);
    EXPECT_EQ(factory.GetNumPropertyModifiers(), 0);
    EXPECT_TRUE(factory.HasRenderDeviceCreator());
    EXPECT_EQ(factory.GetEffect(535)->classId, "E30A32B3-AB8A-4A3B-8CE7-965720BE5A2E");
    EXPECT_EQ(factory.GetEffect(0)->colour, 0xCCAA99u);
}

// Contrasts two lookups: the manager accepts an identifier only in its exact letter case, while
// the factory's own CreateEffect ignores case.
TEST(RegistrationTest, FactoryManagerCreatesByExactIdentifierAndNamesTheNode)
{
    FXBase::FactoryManager::ResetInstance();
    {
        // Declared first in the block, the manager reference is released last, after the nodes and
        // the importer made through it.
        Core::Ref<FXBase::FactoryManager> manager = Core::MakeRefAdopted(new FXBase::FactoryManager());
        auto* factory = new Factory();
        RegisterFwdFXClasses(factory);
        manager->AddFactory(factory);

        Core::Ref<FXBase::Node> null(manager->CreateEffect("7EA4164D-A7A7-4724-9179-75CDB318A845"), Core::AdoptRef);
        ASSERT_NE(dynamic_cast<FwdNode*>(null.Get()), nullptr);
        std::string name;
        EXPECT_EQ(null->GetName(name), "Null");
        EXPECT_EQ(null->GetColour(), 0xCCAA99u);

        // The manager compares exactly, letter case included.
        EXPECT_EQ(manager->CreateEffect("7ea4164d-a7a7-4724-9179-75cdb318a845"), nullptr);
        Core::Ref<FXBase::Node> box(manager->CreateEffect("62A24CBC-E95C-484a-BDA0-4360ADBB904B"), Core::AdoptRef);
        EXPECT_TRUE(box);
        // Row 8 is stored with "484a"; asking with "484A" differs in one letter and yields
        // nothing.
        EXPECT_EQ(manager->CreateEffect("62A24CBC-E95C-484A-BDA0-4360ADBB904B"), nullptr);
        // The factory itself finds its row ignoring case, and names the node
        // from that row.
        Core::Ref<FXBase::Node> lower(factory->CreateEffect("62a24cbc-e95c-484a-bda0-4360adbb904b"), Core::AdoptRef);
        auto* lowerEffect = dynamic_cast<FXBase::Effect*>(lower.Get());
        ASSERT_NE(lowerEffect, nullptr);
        // The node reports the row's spelling, not the lower-case one it was requested with, so
        // saving it does not alter the stored identifier.
        EXPECT_EQ(lowerEffect->GetClassInfo().classId, "62A24CBC-E95C-484a-BDA0-4360ADBB904B");
        EXPECT_EQ(lower->GetName(name), "Bounding Box");
        // One character short of a full identifier: ignoring case does not extend to matching a
        // prefix.
        EXPECT_EQ(factory->CreateEffect("62A24CBC-E95C-484a-BDA0-4360ADBB904"), nullptr);
        // Unlike the factory's CreateEffect, this lookup is case-sensitive. It returns the row
        // index, 8 here, or -1 when no row matches.
        EXPECT_EQ(factory->FindListedEffect("62A24CBC-E95C-484a-BDA0-4360ADBB904B"), 8);
        EXPECT_EQ(factory->FindListedEffect("62A24CBC-E95C-484A-BDA0-4360ADBB904B"), -1);

        Core::Ref<FXBase::ResourceImporter> icon(manager->CreateResourceImporter("43DBD5BEDF744E4496327C8063303D14"),
                                                 Core::AdoptRef);
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->GetClassInfo().name, "Icon");
    }
    FXBase::FactoryManager::ResetInstance();
}

TEST(RegistrationTest, RenderDeviceCreatorMakesAnUnopenedEngineDevice)
{
    Core::BaseRenderDevice* device = CreateRenderDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_NE(dynamic_cast<Fwd::RenderDevice*>(device), nullptr);
    // Creating the device is enough to make it the shared instance; no further call is needed.
    EXPECT_EQ(Core::BaseRenderDevice::GetInstance(), device);
    // Asking for variants before any exist is harmless.
    device->PrecompileShaderInstances("Shader.fx;Other.fx");
    // The creator returns a raw pointer that the caller owns. Deleting the device also clears the
    // shared instance, which the next check confirms and later tests depend on.
    delete device;
    EXPECT_EQ(Core::BaseRenderDevice::GetInstance(), nullptr);
}

} // namespace
} // namespace Halvenmark::FwdFX
