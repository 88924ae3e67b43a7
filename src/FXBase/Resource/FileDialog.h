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
    // Saving: appended to a name typed without an extension ("" none), and
    // whether choosing an existing file asks first.
    std::string defaultExtension;
    bool overwritePrompt = false;
};

// Lets the user choose a file to import or to save to. The player has no user to ask, so
// its dialog always cancels; tests script their answers.
class FileDialog
{
public:
    // The longest path a dialog may answer, its terminator not counted.
    static constexpr size_t kMaxPathLength = 2047;

    virtual ~FileDialog() = default;
    // True with the chosen path, or false when cancelled.
    virtual bool ChooseFileToOpen(const FileDialogRequest& request, std::string& path) = 0;
    // The same for a file to write; cancelled unless a dialog offers it.
    virtual bool ChooseFileToSave(const FileDialogRequest& /*request*/, std::string& /*path*/) { return false; }
    // A yes/no question with its caption; No unless a dialog offers it.
    virtual bool AskYesNo(const std::string& /*caption*/, const std::string& /*text*/) { return false; }
    // Lets the user edit an import's frame rate: 1 for OK. A dialog without
    // the editor answers 1 and leaves the rate.
    virtual int32_t EditFrameRate(float& /*frameRate*/) { return 1; }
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
    bool ChooseFileToSave(const FileDialogRequest& request, std::string& path) override;
    const std::vector<FileDialogRequest>& GetRequests() const { return m_requests; }
    // Yes/no answers from a script of their own (No when it is empty); the
    // questions asked are kept as "caption|text".
    void AddYesNoAnswer(bool yes) { m_yesNoAnswers.push_back(yes); }
    bool AskYesNo(const std::string& caption, const std::string& text) override;
    const std::vector<std::string>& GetQuestions() const { return m_questions; }
    // Frame-rate edits: each answer sets the rate (when given) and returns
    // its code; an empty script answers 1.
    void AddFrameRateAnswer(std::optional<float> rate, int32_t code) { m_frameRateAnswers.push_back({rate, code}); }
    int32_t EditFrameRate(float& frameRate) override;

private:
    struct FrameRateAnswer
    {
        std::optional<float> rate;
        int32_t code = 1;
    };

    std::deque<std::optional<std::string>> m_answers;
    std::vector<FileDialogRequest> m_requests;
    std::deque<bool> m_yesNoAnswers;
    std::vector<std::string> m_questions;
    std::deque<FrameRateAnswer> m_frameRateAnswers;
};

} // namespace Halvenmark::FXBase
