/*
 * Supplies test doubles that let a test build an engine node by hand and watch a placed effect.
 * TestEngineNode owns the inputs and envelopes it creates and lists them through the virtual calls
 * of BaseNode. TestEffect records events, property changes and its update and render calls, then
 * passes each on to Effect, so the base behaviour still runs; pointing its m_engineNode at a
 * TestEngineNode joins the two.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Core/System/NodeInput.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Document/Effect.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Document/UpdateContext.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/ExposedResource.h"

namespace Halvenmark::FXBase::Testing {

// An exposed resource with a name, as engine textures and shaders have.
class TestExposedResource : public Scenegraph::ExposedResource, public NamedExposedResource
{
public:
    explicit TestExposedResource(const char* name) : m_name(name) {}
    void ResetToDefault(float /*time*/) override {}
    const char* GetResourceName() const override { return m_name; }

private:
    // Kept as a bare pointer, so the string must outlive the resource; a literal does.
    const char* m_name;
};

// An engine node with the inputs, envelopes and exposed resources a test
// gives it, listed in the order they were added.
class TestEngineNode : public Scenegraph::BaseNode
{
public:
    Scenegraph::Envelope* AddEnvelope(const char* name)
    {
        // Each envelope sits in its own allocation, so the pointer handed out and the one stored
        // in m_inputs stay valid when the vector grows.
        m_envelopes.push_back(std::make_unique<Scenegraph::Envelope>(name, 0.0f));
        // The envelope's input joins the same list as plain inputs, which keeps GetInputs in the
        // order of adding across both kinds.
        m_inputs.push_back(&m_envelopes.back()->GetInput());
        return m_envelopes.back().get();
    }
    Core::NodeInput* AddInput(const char* name)
    {
        m_ownInputs.push_back(std::make_unique<Core::NodeInput>(name, Core::kSingleLinkInput));
        m_inputs.push_back(m_ownInputs.back().get());
        return m_ownInputs.back().get();
    }
    // Resources are not owned; they must live as long as this node is asked for them.
    void AddResource(Scenegraph::ExposedResource* resource) { m_resources.push_back(resource); }

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override
    {
        int32_t count = 0;
        for (Core::NodeInput* input : m_inputs)
            Scenegraph::AppendBounded(out, capacity, count, input);
        return count;
    }
    int32_t GetExposedResources(Scenegraph::ExposedResource** out, int32_t capacity) override
    {
        int32_t count = 0;
        for (Scenegraph::ExposedResource* resource : m_resources)
            Scenegraph::AppendBounded(out, capacity, count, resource);
        return count;
    }
    Core::Envelope* GetEnvelope(const char* name) override
    {
        for (const auto& envelope : m_envelopes)
            if (std::string(envelope->m_name) == name)
                return envelope.get();
        return nullptr;
    }

private:
    std::vector<std::unique_ptr<Scenegraph::Envelope>> m_envelopes;
    std::vector<std::unique_ptr<Core::NodeInput>> m_ownInputs;
    std::vector<Core::NodeInput*> m_inputs;
    std::vector<Scenegraph::ExposedResource*> m_resources;
};

// A placed node that writes what reaches it into a shared journal.
class TestEffect : public Effect
{
public:
    explicit TestEffect(std::string tag = "node", std::vector<std::string>* journal = nullptr)
        : m_tag(std::move(tag)), m_journal(journal)
    {
    }

    Scenegraph::BaseNode* GetEngineNode() override { return m_engineNode; }
    void Update(const UpdateContext& context) override
    {
        // Noted before the base call, so this node's entry precedes any that the base call leads
        // to in a shared journal.
        Note("update");
        Effect::Update(context);
    }
    void Render(const RenderContext& context) override
    {
        Note("render");
        Effect::Render(context);
    }
    void HandleEvent(Event* event) override
    {
        // The time is copied on arrival, because a sender may put the event's own time back once
        // the nodes have seen it.
        m_events.push_back({event->GetType(), event->m_time});
        Effect::HandleEvent(event);
    }
    bool QueryProperty(PropertyQuery& query) override
    {
        // A widget of 0 means the test has set none, and the question goes to Effect.
        if (query.m_kind == kQueryWidget && m_widget != 0)
        {
            query.m_widget = m_widget;
            return true;
        }
        return Effect::QueryProperty(query);
    }
    void OnPropertyChanged(Property* property) override
    {
        m_changed.push_back(property);
        Effect::OnPropertyChanged(property);
    }

    // Segments in hundredths of a second.
    void AddSegment(int32_t start, int32_t end)
    {
        auto* segment = new TimeSegment();
        segment->SetRange(start, end);
        GetTime().AddSegment(segment);
    }

    struct Received
    {
        int32_t type;
        double time;
    };

    // Not owned; stays null unless a test sets it.
    Scenegraph::BaseNode* m_engineNode = nullptr;
    std::vector<Received> m_events;
    std::vector<Property*> m_changed;
    int32_t m_widget = 0;

private:
    void Note(const char* what)
    {
        if (m_journal)
            m_journal->push_back(m_tag + " " + what);
    }

    std::string m_tag;
    std::vector<std::string>* m_journal;
};

} // namespace Halvenmark::FXBase::Testing
