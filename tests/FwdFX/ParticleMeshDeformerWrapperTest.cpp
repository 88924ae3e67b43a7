/*
 * Drives the mesh deformer's wrapper from outside and checks what reaches the engine node it owns.
 * Edits go in through the property groups, and the node is then read back: switches and indices
 * straight after the edit, animated amounts after UpdateEnvelopes. Queries are checked for the
 * answers an editor would show, including weight map names that depend on the node's parent in a
 * layer. Events are checked by their effect on the pre-render job, through its reset flag and its
 * particle buffers.
 */
#include "FwdFX/Particles/Core/FwdParticleMeshDeformerNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Resource/Object.h"
#include "Resource/ObjectNode.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;
using Testing::kDeformer;
using Testing::TestEvent;

// One expected property. The default is compared as text, so its spelling counts as well as its
// value: 0.40 would not match 0.4.
struct PropertyRow
{
    const char* group;
    const char* name;
    const char* defaultText;
};

TEST(ParticleMeshDeformerWrapperTest, DeclaresItsTwelveProperties)
{
    FwdParticleMeshDeformerNode wrapper;
    const PropertyRow rows[] = {
        {kAttributes, "Physics Velocity Dampening", "0"}, {kAttributes, "Fixed Update Rate Enabled", "0"},
        {kAttributes, "Fixed Update Framerate", "10"},    {kAttributes, "Terminal Velocity", "1000000"},
        {kAttributes, "Motion Smoothing", "0.4"},         {kDeformer, "Deformer Amount", "1"},
        {kDeformer, "Deformer Velocity Amount", "0"},     {kDeformer, "Apply After Subdivision", "0"},
        {kDeformer, "Subdivision Level", "100"},          {kDeformer, "Weightmap", "0"},
        {kAttributes, "Shader", "0"},                     {kAttributes, "Emitter Shader", "0"},
    };
    for (const PropertyRow& row : rows)
    {
        const FXBase::Property* property = wrapper.FindProperty(row.group, row.name);
        ASSERT_NE(property, nullptr) << row.name;
        EXPECT_EQ(property->GetDefaultText(), row.defaultText) << row.name;
    }
    // Seven attributes and five deformer settings. The loop above finds missing properties, while
    // this sum finds an added one that has no row.
    EXPECT_EQ(wrapper.FindGroup(kAttributes)->GetNumProperties() + wrapper.FindGroup(kDeformer)->GetNumProperties(),
              12);
}

TEST(ParticleMeshDeformerWrapperTest, UpdateEngineNodeBindsTheEnvelopesAndCopiesTheSettings)
{
    FwdParticleMeshDeformerNode wrapper;
    Fwd::ParticleMeshDeformerNode& node = wrapper.GetNode();
    // Without a wrapper no weight map is chosen.
    EXPECT_EQ(node.m_weightMapIndex, -1);
    // Initialise carries the property defaults to the node, which is why the weight map goes from
    // -1 to 0 and the level becomes 100.
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_EQ(node.m_weightMapIndex, 0);
    EXPECT_EQ(node.m_subdivisionLevel, 100);
    EXPECT_EQ(node.m_activeShader, nullptr);
    EXPECT_EQ(node.m_emitterShader, nullptr);
    Edit(wrapper, kDeformer, "Weightmap", 2.0f);
    Edit(wrapper, kDeformer, "Apply After Subdivision", 1.0f);
    Edit(wrapper, kDeformer, "Subdivision Level", 0.0f);
    Edit(wrapper, kAttributes, "Fixed Update Rate Enabled", 1.0f);
    // These are read with no call in between, so the edit itself must have carried them to the
    // engine node.
    EXPECT_EQ(node.m_weightMapIndex, 2);
    EXPECT_EQ(node.m_applyAfterSubdivision, 1);
    EXPECT_EQ(node.m_fixedUpdateEnabled, 1);
    // After subdivision at level 0 still deforms before it.
    EXPECT_EQ(node.GetAssignedSubdivisionLevel(), 0);
    Edit(wrapper, kDeformer, "Deformer Amount", 0.25f);
    Edit(wrapper, kDeformer, "Deformer Velocity Amount", 0.5f);
    Edit(wrapper, kAttributes, "Fixed Update Framerate", 30.0f);
    Edit(wrapper, kAttributes, "Motion Smoothing", 0.1f);
    // The amounts, rate and smoothing are envelopes with a current m_value, so they are evaluated
    // once before being read.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(node.m_deformerAmount.m_value, 0.25f);
    EXPECT_FLOAT_EQ(node.m_deformerVelocityAmount.m_value, 0.5f);
    EXPECT_FLOAT_EQ(node.m_fixedUpdateRate.m_value, 30.0f);
    EXPECT_FLOAT_EQ(node.m_motionSmoothing.m_value, 0.1f);

    // Another mesh deformer handed in is the one written.
    Fwd::ParticleMeshDeformerNode other;
    wrapper.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_weightMapIndex, 2);
    // A node of an unrelated type is handed in next. It has none of the deformer's settings, and
    // the wrapper's own node must hold the edited index 3 afterwards.
    Scenegraph::Node plain;
    Edit(wrapper, kDeformer, "Weightmap", 3.0f);
    wrapper.UpdateEngineNode(&plain);
    EXPECT_EQ(node.m_weightMapIndex, 3);
}

TEST(ParticleMeshDeformerWrapperTest, QueriesAnswerTheSwitchesListsAndShaders)
{
    FwdParticleMeshDeformerNode wrapper;
    const auto noYes = Ask(wrapper, FXBase::kQueryOptions, kAttributes, "Fixed Update Rate Enabled").m_options;
    ASSERT_EQ(noYes.size(), 2u);
    EXPECT_EQ(noYes[1].label, "Yes");
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kDeformer, "Apply After Subdivision").m_widget, 7);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, "Fixed Update Rate Enabled").m_widget, 3);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kDeformer, "Weightmap").m_widget, 3);
    // Both shader slots accept exactly one resource class, and it is the same one for each.
    for (const char* shader : {"Shader", "Emitter Shader"})
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, shader).m_resourceClassIds,
                  std::vector<std::string>{"758CADC4-212C-43dc-BC58-25A46F00C252"});
}

TEST(ParticleMeshDeformerWrapperTest, WeightmapsAreThoseOfTheParentObjectOnly)
{
    using ObjectWrapper = Testing::TestWrapper<FwdBaseNode, HalvenmarkResource::ObjectNode>;
    using PlainWrapper = Testing::TestWrapper<FwdBaseNode, Scenegraph::Node>;
    Core::Ref<HalvenmarkResource::Object> model = Core::MakeRefAdopted(new HalvenmarkResource::Object());
    // The weight maps offered are the bone names of an object layer, so two names are enough to
    // show both the labels and their order.
    auto objectLayer = std::make_unique<HalvenmarkResource::ObjectLayer>();
    objectLayer->m_boneNames = {"Stretch", "Pin"};
    model->AddLayer(std::move(objectLayer));
    // The engine node refers to its object through a pointer to a pointer, so this variable must
    // outlive the object wrapper. It owns nothing; model keeps the object alive. Both are declared
    // before the wrapper and so are destroyed after it.
    HalvenmarkResource::Object* slot = model.Get();

    Core::Ref<FXBase::Layer> layer = Core::MakeRefAdopted(new FXBase::Layer());
    Core::Ref<FwdParticleMeshDeformerNode> deformer = Core::MakeRefAdopted(new FwdParticleMeshDeformerNode());
    deformer->SetGuid("DEFORMER");
    Core::Ref<PlainWrapper> plain = Core::MakeRefAdopted(new PlainWrapper());
    // Parent and child are joined by guid alone, so this text must match the one given to SetGuid.
    plain->AddChildLink(std::string("DEFORMER"));
    ASSERT_TRUE(layer->AddNode(plain.Get()));
    ASSERT_TRUE(layer->AddNode(deformer.Get()));
    // The parent is no object node: "<None>" alone.
    auto options = Ask(*deformer, FXBase::kQueryOptions, kDeformer, "Weightmap").m_options;
    ASSERT_EQ(options.size(), 1u);
    EXPECT_EQ(options[0].label, "<None>");

    // Drops the first link, leaving the object node as the deformer's one parent. With both links
    // in place the answer could depend on which parent is found first.
    plain->ClearChildLinks();
    Core::Ref<ObjectWrapper> object = Core::MakeRefAdopted(new ObjectWrapper());
    object->m_engine.m_object = &slot;
    object->m_engine.m_layerIndex = 1;
    object->AddChildLink(std::string("DEFORMER"));
    ASSERT_TRUE(layer->AddNode(object.Get()));
    options = Ask(*deformer, FXBase::kQueryOptions, kDeformer, "Weightmap").m_options;
    ASSERT_EQ(options.size(), 3u);
    // Value 0 is kept for no weight map, so a bone's value is its position plus one: Pin is at
    // position 1 and has value 2.
    const std::vector<std::pair<int32_t, std::string>> expected = {{0, "<None>"}, {1, "Stretch"}, {2, "Pin"}};
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(options[i].value, expected[i].first);
        EXPECT_EQ(options[i].label, expected[i].second);
    }
}

TEST(ParticleMeshDeformerWrapperTest, EventsResetReleaseAndRestartTheSystem)
{
    FwdParticleMeshDeformerNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleMeshDeformerNode& node = wrapper.GetNode();
    // The cases below write through m_preRenderJob, so the jobs must exist before the loop starts.
    node.CreateRenderJobs(64);
    // With the last frame at 0 s, a step forward of 40 s is let through and one of 60 s resets, as
    // does a step back of 35 s. A repeated time of 0 s also resets, and a stop event does not.
    struct Case
    {
        int32_t type;
        double time;
        bool resets;
    };
    // Times in hundredths of a second, the last frame at 0 s.
    const Case cases[] = {{FXBase::Event::kTime, 0.0, true},     {FXBase::Event::kTime, 4000.0, false},
                          {FXBase::Event::kTime, 6000.0, true},  {FXBase::Event::kTime, -3500.0, true},
                          {FXBase::Event::kResetState, 100.0, true}, {FXBase::Event::kStop, 100.0, false}};
    for (const Case& c : cases)
    {
        // The flag and last frame time are put back for each case, so that no case inherits a
        // reset or a time from the one before.
        node.m_preRenderJob->m_resetRequested = false;
        node.m_lastFrameTime = 0.0;
        TestEvent event(c.type, c.time);
        wrapper.HandleEvent(&event);
        EXPECT_EQ(node.m_preRenderJob->m_resetRequested, c.resets) << c.type << " " << c.time;
    }
    // Out of range: the particles are released, to be made afresh on return.
    TestEvent outOfRange(FXBase::Event::kOutOfRange, 100.0);
    wrapper.HandleEvent(&outOfRange);
    EXPECT_EQ(node.m_preRenderJob->m_buffers.m_positionLife, nullptr);
}

} // namespace
} // namespace Halvenmark::FwdFX
