/*
 * Plays a scene one frame per call, with the time kept in hundredths of a second while steps are
 * given in seconds. Each frame updates and renders the scene at the current time, sends
 * out-of-range events after both passes, and only then moves the time for the next call. Requests
 * made by nodes during the frame therefore take effect at its end. Once playback is done, further
 * calls change nothing and answer false.
 */
#pragma once

#include <algorithm>
#include <vector>

#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/UpdateContext.h"

namespace Halvenmark::FXBase::Testing {

// Plays a document the way the application's player does, one frame per
// call, so that documents can be played in tests: layer switching, the five
// steps of a frame, then the exit, jump, pause and end requests.
class FrameDriver
{
public:
    FrameDriver(Document* document, Scene* scene) : m_document(document), m_scene(scene) {}

    // One frame of frameStep seconds. False once playback has ended.
    bool RenderFrame(double frameStep)
    {
        if (m_done)
            return false;
        Document::SetCurrent(m_document);
        ApplyLayerSwitch();

        std::vector<Node*> nodes;
        m_scene->CollectNodes(nodes);
        for (Node* node : nodes)
            node->ResetRenderedFlag();

        UpdateContext update;
        // The time counts hundredths but deltaTime stays in seconds: a step of 0.04 moves the time
        // by 4.
        update.time = update.documentTime = update.secondTime = update.secondDocumentTime = m_time;
        update.deltaTime = frameStep;
        update.skipNodes = false;
        update.stepIndex = 0;
        m_scene->Update(update);
        SendOutOfRange(false);

        RenderContext render;
        render.time = render.documentTime = render.secondTime = render.secondDocumentTime = update.documentTime;
        m_scene->Render(render);
        SendOutOfRange(true);

        // Written before the time moves on, so the status shows the frame just drawn.
        m_document->m_statusTime = static_cast<float>(m_time);
        m_document->m_statusFrameTime = static_cast<float>(frameStep);
        if (m_document->IsExitRequested())
            m_done = true;
        // A jump wins over both pause and step: the next frame is drawn exactly at the jump time.
        if (m_document->IsJumpRequested())
        {
            m_time = m_document->GetJumpTime();
            m_document->ClearJumpRequest();
        }
        else if (!m_document->IsPlaybackPaused())
            m_time += frameStep * 100.0;
        ApplyEndBehaviour();
        return !m_done;
    }

    double GetTime() const { return m_time; }
    void SetTime(double time) { m_time = time; }
    bool IsDone() const { return m_done; }

private:
    void ApplyLayerSwitch()
    {
        if (m_document->GetNumExposedProperties() == 0 || m_scene->GetNumLayers() == 0)
            return;
        Document::BaseExposedProperty* first = m_document->GetExposedProperty(0);
        if (!first->IsLayerProperty())
            return;
        const int32_t selected = static_cast<Document::ExposedLayerProperty*>(first)->m_selectedLayer;
        // With three layers a selection of 7 gives layer 2, and -1 gives layer 0. The early return
        // for a scene without layers keeps the upper limit from falling below zero.
        const int32_t index = std::clamp(selected, 0, m_scene->GetNumLayers() - 1);
        for (int32_t i = 0; i < m_scene->GetNumLayers(); ++i)
            m_scene->GetLayer(i)->SetSolo(i == index);
    }

    // After the update: nodes that left their range; after the render also
    // those that stopped rendering, marked as the player's.
    void SendOutOfRange(bool afterRender)
    {
        for (int32_t l = 0; l < m_scene->GetNumLayers(); ++l)
        {
            Layer* layer = m_scene->GetLayer(l);
            if (!layer->IsVisible())
                continue;
            std::vector<Node*> nodes;
            layer->CollectNodes(nodes);
            for (Node* node : nodes)
            {
                const bool stopped = afterRender && node->HasStoppedRendering();
                // A node outside its range gets the event in both passes; one still in range gets
                // it only after the render, if it has stopped rendering.
                if (!stopped && node->IsInTimeRange())
                    continue;
                OutOfRangeEvent event;
                event.m_fromPlayer = afterRender;
                node->HandleEvent(&event);
            }
        }
    }

    // Behaviour 1 goes back to the start and drops the overshoot: with an end of 1000, a time of
    // 1002 becomes the start time, not two past it. Behaviour 2 ends playback, and with other
    // values the time runs on.
    void ApplyEndBehaviour()
    {
        const int32_t end = m_scene->GetEndTime();
        if (m_scene->GetNumLayers() == 0 || m_time < end)
            return;
        const int32_t behaviour = m_document->GetSettings().m_endBehavior;
        if (behaviour == 1)
        {
            m_time = m_scene->GetStartTime();
            TimeLoopedEvent looped;
            looped.SetTime(m_time);
            m_scene->SendEvent(&looped);
        }
        else if (behaviour == 2)
            m_done = true;
    }

    Document* m_document;
    Scene* m_scene;
    double m_time = 0.0;
    bool m_done = false;
};

} // namespace Halvenmark::FXBase::Testing
