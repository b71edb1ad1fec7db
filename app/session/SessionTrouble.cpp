/*
 * Keeps track of whether session writes currently succeed and tells the user when they don't. Each
 * failure stores its reason, but a notice appears only the first time that reason turns up since
 * the last success. The stored reason is also used in the question asked before quitting, so that
 * question makes sense only after a failure.
 */
#include "session/SessionTrouble.h"

#include "documents/TextDocument.h"
#include "prompts/Prompter.h"
#include "session/Session.h"

namespace qwed {

namespace {

QString where() {
    return QStringLiteral("\u201C") + tildePath(Session::folder()) + QStringLiteral("\u201D");
}

}  // namespace

void SessionTrouble::failed(const QString& reason) {
    stored_ = false;
    reason_ = reason;
    // Ten failures in a row for a full disk show one notice; a different reason in between shows
    // its own.
    if (told_.contains(reason)) return;
    told_.insert(reason);
    AlertRequest notice;
    notice.message = QStringLiteral("Your unsaved changes couldn't be stored.");
    notice.informativeText = QStringLiteral("Writing them to ") + where() + QStringLiteral(" failed: ") + reason +
                             QStringLiteral(".\n\nQuillwen Text Editor keeps trying. Until it succeeds, a crash "
                                            "would lose the changes you haven't saved in their files.");
    notice.style = AlertRequest::Style::warning;
    Prompter::current().notice(window_, notice);
}

void SessionTrouble::succeeded() {
    stored_ = true;
    reason_.clear();
    // A later failure is news again, even for a reason told before.
    told_.clear();
}

QCoro::Task<SessionTrouble::QuitAnswer> SessionTrouble::askBeforeQuitting() {
    AlertRequest question;
    question.message = QStringLiteral("Your unsaved changes could not be stored for the next time you open "
                                      "Quillwen Text Editor.");
    question.informativeText = QStringLiteral("Writing them to ") + where() + QStringLiteral(" failed: ") + reason_ +
                               QStringLiteral(".\n\nIf you quit anyway, the changes you haven't saved in their "
                                              "files are lost.");
    question.buttons = {QStringLiteral("Save All"), QStringLiteral("Cancel"), QStringLiteral("Quit Anyway")};
    question.style = AlertRequest::Style::warning;
    const int answer = co_await Prompter::current().alert(window_, question);
    // The answer is the index of the button in the list above, so reordering the buttons means
    // changing these numbers. Index 1 and any unexpected value cancel, the choice that loses
    // nothing.
    if (answer == 0) co_return QuitAnswer::saveAll;
    if (answer == 2) co_return QuitAnswer::quitAnyway;
    co_return QuitAnswer::cancel;
}

}  // namespace qwed
