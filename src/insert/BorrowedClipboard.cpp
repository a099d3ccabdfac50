/*
 * Puts a text on the clipboard, or the answer in PRIMARY, for a paste, and later puts back what
 * was displaced. hold() borrows at the first call and again after a foreign change; otherwise it
 * rewrites the clipboard only when the text differs. giveBack() acts once, from the caller or at
 * quit, and after it no method writes the answer again.
 */
#include "insert/BorrowedClipboard.h"

#include "model/Log.h"

namespace tarvane::Insert {

BorrowedClipboard::BorrowedClipboard(Pasteboard& pasteboard, PrimarySelection& primary, MainQueue& queue,
                                     QString answer)
    : pasteboard_(pasteboard), primary_(primary), answer_(std::move(answer)),
      atQuit_(queue.atQuit([this] { giveBack(); }))
{
}

void BorrowedClipboard::borrow(const QString& text)
{
    borrowed_ = true;
    saved_ = Selection::snapshotPasteboard(pasteboard_);
    if (!saved_)
        Log::write(QStringLiteral("insertion : presse-papiers illisible, il ne sera pas remis"));
    pasteboard_.setString(text);
    held_ = text;
    // Taken after the write, which is itself a change: a mark from before it would make our own
    // text look like someone else's copy.
    mark_ = Selection::markPasteboard(pasteboard_);
}

void BorrowedClipboard::hold(const QString& text)
{
    if (!borrowed_ && !givenBack_)
        return borrow(text);
    if (givenBack_)
        return;
    if (Selection::stillHolds(pasteboard_, mark_)) {
        if (held_ != text) {
            pasteboard_.setString(text);
            held_ = text;
            mark_ = Selection::markPasteboard(pasteboard_);
        }
        return;
    }
    Log::write(QStringLiteral("insertion : presse-papiers changé entre-temps, la réponse y est remise"));
    borrow(text);
}

void BorrowedClipboard::holdAnswerInPrimary()
{
    if (givenBack_)
        return;
    // One character past the answer is asked for, so a longer text that merely starts with it does
    // not pass as ours. While it is ours, the text saved earlier is kept, or the answer would be
    // saved over it.
    const bool ours = primary_.ownsIt() && primary_.string(answer_.size() + 1) == answer_;
    if (!savedPrimary_ || !ours)
        savedPrimary_ = primary_.string(Selection::kMaxCharacters).value_or(QString());
    primary_.setString(answer_);
}

void BorrowedClipboard::giveBack()
{
    if (std::exchange(givenBack_, true))
        return;
    atQuit_.reset();
    if (savedPrimary_ && primary_.ownsIt() && primary_.string(answer_.size() + 1) == answer_)
        primary_.setString(*savedPrimary_);
    if (!borrowed_ || !saved_)
        return;
    if (!Selection::stillHolds(pasteboard_, mark_)) {
        Log::write(QStringLiteral("insertion : presse-papiers changé entre-temps, il reste tel quel"));
        return;
    }
    Selection::restorePasteboard(pasteboard_, *saved_);
}

} // namespace tarvane::Insert
