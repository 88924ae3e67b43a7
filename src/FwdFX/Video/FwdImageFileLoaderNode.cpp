#include "FwdFX/Video/FwdImageFileLoaderNode.h"

#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdImageFileLoaderNode::FwdImageFileLoaderNode()
{
    AddStringProperty(WrapperQueries::kAttributes, "Filename", "", &m_fileName);
    AddFloatProperty(WrapperQueries::kAttributes, "Force Reload", "0", &m_forceReload);
    SetName(kTypeName);
}

FwdImageFileLoaderNode::~FwdImageFileLoaderNode() = default;

void FwdImageFileLoaderNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Fwd::ImageFileLoaderNode& target = ChooseEngineNode<Fwd::ImageFileLoaderNode>(engineNode, m_node);
    BindPropertyEnvelope(WrapperQueries::kAttributes, "Force Reload", 0, &target.m_forceReload);
    // The name goes to the own node even when another was given: the
    // loader it belongs to is this wrapper's.
    m_node.m_fileName = m_fileName;
}

bool FwdImageFileLoaderNode::IsValid() const
{
    return m_node.m_currentTexture.Get() != nullptr;
}

} // namespace Halvenmark::FwdFX
