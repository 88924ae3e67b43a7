/*
 * Edits named properties on the five field emitter wrappers and compares what arrives in the
 * engine node behind each GetNode. Most tests run through tables of cases that hold pointers into
 * wrappers built on the stack, so the wrappers are declared first and outlive their tables. Common
 * base pointers let one loop serve all five classes. The last test runs on the project fixture,
 * because shaders and images are looked up by id among the document's resources.
 */
#include "FwdFX/Fields/FwdFieldEmitterNodes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/Texture.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/ImageResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Render/BaseShader.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/Node.h"

// The five field emitter wrappers: what their edits reach, the voxel
// resolution's clamp, the 3D object emitter's validity and editable
// settings, their option lists and the shader and image they hand on.

namespace Halvenmark::FwdFX {
namespace {
namespace FieldEmitters {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// The stored value keeps what was typed; the engine voxelises at 0..512.
TEST(FieldEmitterWrapperTest, VoxelResolutionReachesTheEngineClamped)
{
    FwdFieldMeshEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    struct Case
    {
        float typed;
        int32_t used;
    };
    // Covers both sides of the range, its two ends and a value inside it: -5 becomes 0, 2000
    // becomes 512, and 512, 100 and 0 pass unchanged.
    for (const Case& c : {Case{-5, 0}, Case{2000, 512}, Case{512, 512}, Case{100, 100}, Case{0, 0}})
    {
        SCOPED_TRACE(c.typed);
        Edit(wrapper, kAttributes, "Voxel Resolution", c.typed);
        EXPECT_EQ(wrapper.GetNode().m_voxelResolution, c.used);
        // After 2000 is typed the property must still read 2000 while the engine node holds 512,
        // so the clamp belongs where the value is handed on, not in the property.
        EXPECT_EQ(Testing::Number(wrapper, kAttributes, "Voxel Resolution")->GetChannelValue(0), c.typed);
    }
}

// "Filled" takes the surface settings out of play; the voxel resolution
// and the amount stay editable.
TEST(FieldEmitterWrapperTest, FilledDisablesTheSurfaceSettings)
{
    FwdFieldMeshEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    // The same wrapper goes through both states, so the flags have to follow the current value of
    // "Filled" and not the one it started with.
    for (float filled : {0.0f, 1.0f})
    {
        SCOPED_TRACE(filled);
        Edit(wrapper, kAttributes, "Filled", filled);
        // The expected flag is true at 0 and false at 1. The property name is appended to a
        // failure because the trace shows only the "Filled" value.
        for (const char* name : {"Threshold", "Object Colours", "Object Lighting", "Wireframe"})
            EXPECT_EQ(Ask(wrapper, FXBase::kQueryFlag12, kAttributes, name).m_kind12Flag, filled == 0.0f) << name;
        // "Filled" belongs in this list: if it disabled itself, it could not be switched off
        // again.
        for (const char* name : {"Voxel Resolution", "Amount", "Filled"})
            EXPECT_TRUE(Ask(wrapper, FXBase::kQueryFlag12, kAttributes, name).m_kind12Flag) << name;
    }
}

// Validity is read from the object input at each call. It turns true when a node is linked and
// false again once the input is cleared, and it does not need Initialise.
TEST(FieldEmitterWrapperTest, TheObjectEmitterIsValidOnlyWithALinkedObject)
{
    FwdFieldMeshEmitterNode wrapper;
    EXPECT_FALSE(wrapper.IsValid());
    // Declared after the wrapper and therefore destroyed before it; clearing the input below takes
    // the link away before that happens.
    Scenegraph::Node object;
    wrapper.GetNode().m_objectInput.AddNode(&object);
    EXPECT_TRUE(wrapper.IsValid());
    wrapper.GetNode().m_objectInput.ClearNodes();
    EXPECT_FALSE(wrapper.IsValid());
}

// Each choice lists its options in the order shown; the shapes put the fan
// (7) before the plane (5) and the line (6).
TEST(FieldEmitterWrapperTest, ChoicesListTheirOptionsInOrder)
{
    FwdFieldImageEmitterNode image;
    FwdFieldPrimitiveEmitterNode primitive;
    FwdFieldKinectMeshEmitterNode kinect;
    FwdFieldMeshEmitterNode mesh;
    FwdFieldFieldEmitterNode field;
    // Each entry is the option's stored value, a colon and its label, with bars between entries.
    // Three of the emitters offer exactly these four modes.
    const std::string four = "0:Solid|1:Linear|2:Additive|3:Subtractive";
    struct Case
    {
        FXBase::PropertyManager* node;
        const char* property;
        // A string that owns its text, because the 3D object emitter's list is joined together at
        // run time and a bare pointer into that temporary would dangle.
        std::string options;
    };
    // The object emitter extends the shared four with values 4 to 8. The image emitter needs a
    // list of its own: its value 1 is "Blend" instead of "Linear", and it goes on to 9.
    const Case cases[] = {
        {&primitive, "Shape Type",
         "0:Circle|1:Sphere|2:Ring|3:Torus|4:Box|7:Fan|5:Plane|6:Line|8:Gradient"},
        {&primitive, "Blend Mode", four},
        {&kinect, "Blend Mode", four},
        {&field, "Blend Mode", four},
        {&mesh, "Blend Mode", four + "|4:Multiply|5:Max|6:Min|7:Screen|8:Light"},
        {&image, "Blend Mode",
         "0:Solid|1:Blend|2:Additive|3:Subtractive|4:Multiply|5:Max|6:Min|7:Screen|8:Light|9:Pre-Mul Blend"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.property);
        EXPECT_EQ(Testing::Options(*c.node, kAttributes, c.property), c.options);
        EXPECT_EQ(Ask(*c.node, FXBase::kQueryWidget, kAttributes, c.property).m_widget, FXBase::kWidgetChoice);
    }
}

// Toggles, the colour picker and the resource classes every field wrapper
// answers.
TEST(FieldEmitterWrapperTest, QueriesAnswerTogglesColourAndResourceClasses)
{
    FwdFieldImageEmitterNode image;
    FwdFieldPrimitiveEmitterNode primitive;
    FwdFieldKinectMeshEmitterNode kinect;
    FwdFieldMeshEmitterNode mesh;
    FwdFieldFieldEmitterNode field;
    const int32_t toggle = WrapperQueries::kWidgetSwitch;
    struct Case
    {
        FXBase::PropertyManager* node;
        const char* property;
        int32_t widget;
    };
    // The Kinect emitter appears only with its colour and the image emitter only with "Emit Once".
    // "Voxel Resolution" is the one plain number, showing that a numeric property is not taken for
    // a switch.
    const Case widgets[] = {
        {&image, "Emit Once", toggle},          {&primitive, "Emit Once", toggle},
        {&mesh, "Object Colours", toggle},      {&mesh, "Object Lighting", toggle},
        {&mesh, "Wireframe", toggle},           {&mesh, "Filled", toggle},
        {&mesh, "Emit Once", toggle},           {&field, "Output Colours", toggle},
        {&field, "Output Velocities", toggle},  {&field, "Emit Once", toggle},
        {&primitive, "Colour", FXBase::kWidgetColour}, {&kinect, "Colour", FXBase::kWidgetColour},
        {&mesh, "Colour", FXBase::kWidgetColour},      {&field, "Colour", FXBase::kWidgetColour},
        {&mesh, "Voxel Resolution", FXBase::kWidgetNumber},
    };
    for (const Case& c : widgets)
    {
        SCOPED_TRACE(c.property);
        EXPECT_EQ(Ask(*c.node, FXBase::kQueryWidget, kAttributes, c.property).m_widget, c.widget);
    }
    // The vector's element type is spelled out so that the five different wrapper pointers convert
    // to one base.
    for (FXBase::PropertyManager* node : std::vector<FXBase::PropertyManager*>{&image, &primitive, &kinect, &mesh,
                                                                             &field})
        EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
                  Testing::kShaderResourceClasses);
    // The list must hold the image class and nothing else, so a shader class offered here as well
    // would fail.
    EXPECT_EQ(Ask(image, FXBase::kQueryResourceClasses, kAttributes, "Colour Image").m_resourceClassIds,
              (std::vector<std::string>{FXBase::kImageResourceClassId}));
}

// Members at each edit, envelopes at their next evaluation, the colour as
// four floats.
TEST(FieldEmitterWrapperTest, EditsReachTheEmittersEngineNodes)
{
    FwdFieldImageEmitterNode image;
    FwdFieldPrimitiveEmitterNode primitive;
    FwdFieldKinectMeshEmitterNode kinect;
    FwdFieldMeshEmitterNode mesh;
    FwdFieldFieldEmitterNode field;
    // Initialise comes before any edit, and before the tables below take addresses inside the
    // engine nodes.
    for (FXBase::Node* node : std::vector<FXBase::Node*>{&image, &primitive, &kinect, &mesh, &field})
        ASSERT_TRUE(node->Initialise());
    struct Case
    {
        FXBase::PropertyManager* node;
        const char* property;
        float value;
        // Address of the engine node's member, taken before the edit and read after it. This works
        // only while the wrapper keeps the same engine node.
        const int32_t* member;
    };
    // Shape 7 is the fan, which stands at position 5 of its list counted from 0, so passing on the
    // list position instead of the stored value would give 5. Blend modes 9, 3 and 8 are the last
    // ones the image, primitive and object emitters offer, so a limit set too low would show.
    const Case cases[] = {
        {&image, "Blend Mode", 9, &image.GetNode().m_blendMode},
        {&image, "Emit Once", 1, &image.GetNode().m_emitOnce},
        {&primitive, "Shape Type", 7, &primitive.GetNode().m_shapeType},
        {&primitive, "Blend Mode", 3, &primitive.GetNode().m_blendMode},
        {&primitive, "Emit Once", 1, &primitive.GetNode().m_emitOnce},
        {&kinect, "Blend Mode", 2, &kinect.GetNode().m_blendMode},
        {&mesh, "Blend Mode", 8, &mesh.GetNode().m_blendMode},
        {&mesh, "Object Colours", 0, &mesh.GetNode().m_useMeshColours},
        {&mesh, "Object Lighting", 1, &mesh.GetNode().m_objectLighting},
        {&mesh, "Wireframe", 1, &mesh.GetNode().m_wireframe},
        {&mesh, "Filled", 1, &mesh.GetNode().m_filled},
        {&mesh, "Emit Once", 1, &mesh.GetNode().m_emitOnce},
        {&field, "Output Colours", 0, &field.GetNode().m_outputColours},
        {&field, "Output Velocities", 0, &field.GetNode().m_outputVelocities},
        {&field, "Blend Mode", 0, &field.GetNode().m_blendMode},
        {&field, "Emit Once", 1, &field.GetNode().m_emitOnce},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.property);
        Edit(*c.node, kAttributes, c.property, c.value);
        EXPECT_EQ(*c.member, int32_t(c.value));
    }

    Testing::ExpectEditsReachEnvelopes(image, kAttributes, {{"Amount", 0.5f, &image.GetNode().m_amount}});
    Fwd::FieldPrimitiveEmitterNode& shape = primitive.GetNode();
    // The seven values all differ, so two properties bound to each other's envelopes would be
    // noticed.
    Testing::ExpectEditsReachEnvelopes(primitive, kAttributes,
                                       {{"Amount", 0.5f, &shape.m_amount},
                                        {"Hardness", 0.25f, &shape.m_hardness},
                                        {"Radius Outer", 0.75f, &shape.m_radiusOuter},
                                        {"Radius Inner", 0.125f, &shape.m_radiusInner},
                                        {"Angle", 30.0f, &shape.m_angle},
                                        {"Fan Blade Width", 0.375f, &shape.m_fanBladeWidth},
                                        {"Colour Ramp Angle Scale", 2.0f, &shape.m_colourRampAngleScale}});
    Testing::ExpectEditsReachEnvelopes(kinect, kAttributes,
                                       {{"Amount", 0.5f, &kinect.GetNode().m_amount},
                                        {"Depth Thickness", 3.0f, &kinect.GetNode().m_depthThickness}});
    Testing::ExpectEditsReachEnvelopes(mesh, kAttributes,
                                       {{"Amount", 0.5f, &mesh.GetNode().m_amount},
                                        {"Threshold", 0.25f, &mesh.GetNode().m_threshold}});
    // This emitter calls its strength "Blend Amount", where the other four have "Amount".
    Testing::ExpectEditsReachEnvelopes(field, kAttributes,
                                       {{"Blend Amount", 0.5f, &field.GetNode().m_blendAmount},
                                        {"Velocity Scale", 4.0f, &field.GetNode().m_velocityScale}});

    struct Colour
    {
        FXBase::PropertyManager* node;
        // First of the four floats of the colour inside the engine node.
        const float* engine;
    };
    // The engine nodes name their colour members differently, so each case carries its own
    // address. The image emitter has no entry.
    const Colour colours[] = {{&primitive, shape.m_primitiveColour},
                              {&kinect, kinect.GetNode().m_meshColour},
                              {&mesh, mesh.GetNode().m_meshColour},
                              {&field, field.GetNode().m_fieldColour}};
    // Four different values, so channels that were swapped or shifted cannot pass.
    const float rgba[4] = {0.25f, 0.5f, 0.75f, 0.125f};
    for (const Colour& c : colours)
    {
        // All four channels are written before the first is read back. An edit to the last channel
        // that reset the others would leave something other than 0.25 in channel 0.
        for (uint32_t channel = 0; channel < 4; ++channel)
            Edit(*c.node, kAttributes, "Colour", rgba[channel], channel);
        for (uint32_t channel = 0; channel < 4; ++channel)
            EXPECT_FLOAT_EQ(c.engine[channel], rgba[channel]) << channel;
    }
}

// An emitter handed in is filled when it is of the wrapper's class; any
// other node, another emitter kind among them, leaves the wrapper's own to
// be filled.
TEST(FieldEmitterWrapperTest, AnUpdateFillsAnEmitterOfItsClassAndOtherwiseItsOwn)
{
    FwdFieldPrimitiveEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    // Value 4 is the box; it differs from the 0 written into the engine node further down.
    Edit(wrapper, kAttributes, "Shape Type", 4.0f);
    Fwd::FieldPrimitiveEmitterNode copy;
    wrapper.UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_shapeType, 4);
    Fwd::FieldImageEmitterNode otherKind;
    Scenegraph::Node plain;
    // One node of another emitter class and one plain scene node: both are accepted as arguments,
    // but neither is of the class this wrapper fills.
    for (Scenegraph::BaseNode* given : std::vector<Scenegraph::BaseNode*>{&otherKind, &plain})
    {
        // Reset behind the property's back, so that a 4 afterwards can only come from the update
        // below. Without this line the 4 left by the earlier edit would satisfy the check.
        wrapper.GetNode().m_shapeType = 0;
        wrapper.UpdateEngineNode(given);
        EXPECT_EQ(wrapper.GetNode().m_shapeType, 4);
    }
    // The image emitter was handed in, yet its blend mode must still be 1: a refused node is left
    // unwritten, even in a member that both emitter kinds have.
    EXPECT_EQ(otherKind.m_blendMode, 1);
}

using FieldEmitterProjectTest = Testing::ProjectFixture;

// "Shader" hands on its compiled effect and, cleared, null, so the engine
// node falls back to its built-in effect; "Colour Image" its texture or
// null.
TEST_F(FieldEmitterProjectTest, ShadersAndTheImageReachTheEngineAndClearToNull)
{
    Core::Ref<ShaderResource> compiled = Core::MakeRefAdopted(new ShaderResource());
    // An empty shader is enough, since the checks below compare addresses only. The two local
    // references hold the shader and its resource until the test ends.
    Core::Ref<Fwd::BaseShader> instance = Core::MakeRefAdopted(new Fwd::BaseShader());
    compiled->SetShaderInstance(instance.Get());
    // The id is set before the resource is added; the properties below refer to it as 3, and 0
    // stands for no resource.
    compiled->SetId(3);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(compiled.Get()));

    FwdFieldImageEmitterNode image;
    FwdFieldPrimitiveEmitterNode primitive;
    FwdFieldKinectMeshEmitterNode kinect;
    FwdFieldMeshEmitterNode mesh;
    FwdFieldFieldEmitterNode field;
    struct Case
    {
        FXBase::Effect* wrapper;
        // A function instead of a value: the engine node's pointer changes with each edit, and a
        // copy made while the table is built would still show the state before them.
        std::function<Fwd::BaseShader*()> effect;
    };
    const Case cases[] = {
        {&image, [&] { return image.GetNode().m_activeShader; }},
        {&primitive, [&] { return primitive.GetNode().m_activeShader; }},
        {&kinect, [&] { return kinect.GetNode().m_activeShader; }},
        {&mesh, [&] { return mesh.GetNode().m_activeShader; }},
        {&field, [&] { return field.GetNode().m_activeShader; }},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(c.wrapper->Initialise());
        auto* property = dynamic_cast<FXBase::PropertyResource*>(c.wrapper->FindProperty(kAttributes, "Shader"));
        ASSERT_NE(property, nullptr);
        // Null at the start, so the match further down must come from the edit and not from a
        // default.
        EXPECT_EQ(c.effect(), nullptr);
        // Storing the id and announcing the change are separate steps here. The wrapper looks the
        // resource up and passes its effect on when it handles OnPropertyChanged.
        property->SetResourceId(3);
        c.wrapper->OnPropertyChanged(property);
        EXPECT_EQ(c.effect(), instance.Get());
        // Clearing needs the same announcement. The engine node must then drop the pointer it was
        // given instead of keeping the last shader.
        property->SetResourceId(0);
        c.wrapper->OnPropertyChanged(property);
        EXPECT_EQ(c.effect(), nullptr);
    }
    // The image wrapper has just been through the shader edits above, which must not have touched
    // its texture.
    EXPECT_EQ(image.GetNode().m_fallbackTexture, nullptr);
    // A shader resource in the image's place is no image.
    auto* colourImage = dynamic_cast<FXBase::PropertyResource*>(image.FindProperty(kAttributes, "Colour Image"));
    ASSERT_NE(colourImage, nullptr);
    // Id 3 does exist, so the lookup succeeds and only the kind of resource can turn it away.
    colourImage->SetResourceId(3);
    image.OnPropertyChanged(colourImage);
    EXPECT_EQ(image.GetNode().m_fallbackTexture, nullptr);
    // The texture has no content; it serves only as an address to recognise in the engine node.
    auto texture = Core::MakeRefAdopted(new D3D11::Texture);
    // The test does not add the picture to the resource manager itself. It relies on
    // CreateFromTexture to make it available under the id read below.
    Core::Ref<FXBase::Image> picture = FXBase::Image::CreateFromTexture("picture", texture.Get());
    ASSERT_TRUE(picture);
    colourImage->SetResourceId(picture->GetId());
    image.OnPropertyChanged(colourImage);
    EXPECT_EQ(image.GetNode().m_fallbackTexture, texture.Get());
    // With a real texture in place, 0 must bring back null; the earlier null checks could not show
    // this, as no texture had been set by then.
    colourImage->SetResourceId(0);
    image.OnPropertyChanged(colourImage);
    EXPECT_EQ(image.GetNode().m_fallbackTexture, nullptr);
}

} // namespace FieldEmitters
} // namespace
} // namespace Halvenmark::FwdFX
