#pragma once

#include "popup/PopupKeys.h"
#include "popup/PopupModel.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QAbstractButton;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tarvane {

class AnswerArea;
class ExpressBadge;
class KeyButton;
class MenuRow;
class PromptField;
class RegistreButton;
class Spinner;

// What the user sees in the popup: a header with the source application,
// the register picker and a preview of the selection, a divider, then the
// content of the model's phase (the numbered menu, the instruction field,
// the answer, the failure). Every command goes to the model.
//
// Keys go first to the shortcut of an enabled button on screen (Return for
// the default button, Escape for the cancelling one, Ctrl+C for "Copier"),
// then to the instruction field while it has the focus, then to the popup's
// own keys. Each button shows its key. Tab and Shift+Tab move the keyboard
// from button to button; the button that has it is pressed by Space or
// Return, every other key going on as before. The window around it draws the
// rounded background.
class PopupView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 440;

    explicit PopupView(PopupModel& model, QWidget* parent = nullptr);
    ~PopupView() override;

    PopupModel& model() const { return model_; }
    // Whether the instruction field has the keyboard focus.
    bool promptFocused() const;
    // The tallest the view may be: the answer scrolls sooner, so the popup
    // stays on screen and off the selection.
    void setHeightLimit(int limit);

    // The press as the popup reads it: the characters are the ones the key
    // types with the current layout, without the Ctrl transformation of
    // digits and letters into control characters.
    static KeyPress keyPress(const QKeyEvent& event);

    // The preview of the selection: line feeds as spaces, trimmed, at most
    // 220 user-perceived characters, then "…".
    static QString previewText(const QString& selection);
    static QString sourceLine(const Capture& capture);

Q_SIGNALS:
    // The content changed its size; the window follows.
    void contentResized();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Shortcuts {
        QPointer<QPushButton> defaultButton;
        QPointer<QPushButton> cancelButton;
        QPointer<QPushButton> copyButton;
    };

    QWidget* buildHeader();
    void showPhase();
    QWidget* buildMenu();
    QWidget* buildPrompting(const Action& action);
    // The answer area of a new content: the one kept from the run, or a new one.
    AnswerArea* answerArea(AnswerArea* kept, bool running);
    QWidget* buildAnswer(bool running, const Action& action, AnswerArea* kept);
    QWidget* buildFailure(const QString& message, AnswerArea* kept);
    KeyButton* button(const QString& title, const QString& keys);
    bool triggerShortcut(const QKeyEvent& event);
    bool pressFocusedButton(const QKeyEvent& event);
    void showDefaultButton();
    void showRegistre();
    void showHighlight();
    void showFreeText();
    void showInsertTitle();
    void showOutput();
    void showSlow();
    void appendOutput(const QString& piece);
    void updateLaunchEnabled();
    void applyHeightLimit();

    PopupModel& model_;
    QVBoxLayout* layout_;
    std::vector<RegistreButton*> registres_;
    QWidget* content_ = nullptr;
    PopupModel::Phase shownPhase_;
    Shortcuts shortcuts_;
    std::vector<MenuRow*> rows_;
    QPointer<PromptField> field_;
    QPointer<QPushButton> launchButton_;
    QPointer<KeyButton> insertButton_;
    QPointer<QPushButton> retryButton_;
    QPointer<AnswerArea> answer_;
    QPointer<QLabel> slow_;
    QMetaObject::Connection focusWatch_;
    // The answer area shows one space while a run has sent nothing yet.
    bool placeholder_ = false;
    // The latest output change was a piece already appended to the area.
    bool appended_ = false;
    int heightLimit_ = QWIDGETSIZE_MAX;
};

} // namespace tarvane
