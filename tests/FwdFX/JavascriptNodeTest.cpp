/*
 * Drives a node wrapper that turns description text into parameter properties, hands the numeric
 * ones to its engine node as envelopes, and runs a script whose globals carry those envelopes'
 * values. The fixture keeps a current document, writes script texts to temporary files and
 * captures reports, so the tests can follow a script from file to resource, node, context and
 * frame. Order matters throughout: the description makes the parameters, assigning a resource
 * names the file, a wrapper update makes the script, and an engine frame then evaluates envelopes
 * before running it. A second fixture reads a stored node back from project text to check that
 * parameters and values survive loading.
 */
#include "FwdFX/Scripting/FwdJavascriptNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Scene.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Resources/FwdJavascriptResource.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Render/RenderContext.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"
#include "V8/V8Handler.h"
#include "V8/V8Script.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::kAttributes;

// Taken from the node class itself, so the lookups here follow the group name the node uses.
constexpr const char* kParameters = FwdJavascriptNode::kParameters;

// "name:type" of every parameter property, in order, and the names of the
// engine envelopes.
std::vector<std::string> Parameters(FwdJavascriptNode& node)
{
    // Stays empty when the node has no such group, so a node without the group and one with an
    // empty group compare alike.
    std::vector<std::string> out;
    if (FXBase::PropertyGroup* group = node.FindGroup(kParameters))
    {
        for (int32_t i = 0; i < group->GetNumProperties(); ++i)
        {
            FXBase::Property* property = group->GetProperty(i);
            const int32_t type = property->GetPropertyType();
            // The type is tested first because the cast to PropertyNumber is valid just for number
            // properties; the && keeps IsInt from being asked of a string.
            const bool isInt = type == FXBase::Property::kTypeNumber &&
                               static_cast<FXBase::PropertyNumber*>(property)->IsInt();
            out.push_back(property->GetName() + ":" +
                          (type == FXBase::Property::kTypeString ? "string" : isInt ? "int" : "float"));
        }
    }
    return out;
}

// Reads the engine node's list, not the property group, so comparing it with Parameters shows
// whether both sides stay in step. String parameters appear there but not here.
std::vector<std::string> EnvelopeNames(FwdJavascriptNode& node)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < node.GetNode().GetParameterCount(); ++i)
        out.push_back(node.GetNode().GetParameter(i)->m_name);
    return out;
}

// Sets the description by its property, as text. Callers look at the parameters right after it, so
// they rely on the rebuild being finished when the call returns.
void Describe(FwdJavascriptNode& node, const char* description)
{
    Testing::Load(node, FwdJavascriptNode::kDescriptionProperty, description);
}

// Holds one document, the temporary script files and the reports of a single test. The resource
// references in m_resources outlive the document, because TearDown resets it before the members
// are destroyed.
class JavascriptNodeTest : public ::testing::Test
{
protected:
    // Resource properties find their resources in the current document.
    void SetUp() override
    {
        m_document = std::make_unique<FXBase::Document>();
        FXBase::Document::SetCurrent(m_document.get());
    }
    void TearDown() override
    {
        // The current pointer is cleared first, so it does not name a document that is already
        // destroyed.
        FXBase::Document::SetCurrent(nullptr);
        m_document.reset();
    }

    // A loaded script resource of that text in the document.
    FwdJavascriptResource& Script(const std::string& text)
    {
        auto resource = Core::MakeRefAdopted(new FwdJavascriptResource(nullptr));
        // File name and identifier both come from the number of resources so far: the first is
        // script0.js with identifier 1, the second script1.js with identifier 2. Identifier 0
        // stays unused, which is the property's default value.
        EXPECT_TRUE(resource->Load(m_temp.Write("script" + std::to_string(m_resources.size()) + ".js", text)));
        resource->SetId(static_cast<int32_t>(m_resources.size()) + 1);
        m_document->GetResourceManager()->AddResource(resource.Get());
        // Added last, since the name and the identifier above are derived from the size before the
        // push. The stored reference also keeps the returned resource alive until the test ends.
        m_resources.push_back(resource);
        return *resource;
    }
    // The node's "Javascript File" names the resource, as a drop of the
    // resource on the node sets it.
    static void Assign(FwdJavascriptNode& node, FwdJavascriptResource& resource) { resource.AssignToNode(&node); }

    // A node running the text, its description applied, in its range.
    Core::Ref<FwdJavascriptNode> NodeRunning(const std::string& text, const char* description)
    {
        // The steps follow a fixed order: the parameters exist before the script is made, and the
        // resource is named before the update, because it is the update that makes the script.
        auto node = Core::MakeRefAdopted(new FwdJavascriptNode());
        EXPECT_TRUE(node->Initialise());
        Describe(*node, description);
        Assign(*node, Script(text));
        // Times of the node are in hundredths of a second, so 1000 ends it at 10 s.
        node->GetNode().SetEndTime(1000);
        node->Update(FXBase::UpdateContext{});
        // A fatal ASSERT needs a function returning void, so a missing script is recorded here and
        // the test goes on with the node.
        EXPECT_NE(node->GetNode().GetScript(), nullptr);
        return node;
    }

    // One engine frame: envelopes evaluated at the time, then the update.
    static void Frame(FwdJavascriptNode& node, Scenegraph::RenderContext& ctx, float time = 0.0f)
    {
        ctx.m_sceneTime = time;
        ctx.m_time = time;
        // Envelopes take their values for this time first, then the script reads them and writes
        // its results over them. The other way round, the evaluation would replace what the script
        // left and the tests would read the property's value again.
        node.GetNode().UpdateEnvelopes(ctx, time, 0);
        node.GetNode().Update(ctx, nullptr);
    }

    std::unique_ptr<FXBase::Document> m_document;
    TestSupport::TempFolder m_temp;
    std::vector<Core::Ref<FwdJavascriptResource>> m_resources;
    TestSupport::ReportCapture m_reports;
};

// Goes through the registry by class identifier instead of constructing the node, so the row, the
// type name, the declared attributes and the action list are checked together.
TEST_F(JavascriptNodeTest, TheRowMakesTheNodeWithItsAttributesAndAction)
{
    Core::Ref<FXBase::Node> made = Testing::CreateRowOf("35EDF94F-93C6-49b6-BD60-2AEA7CC76DA3");
    // A plain pointer for convenience; the reference in made is what keeps the node alive.
    auto* node = dynamic_cast<FwdJavascriptNode*>(made.Get());
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->GetNodeTypeName(), "Javascript");
    EXPECT_EQ(node->GetName(), "Javascript");
    EXPECT_EQ(Testing::Declared(*node, kAttributes),
              (std::vector<std::string>{"Javascript File = 0", "User Property Desc = "}));
    std::vector<std::string> actions;
    node->GetActions(actions);
    EXPECT_EQ(actions, std::vector<std::string>{"Add Float Parameter"});

    FXBase::PropertyQuery classes = Testing::Ask(*node, FXBase::kQueryResourceClasses, kAttributes, "Javascript File");
    EXPECT_EQ(classes.m_resourceClassIds, std::vector<std::string>{FwdJavascriptResource::kClassId});
    // Kind 18 asks whether a property is a user parameter.
    Describe(*node, "float;a;string;s");
    // One number and one string are asked, because they differ elsewhere: the string has no
    // envelope, yet both count as user parameters.
    for (const char* name : {"a", "s"})
    {
        FXBase::PropertyQuery parameter;
        parameter.m_kind = 18;
        parameter.m_property = node->FindProperty(kParameters, name);
        ASSERT_NE(parameter.m_property, nullptr) << name;
        EXPECT_TRUE(node->QueryProperty(parameter)) << name;
    }
    // The opposite case: a property of the attributes group must be denied, or the answer above
    // would say nothing about parameters.
    FXBase::PropertyQuery attribute;
    attribute.m_kind = 18;
    attribute.m_property = node->FindProperty(kAttributes, "User Property Desc");
    EXPECT_FALSE(node->QueryProperty(attribute));
}

// Each case applies its descriptions in turn to one fresh node and then compares properties and
// envelopes, so the cases with two descriptions show what a rebuild keeps and what it drops.
TEST_F(JavascriptNodeTest, TheDescriptionMakesTheParametersAndTheirEnvelopes)
{
    struct Case
    {
        std::vector<const char*> descriptions;
        std::vector<std::string> parameters;
        std::vector<std::string> envelopes;
    };
    // Fields are read as type and name pairs. The empty field in the first case is skipped and
    // does not shift the pairing, so b still comes out as an int. A type without a name makes
    // nothing, an unknown type is dropped together with its name while the next pair is kept, and
    // type names are case-sensitive, so "Float" makes nothing.
    const Case cases[] = {
        {{"float;a;;int;b"}, {"a:float", "b:int"}, {"a", "b"}},
        {{"string;s"}, {"s:string"}, {}},
        {{"float"}, {}, {}},
        {{"colour;c;float;d"}, {"d:float"}, {"d"}},
        {{"Float;e"}, {}, {}},
        // A parameter that keeps its name keeps its property, whatever the
        // description now says of it.
        {{"float;x", "string;x"}, {"x:float"}, {"x"}},
        {{"float;x;int;y", "int;y"}, {"y:int"}, {"y"}},
        {{"float;x", ""}, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.descriptions.back());
        Core::Ref<FwdJavascriptNode> node = Core::MakeRefAdopted(new FwdJavascriptNode());
        ASSERT_TRUE(node->Initialise());
        // Applied to the same node one after the other, so the later description meets the
        // parameters the earlier one made. With "float;x;int;y" and then "int;y", x loses its
        // property and its envelope while y stays.
        for (const char* description : c.descriptions)
            Describe(*node, description);
        EXPECT_EQ(Parameters(*node), c.parameters);
        EXPECT_EQ(EnvelopeNames(*node), c.envelopes);
        // Eight slots exceed the largest count in the table, which is two, so the returned number
        // is not cut short by the array.
        Core::Envelope* listed[8] = {};
        EXPECT_EQ(node->GetNode().GetEnvelopes(listed, 8), static_cast<int32_t>(c.envelopes.size()));
    }
}

// The description is the source of the parameters, so adding or renaming one has to show up in
// that text as well as in the properties and the envelopes.
TEST_F(JavascriptNodeTest, AddingAndRenamingRewriteTheDescription)
{
    Core::Ref<FwdJavascriptNode> node = Core::MakeRefAdopted(new FwdJavascriptNode());
    ASSERT_TRUE(node->Initialise());
    node->RunAction("Add Float Parameter", nullptr);
    EXPECT_EQ(node->m_description, "float;UnnamedParam");
    // A second add does not look for a free name. Duplicates are allowed, and each gets a property
    // and an envelope of its own.
    node->RunAction("Add Float Parameter", nullptr);
    EXPECT_EQ(node->m_description, "float;UnnamedParam;float;UnnamedParam");
    EXPECT_EQ(Parameters(*node), (std::vector<std::string>{"UnnamedParam:float", "UnnamedParam:float"}));
    EXPECT_EQ(EnvelopeNames(*node), (std::vector<std::string>{"UnnamedParam", "UnnamedParam"}));
    // An action name the node does not know leaves the description as it was.
    node->RunAction("Something Else", nullptr);
    EXPECT_EQ(node->m_description, "float;UnnamedParam;float;UnnamedParam");

    // The doubled separator is there to show that a rename writes the text anew from its pairs:
    // "float;x;;int;z" becomes "float;y;int;z", without the empty field.
    Describe(*node, "float;x;;int;z");
    // The value is set before the rename, so the last check can tell a renamed property from a
    // newly made one.
    Testing::Edit(*node, kParameters, "x", 4.5f);
    // The second argument is the new name of the parameter, not a new type and name text.
    node->OnPropertyDescriptionChanged(node->FindProperty(kParameters, "x"), "y");
    EXPECT_EQ(node->m_description, "float;y;int;z");
    // The member and the attribute property must both hold the rewritten text, or the two would
    // disagree about which parameters exist.
    EXPECT_EQ(node->FindProperty(kAttributes, "User Property Desc")->GetValueString(),
              "float;y;int;z");
    EXPECT_EQ(Parameters(*node), (std::vector<std::string>{"y:float", "z:int"}));
    EXPECT_EQ(EnvelopeNames(*node), (std::vector<std::string>{"y", "z"}));
    // The renamed parameter kept its value.
    EXPECT_EQ(Testing::Number(*node, kParameters, "y")->GetChannelValue(0), 4.5f);
}

// Follows values on the round trip from property to envelope to script global and back, then
// repeats the engine update without evaluating the envelopes again.
TEST_F(JavascriptNodeTest, AFrameRunsUpdateWithTheParametersAsGlobals)
{
    Core::Ref<FwdJavascriptNode> node =
        NodeRunning("var runs = 0; function Update() { runs++; Speed = Speed * 2; Count = Count + 1; Label = 'x'; }",
                    "float;Speed;int;Count;string;Label");
    // The edits set the properties; the envelopes take these values when Frame evaluates them.
    Testing::Edit(*node, kParameters, "Speed", 1.5f);
    Testing::Edit(*node, kParameters, "Count", 2.0f);
    Scenegraph::RenderContext ctx;
    Frame(*node, ctx);
    // One run turns Speed from 1.5 into 3 and Count from 2 into 3.
    EXPECT_FLOAT_EQ(node->GetNode().FindEnvelope("Speed")->GetCurrentValue(), 3.0f);
    EXPECT_FLOAT_EQ(node->GetNode().FindEnvelope("Count")->GetCurrentValue(), 3.0f);
    // The script assigns Label, but a string parameter has no envelope, so there is none to find
    // even after the run.
    EXPECT_EQ(node->GetNode().FindEnvelope("Label"), nullptr);
    // The engine repeats its node updates per motion-blur sample and pass:
    // each runs "Update" on the values the last one left.
    node->GetNode().Update(ctx, nullptr);
    // The hierarchy update is a third run. Speed goes 3, 6, 12 because nothing evaluates the
    // envelopes in between; a fresh evaluation would bring it back to 1.5 before doubling.
    node->GetNode().UpdateHierarchy(nullptr, ctx, nullptr);
    EXPECT_FLOAT_EQ(node->GetNode().FindEnvelope("Speed")->GetCurrentValue(), 12.0f);
    EXPECT_EQ(node->GetNode().GetScript()->GetGlobalNumber("runs"), 3.0f);
    // Nothing was taken from the capture before, so this covers the making of the script too: its
    // text holds declarations alone and leaves no value to report, unlike "x = 1;" in a later
    // test.
    EXPECT_EQ(m_reports.Count(), 0u);
}

// Separates three outcomes of a frame: the global is converted to a number and pulled, the call
// throws and the envelope keeps its evaluated value, or there is no function to call and nothing
// changes.
TEST_F(JavascriptNodeTest, WhatTheScriptLeavesIsPulledOnlyWhenUpdateReturns)
{
    struct Case
    {
        const char* script;
        float expected; // NaN: not a number
        // Null means that the frame must not report anything from the script.
        const char* message;
    };
    // Conversion follows the script language: '7' becomes 7, while 'fast' and a deleted global,
    // which reads as undefined, become NaN. The throwing case sets Speed to 5 first, yet the
    // envelope stays at 1.5, since values are pulled after a normal return. In the last case
    // Update is a number, so it is not called and no error is reported.
    const Case cases[] = {
        {"function Update() { Speed = 'fast'; }", NAN, nullptr},
        {"function Update() { Speed = '7'; }", 7.0f, nullptr},
        {"function Update() { Speed = 5; throw new Error('no'); }", 1.5f, "Javascript: Error: no"},
        {"function Update() { delete this.Speed; }", NAN, nullptr},
        {"var Update = 1;", 1.5f, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        Core::Ref<FwdJavascriptNode> node = NodeRunning(c.script, "float;Speed");
        Testing::Edit(*node, kParameters, "Speed", 1.5f);
        // Reports from making the script are discarded, so the check at the end sees those of the
        // frame alone.
        m_reports.Take();
        Scenegraph::RenderContext ctx;
        Frame(*node, ctx);
        const float value = node->GetNode().FindEnvelope("Speed")->GetCurrentValue();
        // NaN is unequal to everything, itself included, so it cannot go through the float
        // comparison and needs its own branch.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(value)) << value;
        else
            EXPECT_FLOAT_EQ(value, c.expected);
        // One line covers both kinds of case: with a message the text must be found, without one
        // even the bare prefix must be absent.
        EXPECT_EQ(m_reports.Contains(c.message ? c.message : "Javascript: "), c.message != nullptr);
    }
}

// A scene whose accumulated sub-frames are drawn nowhere: no device here.
class UndrawnAccumulationScene : public Fwd::Scene
{
protected:
    // Drops the combining of sub-frames alone. The scene still goes through its samples and
    // updates its nodes at each, and those updates are what the test counts.
    void AccumulateSubFrame(Fwd::RenderContext&, D3D11::RenderTarget*, D3D11::RenderTarget*, bool) override {}
};

// Rendered by a scene, the node runs "Update" at the scene's node updates of
// each motion-blur sample: three samples, three times a single one's.
TEST_F(JavascriptNodeTest, TheSceneRunsUpdateAtEveryMotionBlurSample)
{
    Core::Ref<FwdJavascriptNode> node = NodeRunning("var runs = 0; function Update() { runs++; }", "");
    JavascriptNode& engine = node->GetNode();
    // Replaces the range NodeRunning set, so the node's own end time does not limit the run.
    engine.SetStartTime(0);
    engine.SetEndTime(Scenegraph::Testing::kLongTime);
    UndrawnAccumulationScene scene;
    // Motion blur takes the deferred path.
    scene.m_options.m_deferredRendering = true;
    Scenegraph::Testing::TestCamera camera;
    scene.m_root.SetEndTime(Scenegraph::Testing::kLongTime);
    scene.m_root.AddChild(&camera);
    scene.m_root.AddChild(&engine);
    // The node stands both under the root and in the scene's node list, which is why both are
    // cleared at the end.
    scene.AddNode(&engine);
    scene.RebuildTransformPaths();
    Fwd::RenderContext ctx;
    ctx.m_outputWidth = 64;
    ctx.m_outputHeight = 32;
    float runs[2] = {};
    const uint32_t samples[2] = {1, 3};
    for (int i = 0; i < 2; ++i)
    {
        // The script's counter keeps rising over both rounds, so each round is measured as a
        // difference. Without it the second figure would include the first round's runs.
        const float before = engine.GetScript()->GetGlobalNumber("runs");
        ctx.m_time = 1.0f;
        // The three times belong together: 1.0 less the step of 0.04 gives the previous time of
        // 0.96.
        ctx.m_prevTime = 0.96f;
        ctx.m_timeStep = 0.04f;
        // False for the single sample and true for three, so the first round is the plain frame
        // the second is measured against.
        ctx.m_accumulate = samples[i] > 1;
        ctx.m_motionBlurSamples = samples[i];
        ctx.m_accumulationPasses = 1;
        ctx.m_shutter = 0.02f;
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
        runs[i] = engine.GetScript()->GetGlobalNumber("runs") - before;
    }
    // The number of runs in a plain frame is left open, but it must not be zero: otherwise the
    // next check would pass as 0 equal to 3 times 0.
    EXPECT_GT(runs[0], 0.0f);
    EXPECT_EQ(runs[1], 3.0f * runs[0]);
    // The camera is declared after the scene and so is destroyed before it. Emptying the root and
    // the node list first keeps the scene from holding pointers to objects that are gone.
    scene.m_root.ClearChildren();
    scene.ClearNodes();
}

// The range does not decide whether the script runs, but the active flag and the subtree switch
// do. The counter is checked after each stage to keep these causes apart.
TEST_F(JavascriptNodeTest, ADisabledNodeRunsNothingAndOneOutOfRangeIsResetAndRuns)
{
    Core::Ref<FwdJavascriptNode> node = NodeRunning("var runs = 0; function Update() { runs++; }", "");
    Scenegraph::RenderContext ctx;
    JavascriptNode& engine = node->GetNode();
    // Out of its range (0 to 10 s): still runs.
    engine.SetStartTime(500);
    // With the start moved to 5 s, a frame at 1 s lies before the range, and the counter still
    // rises to 1.
    Frame(*node, ctx, 1.0f);
    EXPECT_EQ(engine.GetScript()->GetGlobalNumber("runs"), 1.0f);
    // Disabled: nothing, whether by the active flag or by the switch.
    engine.SetActiveFlag(false);
    Frame(*node, ctx, 6.0f);
    // The hierarchy update is tried as well, because it is another way into the script and must
    // respect the flag too.
    engine.UpdateHierarchy(nullptr, ctx, nullptr);
    // The flag is set back before the switch is turned off, so each is tested with the other one
    // on.
    engine.SetActiveFlag(true);
    engine.m_subtreeEnabled = false;
    Frame(*node, ctx, 6.0f);
    // Three attempts while disabled have left the count at 1. They were made at 6 s, inside the
    // range, so the time is not what held them back.
    EXPECT_EQ(engine.GetScript()->GetGlobalNumber("runs"), 1.0f);
    engine.m_subtreeEnabled = true;
    // The same time with everything on runs again, which confirms that the flag and the switch
    // were the cause.
    Frame(*node, ctx, 6.0f);
    EXPECT_EQ(engine.GetScript()->GetGlobalNumber("runs"), 2.0f);
}

// Covers the path where no script engine is up: each step returns null, and the node ends with
// neither context nor script instead of one without the other.
TEST_F(JavascriptNodeTest, WithoutTheEngineHandlerNoContextIsMade)
{
    // A resource that never loaded holds no handler, and none exists.
    ASSERT_EQ(V8::V8Handler::GetInstance(), nullptr);
    auto unloaded = Core::MakeRefAdopted(new FwdJavascriptResource(nullptr));
    EXPECT_EQ(unloaded->CreateContext(), nullptr);
    // The null context is what the failed call above would have handed on, so compiling has to
    // accept it.
    EXPECT_EQ(unloaded->CompileScript(nullptr), nullptr);
    Core::Ref<FwdJavascriptNode> node = Core::MakeRefAdopted(new FwdJavascriptNode());
    ASSERT_TRUE(node->Initialise());
    // Called directly, because no resource is assigned here and an ordinary update would have
    // nothing to make a script from.
    node->CreateScript(unloaded.Get());
    EXPECT_EQ(node->GetNode().GetContext(), nullptr);
    EXPECT_EQ(node->GetNode().GetScript(), nullptr);
}

// Walks through the life of a script: none without a resource, retried while it fails to compile,
// kept once made, dropped on a new file and made again by the next update.
TEST_F(JavascriptNodeTest, TheScriptIsMadeInRangeAndRemadeAfterTheFileChanges)
{
    Core::Ref<FwdJavascriptNode> node = Core::MakeRefAdopted(new FwdJavascriptNode());
    ASSERT_TRUE(node->Initialise());
    node->Update(FXBase::UpdateContext{});
    EXPECT_EQ(node->GetNode().GetScript(), nullptr);

    // A script that does not compile is tried again at every update.
    Assign(*node, Script("function ("));
    node->Update(FXBase::UpdateContext{});
    node->Update(FXBase::UpdateContext{});
    EXPECT_EQ(node->GetNode().GetScript(), nullptr);
    size_t syntaxErrors = 0;
    // Searching backwards from position 0 can match at the start alone, so this tests for a
    // prefix; the true or false result is added as 1 or 0. Take also empties the capture, so the
    // next count starts fresh.
    for (const TestSupport::CapturedReport& report : m_reports.Take())
        syntaxErrors += report.text.rfind("Javascript: SyntaxError: ", 0) == 0;
    EXPECT_EQ(syntaxErrors, 2u);

    Assign(*node, Script("x = 1;"));
    node->Update(FXBase::UpdateContext{});
    // The address is kept to show that the following update reuses this script and does not make
    // another.
    V8::V8BaseScript* first = node->GetNode().GetScript();
    ASSERT_NE(first, nullptr);
    node->Update(FXBase::UpdateContext{});
    EXPECT_EQ(node->GetNode().GetScript(), first);
    // The value of "x = 1;" is reported when the script runs on being made. A single report after
    // two updates therefore means it was made and run once.
    EXPECT_EQ(m_reports.Take().size(), 1u);

    // Identifiers count from 1 and the failing script took the first, so this one is 2. The
    // property stores the identifier as text.
    EXPECT_EQ(node->FindProperty(kAttributes, "Javascript File")->GetValueString(), "2");
    // A new file drops the script; the next update makes it anew.
    Assign(*node, Script("y = 2;"));
    // Assigning alone drops both script and context, before any update, so code that runs in
    // between must expect null.
    EXPECT_EQ(node->GetNode().GetScript(), nullptr);
    EXPECT_EQ(node->GetNode().GetContext(), nullptr);
    m_reports.Take();
    node->Update(FXBase::UpdateContext{});
    ASSERT_NE(node->GetNode().GetScript(), nullptr);
    // The text "y = 2;" has the value 2, so this report shows that the new file was run and not
    // the old one.
    EXPECT_TRUE(m_reports.Contains("Javascript: 2"));
}

// The resource shares its text while each node has a context of its own, so a global changed by
// one node must not be seen by the other.
TEST_F(JavascriptNodeTest, NodesOnOneResourceKeepSeparateGlobals)
{
    FwdJavascriptResource& shared = Script("var count = 0; function Update() { count++; }");
    Core::Ref<FwdJavascriptNode> nodes[2] = {Core::MakeRefAdopted(new FwdJavascriptNode()),
                                             Core::MakeRefAdopted(new FwdJavascriptNode())};
    for (auto& node : nodes)
    {
        ASSERT_TRUE(node->Initialise());
        Assign(*node, shared);
        node->Update(FXBase::UpdateContext{});
        ASSERT_NE(node->GetNode().GetScript(), nullptr);
    }
    EXPECT_NE(nodes[0]->GetNode().GetContext(), nodes[1]->GetNode().GetContext());
    Scenegraph::RenderContext ctx;
    // Uneven numbers of frames, two and one, make shared globals visible: with one common counter
    // both nodes would read 3.
    Frame(*nodes[0], ctx);
    Frame(*nodes[0], ctx);
    Frame(*nodes[1], ctx);
    EXPECT_EQ(nodes[0]->GetNode().GetScript()->GetGlobalNumber("count"), 2.0f);
    EXPECT_EQ(nodes[1]->GetNode().GetScript()->GetGlobalNumber("count"), 1.0f);
    // A static count, one for each of the two live scripts here. It would come out higher if
    // scripts from elsewhere were still alive.
    EXPECT_EQ(V8::V8Script::GetHttpClientUsers(), 2);
}

// Events reach script functions by name through the wrapper, with no engine frame in between.
TEST_F(JavascriptNodeTest, KeyboardAndResetEventsReachTheirFunctions)
{
    Core::Ref<FwdJavascriptNode> node =
        NodeRunning("function OnKeyPress(k) { Log('key ' + k); } function OnReset() { Log('reset'); }", "");
    m_reports.Take();
    FXBase::KeyboardEvent key;
    // The key code 65 reaches the function as the character it stands for, which is why the log
    // reads "key A" and not "key 65".
    key.m_key = 65;
    node->HandleEvent(&key);
    FXBase::ResetStateEvent reset;
    node->HandleEvent(&reset);
    // A time event has no function in this script and a null event has nothing to pass on. Both
    // must be ignored, which the exact list of two texts confirms.
    FXBase::TimeEvent time;
    node->HandleEvent(&time);
    node->HandleEvent(nullptr);
    std::vector<std::string> texts;
    for (const TestSupport::CapturedReport& report : m_reports.Take())
        texts.push_back(report.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Javascript: key A", "Javascript: reset"}));
}

} // namespace
} // namespace Halvenmark::FwdFX

namespace Halvenmark::FwdFX {
namespace {

// Works on project text, so a node is built by the reader and not by the steps the other fixture
// uses.
class JavascriptNodeProjectTest : public Testing::ProjectFixture
{
protected:
    // Builds one stored property element. The value goes in as it is, without escaping, so it must
    // not contain quotes or markup characters.
    static std::string Property(const char* name, const char* type, const char* value)
    {
        return std::string("<PRP name=\"") + name + "\" propertyType=\"" + type + "\" numChannels=\"1\" value=\"" +
               value + "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
    }
};

// A stored node reads back by its class identifier: its description makes
// the parameters before their group is read, so their stored values stay.
TEST_F(JavascriptNodeProjectTest, AStoredNodeKeepsItsParametersAndTheirValues)
{
    const std::string text = std::string("<Effect classId=\"35EDF94F-93C6-49b6-BD60-2AEA7CC76DA3\" name=\"Script\" "
                                         "guid=\"J-1\" rect=\"0 0 130 22\">\n"
                                         "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" "
                                         "name=\"S1\"/></Time>\n<PropertyManager><GRP name=\"Attributes\" "
                                         "expand=\"1\">\n") +
                             Property("Javascript File", "2", "0") +
                             Property("User Property Desc", "0", "float;Speed;int;Count;string;Label") +
                             "</GRP><GRP name=\"Parameters\" expand=\"1\">\n" + Property("Speed", "1", "2.5") +
                             Property("Count", "1", "4") + Property("Label", "0", "fast") +
                             "</GRP></PropertyManager>\n</Effect>\n";
    // Reading finds the node class by the identifier in the text; the cast below fails if another
    // class was made.
    Core::Ref<FXBase::Node> loaded = FXBase::Testing::ReadNode(m_document.get(), text);
    auto* node = dynamic_cast<FwdJavascriptNode*>(loaded.Get());
    ASSERT_NE(node, nullptr);
    // Runs after the stored values are in and must leave them alone: the checks below would fail
    // if it rebuilt the parameters with default values.
    ASSERT_TRUE(node->Initialise());
    EXPECT_EQ(node->m_description, "float;Speed;int;Count;string;Label");
    EXPECT_EQ(Parameters(*node), (std::vector<std::string>{"Speed:float", "Count:int", "Label:string"}));
    EXPECT_EQ(EnvelopeNames(*node), (std::vector<std::string>{"Speed", "Count"}));
    EXPECT_EQ(Testing::Number(*node, kParameters, "Speed")->GetChannelValue(0), 2.5f);
    EXPECT_EQ(Testing::Number(*node, kParameters, "Count")->GetChannelValue(0), 4.0f);
    EXPECT_EQ(node->FindProperty(kParameters, "Label")->GetValueString(), "fast");
    // The stored value has reached the property so far; evaluating the envelopes shows that the
    // property and the engine's envelope are connected after loading.
    node->UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(node->GetNode().FindEnvelope("Speed")->GetValue(), 2.5f);
}

} // namespace
} // namespace Halvenmark::FwdFX
