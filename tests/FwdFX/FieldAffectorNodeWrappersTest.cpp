/*
 * Drives the affector wrappers through their properties and inspects the engine nodes they own.
 * Integer settings and resources are compared straight after an edit or a change notice, while
 * envelopes have to be evaluated before their value is read. Wherever an edit is followed to the
 * engine side, Initialise comes first. Tests that go over many wrappers build a fresh
 * AllAffectors, and the fixture-based ones use a project document, one to parse a saved layer and
 * one to resolve resource ids.
 */
#include "FwdFX/Fields/FwdFieldAffectorNodes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/Texture.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/ImageResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Render/BaseShader.h"
#include "FwdFX/Fields/FwdFieldLevelSetRootNode.h"
#include "FwdFX/Fields/FwdFieldRootNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/Node.h"

// The nine field affector wrappers: the turbulence affector's mode and the
// radii it leaves editable, the legacy name of the velocity amount, which
// roots take them, their option lists and widgets, what their edits reach
// and the shaders and image they hand on.

namespace Halvenmark::FwdFX {
namespace {
namespace FieldAffectors {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// One of each wrapper, for the tests that go over them all.
struct AllAffectors
{
    FwdFieldImageAffectorNode image;
    FwdFieldVelocityAffectorNode velocity;
    FwdFieldTurbulenceAffectorNode turbulence;
    FwdFieldReactionDiffusionAffectorNode reactionDiffusion;
    FwdFieldDerivativeFeedbackAffectorNode derivativeFeedback;
    FwdFieldPrimitiveCollisionAffectorNode primitiveCollision;
    FwdFieldMeshCollisionAffectorNode meshCollision;
    FwdFieldUpsampleNode upsample;
    FwdFieldFeedbackNode feedback;

    // Returns borrowed pointers to the members, valid as long as this object lives. A wrapper
    // added as a member must be listed here too, or the tests that loop over the nodes pass it by.
    std::vector<FXBase::Node*> Nodes()
    {
        return {&image,           &velocity, &turbulence, &reactionDiffusion, &derivativeFeedback,
                &primitiveCollision, &meshCollision, &upsample, &feedback};
    }
};

// A new turbulence affector stirs the whole field, so its falloff radii
// are greyed out until another mode is chosen; the other settings stay
// editable throughout.
TEST(FieldAffectorWrapperTest, ANewTurbulenceAffectorIsTurbulentWithBothRadiiDisabled)
{
    FwdFieldTurbulenceAffectorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    // Read with no edit made, so the mode has to come from the wrapper's declared default.
    EXPECT_EQ(wrapper.GetNode().m_velocityMode, Fwd::FieldTurbulenceAffectorNode::kTurbulent);
    struct Case
    {
        // Edits carry floats, and these small whole numbers convert to int32_t exactly when
        // compared with the engine's mode.
        float mode;
        bool radiiEnabled;
    };
    // The run starts and ends at 3, so the radii are seen disabled, enabled by leaving that mode,
    // and disabled again on the return to it.
    for (const Case& c : {Case{3, false}, Case{0, true}, Case{1, true}, Case{2, true}, Case{3, false}})
    {
        SCOPED_TRACE(c.mode);
        // The first case matches the mode already set and makes no edit, which shows that the
        // radii are disabled from the start and not just after a change.
        if (c.mode != float(wrapper.GetNode().m_velocityMode))
            Edit(wrapper, kAttributes, "Mode", c.mode);
        EXPECT_EQ(wrapper.GetNode().m_velocityMode, int32_t(c.mode));
        // A true flag in the answer means that the property is editable, a false one that it is
        // greyed out.
        for (const char* name : {"Radius", "Inner Radius"})
            EXPECT_EQ(Ask(wrapper, FXBase::kQueryFlag12, kAttributes, name).m_kind12Flag, c.radiiEnabled) << name;
        // "Mode" is in this list because a greyed-out mode would leave no way back to the settings
        // that enable the radii.
        for (const char* name : {"Velocity Amount", "Randomness", "Noise Scale", "Noise Threshold", "Mode"})
            EXPECT_TRUE(Ask(wrapper, FXBase::kQueryFlag12, kAttributes, name).m_kind12Flag) << name;
    }
}

// The affectors' engine nodes are field affectors, so a field root and a
// level-set root take every one of them, the two without a transform
// included.
TEST(FieldAffectorWrapperTest, RootsTakeEveryAffectorAsAChild)
{
    FwdFieldRootNode root;
    FwdFieldLevelSetRootNode levelSet;
    AllAffectors affectors;
    for (FXBase::Node* affector : affectors.Nodes())
    {
        SCOPED_TRACE(affector->GetName());
        // The wrappers have not been initialised here, so the engine node must already exist after
        // construction for this call to be valid.
        EXPECT_TRUE(affector->GetEngineNode()->IsAKindOf(Fwd::FieldAffectorNode::m_nodeTypeId));
        // The affector is offered but not attached, so the same one can be put to both roots in
        // turn.
        EXPECT_TRUE(root.AcceptsChild(affector));
        EXPECT_TRUE(levelSet.AcceptsChild(affector));
    }
}

TEST(FieldAffectorWrapperTest, ChoicesListTheirOptionsInOrder)
{
    AllAffectors a;
    // The turbulence affector extends this list at its end, so 0 to 2 mean the same in both "Mode"
    // properties and 3 is the addition.
    const std::string directions = "0:Directional Velocity|1:Repel|2:Attract";
    struct Case
    {
        FXBase::PropertyManager* node;
        const char* property;
        std::string options;
    };
    const Case cases[] = {
        {&a.image, "Blend Mode", "0:Solid|1:Linear|2:Additive|3:Subtractive|4:Multiply"},
        {&a.velocity, "Mode", directions},
        {&a.velocity, "Falloff Shape", "0:Point|1:Line"},
        {&a.turbulence, "Mode", directions + "|3:Turbulent"},
        {&a.primitiveCollision, "Shape Type", "0:Circle|1:Sphere|2:Ring|3:Torus|4:Box"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.property);
        // Each option is written as value:label and joined with a bar, so the comparison pins the
        // stored numbers as well as the labels. Reordering the labels would change what an
        // existing value selects.
        EXPECT_EQ(Testing::Options(*c.node, kAttributes, c.property), c.options);
        EXPECT_EQ(Ask(*c.node, FXBase::kQueryWidget, kAttributes, c.property).m_widget, FXBase::kWidgetChoice);
    }
}

// Toggles, the shader class of every "Shader" and the image class of the
// image affector's picture; the collision radii stay editable for every
// shape, since the engine uses both for each.
TEST(FieldAffectorWrapperTest, QueriesAnswerTogglesAndResourceClasses)
{
    AllAffectors a;
    // The vector's type is spelled out because the three pointers have different classes and a
    // bare braced list could not deduce a common one.
    for (FXBase::PropertyManager* node :
         std::vector<FXBase::PropertyManager*>{&a.image, &a.primitiveCollision, &a.meshCollision})
    {
        // The image affector has its own toggle; the two collision affectors share the name
        // "Invert Shape".
        const char* name = node == &a.image ? "Use As Bump Map" : "Invert Shape";
        EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, name).m_widget, WrapperQueries::kWidgetSwitch)
            << name;
    }
    for (FXBase::Node* node : a.Nodes())
        EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
                  Testing::kShaderResourceClasses)
            << node->GetName();
    EXPECT_EQ(Ask(a.image, FXBase::kQueryResourceClasses, kAttributes, "Colour Image").m_resourceClassIds,
              (std::vector<std::string>{FXBase::kImageResourceClassId}));
    // 0 to 4 covers the listed shapes, from "Circle" to "Box". The edits are made on a wrapper
    // that has not been initialised, since the query concerns the property and not the engine
    // node.
    for (float shape : {0.0f, 1.0f, 2.0f, 3.0f, 4.0f})
    {
        Edit(a.primitiveCollision, kAttributes, "Shape Type", shape);
        for (const char* name : {"Radius Outer", "Radius Inner"})
            EXPECT_TRUE(Ask(a.primitiveCollision, FXBase::kQueryFlag12, kAttributes, name).m_kind12Flag) << shape;
    }
}

// Members at each edit, envelopes at their next evaluation.
TEST(FieldAffectorWrapperTest, EditsReachTheAffectorsEngineNodes)
{
    AllAffectors a;
    for (FXBase::Node* node : a.Nodes())
        ASSERT_TRUE(node->Initialise());
    // The defaults arrive with the first update.
    EXPECT_EQ(a.image.GetNode().m_blendMode, 2);
    // The table below changes these two counts to 9 and 2, so neither can match there by still
    // holding its default of 4.
    EXPECT_EQ(a.reactionDiffusion.GetNode().m_iterations, 4);
    EXPECT_EQ(a.derivativeFeedback.GetNode().m_iterations, 4);

    struct Case
    {
        FXBase::PropertyManager* node;
        const char* property;
        float value;
        // Points into the engine node that the wrapper owns, so that node must stay in place from
        // the building of the table until the loop has read it.
        const int32_t* member;
    };
    // Where the default is known the value departs from it: the blend mode goes from 2 to 4 and
    // the turbulence mode from 3 to 1.
    const Case cases[] = {
        {&a.image, "Blend Mode", 4, &a.image.GetNode().m_blendMode},
        {&a.image, "Use As Bump Map", 1, &a.image.GetNode().m_useAsBumpMap},
        {&a.velocity, "Mode", 2, &a.velocity.GetNode().m_velocityMode},
        {&a.velocity, "Falloff Shape", 1, &a.velocity.GetNode().m_falloffShape},
        {&a.turbulence, "Mode", 1, &a.turbulence.GetNode().m_velocityMode},
        {&a.reactionDiffusion, "Iterations", 9, &a.reactionDiffusion.GetNode().m_iterations},
        {&a.derivativeFeedback, "Iterations", 2, &a.derivativeFeedback.GetNode().m_iterations},
        {&a.primitiveCollision, "Shape Type", 4, &a.primitiveCollision.GetNode().m_shapeType},
        {&a.primitiveCollision, "Invert Shape", 1, &a.primitiveCollision.GetNode().m_invertShape},
        {&a.meshCollision, "Invert Shape", 1, &a.meshCollision.GetNode().m_invertShape},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.property);
        // Nothing is evaluated between the edit and the comparison, so the edit itself has to
        // write the engine member.
        Edit(*c.node, kAttributes, c.property, c.value);
        EXPECT_EQ(*c.member, int32_t(c.value));
    }

    Testing::ExpectEditsReachEnvelopes(a.image, kAttributes, {{"Amount", 0.5f, &a.image.GetNode().m_amount}});
    Fwd::FieldVelocityAffectorNode& velocity = a.velocity.GetNode();
    Testing::ExpectEditsReachEnvelopes(a.velocity, kAttributes,
                                       {{"Velocity Amount", 2.0f, &velocity.m_velocityAmount},
                                        {"Spread Angle", 30.0f, &velocity.m_spreadAngle},
                                        {"Radius", 5.0f, &velocity.m_radius},
                                        {"Inner Radius", 1.5f, &velocity.m_innerRadius},
                                        {"Randomness", 0.25f, &velocity.m_randomness}});
    Fwd::FieldTurbulenceAffectorNode& turbulence = a.turbulence.GetNode();
    // The table above left the turbulence mode at 1, "Repel", so both radii are editable when they
    // are changed here.
    Testing::ExpectEditsReachEnvelopes(a.turbulence, kAttributes,
                                       {{"Velocity Amount", 3.0f, &turbulence.m_velocityAmount},
                                        {"Radius", 6.0f, &turbulence.m_radius},
                                        {"Inner Radius", 0.5f, &turbulence.m_innerRadius},
                                        {"Randomness", 0.75f, &turbulence.m_randomness},
                                        {"Noise Scale", 4.0f, &turbulence.m_noiseScale},
                                        {"Noise Threshold", 0.125f, &turbulence.m_noiseThreshold}});
    Testing::ExpectEditsReachEnvelopes(a.reactionDiffusion, kAttributes,
                                       {{"Amount", 0.5f, &a.reactionDiffusion.GetNode().m_amount}});
    Testing::ExpectEditsReachEnvelopes(a.derivativeFeedback, kAttributes,
                                       {{"Amount", 0.25f, &a.derivativeFeedback.GetNode().m_amount}});
    Fwd::FieldPrimitiveCollisionAffectorNode& shape = a.primitiveCollision.GetNode();
    // "Shape Type" still stands at 4, "Box", from the table, and both radii must reach the engine
    // under it.
    Testing::ExpectEditsReachEnvelopes(a.primitiveCollision, kAttributes,
                                       {{"Collision Velocity", 2.0f, &shape.m_collisionVelocity},
                                        {"Radius Outer", 3.0f, &shape.m_radiusOuter},
                                        {"Radius Inner", 0.5f, &shape.m_radiusInner}});
    Testing::ExpectEditsReachEnvelopes(a.meshCollision, kAttributes,
                                       {{"Collision Velocity", 4.0f, &a.meshCollision.GetNode().m_collisionVelocity}});
    Testing::ExpectEditsReachEnvelopes(a.upsample, kAttributes,
                                       {{"Turbulence Amount", 0.5f, &a.upsample.GetNode().m_turbulenceAmount}});
    Testing::ExpectEditsReachEnvelopes(a.feedback, kAttributes,
                                       {{"Feedback Amount", 0.75f, &a.feedback.GetNode().m_feedbackAmount}});
}

// An affector handed in is filled when it is of the wrapper's class; any
// other node, another affector kind among them, leaves the wrapper's own
// to be filled.
TEST(FieldAffectorWrapperTest, AnUpdateFillsAnAffectorOfItsClassAndOtherwiseItsOwn)
{
    FwdFieldVelocityAffectorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Edit(wrapper, kAttributes, "Mode", 1.0f);
    // An engine node that stands apart from the wrapper; it can get mode 1 only through the call
    // that is handed its address.
    Fwd::FieldVelocityAffectorNode copy;
    wrapper.UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_velocityMode, 1);
    Fwd::FieldTurbulenceAffectorNode otherKind;
    Scenegraph::Node plain;
    for (Scenegraph::BaseNode* given : std::vector<Scenegraph::BaseNode*>{&otherKind, &plain})
    {
        // Sets the wrapper's own node to 0 without touching the property, which stays at 1. When 1
        // is read back, this call must have written it, and not the earlier edit or the previous
        // pass of the loop.
        wrapper.GetNode().m_velocityMode = 0;
        wrapper.UpdateEngineNode(given);
        EXPECT_EQ(wrapper.GetNode().m_velocityMode, 1);
    }
    // The turbulence node has a mode member of the same name, so it must be shown to be untouched.
    // A bare engine node starts as directional; "Turbulent" is the default of its wrapper.
    EXPECT_EQ(otherKind.m_velocityMode, Fwd::FieldTurbulenceAffectorNode::kDirectional);

    // The same for a wrapper without a transform.
    FwdFieldUpsampleNode upsample;
    ASSERT_TRUE(upsample.Initialise());
    Fwd::FieldUpsampleNode upsampleCopy;
    upsample.UpdateEngineNode(&upsampleCopy);
    // Evaluating through the wrapper must also give the copy its value, so the preceding update
    // has to have bound the copy's envelope. Binding, evaluating and reading have to follow in
    // this order.
    upsample.UpdateEnvelopes(0.0f, 0.0f);
    // 0.1 is the declared default of "Turbulence Amount", as nothing has edited it here.
    EXPECT_FLOAT_EQ(upsampleCopy.m_turbulenceAmount.GetValue(), 0.1f);
}

using FieldAffectorProjectTest = Testing::ProjectFixture;

// Older projects stored the velocity amount of both velocity-pushing
// affectors as "Velocity Scale".
TEST_F(FieldAffectorProjectTest, VelocityScaleInAnOldProjectLoadsIntoVelocityAmount)
{
    const std::string time =
        "<Time><Segment start=\"0\" end=\"100000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    // Writes the value under the old name alone, with no "Velocity Amount" element beside it, so a
    // loaded amount must have come through the legacy name.
    auto effect = [&](const char* classId, const char* name, const char* guid, const char* value) {
        return std::string("<Effect classId=\"") + classId + "\" name=\"" + name + "\" guid=\"" + guid +
               "\" rect=\"0 0 130 22\">\n" + time + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" +
               Testing::IntPropertyElement("Velocity Scale", value) + "</GRP></PropertyManager>\n</Effect>\n";
    };
    const std::string layer =
        "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
        effect("E5F4C33B-AEAB-49E1-A6EB-8CAF11BA7F6A", "Push", "E-1", "2.5") +
        effect("EFB38CE1-6281-4639-90E4-8AAC108C41DA", "Stir", "E-2", "4") + "</Layer>\n";
    FXBase::Layer* read = FXBase::Testing::ReadLayer(m_document.get(), layer);
    ASSERT_NE(read, nullptr);
    // The cast gives null both when no node has the name and when the class id produced another
    // class, so the assertions below cover either failure.
    auto* push = dynamic_cast<FwdFieldVelocityAffectorNode*>(read->FindNodeByName("Push"));
    auto* stir = dynamic_cast<FwdFieldTurbulenceAffectorNode*>(read->FindNodeByName("Stir"));
    ASSERT_NE(push, nullptr);
    ASSERT_NE(stir, nullptr);
    struct Case
    {
        FwdBaseNode* wrapper;
        Core::Envelope* envelope;
        float value;
    };
    for (const Case& c : {Case{push, &push->GetNode().m_velocityAmount, 2.5f},
                          Case{stir, &stir->GetNode().m_velocityAmount, 4.0f}})
    {
        // Exact comparison is sound because 2.5 and 4 have exact float representations. The
        // document side is checked first, which separates a loading failure from a binding
        // failure.
        EXPECT_EQ(Testing::Number(*c.wrapper, kAttributes, "Velocity Amount")->GetChannelValue(0), c.value);
        // Reading the project may already have initialised the node; the short circuit then avoids
        // a second Initialise.
        ASSERT_TRUE(c.wrapper->IsInitialised() || c.wrapper->Initialise());
        // The envelope must be evaluated, here at time zero, before its value can be compared.
        c.wrapper->UpdateEnvelopes(0.0f, 0.0f);
        EXPECT_FLOAT_EQ(c.envelope->GetValue(), c.value);
    }
}

// "Shader" hands on its compiled effect and, cleared, null, so the engine
// node falls back to its built-in effect; "Colour Image" its texture or
// null.
TEST_F(FieldAffectorProjectTest, ShadersAndTheImageReachTheEngineAndClearToNull)
{
    Core::Ref<ShaderResource> compiled = Core::MakeRefAdopted(new ShaderResource());
    // Nothing is compiled: the checks compare addresses, so a bare instance is enough to recognise
    // what reaches the engine.
    Core::Ref<Fwd::BaseShader> instance = Core::MakeRefAdopted(new Fwd::BaseShader());
    compiled->SetShaderInstance(instance.Get());
    // The id is set before the resource is added, and it is the number that the "Shader"
    // properties use below to find it.
    compiled->SetId(3);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(compiled.Get()));

    AllAffectors a;
    struct Case
    {
        FXBase::Effect* wrapper;
        // A function and not a stored pointer, because the active shader changes during a case and
        // has to be read afresh at each step.
        std::function<Fwd::BaseShader*()> effect;
    };
    const Case cases[] = {
        {&a.image, [&] { return a.image.GetNode().m_activeShader; }},
        {&a.velocity, [&] { return a.velocity.GetNode().m_activeShader; }},
        {&a.turbulence, [&] { return a.turbulence.GetNode().m_activeShader; }},
        {&a.reactionDiffusion, [&] { return a.reactionDiffusion.GetNode().m_activeShader; }},
        {&a.derivativeFeedback, [&] { return a.derivativeFeedback.GetNode().m_activeShader; }},
        {&a.primitiveCollision, [&] { return a.primitiveCollision.GetNode().m_activeShader; }},
        {&a.meshCollision, [&] { return a.meshCollision.GetNode().m_activeShader; }},
        {&a.upsample, [&] { return a.upsample.GetNode().m_activeShader; }},
        {&a.feedback, [&] { return a.feedback.GetNode().m_activeShader; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.wrapper->GetName());
        ASSERT_TRUE(c.wrapper->Initialise());
        auto* property = dynamic_cast<FXBase::PropertyResource*>(c.wrapper->FindProperty(kAttributes, "Shader"));
        ASSERT_NE(property, nullptr);
        // Before a resource is chosen the wrapper must leave null in the engine node, so the
        // instance seen next comes from the assignment.
        EXPECT_EQ(c.effect(), nullptr);
        property->SetResourceId(3);
        // Setting the id goes through the property object directly, so the wrapper has to be told
        // of the change. The sequence is id 3 giving the instance, then id 0 giving null.
        c.wrapper->OnPropertyChanged(property);
        EXPECT_EQ(c.effect(), instance.Get());
        property->SetResourceId(0);
        c.wrapper->OnPropertyChanged(property);
        EXPECT_EQ(c.effect(), nullptr);
    }

    // The loop above has already initialised this wrapper and cleared its shader, so it can be
    // used here without another Initialise.
    FwdFieldImageAffectorNode& image = a.image;
    EXPECT_EQ(image.GetNode().m_fallbackTexture, nullptr);
    auto* colourImage = dynamic_cast<FXBase::PropertyResource*>(image.FindProperty(kAttributes, "Colour Image"));
    ASSERT_NE(colourImage, nullptr);
    // A shader resource in the image's place is no image.
    colourImage->SetResourceId(3);
    image.OnPropertyChanged(colourImage);
    EXPECT_EQ(image.GetNode().m_fallbackTexture, nullptr);
    // The texture gets no storage, since just its address is compared below.
    auto texture = Core::MakeRefAdopted(new D3D11::Texture);
    Core::Ref<FXBase::Image> picture = FXBase::Image::CreateFromTexture("picture", texture.Get());
    ASSERT_TRUE(picture);
    // The picture is not added to the resource manager by this test, unlike the shader; the id it
    // carries after creation must be enough to find it.
    colourImage->SetResourceId(picture->GetId());
    image.OnPropertyChanged(colourImage);
    EXPECT_EQ(image.GetNode().m_fallbackTexture, texture.Get());
    // Id 0 stands for no resource, and the texture set a moment ago must not linger in the engine
    // node.
    colourImage->SetResourceId(0);
    image.OnPropertyChanged(colourImage);
    EXPECT_EQ(image.GetNode().m_fallbackTexture, nullptr);
}

} // namespace FieldAffectors
} // namespace
} // namespace Halvenmark::FwdFX
