/*
 * Exercises the behaviour that particle affector wrappers share, through a minimal wrapper that
 * joins an AffectorConventions member to an engine node. Properties are declared in the
 * constructor, and the tests call Initialise before they use them. Curve values then flow through
 * Update to the engine node, queries pass along a chain of answerers, and a shader choice travels
 * through OnPropertyChanged to GetCompiledShader. Two further tests cover the choice of target
 * node and the colours of registry rows. Only the shader test needs a document, for its resource
 * manager.
 */
#include "FwdFX/Particles/Affectors/ParticleAffectorWrapperSupport.h"

#include <gtest/gtest.h>

#include <string>

#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Editing/DrawList.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/Render/BaseShader.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::FwdFX {
namespace {

using namespace ParticleAffectorWrappers;
using Testing::Ask;
using Testing::Edit;

constexpr WrapperQueries::Option kModes[] = {{0, "Directional Velocity"}, {1, "Repel"}, {2, "Attract"}};
constexpr ChoiceProperty kChoices[] = {{"Mode", kModes}};

// The smallest affector wrapper that follows the conventions.
class ConventionWrapper : public FwdBaseNode
{
public:
    // The default strings repeat the member initialisers, "0" for 0 and "10.0" for 10.0f, and the
    // two must be changed together.
    ConventionWrapper()
    {
        AddIntProperty(kAttributes, "Mode", "0", &m_mode);
        AddFloatProperty(kAttributes, "Radius", "10.0", &m_radius);
        m_conventions.DeclareLifeEffectCoeffs(*this);
        m_conventions.DeclareShader(*this);
    }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    // Copies the coefficients on each call without testing for a change, which is why a written
    // value needs no edit notice to arrive.
    void Update(const FXBase::UpdateContext& context) override
    {
        FwdBaseNode::Update(context);
        m_conventions.CopyLifeEffectCoeffs(m_node);
    }
    // The first answerer to return true ends the chain: the conventions, then the choice table,
    // then the base class. A query about "Radius" options is in neither of the first two and falls
    // through to the base.
    bool QueryProperty(FXBase::PropertyQuery& query) override
    {
        if (m_conventions.AnswerQuery(query) || AnswerChoice(query, kChoices))
            return true;
        return FwdBaseNode::QueryProperty(query);
    }
    void DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list, const FXBase::Rect& rect) override
    {
        (void)m_conventions.DrawPreview(property, list, rect);
    }

    AffectorConventions m_conventions;
    // Held by value, so the pointer from GetEngineNode is good only as long as the wrapper lives.
    // Public, so the tests can read the engine side directly.
    Fwd::ParticleGPUAffectorNode m_node;
    int32_t m_mode = 0;
    float m_radius = 10.0f;
};

// Compares in drawing order. Equal counts are established first so that the index stays in range
// for both lists. Two empty lists count as the same, so a caller must check separately that
// something was drawn.
bool SameCommands(const FXBase::DrawList& a, const FXBase::DrawList& b)
{
    if (a.GetCount() != b.GetCount())
        return false;
    for (int32_t i = 0; i < a.GetCount(); ++i)
    {
        if (!(a[i] == b[i]))
            return false;
    }
    return true;
}

// The curve is not an envelope: a value written to the property reaches
// the engine node at the next frame's Update, without an edit notice.
TEST(ParticleAffectorWrapperSupportTest, LifeEffectCoeffsReachTheEngineEveryFrame)
{
    ConventionWrapper wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    auto* coeffs = Testing::Number(wrapper, kAttributes, kLifeEffectCoeffs);
    ASSERT_NE(coeffs, nullptr);
    for (uint32_t c = 0; c < 4; ++c)
        EXPECT_FLOAT_EQ(wrapper.m_node.m_lifeEffectCoeffs[c], 1.0f);
    // No value equals the starting 1, so a channel left uncopied shows up, and all four differ, so
    // swapped channels do too. The -1 must arrive unchanged: clamping belongs to the preview, not
    // to the copy.
    const float values[4] = {0.5f, -1.0f, 2.0f, 0.0f};
    for (uint32_t c = 0; c < 4; ++c)
        coeffs->SetChannelValue(values[c], c);
    wrapper.Update(FXBase::UpdateContext());
    for (uint32_t c = 0; c < 4; ++c)
        EXPECT_FLOAT_EQ(wrapper.m_node.m_lifeEffectCoeffs[c], values[c]) << c;
}

TEST(ParticleAffectorWrapperSupportTest, QueriesAnswerThePreviewTheShaderClassAndTheLists)
{
    ConventionWrapper wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryCurvePreview, kAttributes, kLifeEffectCoeffs).m_kind11Flag);
    EXPECT_FALSE(Ask(wrapper, FXBase::kQueryCurvePreview, kAttributes, "Radius").m_kind11Flag);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, kShader).m_resourceClassIds,
              (std::vector<std::string>{WrapperQueries::kShaderResourceClassId}));
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kAttributes, "Mode").m_widget, FXBase::kWidgetChoice);
    const FXBase::PropertyQuery labels = Ask(wrapper, FXBase::kQueryOptions, kAttributes, "Mode");
    // Stops the test before the indexing below could run past a shorter list.
    ASSERT_EQ(labels.m_options.size(), 3u);
    EXPECT_EQ(labels.m_options[2].value, 2);
    EXPECT_EQ(labels.m_options[1].label, "Repel");
    EXPECT_TRUE(Ask(wrapper, FXBase::kQueryOptions, kAttributes, "Radius").m_options.empty());
}

// The preview is the life curve with negative values drawn as 0; other
// properties draw nothing.
TEST(ParticleAffectorWrapperSupportTest, ThePreviewIsTheCurveClampedAtZero)
{
    ConventionWrapper wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    const FXBase::Rect rect{0, 0, 100, 40};
    // The same box as the rectangle above in the form DrawCurveGraph takes. The two must agree, or
    // the commands could not match.
    const int32_t area[4] = {0, 0, 100, 40};
    // The dip to -2 is what separates the clamped curve from the unclamped one.
    const float dipping[4] = {1.0f, -2.0f, 0.5f, 1.0f};
    for (uint32_t c = 0; c < 4; ++c)
        Edit(wrapper, kAttributes, kLifeEffectCoeffs, dipping[c], c);
    FXBase::DrawList drawn, clamped, unclamped, other;
    wrapper.DrawPropertyPreview(wrapper.FindProperty(kAttributes, kLifeEffectCoeffs), drawn, rect);
    // The two reference lists differ in the fourth argument alone, true here for the clamped curve
    // and false for the next.
    FXBase::DrawCurveGraph(clamped, area, dipping, true, false);
    FXBase::DrawCurveGraph(unclamped, area, dipping, false, false);
    // Guards the comparison below, which two empty lists would also satisfy.
    EXPECT_GT(drawn.GetCount(), 0);
    EXPECT_TRUE(SameCommands(drawn, clamped));
    EXPECT_FALSE(SameCommands(drawn, unclamped));
    wrapper.DrawPropertyPreview(wrapper.FindProperty(kAttributes, "Radius"), other, rect);
    EXPECT_EQ(other.GetCount(), 0);
}

// An update writes the affector it is given when that is one of the
// wrapper's class, else the wrapper's own node.
TEST(ParticleAffectorWrapperSupportTest, TheTargetIsTheGivenAffectorElseTheOwnNode)
{
    Fwd::ParticleGPUAffectorNode own, given;
    Scenegraph::Node plain;
    struct Case
    {
        const char* name;
        Scenegraph::BaseNode* given;
        Fwd::ParticleGPUAffectorNode* expected;
    };
    // The plain node is the case that matters most: it is not null, yet it is not an affector
    // either, so the choice has to go by type and fall back to the wrapper's own node.
    const Case cases[] = {{"affector", &given, &given}, {"plain node", &plain, &own}, {"none", nullptr, &own}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Addresses are compared because the question is which object was picked, not whether the
        // two hold equal values.
        EXPECT_EQ(&ChooseAffector(c.given, own), c.expected);
    }
}

using ParticleAffectorShaderTest = Testing::ProjectFixture;

// A compiled shader resource is handed over; an empty "Shader", or one
// whose resource did not compile, hands over null so the engine node runs
// its shared effect.
TEST_F(ParticleAffectorShaderTest, TheShaderIsTheCompiledResourceOrNone)
{
    Core::Ref<ShaderResource> compiled = Core::MakeRefAdopted(new ShaderResource());
    Core::Ref<Fwd::BaseShader> instance = Core::MakeRefAdopted(new Fwd::BaseShader());
    compiled->SetShaderInstance(instance.Get());
    compiled->SetId(3);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(compiled.Get()));
    // This resource is never given a shader instance, which is how one that did not compile looks
    // to the wrapper.
    Core::Ref<ShaderResource> failed = Core::MakeRefAdopted(new ShaderResource());
    failed->SetId(4);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(failed.Get()));

    ConventionWrapper wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    auto* property = dynamic_cast<FXBase::PropertyResource*>(wrapper.FindProperty(kAttributes, kShader));
    ASSERT_NE(property, nullptr);
    EXPECT_EQ(wrapper.m_conventions.GetCompiledShader(), nullptr);
    property->SetResourceId(3);
    // The notice is sent by hand after each SetResourceId, as an edit would do, before the shader
    // is read again.
    wrapper.OnPropertyChanged(property);
    EXPECT_EQ(wrapper.m_conventions.GetCompiledShader(), instance.Get());
    // Moving from 3 to 4 shows that the earlier shader is dropped when the new resource has none,
    // rather than kept as the last good one.
    property->SetResourceId(4);
    wrapper.OnPropertyChanged(property);
    EXPECT_EQ(wrapper.m_conventions.GetCompiledShader(), nullptr);
    property->SetResourceId(0);
    wrapper.OnPropertyChanged(property);
    EXPECT_EQ(wrapper.m_conventions.GetCompiledShader(), nullptr);
}

// Every particle affector row and every field affector row carries its
// category's colour.
TEST(ParticleAffectorWrapperSupportTest, RegistryRowsCarryTheCategoryColours)
{
    // Counted so that the test fails if no row matches a category, instead of passing with nothing
    // checked.
    int32_t particleRows = 0, fieldRows = 0;
    for (int32_t i = 0; i < kNumNodeTypes; ++i)
    {
        const NodeTypeRow* row = GetNodeTypeRow(i);
        // A row can be null for an index within the range, so it is tested before its name is
        // read.
        if (!row)
            continue;
        SCOPED_TRACE(row->name);
        if (std::string(row->category) == kParticleCategory)
        {
            ++particleRows;
            EXPECT_EQ(row->colour, kParticleCategoryColour);
        }
        else if (std::string(row->category) == kFieldCategory)
        {
            ++fieldRows;
            EXPECT_EQ(row->colour, kFieldCategoryColour);
        }
    }
    EXPECT_GT(particleRows, 0);
    EXPECT_GT(fieldRows, 0);
}

} // namespace
} // namespace Halvenmark::FwdFX
