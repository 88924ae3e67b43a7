#pragma once

#include <string>

#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Loader/DocumentLoader.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Document/Scene.h"

namespace Halvenmark::FXBase::Testing {

// Element texts read the way the player reads them: by the project reader.

// The elements of a layer's text (nodes, segments, display groups,
// selection sets, cue points) added to the layer.
inline bool ReadIntoLayer(Document* document, Layer* layer, const std::string& text, LoadContext* context = nullptr)
{
    LoadContext own;
    // The reader cuts a layer's text in place.
    std::string buffer = text;
    return DocumentLoader::LoadLayerXml(context ? context : &own, document, layer, buffer.data(), buffer.size());
}

// The first node of a node's text, read into a layer of its own and taken
// out of it again; null when the text makes no node.
inline Core::Ref<Node> ReadNode(Document* document, const std::string& text)
{
    Core::Ref<Layer> layer(new Layer(), Core::AdoptRef);
    if (!ReadIntoLayer(document, layer.Get(), text) || layer->GetNumNodes() == 0)
        return {};
    Node* node = layer->GetNode(0);
    // The layer's reference moves to the caller.
    return layer->RemoveNode(node) ? Core::Ref<Node>(node, Core::AdoptRef) : Core::Ref<Node>();
}

// A project text that holds the given elements in one scene.
inline std::string InOneScene(const std::string& elements)
{
    return "<Halvenmark version=\"1\">\n\t<Scene name=\"S\" progress=\"0\" id=\"1\">\n" + elements +
           "\t</Scene>\n</Halvenmark>\n";
}

// The scene the project reader made in the document from a project text
// holding the given elements in one scene; null when the text was refused.
inline Scene* ReadScene(Document* document, const std::string& elements, LoadContext* context = nullptr)
{
    LoadContext own;
    const uint32_t before = document->GetNumScenes();
    const bool ok = DocumentLoader::LoadDocumentXml(document, InOneScene(elements).c_str(), DocumentLoader::kLoadFull,
                                                    context ? context : &own);
    return ok && document->GetNumScenes() > before ? document->GetScene(document->GetNumScenes() - 1) : nullptr;
}

// The first layer of the scene that ReadScene made; null when there is none.
inline Layer* ReadLayer(Document* document, const std::string& layerText, LoadContext* context = nullptr)
{
    Scene* scene = ReadScene(document, layerText, context);
    return scene && scene->GetNumLayers() > 0 ? scene->GetLayer(0) : nullptr;
}

} // namespace Halvenmark::FXBase::Testing
