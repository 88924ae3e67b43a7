/*
 * Checks the document-side wrapper of the GPU mesh emitter, from its creation by class id to its
 * place in a scene read from project text. Most tests build the wrapper directly and call
 * Initialise before they read its engine node through GetNode or ask it editor queries. Choices
 * and switches are compared right after an edit, while animated values are compared only once
 * UpdateEnvelopes has run. The last test goes through the project reader instead and walks the
 * scene's children to find the engine nodes.
 */
#include "FwdFX/Particles/Emitters/FwdParticleGPUMeshEmitterNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FXBase/Document/InputTree.h"
#include "FXBase/Editing/DrawList.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/MeshEmitterProjectText.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

// The project text gives its "From Shape" effect this same class id, so the row test and the
// reading test address one node type.
constexpr const char* kMeshEmitterClass = "988D2344-DE6D-416C-A6B6-FE38A86C0E5F";

TEST(MeshEmitterWrapperTest, TheRowCreatesTheWrapper)
{
    // Without this flag the test would pass when no row carries the class id, because the loop
    // body would then check nothing.
    bool found = false;
    for (int32_t i = 0; i < kNumNodeTypes; ++i)
    {
        // A null row is skipped before its class id is read. The std::string makes the comparison
        // go by characters; comparing two const char pointers would compare addresses.
        const NodeTypeRow* row = GetNodeTypeRow(i);
        if (!row || std::string(row->classId) != kMeshEmitterClass)
            continue;
        found = true;
        EXPECT_TRUE(row->built);
        // The unique_ptr takes over the created node at once, so it is freed even when the
        // assertion below leaves the test early.
        std::unique_ptr<FXBase::Node> node(CreateNodeType(i));
        auto* emitter = dynamic_cast<FwdParticleGPUMeshEmitterNode*>(node.get());
        // The cast yields null both for a node that was not created and for one of another type,
        // so one assertion covers both.
        ASSERT_NE(emitter, nullptr);
        EXPECT_EQ(emitter->GetName(), "Mesh Emitter");
        EXPECT_STREQ(emitter->GetNodeTypeName(), "Mesh Emitter");
        EXPECT_EQ(emitter->GetColour(), FwdParticleGPUMeshEmitterNode::kNodeColour);
    }
    EXPECT_TRUE(found);
}

TEST(MeshEmitterWrapperTest, PropertiesReachTheEngineNode)
{
    FwdParticleGPUMeshEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUMeshEmitterNode& emitter = wrapper.GetNode();
    // The wrapper's defaults differ from the engine node's.
    EXPECT_EQ(emitter.m_spawnMode, Fwd::ParticleGPUMeshEmitterNode::kVertices);
    EXPECT_EQ(emitter.m_pixelCullMode, Fwd::ParticleGPUMeshEmitterNode::kCullDisabled);
    EXPECT_TRUE(emitter.m_bakeTextureColours);
    // Edits are given as floats whatever the type of the engine field: 2.0 arrives as kEdges, 3.0
    // as the integer 3 and 0.0 as false.
    Edit(wrapper, "Attributes", "Spawn Mode", 2.0f);
    Edit(wrapper, "Attributes", "Distribution Weightmap Index", 3.0f);
    Edit(wrapper, "Attributes", "Randomise Order", 0.0f);
    Edit(wrapper, "Attributes", "Use Vertex Colours", 0.0f);
    Edit(wrapper, "Emission", "Pixel Cull Mode", 3.0f);
    Edit(wrapper, "Emission", "Respawn Enabled", 0.0f);
    // No UpdateEnvelopes call has run yet, so these fields hold the new values only if the edit
    // itself copies them.
    EXPECT_EQ(emitter.m_spawnMode, Fwd::ParticleGPUMeshEmitterNode::kEdges);
    EXPECT_EQ(emitter.m_weightMapIndex, 3);
    EXPECT_FALSE(emitter.m_randomiseOrder);
    EXPECT_FALSE(emitter.m_useVertexColours);
    EXPECT_EQ(emitter.m_pixelCullMode, 3);
    EXPECT_EQ(emitter.m_respawnEnabled, 0);

    Edit(wrapper, "Attributes", "Polys To Emit From Amount", 0.25f);
    Edit(wrapper, "Attributes", "Parent Transform Randomness", 0.5f);
    Edit(wrapper, "Emission", "Alpha Threshold", 0.75f);
    Edit(wrapper, "Emission", "Life", 2.5f);
    // The four properties edited just above drive envelopes, whose m_value is compared after this
    // call has brought them up to date.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(emitter.m_polyUseFraction.m_value, 0.25f);
    EXPECT_FLOAT_EQ(emitter.m_parentTransformRandomness.m_value, 0.5f);
    EXPECT_FLOAT_EQ(emitter.m_alphaThreshold.m_value, 0.75f);
    EXPECT_FLOAT_EQ(emitter.m_life.m_value, 2.5f);
    // This test links no object to the emitter, and edits alone leave the wrapper invalid.
    EXPECT_FALSE(wrapper.IsValid());
}

TEST(MeshEmitterWrapperTest, QueriesAnswerListsSwitchesNumbersAndPreviews)
{
    FwdParticleGPUMeshEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    struct Case
    {
        const char* group;
        const char* property;
        int32_t widget;
        // Expected length of the option list; 0 means that the query gives no options.
        size_t options;
    };
    // The widget does not decide the option count: "Bake Texture Colours" and "Randomise Order"
    // are switches with two labels, "Use Mesh Colours" and "Respawn Enabled" are switches with
    // none.
    const Case cases[] = {
        {"Attributes", "Spawn Mode", FXBase::kWidgetChoice, 3},
        {"Emission", "Pixel Cull Mode", FXBase::kWidgetChoice, 4},
        {"Colour Control", "Colour Selection Mode", FXBase::kWidgetChoice, 4},
        {"Attributes", "Bake Texture Colours", WrapperQueries::kWidgetSwitch, 2},
        {"Attributes", "Randomise Order", WrapperQueries::kWidgetSwitch, 2},
        {"Attributes", "Use Mesh Colours", WrapperQueries::kWidgetSwitch, 0},
        {"Emission", "Respawn Enabled", WrapperQueries::kWidgetSwitch, 0},
        {"Attributes", "Distribution Weightmap Index", FXBase::kWidgetNumber, 0},
        {"Material", "Colour", FXBase::kWidgetColour, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.property);
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, c.group, c.property).m_widget, c.widget);
        EXPECT_EQ(Ask(wrapper, FXBase::kQueryOptions, c.group, c.property).m_options.size(), c.options);
    }
    for (const char* property : {"Incidence Angle Emission Coeffs", "Parent Transform Weight Life Coeffs"})
        EXPECT_TRUE(Ask(wrapper, FXBase::kQueryCurvePreview, "Attributes", property).m_kind11Flag) << property;
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, "Emission", "Shader").m_resourceClassIds.size(), 1u);
}

TEST(MeshEmitterWrapperTest, TheCoefficientPreviewsDrawCurves)
{
    FwdParticleGPUMeshEmitterNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    const FXBase::Rect rect{0, 0, 64, 32};
    // "Life" is the counterexample, a plain number for which the preview has to draw nothing.
    for (const char* name : {"Incidence Angle Emission Coeffs", "Parent Transform Weight Life Coeffs", "Life"})
    {
        FXBase::Property* property = nullptr;
        // The names are spread over two groups, so the first hit is kept and the next group is
        // searched only while the property is still null.
        for (const char* group : {"Attributes", "Emission"})
            property = property ? property : wrapper.FindProperty(group, name);
        ASSERT_NE(property, nullptr) << name;
        FXBase::DrawList list;
        wrapper.DrawPropertyPreview(property, list, rect);
        // Both sides are booleans: the list must hold something for the two coefficient names and
        // be empty for "Life".
        EXPECT_EQ(list.GetCount() > 0, std::string(name) != "Life") << name;
    }
}

using MeshEmitterProjectTest = Testing::ProjectFixture;

// A root, a particle system with a mesh emitter and a renderer, and an
// object the emitter reads: read, the emitter is the system's and its
// object input holds the object's engine node.
TEST_F(MeshEmitterProjectTest, AReadEmitterIsLinkedToItsObject)
{
    // With the default argument the object has no stored properties and so names no resource. The
    // link between the nodes is tested without any geometry.
    const std::string layer = Testing::MeshEmitterProjectLayer();
    FXBase::Layer* read = FXBase::Testing::ReadLayer(m_document.get(), layer);
    ASSERT_NE(read, nullptr);
    auto* root = dynamic_cast<FwdNodeHierarchy*>(read->FindRootNode());
    ASSERT_NE(root, nullptr);
    Fwd::Scene& scene = root->GetScene();
    Fwd::ParticleGPUNode* system = nullptr;
    Fwd::ObjectNode* object = nullptr;
    // The root effect's child links name both P-1 and O-1, so the system and the object are direct
    // children of the scene root. The loop keeps the last match, which is enough because the layer
    // holds one of each.
    for (int32_t i = 0; i < scene.m_root.GetNumChildren(); ++i)
    {
        if (auto* found = dynamic_cast<Fwd::ParticleGPUNode*>(scene.m_root.GetChild(i)))
            system = found;
        if (auto* found = dynamic_cast<Fwd::ObjectNode*>(scene.m_root.GetChild(i)))
            object = found;
    }
    ASSERT_NE(system, nullptr);
    ASSERT_NE(object, nullptr);
    // The emitter is searched for under the system, since its guid M-1 appears in the system's
    // child links and not in the root's.
    Fwd::ParticleGPUMeshEmitterNode* emitter = nullptr;
    for (int32_t i = 0; i < system->GetNumChildren(); ++i)
    {
        if (auto* found = dynamic_cast<Fwd::ParticleGPUMeshEmitterNode*>(system->GetChild(i)))
            emitter = found;
    }
    ASSERT_NE(emitter, nullptr);
    // The name comes from the stored effect and replaces the wrapper's own "Mesh Emitter".
    EXPECT_EQ(emitter->m_name, "From Shape");
    // The text stores 1 for "Spawn Mode", while a fresh wrapper starts at kVertices, so polygon
    // mode shows that the stored value was applied.
    EXPECT_EQ(emitter->m_spawnMode, Fwd::ParticleGPUMeshEmitterNode::kPolygons);
    // Stops the test before GetNode(0) is asked of an empty list.
    ASSERT_EQ(emitter->m_objectNodes.GetNumNodes(), 1);
    // Compares pointers: the input link to O-1 must lead to the very node that sits in the scene,
    // not to another object node with the same settings.
    EXPECT_EQ(emitter->m_objectNodes.GetNode(0), object);
}

} // namespace
} // namespace Halvenmark::FwdFX
