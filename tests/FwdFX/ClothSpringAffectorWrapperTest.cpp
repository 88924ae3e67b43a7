/*
 * Checks the node type rows and then the wrappers they create, mostly on wrappers built directly
 * on the stack; the last test also needs a document, for its resource manager. Values take two
 * routes to the engine node: the iteration count is there right after an edit, while the envelope
 * values are read after UpdateEnvelopes. UpdateEngineNode then carries the same values to a node
 * other than the wrapper's own.
 */
#include "FwdFX/Particles/Affectors/FwdParticleGPUClothAffectorNode.h"
#include "FwdFX/Particles/Affectors/FwdParticleGPUSpringAffectorNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Render/BaseShader.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/Node.h"

// The document side of the cloth and spring affectors: their rows, their
// properties with the defaults project files rely on, what reaches the
// engine node they are given, and the shader resource handed over or
// taken back.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// One property's declaration flattened to text. The defaulted equality compares all four fields,
// so whole vectors can be compared in one check.
struct Declared
{
    std::string group, name, kind, defaultText;
    bool operator==(const Declared&) const = default;
};

// Walks groups and properties by index, so the result keeps declaration order and a comparison
// catches a reordered property as well as a changed one.
std::vector<Declared> DeclaredProperties(FXBase::PropertyManager& wrapper)
{
    std::vector<Declared> out;
    for (int32_t g = 0; g < wrapper.GetNumGroups(); ++g)
    {
        FXBase::PropertyGroup* group = wrapper.GetGroup(g);
        // The wrapper base's transform groups come first.
        if (group->GetName() != std::string(kAttributes))
            continue;
        for (int32_t i = 0; i < group->GetNumProperties(); ++i)
        {
            FXBase::Property* property = group->GetProperty(i);
            // The fallback for whatever is not a PropertyNumber; numbers are then split into int
            // and float by IsInt.
            std::string kind = "resource";
            if (auto* number = dynamic_cast<FXBase::PropertyNumber*>(property))
                kind = number->IsInt() ? "int" : "float";
            out.push_back({group->GetName(), property->GetName(), kind, property->GetDefaultText()});
        }
    }
    return out;
}

// GoogleTest finds this operator through the namespace of Declared and uses it to print
// mismatches. The cloth's stiffness prints as the group name followed by /Stiffness float "1".
std::ostream& operator<<(std::ostream& out, const Declared& d)
{
    return out << d.group << "/" << d.name << " " << d.kind << " \"" << d.defaultText << "\"";
}

// Finds each expected row by class id rather than by index, so rows may move within the table
// without breaking the test.
TEST(ClothSpringAffectorWrapperTest, TheRowsCreateTheWrappers)
{
    const struct
    {
        const char* classId;
        const char* name;
        const char* description;
    } rows[] = {
        {"73A3FB74-24B5-4BC3-8F13-55CE6AC793FA", "Cloth Affector", "Particle GPU Cloth Affector"},
        {"E2986921-416A-464E-85CA-C0D7CE31C836", "Spring Affector", "Particle GPU Spring Affector"},
    };
    for (const auto& expected : rows)
    {
        SCOPED_TRACE(expected.name);
        // Counts matches over the whole table: 0 at the end means the row is missing, 2 means a
        // class id is used twice. The loop therefore does not stop at the first hit.
        int32_t found = 0;
        for (int32_t i = 0; i < kNumNodeTypes; ++i)
        {
            const NodeTypeRow* row = GetNodeTypeRow(i);
            // A null row is passed over before its class id is read.
            if (!row || std::string(row->classId) != expected.classId)
                continue;
            ++found;
            EXPECT_TRUE(row->built);
            EXPECT_STREQ(row->name, expected.name);
            EXPECT_STREQ(row->description, expected.description);
            EXPECT_STREQ(row->category, "Particles::Affectors");
            // The row's colour and the one the created wrapper reports below, 0x508AFF, are
            // separate values and are expected to differ.
            EXPECT_EQ(row->colour, 0x535FFFu);
            // The unique_ptr owns the created node; the wrapper pointer below merely borrows it
            // and ends with this iteration.
            std::unique_ptr<FXBase::Node> node(CreateNodeType(i));
            auto* wrapper = dynamic_cast<FwdBaseNode*>(node.get());
            ASSERT_NE(wrapper, nullptr);
            EXPECT_EQ(wrapper->GetName(), expected.name);
            EXPECT_STREQ(wrapper->GetNodeTypeName(), expected.name);
            EXPECT_EQ(wrapper->GetColour(), 0x508AFFu);
            ASSERT_NE(wrapper->GetEngineNode(), nullptr);
            EXPECT_TRUE(wrapper->GetEngineNode()->IsAKindOf(421));
        }
        EXPECT_EQ(found, 1);
    }
}

// Defaults are compared as text, not as numbers, so a default written "0.10" would fail against
// "0.1" although the value is the same.
TEST(ClothSpringAffectorWrapperTest, PropertiesAreDeclaredInOrderWithTheirDefaults)
{
    FwdParticleGPUClothAffectorNode cloth;
    FwdParticleGPUSpringAffectorNode spring;
    const std::vector<Declared> clothRows = {{kAttributes, "Shader", "resource", "0"},
                                             {kAttributes, "Stiffness", "float", "1"},
                                             {kAttributes, "Dampening", "float", "0.1"},
                                             {kAttributes, "Solver Iterations", "int", "20"}};
    const std::vector<Declared> springRows = {{kAttributes, "Shader", "resource", "0"},
                                              {kAttributes, "Spring Length", "float", "0"},
                                              {kAttributes, "Spring Strength", "float", "1"},
                                              {kAttributes, "Spring Dampening", "float", "0"}};
    // Read before Initialise is called: constructing the wrapper is enough to declare its
    // properties.
    EXPECT_EQ(DeclaredProperties(cloth), clothRows);
    EXPECT_EQ(DeclaredProperties(spring), springRows);
    // The casts give both pointers one type, which the braced list needs for its element type to
    // be deduced.
    for (FwdBaseNode* wrapper : {static_cast<FwdBaseNode*>(&cloth), static_cast<FwdBaseNode*>(&spring)})
    {
        ASSERT_TRUE(wrapper->Initialise());
        // An exact string comparison, so the lower-case letters in "43dc" count, and the list must
        // hold this single id.
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
                  (std::vector<std::string>{"758CADC4-212C-43dc-BC58-25A46F00C252"}));
    }
}

// Follows the cloth's values from defaults through edits to the wrapper's own node, then to a
// second node.
TEST(ClothSpringAffectorWrapperTest, TheClothValuesReachTheAffectorItIsGiven)
{
    FwdParticleGPUClothAffectorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    // A reference to the wrapper's own node, so the checks after later edits read its current
    // state without fetching it again.
    Fwd::ParticleGPUClothAffectorNode& own = wrapper.GetNode();
    EXPECT_FLOAT_EQ(own.m_stiffness.GetValue(), 1.0f);
    EXPECT_FLOAT_EQ(own.m_dampening.GetValue(), 0.1f);
    EXPECT_EQ(own.m_solverIterations, 20);
    // Negative counts are stored as 0, so -3 gives 0, while 0 itself is accepted and 5000 passes
    // through uncapped.
    const struct
    {
        float asked;
        int32_t stored;
    } iterations[] = {{5.0f, 5}, {0.0f, 0}, {-3.0f, 0}, {5000.0f, 5000}};
    for (const auto& c : iterations)
    {
        SCOPED_TRACE(c.asked);
        // The count is checked straight after the edit, with no UpdateEnvelopes in between.
        Edit(wrapper, kAttributes, "Solver Iterations", c.asked);
        EXPECT_EQ(own.m_solverIterations, c.stored);
    }
    Edit(wrapper, kAttributes, "Stiffness", 0.5f);
    Edit(wrapper, kAttributes, "Dampening", 0.25f);
    // Stiffness and dampening are envelopes, so they are evaluated again before the node is read.
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(own.m_stiffness.GetValue(), 0.5f);
    EXPECT_FLOAT_EQ(own.m_dampening.GetValue(), 0.25f);

    // Starts out unconnected to the wrapper; UpdateEngineNode is what brings the edited 7 to it.
    Fwd::ParticleGPUClothAffectorNode other;
    Edit(wrapper, kAttributes, "Solver Iterations", 7.0f);
    wrapper.UpdateEngineNode(&other);
    EXPECT_EQ(other.m_solverIterations, 7);
    // A node that is not an affector leaves the update with the own node.
    Scenegraph::Node plain;
    wrapper.UpdateEngineNode(&plain);
    EXPECT_EQ(own.m_solverIterations, 7);
}

// Each property gets a different value, 2, 3 and 1.5, so two properties wired to each other's
// envelope would be noticed.
TEST(ClothSpringAffectorWrapperTest, TheSpringValuesReachTheAffectorItIsGiven)
{
    FwdParticleGPUSpringAffectorNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Edit(wrapper, kAttributes, "Spring Length", 2.0f);
    Edit(wrapper, kAttributes, "Spring Strength", 3.0f);
    Edit(wrapper, kAttributes, "Spring Dampening", 1.5f);
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    Fwd::ParticleGPUSpringAffectorNode& own = wrapper.GetNode();
    EXPECT_FLOAT_EQ(own.m_springLength.GetValue(), 2.0f);
    EXPECT_FLOAT_EQ(own.m_springStrength.GetValue(), 3.0f);
    // The engine clamps when it binds; the envelope keeps the document's value.
    EXPECT_FLOAT_EQ(own.m_springDampening.GetValue(), 1.5f);
    // The clamp stays just below 1: 1.5 becomes 0.9999, while the envelope above still holds 1.5.
    EXPECT_FLOAT_EQ(Fwd::ParticleGPUSpringAffectorNode::ClampDampening(1.5f), 0.9999f);

    Fwd::ParticleGPUSpringAffectorNode other;
    // The second node receives the values already evaluated above, without another UpdateEnvelopes
    // call.
    wrapper.UpdateEngineNode(&other);
    EXPECT_FLOAT_EQ(other.m_springStrength.GetValue(), 3.0f);
    EXPECT_FLOAT_EQ(other.m_springLength.GetValue(), 2.0f);
}

using ClothSpringAffectorShaderTest = Testing::ProjectFixture;

// An assigned shader resource becomes the effect both affectors run; taking
// it away hands them back to their own.
TEST_F(ClothSpringAffectorShaderTest, TheShaderResourceIsHandedOverAndTakenBack)
{
    // Both references are held until the test ends, which keeps the instance pointer valid for the
    // comparisons below.
    Core::Ref<ShaderResource> compiled = Core::MakeRefAdopted(new ShaderResource());
    Core::Ref<Fwd::BaseShader> instance = Core::MakeRefAdopted(new Fwd::BaseShader());
    compiled->SetShaderInstance(instance.Get());
    // The id is set before the resource is added; the Shader properties below refer to the
    // resource by this same 5.
    compiled->SetId(5);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(compiled.Get()));
    FwdParticleGPUClothAffectorNode cloth;
    FwdParticleGPUSpringAffectorNode spring;
    ASSERT_TRUE(cloth.Initialise());
    ASSERT_TRUE(spring.Initialise());
    // Holds the addresses of the two members rather than their values, so each check reads what is
    // active at that moment. The order must match the wrappers array, as both are indexed by w.
    Fwd::BaseShader** active[] = {&cloth.GetNode().m_activeShader, &spring.GetNode().m_activeShader};
    FwdBaseNode* wrappers[] = {&cloth, &spring};
    for (int w = 0; w < 2; ++w)
    {
        SCOPED_TRACE(w);
        auto* property = dynamic_cast<FXBase::PropertyResource*>(wrappers[w]->FindProperty(kAttributes, "Shader"));
        ASSERT_NE(property, nullptr);
        EXPECT_EQ(*active[w], nullptr);
        property->SetResourceId(5);
        // The test reports the change itself after setting the id, and the engine node is checked
        // after that call.
        wrappers[w]->OnPropertyChanged(property);
        EXPECT_EQ(*active[w], instance.Get());
        // Id 0 stands for no resource, matching the property's default, and brings the active
        // shader back to null.
        property->SetResourceId(0);
        wrappers[w]->OnPropertyChanged(property);
        EXPECT_EQ(*active[w], nullptr);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
