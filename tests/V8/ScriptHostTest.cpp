/*
 * Drives the script host with short Javascript sources and checks what comes back: whether they
 * compile, which messages are reported, what each call returns and which native pointers a script
 * can reach. A test typically compiles a source in a context, calls into it through CallUpdate,
 * CallOnKeyPress or CallOnReset, then takes the captured messages and compares them in order.
 * Taking empties the capture, so a comparison covers only what happened since the last take. The
 * handler instance and the HTTP client are static state that outlives a single test, so the tests
 * on them start by asserting that nothing is left over.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Base/LogMessage.h"
#include "Base/Ref.h"
#include "Scenegraph/Render/RenderContext.h"
#include "Scenegraph/Scripting/JavascriptNode.h"
#include "TestSupport/ReportCapture.h"
#include "V8/ScriptObjects.h"
#include "V8/ScriptReports.h"
#include "V8/V8Context.h"
#include "V8/V8Engine.h"
#include "V8/V8Handler.h"
#include "V8/V8Handles.h"
#include "V8/V8Script.h"

namespace Halvenmark::V8 {
namespace {

// Texts of the script host's messages, in order.
std::vector<std::string> ScriptMessages(TestSupport::ReportCapture& capture)
{
    std::vector<std::string> texts;
    for (const TestSupport::CapturedReport& report : capture.Take())
    {
        // EXPECT, as ASSERT needs a function returning void. A report with the wrong severity or
        // source still has its text collected, so the caller's comparison shows it as well.
        EXPECT_EQ(report.severity, Core::Info) << report.text;
        EXPECT_EQ(report.file, kReportSource) << report.text;
        texts.push_back(report.text);
    }
    return texts;
}

// An engine node that records the hook calls the script host makes and what
// the UpdateContext object holds while "Update" runs.
class RecordingNode : public Scenegraph::JavascriptNode
{
public:
    // Called from inside CallUpdate, so it relies on the host having a handle scope open and the
    // script's context entered; it sets up neither itself.
    void PushParameters(Scenegraph::RenderContext* ctx) override
    {
        ++m_pushes;
        v8::Isolate* isolate = V8Engine::Get().GetIsolate();
        v8::Local<v8::Context> context = isolate->GetCurrentContext();
        v8::Local<v8::Value> updateContext =
            context->Global()->Get(context, NewName(isolate, "UpdateContext")).ToLocalChecked();
        m_renderContextSeen = ctx;
        // As only casts and converts nothing: this counts on UpdateContext being an object while
        // the hook runs.
        m_renderContextField = GetFieldPointer(updateContext.As<v8::Object>(), kUpdateContextRenderContext);
    }
    // Counted apart from the pushes, because an Update that throws is pushed for but not pulled
    // from.
    void PullParameters(Scenegraph::RenderContext*) override { ++m_pulls; }

    int m_pushes = 0;
    int m_pulls = 0;
    Scenegraph::RenderContext* m_renderContextSeen = nullptr;
    // Read from the script object's field, while m_renderContextSeen is the argument of the hook.
    // A test compares both with the context it passed in.
    void* m_renderContextField = nullptr;
};

// m_reports is declared after m_context, so it starts capturing once the context is built and
// stops before the context is destroyed. Scripts are locals of the test bodies and so go before
// the context they belong to.
class ScriptHostTest : public ::testing::Test
{
protected:
    // A context and its script; the reports of compiling and running are the
    // capture's.
    std::unique_ptr<V8BaseScript> Compile(const char* source)
    {
        // Sources compiled here share the globals of one context: a later source can add or
        // replace what an earlier script sees.
        return m_context.CompileScript(source);
    }
    // Unchecked downcast; a null script stays null, so callers test for that first.
    V8Script* AsScript(const std::unique_ptr<V8BaseScript>& script) { return static_cast<V8Script*>(script.get()); }

    V8Context m_context;
    TestSupport::ReportCapture m_reports;
};

TEST(ScriptHandlerTest, ASecondHandlerAndDestroyingOneThatIsNotTheInstanceAreReported)
{
    // A handler still held from elsewhere would make the direct construction below the third one
    // and spoil the counts.
    ASSERT_EQ(V8Handler::GetInstance(), nullptr);
    TestSupport::ReportCapture reports;
    Core::Ref<V8Handler> first = V8Handler::Acquire();
    // The temporary reference ends with this statement; first keeps the handler alive.
    EXPECT_EQ(V8Handler::Acquire().Get(), first.Get());
    EXPECT_EQ(reports.Count(), 0u);

    // Constructing directly goes around Acquire, which would have handed out the existing handler.
    // The constructor reports the clash but still makes the new handler the instance.
    Core::Ref<V8Handler> second = Core::MakeRefAdopted(new V8Handler());
    std::vector<TestSupport::CapturedReport> taken = reports.Take();
    // ASSERT, because the lines after it index the first element.
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].severity, Core::Assert);
    EXPECT_EQ(taken[0].file, "Halvenmark-V8");
    EXPECT_EQ(taken[0].condition, "m_instance == 0");
    EXPECT_EQ(V8Handler::GetInstance(), second.Get());

    // The first is no longer the instance: its end is reported, and the
    // instance stays.
    first = Core::Ref<V8Handler>();
    taken = reports.Take();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].condition, "m_instance == this");
    EXPECT_EQ(V8Handler::GetInstance(), second.Get());

    // The last reference to the current instance: its end clears the instance and reports nothing.
    second = Core::Ref<V8Handler>();
    EXPECT_EQ(reports.Count(), 0u);
    EXPECT_EQ(V8Handler::GetInstance(), nullptr);
}

TEST_F(ScriptHostTest, CompilingRunsTheTopLevelCodeAndReportsItsValueOrError)
{
    struct Case
    {
        const char* source;
        bool compiles;
        // The messages, each compared as a prefix.
        std::vector<std::string> messages;
        bool update, onReset, onKeyPress;
    };
    // A source's completion value is reported unless it is undefined: "x = 5;" gives 5, while a
    // lone function declaration or an empty source gives none. A throw at the top level still
    // yields a script, with whatever was defined before it. Log reports its first argument only
    // and, without arguments, nothing. A global named like a hook counts only if it holds a
    // function, so "var Update = 3" leaves HasUpdate false.
    const Case cases[] = {
        {"x = 5;", true, {"Javascript: 5"}, false, false, false},
        {"x = 'text';", true, {"Javascript: text"}, false, false, false},
        {"function Update() {}", true, {}, true, false, false},
        {"", true, {}, false, false, false},
        {"var = ;", false, {"Javascript: SyntaxError: "}, false, false, false},
        // Function declarations are made before any code runs; assigned
        // functions exist only when their line ran.
        {"Update = function() {}; throw new Error('late'); OnReset = function() {};",
         true,
         {"Javascript: Error: late"},
         true,
         false,
         false},
        // null is a value: it is reported.
        {"function OnKeyPress(k) {} var Update = 3; OnReset = null;", true, {"Javascript: null"}, false, false, true},
        {"Log('one'); Log(2.5); Log(); Log(undefined, 'x'); Log() === undefined",
         true,
         {"Javascript: one", "Javascript: 2.5", "Javascript: undefined", "Javascript: true"},
         false,
         false,
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.source);
        // A context per case: globals persist, so an Update from one source would otherwise show
        // up in the next.
        V8Context context;
        std::unique_ptr<V8BaseScript> script = context.CompileScript(c.source);
        std::vector<std::string> messages = ScriptMessages(m_reports);
        // The sizes must match before the loop indexes both lists.
        ASSERT_EQ(messages.size(), c.messages.size());
        // rfind from position 0 can match only at the start, which makes it a prefix test. The
        // engine's own wording after "SyntaxError: " is thus left open.
        for (size_t i = 0; i < messages.size(); ++i)
            EXPECT_EQ(messages[i].rfind(c.messages[i], 0), 0u) << messages[i];
        ASSERT_EQ(script != nullptr, c.compiles);
        if (!script)
            continue;
        auto* made = AsScript(script);
        EXPECT_EQ(made->HasUpdate(), c.update);
        EXPECT_EQ(made->HasOnReset(), c.onReset);
        EXPECT_EQ(made->HasOnKeyPress(), c.onKeyPress);
        EXPECT_EQ(made->GetContext(), &context);
    }
}

TEST_F(ScriptHostTest, TheGlobalObjectHoldsTheNativeFunctionsInOrderAndTheTwoObjects)
{
    // Object.keys lists own enumerable properties in the order they were added, and the language's
    // built-ins are not enumerable, so only the host's additions appear. Adding or moving a native
    // function changes the expected text.
    std::unique_ptr<V8BaseScript> script =
        Compile("Object.keys(this).map(function(k) { return k + ':' + typeof this[k]; }, this).join(',')");
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(ScriptMessages(m_reports),
              std::vector<std::string>{
                  "Javascript: Log:function,GetDirectoryFileList:function,FileOrDirectoryExists:function,"
                  "SocketConnect:function,HTTPGet:function,HTTPPost:function,HTTPPostFile:function,"
                  "HTTPGetFile:function,HTTPReadImageFile:function,ParseJSON:function,RequestExit:function,"
                  "JumpGlobalTime:function,SetPausePlayback:function,GetGPUName:function,"
                  "GetViewportSize:function,GetFileModifiedDate:function,Document:object,UpdateContext:object"});
    // Without a device, a server or an object to parse they answer undefined.
    Compile("[GetGPUName(), HTTPGet('http://localhost:1/'), ParseJSON('[]')].every(function(v) { return v === undefined; })");
    // The script is dropped at once, but its code ran during compiling, so the message is already
    // captured. The single true needs all three answers to be undefined.
    EXPECT_EQ(ScriptMessages(m_reports), std::vector<std::string>{"Javascript: true"});
}

TEST_F(ScriptHostTest, AnUpdateThatIsNoFunctionIsIgnoredAndOneThatThrowsPullsNothing)
{
    struct Case
    {
        const char* source;
        // Per call: its result, whether it pushed and pulled, its messages.
        std::vector<bool> results;
        // Running totals, since one node serves all calls of a case: {1, 2} is one push per call,
        // and pulls of {0, 1} mean the first call pulled nothing.
        std::vector<int> pushes, pulls;
        std::vector<std::vector<std::string>> messages;
    };
    // Having no function to call is no failure: the result is true, with no push and no pull.
    const Case cases[] = {
        {"var Update = 7;", {true}, {0}, {0}, {{}}},
        {"var Update = null;", {true}, {0}, {0}, {{}}},
        {"function Update() { Log('ran'); }", {true, true}, {1, 2}, {1, 2}, {{"Javascript: ran"}, {"Javascript: ran"}}},
        // The first call throws; the next runs normally.
        {"var n = 0; function Update() { if (++n == 1) throw new Error('first'); Log(n); }",
         {false, true},
         {1, 2},
         {0, 1},
         {{"Javascript: Error: first"}, {"Javascript: 2"}}},
        {"function Update() { throw 'text'; }", {false}, {1}, {0}, {{"Javascript: text"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.source);
        V8Context context;
        std::unique_ptr<V8BaseScript> script = context.CompileScript(c.source);
        ASSERT_NE(script, nullptr);
        // Drops what compiling reported, so that the lists below hold the messages of the calls
        // alone.
        m_reports.Take();
        RecordingNode node;
        Scenegraph::RenderContext renderContext;
        // The length of results sets the number of calls; pushes, pulls and messages need an entry
        // for each.
        for (size_t call = 0; call < c.results.size(); ++call)
        {
            SCOPED_TRACE(call);
            EXPECT_EQ(script->CallUpdate(nullptr, &renderContext, &node), c.results[call]);
            EXPECT_EQ(node.m_pushes, c.pushes[call]);
            EXPECT_EQ(node.m_pulls, c.pulls[call]);
            EXPECT_EQ(ScriptMessages(m_reports), c.messages[call]);
        }
    }
}

TEST_F(ScriptHostTest, KeyPressesArriveAsOneCharacterOfTheLowByte)
{
    std::unique_ptr<V8BaseScript> script =
        Compile("function OnKeyPress(k) { Log('[' + k + '] ' + k.length); } function OnReset() { Log(arguments.length); }");
    ASSERT_NE(script, nullptr);
    // 256 + 66 is 322, whose low byte is 66, "B". 256 has a low byte of 0, which arrives as an
    // empty string of length 0 and not as a character with code 0.
    const struct
    {
        int32_t key;
        const char* message;
    } cases[] = {{65, "Javascript: [A] 1"}, {256 + 66, "Javascript: [B] 1"}, {256, "Javascript: [] 0"}, {0, "Javascript: [] 0"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key);
        EXPECT_TRUE(script->CallOnKeyPress(nullptr, c.key));
        EXPECT_EQ(ScriptMessages(m_reports), std::vector<std::string>{c.message});
    }
    EXPECT_TRUE(script->CallOnReset(nullptr));
    EXPECT_EQ(ScriptMessages(m_reports), std::vector<std::string>{"Javascript: 0"});

    // Compiled in the same context, so these two functions replace the ones above.
    std::unique_ptr<V8BaseScript> throwing = Compile("function OnKeyPress(k) { throw k; } function OnReset() { null.x; }");
    EXPECT_FALSE(throwing->CallOnKeyPress(nullptr, 'Q'));
    EXPECT_FALSE(throwing->CallOnReset(nullptr));
    std::vector<std::string> messages = ScriptMessages(m_reports);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Javascript: Q");
    // Only the error's type is compared; the text after it is the engine's.
    EXPECT_EQ(messages[1].rfind("Javascript: TypeError: ", 0), 0u) << messages[1];
    // Without the functions the calls have nothing to do. (Scripts of one
    // context share its globals, functions included: a context of its own.)
    V8Context own;
    std::unique_ptr<V8BaseScript> plain = own.CompileScript("var a;");
    EXPECT_TRUE(plain->CallOnKeyPress(nullptr, 65));
    EXPECT_TRUE(plain->CallOnReset(nullptr));
}

TEST_F(ScriptHostTest, GlobalNumbersCrossAsNumbersAndAnythingElseReadsAsNaN)
{
    std::unique_ptr<V8BaseScript> script =
        Compile("var text = 'abc', numeric = '2.5', flag = true, nothing = null, list = [4];");
    ASSERT_NE(script, nullptr);
    // 1.5 and 2.5 are exact in binary, so they survive the way between float and Javascript's
    // double and can be compared for equality.
    script->SetGlobalNumber("speed", 1.5f);
    EXPECT_EQ(script->GetGlobalNumber("speed"), 1.5f);
    // Reading follows Javascript's own number conversion: '2.5' gives 2.5, true 1, null 0, and [4]
    // goes through the text "4" to 4.
    EXPECT_EQ(script->GetGlobalNumber("numeric"), 2.5f);
    EXPECT_EQ(script->GetGlobalNumber("flag"), 1.0f);
    EXPECT_EQ(script->GetGlobalNumber("nothing"), 0.0f);
    EXPECT_EQ(script->GetGlobalNumber("list"), 4.0f);
    // NaN is equal to nothing, itself included, hence isnan.
    EXPECT_TRUE(std::isnan(script->GetGlobalNumber("text")));
    // A global that does not exist reads as undefined, which converts to NaN; no error is raised.
    EXPECT_TRUE(std::isnan(script->GetGlobalNumber("missing")));
    // A value whose conversion throws reads as NaN and reports nothing.
    Compile("var odd = { valueOf: function() { throw 1; } };");
    EXPECT_TRUE(std::isnan(script->GetGlobalNumber("odd")));
    // Covers the whole test: none of the reads above reported anything either.
    EXPECT_EQ(m_reports.Count(), 0u);
}

TEST_F(ScriptHostTest, AKeptUpdateContextIsEmptiedWhenItsCallEnds)
{
    std::unique_ptr<V8BaseScript> script = Compile("var kept; function Update() { kept = UpdateContext; }");
    ASSERT_NE(script, nullptr);
    RecordingNode node;
    Scenegraph::RenderContext renderContext;
    ASSERT_TRUE(script->CallUpdate(nullptr, &renderContext, &node));
    // During the call the object refers to the call's render context.
    EXPECT_EQ(node.m_renderContextSeen, &renderContext);
    // Shows the field was filled during the call, so a null found later means it was cleared and
    // not that it was never set.
    EXPECT_EQ(node.m_renderContextField, &renderContext);

    v8::Isolate* isolate = V8Engine::Get().GetIsolate();
    // Outside a host call nothing has prepared V8, so the test opens its own handle scope and
    // enters the context before touching script values.
    v8::HandleScope scope(isolate);
    v8::Local<v8::Context> context = m_context.GetHandles().m_context.Get(isolate);
    v8::Context::Scope contextScope(context);
    v8::Local<v8::Value> kept = context->Global()->Get(context, NewName(isolate, "kept")).ToLocalChecked();
    ASSERT_TRUE(kept->IsObject());
    for (int32_t field : {kUpdateContextRenderContext, kUpdateContextLayer, kUpdateContextNode})
        EXPECT_EQ(GetFieldPointer(kept.As<v8::Object>(), field), nullptr) << field;
    // An object of another kind, or none, has no such fields to read.
    v8::Local<v8::Object> plain = v8::Object::New(isolate);
    // A plain object has no internal fields, so even index 0 is out of range; the readers answer
    // null, empty text and 0.
    EXPECT_EQ(GetFieldPointer(plain, 0), nullptr);
    EXPECT_EQ(GetFieldText(plain, 0), "");
    EXPECT_EQ(GetFieldInteger(plain, 0), 0);
}

// What "Probe" saw of the UpdateContext object's render context, one entry
// per call of it.
std::vector<void*>& ProbedRenderContexts()
{
    // A V8 callback is a plain function pointer that cannot capture anything, so its findings go
    // through this static. They outlast a test and must be cleared before use.
    static std::vector<void*> seen;
    return seen;
}

void Probe(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    v8::Isolate* isolate = info.GetIsolate();
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    v8::Local<v8::Value> updateContext =
        context->Global()->Get(context, NewName(isolate, "UpdateContext")).ToLocalChecked();
    // The list's own address marks the case where UpdateContext is no object; null could not, as
    // it is a valid finding for the field.
    ProbedRenderContexts().push_back(
        updateContext->IsObject() ? GetFieldPointer(updateContext.As<v8::Object>(), kUpdateContextRenderContext)
                                  : &ProbedRenderContexts());
}

TEST_F(ScriptHostTest, KeyPressesAndResetsRunWithoutARenderContext)
{
    {
        // The block closes the handle scope before the host is used; the function lives on as a
        // property of the global object.
        v8::Isolate* isolate = V8Engine::Get().GetIsolate();
        v8::HandleScope scope(isolate);
        v8::Local<v8::Context> context = m_context.GetHandles().m_context.Get(isolate);
        ASSERT_TRUE(SetGlobal(context, "Probe", v8::Function::New(context, Probe).ToLocalChecked()));
    }
    ProbedRenderContexts().clear();
    std::unique_ptr<V8BaseScript> script =
        Compile("function Update() { Probe(); } function OnKeyPress(k) { Probe(); } function OnReset() { Probe(); }");
    ASSERT_NE(script, nullptr);
    Scenegraph::RenderContext renderContext;
    // No node is passed, so there are no hooks to call, yet Update still runs.
    EXPECT_TRUE(script->CallUpdate(nullptr, &renderContext, nullptr));
    EXPECT_TRUE(script->CallOnKeyPress(nullptr, 'k'));
    EXPECT_TRUE(script->CallOnReset(nullptr));
    // One entry per call, in call order. The nulls after the first entry also show that the
    // pointer of the earlier Update is not left behind.
    EXPECT_EQ(ProbedRenderContexts(), (std::vector<void*>{&renderContext, nullptr, nullptr}));
}

TEST(ScriptSharingTest, ScriptsShareOneHttpClientAndContextsKeepTheirOwnGlobals)
{
    // The count is shared by all scripts, so one still alive here would shift every number below.
    ASSERT_EQ(V8Script::GetHttpClientUsers(), 0);
    ASSERT_EQ(V8Script::GetSharedHttpClient(), nullptr);
    // typeof on an undeclared name gives "undefined" where reading the name would throw.
    const char* source = "var count = 0; function Update() { count++; Log(count + ' ' + typeof other); }";
    auto first = std::make_unique<V8Context>();
    auto second = std::make_unique<V8Context>();
    TestSupport::ReportCapture reports;
    std::unique_ptr<V8BaseScript> a = first->CompileScript(source);
    std::unique_ptr<V8BaseScript> b = second->CompileScript(source);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Core::HttpClient* shared = V8Script::GetSharedHttpClient();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(static_cast<V8Script*>(a.get())->GetHttpClient(), shared);
    EXPECT_EQ(static_cast<V8Script*>(b.get())->GetHttpClient(), shared);
    EXPECT_EQ(V8Script::GetHttpClientUsers(), 2);

    // Separate globals: each script counts its own calls; a global set in
    // one is not seen by the other.
    a->SetGlobalNumber("other", 1.0f);
    EXPECT_TRUE(a->CallUpdate(nullptr, nullptr, nullptr));
    EXPECT_TRUE(a->CallUpdate(nullptr, nullptr, nullptr));
    EXPECT_TRUE(b->CallUpdate(nullptr, nullptr, nullptr));
    std::vector<std::string> texts;
    for (const TestSupport::CapturedReport& report : reports.Take())
        texts.push_back(report.text);
    // The first script counts 1, 2 and sees the number set in its context; the second starts at 1
    // again and finds no such global.
    EXPECT_EQ(texts, (std::vector<std::string>{"Javascript: 1 number", "Javascript: 2 number", "Javascript: 1 undefined"}));

    // The client lasts until its last user goes: one script remains here, so the pointer must be
    // unchanged.
    a.reset();
    EXPECT_EQ(V8Script::GetSharedHttpClient(), shared);
    EXPECT_EQ(V8Script::GetHttpClientUsers(), 1);
    b.reset();
    EXPECT_EQ(V8Script::GetSharedHttpClient(), nullptr);
    EXPECT_EQ(V8Script::GetHttpClientUsers(), 0);
    // The next script makes a new one.
    std::unique_ptr<V8BaseScript> c = first->CompileScript("var again;");
    // Compared with null and not with the old pointer: that client is gone, and a new one may get
    // the same address.
    EXPECT_NE(V8Script::GetSharedHttpClient(), nullptr);
    EXPECT_EQ(V8Script::GetHttpClientUsers(), 1);
    c.reset();
    EXPECT_EQ(V8Script::GetHttpClientUsers(), 0);
}

} // namespace
} // namespace Halvenmark::V8
