#pragma once
// Answers the application's questions in tests: each alert takes the next
// scripted answer (a button index) and is recorded for checking.
#include "prompts/OptionsSheet.h"
#include "prompts/Prompter.h"

#include <QPointer>
#include <QPrinter>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

namespace qwed::test {

class ScriptedPrompter : public Prompter {
public:
    ScriptedPrompter() { Prompter::install(this); }
    ~ScriptedPrompter() override { Prompter::install(nullptr); }

    // Button index per alert; default 0. `dismissed` answers as Escape would.
    static constexpr int dismissed = -1;
    std::deque<int> alertAnswers;
    std::vector<AlertRequest> alerts;     // every alert shown, in order
    std::vector<AlertRequest> notices;    // every notice shown, in order
    std::deque<QStringList> openAnswers;  // files per open panel; default none
    std::deque<std::optional<QString>> saveAnswers;
    // Sets the sheet's controls, then answers: true confirms.
    std::function<bool(OptionsSheet*)> onOptions = [](OptionsSheet*) { return true; };
    std::vector<QString> optionSheets;

    // Runs while an alert is up, before it is answered (what a person might
    // do meanwhile).
    std::function<void(const AlertRequest&)> onAlert;

    std::vector<QPointer<QWidget>> alertWindows;  // the window each alert was shown on
    QCoro::Task<int> alert(QWidget* window, AlertRequest request) override {
        alerts.push_back(request);
        alertWindows.emplace_back(window);
        if (onAlert) onAlert(request);
        int answer = 0;
        if (!alertAnswers.empty()) {
            answer = alertAnswers.front();
            alertAnswers.pop_front();
        }
        co_return answer == dismissed ? request.dismissIndex() : answer;
    }
    void notice(QWidget*, AlertRequest request) override { notices.push_back(request); }
    // The title chosen in a panel's encoding and line-ending lists, per
    // panel; without one (or with a title the panel does not list) the
    // panel's default stays.
    std::deque<QString> openEncodingAnswers;
    std::deque<QString> saveEncodingAnswers;
    std::deque<QString> saveLineEndingAnswers;
    QCoro::Task<OpenFilesAnswer> openFiles(QWidget*, OpenFilesRequest request) override {
        lastOpenFolder = request.startFolder;
        lastOpenRequest = request;
        OpenFilesAnswer answer;
        answer.encoding = request.format.encoding;
        if (!openAnswers.empty()) {
            answer.files = openAnswers.front();
            openAnswers.pop_front();
        }
        answer.encoding = take(openEncodingAnswers, request.format.encodings, request.format.encoding);
        co_return answer;
    }
    QCoro::Task<std::optional<SaveFileAnswer>> saveFile(QWidget*, SaveFileRequest request) override {
        lastSaveRequest = request;
        std::optional<QString> file;
        if (!saveAnswers.empty()) {
            file = saveAnswers.front();
            saveAnswers.pop_front();
        }
        const int encoding = take(saveEncodingAnswers, request.format.encodings, request.format.encoding);
        const int lineEnding = take(saveLineEndingAnswers, request.format.lineEndings, request.format.lineEnding);
        if (!file) co_return std::nullopt;
        co_return SaveFileAnswer{*file, encoding, lineEnding};
    }
    // Folders per folder chooser; default none (cancelled).
    std::deque<std::optional<QString>> folderAnswers;
    std::vector<ChooseFolderRequest> folderRequests;
    QCoro::Task<std::optional<QString>> chooseFolder(QWidget*, ChooseFolderRequest request) override {
        folderRequests.push_back(request);
        std::optional<QString> folder;
        if (!folderAnswers.empty()) {
            folder = folderAnswers.front();
            folderAnswers.pop_front();
        }
        co_return folder;
    }
    QCoro::Task<bool> options(QWidget*, OptionsSheet* sheet) override {
        optionSheets.push_back(sheet->message());
        co_return onOptions(sheet);
    }

    // Print and page setup answers; without one the real dialogs show, so a
    // test can also drive them as a person would.
    std::deque<bool> printAnswers;
    std::deque<std::optional<QPageLayout>> pageSetupAnswers;
    std::vector<QString> printJobs;  // the document name of each job shown
    QCoro::Task<bool> printPanel(QWidget* window, QPrinter* job) override {
        printJobs.push_back(job->docName());
        if (printAnswers.empty()) co_return co_await dialogs.printPanel(window, job);
        const bool answer = printAnswers.front();
        printAnswers.pop_front();
        co_return answer;
    }
    QCoro::Task<std::optional<QPageLayout>> pageSetup(QWidget* window, QPageLayout layout) override {
        if (pageSetupAnswers.empty()) co_return co_await dialogs.pageSetup(window, layout);
        const auto answer = pageSetupAnswers.front();
        pageSetupAnswers.pop_front();
        co_return answer;
    }
    DialogPrompter dialogs;

    QString lastOpenFolder;
    OpenFilesRequest lastOpenRequest;
    SaveFileRequest lastSaveRequest;

private:
    static int take(std::deque<QString>& answers, const QStringList& titles, int fallback) {
        if (answers.empty()) return fallback;
        const QString title = answers.front();
        answers.pop_front();
        const qsizetype index = titles.indexOf(title);
        return index >= 0 ? int(index) : fallback;
    }
};

}  // namespace qwed::test
