/*
 * Turns mouse drags into mask strokes stored as text in one property, and rebuilds the engine's
 * mesh from that text. HandleEvent filters events through MaskToolDocument, HandleMouse tracks the
 * stroke, and WriteStroke stores the text before RebuildShape parses it. Edits made to the
 * property elsewhere arrive through OnPropertyChanged and end in the same rebuild. m_drawing holds
 * the left button's state from the previous handled mouse event, which tells a press from a drag.
 */
#include "FwdFX/TextureGenerators/FwdFreehandMaskGeneratorNode.h"

#include <cmath>
#include <cstdio>

#include "FXBase/Comms/CommsManager.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FwdFX {

namespace {

void AppendContourPoint(std::string& text, const Core::Vector2& point, bool first)
{
    // Stroke points lie inside -1 to 1, so one takes at most 20 characters, as in
    // ",-0.500000,-0.250000".
    char buffer[96];
    std::snprintf(buffer, sizeof(buffer), first ? "%f,%f" : ",%f,%f", double(point.x), double(point.y));
    text += buffer;
}

} // namespace

FXBase::Document* MaskToolDocument(const FXBase::Node& wrapper, const FXBase::Event* event)
{
    if (!event || event->GetType() != FXBase::Event::kMouse || event->m_fromPlayer)
        return nullptr;
    FXBase::Document* document = FXBase::Document::GetCurrent();
    if (!document || document->GetSelectionSize() == 0 || document->GetSelectedEffect(0) != &wrapper)
        return nullptr;
    return document;
}

bool AnswerHiddenMaskTransform(FXBase::PropertyQuery& query)
{
    if (query.m_kind != FXBase::kQueryFlag14 || !query.m_property)
        return false;
    const FXBase::PropertyGroup* group = query.m_property->GetParentGroup();
    if (!group || (group->GetName() != "Transform" && group->GetName() != "Inherit Transform Channels"))
        return false;
    // The flag carries the answer and the return value says that the query was handled, so hidden
    // is a false flag with a true return.
    query.m_kind14Flag = false;
    return true;
}

FwdFreehandMaskGeneratorNode::FwdFreehandMaskGeneratorNode() : FwdBaseGeneratorNode(kTypeName)
{
    AddStringProperty(kContoursGroup, kContourProperty, "", &m_contourText);
    SetName(kTypeName);
}

FwdFreehandMaskGeneratorNode::~FwdFreehandMaskGeneratorNode() = default;

void FwdFreehandMaskGeneratorNode::RebuildShape()
{
    m_engine.ParseContour(m_contourText, m_scratchPoints);
    m_engine.BuildMesh();
}

void FwdFreehandMaskGeneratorNode::OnPropertyChanged(FXBase::Property* property)
{
    FwdBaseGeneratorNode::OnPropertyChanged(property);
    if (property && property->GetName() == kContourProperty)
    {
        // The property is updated first because RebuildShape reads the bound member m_contourText,
        // not the property.
        property->Update(0.0f, true);
        RebuildShape();
    }
}

bool FwdFreehandMaskGeneratorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return AnswerHiddenMaskTransform(query) || FwdBaseGeneratorNode::QueryProperty(query);
}

void FwdFreehandMaskGeneratorNode::HandleEvent(FXBase::Event* event)
{
    // The cast relies on MaskToolDocument returning a document for kMouse events only.
    if (FXBase::Document* document = MaskToolDocument(*this, event))
        HandleMouse(*document, *static_cast<const FXBase::MouseEvent*>(event));
    FwdBaseGeneratorNode::HandleEvent(event);
}

void FwdFreehandMaskGeneratorNode::WriteStroke(FXBase::Document& document, FXBase::Property* contour)
{
    std::string stroke;
    for (int32_t i = 0; i < m_strokePoints.GetCount(); ++i)
        AppendContourPoint(stroke, m_strokePoints[i], i == 0);
    if (contour)
    {
        // HandleMouse sets m_drawing last, so it is still false at the press. The whole stroke
        // thus shares one change record, taken before the text is altered.
        if (!m_drawing)
            document.RecordPropertyChange(this, contour);
        // The text is built anew from the strokes committed at the press, so the growing stroke
        // replaces its shorter self. With "A" committed, the press gives "A;", the first point
        // "A;x1,y1" and the second "A;x1,y1,x2,y2".
        const std::string text = m_committedText.empty() ? stroke : m_committedText + ";" + stroke;
        contour->SetValueString(text);
        contour->Update(0.0f, true);
        m_contourText = text;
    }
    RebuildShape();
    if (contour)
        if (FXBase::CommsManager* comms = FXBase::CommsManager::GetInstance())
            comms->SendPropertyChange(contour);
}

void FwdFreehandMaskGeneratorNode::HandleMouse(FXBase::Document& document, const FXBase::MouseEvent& mouse)
{
    FXBase::Property* contour = FindProperty(kContoursGroup, kContourProperty);
    if (mouse.m_rightButton)
    {
        m_strokePoints.Clear();
        if (contour)
        {
            // A clear in the middle of a left-button stroke is covered by the record taken at that
            // stroke's press.
            if (!m_drawing)
                document.RecordPropertyChange(this, contour);
            contour->SetValueText("");
            contour->Update(0.0f, true);
            m_committedText.clear();
            m_contourText.clear();
            RebuildShape();
        }
    }
    else if (mouse.m_leftButton && !m_drawing)
    {
        // The press itself takes no point.
        m_committedText = m_contourText;
        m_strokePoints.Clear();
        WriteStroke(document, contour);
    }
    else if (mouse.m_leftButton)
    {
        const Core::Vector2 point(mouse.m_x, mouse.m_y);
        // The bounds are exclusive, so x = 1 is refused. A refused point does not end the stroke,
        // and drawing goes on once the mouse is back inside.
        bool take = mouse.m_x > -1.0f && mouse.m_x < 1.0f && mouse.m_y > -1.0f && mouse.m_y < 1.0f;
        if (take && m_strokePoints.GetCount() > 0)
        {
            const Core::Vector2& last = m_strokePoints[m_strokePoints.GetCount() - 1];
            // Distance counts from the last point taken, so slow movement adds up: after (0.1,
            // 0.1), a move to (0.103, 0.1) is dropped and one to (0.106, 0.1) is kept.
            take = std::hypot(point.x - last.x, point.y - last.y) >= kMinPointDistance;
        }
        if (take)
        {
            m_strokePoints.Add(point);
            WriteStroke(document, contour);
        }
    }
    // This must stay last, since the branches above and WriteStroke need the previous state. An
    // event without the left button ends the stroke.
    m_drawing = mouse.m_leftButton;
}

} // namespace Halvenmark::FwdFX
