#pragma once

#include "assistant/ClaudeRunner.h"
#include "model/Action.h"
#include "shortcut/Shortcut.h"

#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace tarvane {

struct Desktop;
class ShortcutRecorderView;

// The settings window: one control per preference, each written to the
// settings store as soon as it changes; the voice-profile analysis; the
// actions file. Created once and kept: closing the window only hides it, and
// an analysis still running then goes on and opens its result. What it shows
// is read again each time it is shown or comes back to the front, since the
// tray menu, another process or a hand edit of actions.json may have changed
// it meanwhile. The writings to analyse are gathered on a worker thread, so
// the window keeps answering.
class SettingsWindowController final : public QObject {
    Q_OBJECT

public:
    // The modal questions the window asks. The defaults are Qt's own dialogs.
    struct Dialogs {
        // The writings to analyse; empty when the user cancelled.
        std::function<QStringList(QWidget* parent)> chooseWritings;
        // A warning with one button.
        std::function<void(QWidget* parent, const QString& title, const QString& text)> warn;

        static Dialogs qt();
    };

    // tryShortcut: before a new or reset shortcut is stored, whether the system
    // lets the global hot key have it; a refused one is not stored. Missing, every
    // shortcut is taken.
    // onShortcutChange: after the stored shortcut changed or was reset.
    // onSuspendHotkeys: true when the recorder starts recording, false when it stops.
    SettingsWindowController(Desktop& desktop, std::function<bool(const Shortcut&)> tryShortcut,
                             std::function<void()> onShortcutChange, std::function<void(bool)> onSuspendHotkeys,
                             Dialogs dialogs = Dialogs::qt());
    ~SettingsWindowController() override;

    QWidget* window() const { return window_.get(); }
    // Shows the window in front, with the keyboard, showing what is stored now.
    void showWindow();
    // The recorder shows the stored shortcut again (the keyboard layout or the
    // default may have changed), and what keeps it from working: `problem`,
    // said under it too. `offer`: the label of a button that sets the
    // shortcut up in the desktop, where the desktop lets a program do so.
    void showShortcut(std::optional<QString> problem, std::optional<QString> offer = std::nullopt);
    // Said under the recorder until the shortcut is shown again: why a
    // combination just typed was refused.
    void showShortcutRefusal(const QString& text);
    // The button of the offer, pressed.
    std::function<void()> onSetUpDesktopShortcut;
    // Every control shows its stored value again; the express action list is
    // read again from actions.json. A field being edited and a recording in
    // progress are left as they are.
    void refresh();

    void changeRegistre(int index);
    void changeModel(int index);
    void changeAgentModel(int index);
    void changeInsertMode(int index);
    void changeExpressEnabled(bool checked);
    void changeExpressAction(int index);
    void changeExpressRegistre(int index);
    void changeExpressInsert(bool checked);
    void changeClickToPaste(int index);
    void changeForceClipboard(bool checked);
    void changeName(const QString& text);
    void changeClaudePath(const QString& text);
    void changeAutostart(bool checked);

    void openVoice();
    void openActions();
    void resetActions();
    void analyzeWritings();
    QString analyzeStatusText() const;

    ShortcutRecorderView* recorder() const { return recorder_; }
    QLabel* shortcutStatus() const { return shortcutStatus_; }
    QPushButton* desktopShortcutButton() const { return desktopShortcutButton_; }
    QPushButton* analyzeButton() const { return analyzeButton_; }
    QLabel* analyzeStatus() const { return analyzeStatus_; }
    QLineEdit* claudePathField() const { return claudePathField_; }
    QComboBox* expressActionPopup() const { return expressActionPopup_; }
    const QList<Action>& expressActions() const { return expressActions_; }
    ClaudeRunner& analyzer() { return analyzer_; }

    // The click-to-paste choices, in menu order.
    struct ClickToPasteChoice {
        int seconds;
        QString title;
    };
    static const QList<ClickToPasteChoice>& clickToPasteChoices();
    static const QString& helpText();

Q_SIGNALS:
    // An analysis of writings is over, whatever its outcome.
    void analysisEnded();

private:

    void buildContent();
    // The enabled actions, for the express pop-up; the position of the stored one.
    int loadExpressActions();
    void showExpressActions();
    void connectRecorder();
    void analyzeCorpus(const QString& corpus);
    void analysisEvent(const ClaudeRunner::Event& event);
    void analysisFailed(const QString& message);

    Desktop& desktop_;
    std::function<bool(const Shortcut&)> tryShortcut_;
    std::function<void()> onShortcutChange_;
    std::function<void(bool)> onSuspendHotkeys_;
    Dialogs dialogs_;
    std::unique_ptr<QWidget> window_;
    ShortcutRecorderView* recorder_ = nullptr;
    QLabel* shortcutStatus_ = nullptr;
    QPushButton* desktopShortcutButton_ = nullptr;
    QPushButton* analyzeButton_ = nullptr;
    QLabel* analyzeStatus_ = nullptr;
    QLineEdit* claudePathField_ = nullptr;
    QComboBox* expressActionPopup_ = nullptr;
    QCheckBox* autostartBox_ = nullptr;
    QComboBox* registrePopup_ = nullptr;
    QComboBox* insertModePopup_ = nullptr;
    QCheckBox* forceClipboardBox_ = nullptr;
    QComboBox* clickToPastePopup_ = nullptr;
    QCheckBox* expressBox_ = nullptr;
    QComboBox* expressRegistrePopup_ = nullptr;
    QCheckBox* expressInsertBox_ = nullptr;
    QComboBox* modelPopup_ = nullptr;
    QComboBox* agentModelPopup_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QList<Action> expressActions_;
    QFutureWatcher<QString> gathering_;
    ClaudeRunner analyzer_;
};

} // namespace tarvane
