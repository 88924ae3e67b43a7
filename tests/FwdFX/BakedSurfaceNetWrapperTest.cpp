/*
 * Edits the two resource properties of a wrapper node and checks which shader and animation
 * pointers arrive in the engine node behind it. A small record built in memory is saved to bytes,
 * written to a temporary file by the fixture, loaded as an animation resource and registered in
 * the document beside a shader resource. The tests put the ids of these resources into the
 * properties and compare the engine node's pointers with the ones the resources hold. Each
 * resource test initialises its node before it assigns ids, and the fixture registers both
 * resources before any test body runs.
 */
#include "FwdFX/Meshing/FwdBakedSurfaceNetNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/File/MemStream.h"
#include "Core/File/Stream.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/BakedAnimationResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Render/BaseShader.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Resource/BakedSurfaceNet.h"
#include "Scenegraph/Graph/Node.h"
#include "TestSupport/TempFolder.h"

// The document side of the baked surface-net node: its two resource
// properties, what they hand to the engine node, its registry row and a
// project that holds it.
namespace Halvenmark::FwdFX::BakedSurfaceNetWrapperTests {

using Testing::Ask;
using Testing::kAttributes;

constexpr const char* kClassId = "674DC802-F9A5-4808-8429-8EDAA57AB2FE";
constexpr const char* kAnimationClassId = "C7F48E4B-72A0-4EB3-B073-0DB1AF6E28AD";
// The two ids differ from each other, from the properties' default of 0 and from the 7 one test
// gives to a third resource, so an id can only name the resource meant.
constexpr uint32_t kShaderId = 5;
constexpr uint32_t kAnimationId = 6;

// The bytes of a ".mba" file of one frame holding a 2 x 2 x 2 block of a
// 4^3 grid.
std::string BlockFile()
{
    HalvenmarkResource::BakedSurfaceNet record;
    record.m_numFrames = 1;
    record.m_framesPerSecond = 30;
    record.m_sizeX = record.m_sizeY = record.m_sizeZ = 4;
    // Coordinates 1 and 2 on each axis give 8 cells, each packed with x in the lowest byte, then
    // y, then z. The first is 0x10010101 and the last 0x10020202.
    for (uint32_t z = 1; z <= 2; ++z)
        for (uint32_t y = 1; y <= 2; ++y)
            for (uint32_t x = 1; x <= 2; ++x)
                record.m_cells.push_back(x | y << 8 | z << 16 | 0x10u << 24);
    // The shades run parallel to the cells, so both lists have 8 entries. The one frame entry is
    // {0, 8}, and with a single frame the per-frame maximum is the same 8.
    record.m_cellShades.assign(record.m_cells.size(), 255);
    record.m_frames = {{0, static_cast<int32_t>(record.m_cells.size())}};
    record.m_maxCellsPerFrame = static_cast<int32_t>(record.m_cells.size());
    Core::MemStream bytes;
    // An ASSERT macro returns without a value, which a function returning a string does not allow.
    // A failed save is therefore recorded and the function goes on.
    EXPECT_TRUE(record.Save(bytes));
    // The explicit length keeps the zero bytes; building the string from the pointer alone would
    // stop at the first one.
    return std::string(reinterpret_cast<const char*>(bytes.GetData()), size_t(bytes.GetSize()));
}

// The meshing animation resource the node's property names.
class BlockAnimation : public FXBase::BakedMeshingAnimation
{
public:
    using BakedMeshingAnimation::BakedMeshingAnimation;
};

// Performs a property edit by hand. An unknown property name ends only this helper, not the
// calling test, which goes on with its own checks and fails there too.
void Assign(FXBase::Effect& node, const char* name, uint32_t id)
{
    auto* property = dynamic_cast<FXBase::PropertyResource*>(node.FindProperty(kAttributes, name));
    ASSERT_NE(property, nullptr) << name;
    // The node is told last, so that it reads the property with the new id already set and
    // updated.
    property->SetResourceId(id);
    property->Update(0.0f, true);
    node.OnPropertyChanged(property);
}

TEST(BakedSurfaceNetWrapperTest, DeclaresTwoResourcePropertiesAndAnswersTheirClasses)
{
    Core::Ref<FwdBakedSurfaceNetNode> made = Core::MakeRefAdopted(new FwdBakedSurfaceNetNode);
    FwdBakedSurfaceNetNode& node = *made;
    EXPECT_EQ(Testing::Declared(node, kAttributes),
              (std::vector<std::string>{"Shader = 0", "Meshing Animation = 0"}));
    EXPECT_EQ(node.GetName(), "Baked Meshing");
    EXPECT_STREQ(node.GetNodeTypeName(), "Baked Meshing");
    EXPECT_EQ(node.GetColour(), 0x969696u);
    // The wrapper gives out one engine node two ways, through the general accessor and through the
    // typed one; comparing addresses shows they are the same object and not two.
    EXPECT_EQ(node.GetEngineNode(), &node.GetNode());
    EXPECT_EQ(node.GetEngineNode()->GetNodeTypeId(), 4359u);
    EXPECT_NE(node.FindGroup(FwdBaseNode::kTransformGroup), nullptr);

    // The answer depends on the property's name: each of the two gets its own class list, while a
    // transform property, asked further down, gets an empty one.
    EXPECT_EQ(Ask(node, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
    EXPECT_EQ(Ask(node, FXBase::kQueryResourceClasses, kAttributes, "Meshing Animation").m_resourceClassIds,
              std::vector<std::string>{kAnimationClassId});
    // Every other query is the base's.
    EXPECT_FLOAT_EQ(Ask(node, FXBase::kQueryStep, kAttributes, "Meshing Animation").m_step,
                    FwdBaseNode::kPropertyStep);
    EXPECT_EQ(Ask(node, FXBase::kQueryWidget, FwdBaseNode::kInheritGroup, "Inherit Time").m_widget,
              WrapperQueries::kWidgetSwitch);
    EXPECT_TRUE(Ask(node, FXBase::kQueryResourceClasses, FwdBaseNode::kTransformGroup, "Position X")
                    .m_resourceClassIds.empty());

    Core::Ref<FXBase::Node> row = Testing::CreateRowOf(kClassId);
    // The cast gives null for a missing row as well as for one of another class, so one check
    // covers both.
    EXPECT_NE(dynamic_cast<FwdBakedSurfaceNetNode*>(row.Get()), nullptr);
}

class BakedSurfaceNetResourceTest : public Testing::ProjectFixture
{
protected:
    // The base fixture goes first because the document used below comes from it. A fatal failure
    // in here keeps the test body from running, so tests may use the members without checking them
    // again.
    void SetUp() override
    {
        ProjectFixture::SetUp();
        ASSERT_TRUE(m_folder.IsValid());
        m_path = m_folder.Write("block.mba", BlockFile());
        m_shader = Core::MakeRefAdopted(new ShaderResource());
        m_instance = Core::MakeRefAdopted(new Fwd::BaseShader());
        m_shader->SetShaderInstance(m_instance.Get());
        // The id is set before the resource is added, so the manager already has the resource
        // under its final id when a property looks for it.
        m_shader->SetId(kShaderId);
        ASSERT_TRUE(m_document->GetResourceManager()->AddResource(m_shader.Get()));
        m_animation = Core::MakeRefAdopted(new BlockAnimation(nullptr));
        ASSERT_TRUE(m_animation->Load(m_path));
        // With data known to exist, the later comparisons against GetData() cannot pass merely
        // because both sides are null.
        ASSERT_NE(m_animation->GetData(), nullptr);
        m_animation->SetId(kAnimationId);
        ASSERT_TRUE(m_document->GetResourceManager()->AddResource(m_animation.Get()));
    }

    // Members are destroyed in reverse order, so the folder declared first outlives the resource
    // loaded from it.
    TestSupport::TempFolder m_folder;
    std::string m_path;
    Core::Ref<ShaderResource> m_shader;
    Core::Ref<Fwd::BaseShader> m_instance;
    Core::Ref<BlockAnimation> m_animation;
};

TEST_F(BakedSurfaceNetResourceTest, TheResourcesAreHandedToTheEngineNodeAndTakenBack)
{
    Core::Ref<FwdBakedSurfaceNetNode> made = Core::MakeRefAdopted(new FwdBakedSurfaceNetNode);
    FwdBakedSurfaceNetNode& node = *made;
    ASSERT_TRUE(node.Initialise());
    Fwd::BakedSurfaceNetNode& engine = node.GetNode();
    // Both pointers start out null, so what is found after the edits must have come from them.
    EXPECT_EQ(engine.m_shader, nullptr);
    EXPECT_EQ(engine.GetAnimation(), nullptr);

    Assign(node, "Shader", kShaderId);
    Assign(node, "Meshing Animation", kAnimationId);
    EXPECT_EQ(engine.m_shader, m_instance.Get());
    EXPECT_EQ(engine.GetAnimation(), m_animation->GetData());
    ASSERT_NE(engine.GetSurfaceNet(), nullptr);

    // Each property takes only its own class: crossed over, the engine
    // node gets nothing from either and falls back to its own effect.
    Assign(node, "Shader", kAnimationId);
    Assign(node, "Meshing Animation", kShaderId);
    EXPECT_EQ(engine.m_shader, nullptr);
    EXPECT_EQ(engine.GetAnimation(), nullptr);
    EXPECT_EQ(engine.GetSurfaceNet(), nullptr);

    // An animation resource whose file never read hands over nothing.
    auto unread = Core::MakeRefAdopted(new FXBase::BakedMeshingAnimation(nullptr));
    EXPECT_FALSE(unread->Load(m_folder / "missing.mba"));
    unread->SetId(7);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(unread.Get()));
    Assign(node, "Meshing Animation", 7);
    EXPECT_EQ(engine.GetAnimation(), nullptr);
    // The helper takes a null resource and answers null, so it can be called without a check
    // beforehand.
    EXPECT_EQ(FwdBakedSurfaceNetNode::AnimationOf(nullptr), nullptr);
}

TEST_F(BakedSurfaceNetResourceTest, AReloadedAnimationReachesTheEngineNodeAtTheNextFrame)
{
    Core::Ref<FwdBakedSurfaceNetNode> made = Core::MakeRefAdopted(new FwdBakedSurfaceNetNode);
    FwdBakedSurfaceNetNode& node = *made;
    ASSERT_TRUE(node.Initialise());
    Assign(node, "Meshing Animation", kAnimationId);
    Fwd::BakedSurfaceNetNode& engine = node.GetNode();
    // This pointer serves only for the comparison before the reload and must not be followed
    // afterwards. The new data may even land at the same address, which is why the test never
    // demands a different one.
    const HalvenmarkResource::BakedSurfaceNet* first = m_animation->GetData();
    ASSERT_EQ(engine.GetAnimation(), first);

    // A reload frees the data the node was playing; the frame's update
    // hands over the new data before anything draws.
    ASSERT_TRUE(m_animation->Load(m_path));
    ASSERT_NE(m_animation->GetData(), nullptr);
    FXBase::UpdateContext update;
    // No id is edited and no property change is announced after the reload, so this call alone has
    // to bring the new pointer across.
    node.Update(update);
    EXPECT_EQ(engine.GetAnimation(), m_animation->GetData());
    ASSERT_NE(engine.GetSurfaceNet(), nullptr);
}

TEST_F(BakedSurfaceNetResourceTest, AnUpdateWritesAGivenEngineNodeOfTheKindElseItsOwn)
{
    Core::Ref<FwdBakedSurfaceNetNode> made = Core::MakeRefAdopted(new FwdBakedSurfaceNetNode);
    FwdBakedSurfaceNetNode& node = *made;
    ASSERT_TRUE(node.Initialise());
    Assign(node, "Shader", kShaderId);
    Assign(node, "Meshing Animation", kAnimationId);
    Fwd::BakedSurfaceNetNode& own = node.GetNode();

    // A copy the player made of the node takes the bindings; the own node
    // keeps what it had.
    auto copy = std::make_unique<Fwd::BakedSurfaceNetNode>();
    // Clearing the own node directly leaves the property ids as they were. The copy can still be
    // filled from them, and a null here afterwards proves that the own node was passed over.
    own.SetAnimation(nullptr);
    node.UpdateEngineNode(copy.get());
    EXPECT_EQ(copy->m_shader, m_instance.Get());
    EXPECT_EQ(copy->GetAnimation(), m_animation->GetData());
    EXPECT_EQ(own.GetAnimation(), nullptr);

    // A node of another kind is not written: the own node is.
    auto other = std::make_unique<Scenegraph::Node>();
    node.UpdateEngineNode(other.get());
    // The animation was still null before this call, so finding it set shows that the own node was
    // written.
    EXPECT_EQ(own.GetAnimation(), m_animation->GetData());
    EXPECT_EQ(own.m_shader, m_instance.Get());
}

TEST_F(BakedSurfaceNetResourceTest, AProjectHoldingTheNodeSavesAndReadsBackItsResources)
{
    // The factory's raw pointer comes with a reference that is adopted here, not added to, so the
    // node is released once.
    Core::Ref<FXBase::Node> made(m_factories->CreateEffect(kClassId), Core::AdoptRef);
    auto* node = dynamic_cast<FwdBakedSurfaceNetNode*>(made.Get());
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(node->Initialise());
    Assign(*node, "Shader", kShaderId);
    Assign(*node, "Meshing Animation", kAnimationId);

    auto layer = Core::MakeRefAdopted(new FXBase::Layer());
    layer->SetName("L");
    layer->GenerateGuid();
    layer->AddNode(made.Get());
    bool saved = false;
    const std::string text = FXBase::Testing::SaveToString(
        [&layer](FXBase::SaveContext* context) { return layer->Save(context); }, &saved);
    ASSERT_TRUE(saved);
    EXPECT_NE(text.find("name=\"Meshing Animation\""), std::string::npos);

    // The text is read into the fixture's document, where ids 5 and 6 are registered. The loaded
    // node can therefore be expected to end up with the very same shader and animation objects.
    FXBase::Layer* read = FXBase::Testing::ReadLayer(m_document.get(), text);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetNumNodes(), 1);
    auto* loaded = dynamic_cast<FwdBakedSurfaceNetNode*>(read->GetNode(0));
    ASSERT_NE(loaded, nullptr);
    // As the player does once a project is read.
    ASSERT_TRUE(loaded->Initialise());
    EXPECT_EQ(loaded->FindProperty(kAttributes, "Shader")->GetValueString(), std::to_string(kShaderId));
    EXPECT_EQ(loaded->FindProperty(kAttributes, "Meshing Animation")->GetValueString(),
              std::to_string(kAnimationId));
    EXPECT_EQ(loaded->GetNode().m_shader, m_instance.Get());
    EXPECT_EQ(loaded->GetNode().GetAnimation(), m_animation->GetData());
    // Saved again, the loaded layer writes the same text.
    EXPECT_EQ(FXBase::Testing::SaveToString([read](FXBase::SaveContext* context) { return read->Save(context); }),
              text);
}

} // namespace Halvenmark::FwdFX::BakedSurfaceNetWrapperTests
