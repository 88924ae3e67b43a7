#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/BuiltInNodeSupport.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/PlayTestSupport.h"
#include "Scenegraph/Render/RenderContext.h"
#include "TestSupport/ReportCapture.h"
#include "V8/ScriptObjects.h"
#include "V8/V8Context.h"
#include "V8/V8Engine.h"
#include "V8/V8Handles.h"
#include "V8/V8Script.h"

namespace Halvenmark::V8::Testing {

// A current document with one scene, the document layer's own node classes
// behind its factory; scripts run against it through the real host.
class ScriptDocumentFixture : public FXBase::Testing::BuiltInNodeFixture
{
protected:
    void SetUp() override
    {
        BuiltInNodeFixture::SetUp();
        ASSERT_TRUE(m_document->Initialise());
        auto scene = Core::MakeRefAdopted(new FXBase::Scene());
        m_document->AddScene(scene.Get());
        m_scene = scene.Get();
    }
    void TearDown() override
    {
        FXBase::Document::SetResourceReimporter(nullptr);
        BuiltInNodeFixture::TearDown();
    }

    FXBase::Layer* AddLayer(const std::string& name) { return FXBase::Testing::AddLayer(*m_scene, name, 0, 1000); }

    // The node, named and with a guid of its own, in the layer, which holds
    // its only reference.
    template <typename T>
    T* AddNode(FXBase::Layer* layer, const std::string& name)
    {
        return AddMadeNode(layer, name, Core::MakeRefAdopted(new T()));
    }
    template <typename T>
    T* AddMadeNode(FXBase::Layer* layer, const std::string& name, const Core::Ref<T>& node)
    {
        node->SetName(name);
        node->GenerateNewGuid();
        layer->AddNode(node.Get());
        layer->RebuildNodeMaps();
        return node.Get();
    }

    // A script of the fixture's context.
    std::unique_ptr<V8BaseScript> Compile(const std::string& source)
    {
        std::unique_ptr<V8BaseScript> script = m_context.CompileScript(source.c_str());
        EXPECT_NE(script, nullptr) << source;
        return script;
    }

    // The "Log" lines (without their "Javascript: ") of the messages so far.
    std::vector<std::string> Logged()
    {
        std::vector<std::string> lines;
        for (const TestSupport::CapturedReport& report : m_reports.Take())
            lines.push_back(report.text.substr(report.text.rfind("Javascript: ", 0) == 0 ? 12 : 0));
        return lines;
    }

    // The text of the expression, evaluated inside one "Update" call of a
    // script of its own.
    std::string Evaluate(const std::string& expression, FXBase::Node* node = nullptr,
                         Scenegraph::RenderContext* renderContext = nullptr)
    {
        V8Context context;
        std::unique_ptr<V8BaseScript> script =
            context.CompileScript(("function Update() { Log(String(" + expression + ")); }").c_str());
        if (!script)
            return "(no script)";
        m_reports.Take();
        script->CallUpdate(node, renderContext, nullptr);
        std::vector<std::string> lines = Logged();
        return lines.size() == 1 ? lines[0] : "(" + std::to_string(lines.size()) + " messages)";
    }

    struct Case
    {
        const char* expression;
        const char* expected;
    };
    template <size_t Count>
    void ExpectEvaluations(const Case (&cases)[Count], FXBase::Node* node = nullptr,
                           Scenegraph::RenderContext* renderContext = nullptr)
    {
        for (const Case& c : cases)
            EXPECT_EQ(Evaluate(c.expression, node, renderContext), c.expected) << c.expression;
    }

    // The internal text fields of a global object of the fixture's context.
    std::vector<std::string> GlobalFields(const char* name, int32_t count)
    {
        v8::Isolate* isolate = V8Engine::Get().GetIsolate();
        v8::HandleScope scope(isolate);
        v8::Local<v8::Context> context = m_context.GetHandles().m_context.Get(isolate);
        v8::Context::Scope contextScope(context);
        v8::Local<v8::Value> value = context->Global()->Get(context, NewName(isolate, name)).ToLocalChecked();
        if (!value->IsObject())
            return {"(not an object)"};
        std::vector<std::string> fields;
        for (int32_t field = 0; field < count; ++field)
            fields.push_back(GetFieldText(value.As<v8::Object>(), field));
        return fields;
    }

    FXBase::Scene* m_scene = nullptr;
    TestSupport::ReportCapture m_reports;
    V8Context m_context;
};

} // namespace Halvenmark::V8::Testing
