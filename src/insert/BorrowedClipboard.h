#pragma once

#include "bridge/Selection.h"
#include "platform/PrimarySelection.h"

#include <QString>

#include <optional>

namespace tarvane::Insert {

// The user's clipboard while an insertion borrows it to hold the answer:
// what to give back, and whether the answer is still what it holds.
class BorrowedClipboard {
public:
    // Nothing is borrowed until the answer is first held. Should the program
    // quit while the answer is held, the content is given back first, so that
    // a clipboard manager is handed the user's content, not the answer.
    BorrowedClipboard(Pasteboard& pasteboard, PrimarySelection& primary, MainQueue& queue, QString answer);

    // Saves the content and puts the answer in its place; before each later
    // paste, when something else was copied in the meantime, that newer
    // content is what will be given back, and the answer goes on the
    // clipboard again, so that nothing but the answer is ever pasted.
    void holdAnswer() { hold(answer_); }
    // The same, for the answer as it goes in (apart from the text before it).
    void hold(const QString& text);
    // Before a paste of PRIMARY (Shift+Insert in a terminal): keeps the text
    // it held, and puts the answer there.
    void holdAnswerInPrimary();
    // Puts back what the answer displaced (on the clipboard, and in PRIMARY
    // when it was held there), at the first call only, and only while the
    // answer is still there: a newer copy or selection by anyone stays, and a
    // content that could not be read is never cleared.
    void giveBack();

private:
    void borrow(const QString& text);

    Pasteboard& pasteboard_;
    PrimarySelection& primary_;
    const QString answer_;
    // What it holds now: the answer, or the answer as it went in.
    QString held_;
    // PRIMARY's text before the answer took it, once it did.
    std::optional<QString> savedPrimary_;
    std::optional<Selection::PasteboardSnapshot> saved_;
    Selection::PasteboardMark mark_;
    bool borrowed_ = false;
    bool givenBack_ = false;
    MainQueue::QuitHandle atQuit_;
};

} // namespace tarvane::Insert
