#pragma once

#include <string>

#include "Fwd/Video/ImageFileLoaderNode.h"
#include "FwdFX/FwdBaseModifier.h"

namespace Halvenmark::FwdFX {

// The document side of the image-file source of a video chain: the file
// to load and the value whose rise past one half loads it again. It has no
// preview properties of its own; what the engine does with the name is the
// engine's, and no edit forces it.
class FwdImageFileLoaderNode : public FwdBaseModifier
{
public:
    static constexpr const char* kTypeName = "Image File Loader";

    FwdImageFileLoaderNode();
    ~FwdImageFileLoaderNode() override;

    // The modifier base's update; "Force Reload" bound on the given node
    // when it is an image file loader (else the own one); the file name
    // always into the wrapper's own node.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    // True while the engine node holds a loaded image.
    bool IsValid() const override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::ImageFileLoaderNode& GetNode() { return m_node; }

private:
    Fwd::ImageFileLoaderNode m_node;
    std::string m_fileName;
    float m_forceReload = 0.0f;
};

} // namespace Halvenmark::FwdFX
