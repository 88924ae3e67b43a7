#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace Halvenmark::FXBase {

// What an importer asks of an open-file dialog.
struct FileDialogRequest
{
    struct Filter
    {
        std::string description;
        // Patterns separated by ';' ("*.csv;*.txt").
        std::string patterns;
    };

    std::string title;
    std::vector<Filter> filters;
    // Empty: the dialog's own default.
    std::string startFolder;
    // The chosen file must exist.
    bool mustExist = true;
    // Saving: the extension given to a name typed without one, and whether
    // an existing file is replaced only after the user agrees.
    std::string defaultExtension;
    bool promptOverwrite = false;
};

// Lets the user choose a file to import. The player has no user to ask, so
// its dialog always cancels; tests script their answers.
class FileDialog
{
public:
    // The longest path a dialog may answer, its terminator not counted.
    static constexpr size_t kMaxPathLength = 2047;

    virtual ~FileDialog() = default;
    // True with the chosen path, or false when cancelled.
    virtual bool ChooseFileToOpen(const FileDialogRequest& request, std::string& path) = 0;
    // True with the path to write, or false when cancelled; a dialog that
    // cannot save cancels.
    virtual bool ChooseFileToSave(const FileDialogRequest& /*request*/, std::string& /*path*/) { return false; }
};

// The player's dialog: always cancelled.
class CancellingFileDialog : public FileDialog
{
public:
    bool ChooseFileToOpen(const FileDialogRequest& request, std::string& path) override;
};

// Answers from a script: each call takes the next answer, a path or a
// cancel (no value); an empty script cancels. Every request is kept.
class ScriptedFileDialog : public FileDialog
{
public:
    void AddAnswer(std::optional<std::string> answer) { m_answers.push_back(std::move(answer)); }
    bool ChooseFileToOpen(const FileDialogRequest& request, std::string& path) override;
    // Takes its answer from the same script.
    bool ChooseFileToSave(const FileDialogRequest& request, std::string& path) override
    {
        return ChooseFileToOpen(request, path);
    }
    const std::vector<FileDialogRequest>& GetRequests() const { return m_requests; }

private:
    std::deque<std::optional<std::string>> m_answers;
    std::vector<FileDialogRequest> m_requests;
};

} // namespace Halvenmark::FXBase
