#pragma once

#include <string>

#include "Core/Math/Vector.h"
#include "Core/System/Array.h"
#include "Fwd/TextureGenerators/FreehandMaskGeneratorNode.h"
#include "FwdFX/FwdBaseGeneratorNode.h"

namespace Halvenmark::FXBase {
class Document;
class MouseEvent;
} // namespace Halvenmark::FXBase

namespace Halvenmark::FwdFX {

// The masks' editing tools act only on mouse events the player did not
// send, and only while the wrapper is the first node the current document
// has selected; the document, else null.
FXBase::Document* MaskToolDocument(const FXBase::Node& wrapper, const FXBase::Event* event);
// The masks' transform has no effect: the visibility query of the
// "Transform" and "Inherit Transform Channels" groups answers hidden.
bool AnswerHiddenMaskTransform(FXBase::PropertyQuery& query);

// The document side of "Freehand Mask": the strokes as the "Contour" text
// of the "Contours" group, and the drawing tool: the left button draws a
// stroke, point by point, the right button clears them all.
class FwdFreehandMaskGeneratorNode : public FwdBaseGeneratorNode
{
public:
    static constexpr const char* kTypeName = "Freehand Mask";
    static constexpr const char* kContoursGroup = "Contours";
    static constexpr const char* kContourProperty = "Contour";
    // A new point is taken this far from the stroke's last one or further.
    static constexpr float kMinPointDistance = 0.005f;

    FwdFreehandMaskGeneratorNode();
    ~FwdFreehandMaskGeneratorNode() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    void OnPropertyChanged(FXBase::Property* property) override;
    void HandleEvent(FXBase::Event* event) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

    // The strokes of the "Contour" text, tessellated.
    void RebuildShape();
    const std::string& GetContourText() const { return m_contourText; }

    Fwd::FreehandMaskGeneratorNode m_engine;

private:
    void HandleMouse(FXBase::Document& document, const FXBase::MouseEvent& mouse);
    // Writes the committed strokes and the one being drawn into "Contour".
    void WriteStroke(FXBase::Document& document, FXBase::Property* contour);

    std::string m_contourText;
    std::string m_committedText;
    Core::Array<Core::Vector2> m_scratchPoints;
    Core::Array<Core::Vector2> m_strokePoints;
    bool m_drawing = false;
};

} // namespace Halvenmark::FwdFX
