#pragma once

#include "shortcut/Shortcut.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace tarvane {

class KeyboardLayout;
class MainQueue;

// The control that shows the global shortcut and records a new one: a click
// starts recording, the next key pressed with a modifier is proposed to
// onChange, Escape cancels, Delete or Forward Delete asks onReset for the
// default. While recording it shows the modifiers held and holds the keyboard
// while its window is active, so that a combination another application grabs
// reaches it too (and can be refused here, aloud).
class ShortcutRecorderView : public QWidget {
    Q_OBJECT

public:
    static constexpr double errorDisplaySeconds = 1.4;
    static constexpr double cornerRadius = 6;
    static constexpr std::uint32_t deleteKey = 51;
    static constexpr std::uint32_t forwardDeleteKey = 117;
    static constexpr std::uint32_t escapeKey = 53;

    ShortcutRecorderView(Shortcut shortcut, const KeyboardLayout& layout, MainQueue& queue,
                         QWidget* parent = nullptr);

    // Answers whether the new shortcut is accepted; missing counts as a refusal.
    std::function<bool(Shortcut)> onChange;
    // Answers whether the default could be restored.
    std::function<bool()> onReset;
    std::function<void(bool)> onRecordingChanged;

    Shortcut shortcut() const { return shortcut_; }
    // The owner redraws with update() after replacing it.
    void setShortcut(Shortcut shortcut);
    // The shown shortcut does not work: another application holds it.
    void setUnavailable(bool unavailable);
    bool unavailable() const { return unavailable_; }
    bool recording() const { return recording_; }
    std::uint64_t liveModifiers() const { return liveModifiers_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }

    // What is drawn now, and in which colour.
    QString displayText() const;
    QColor textColor() const;

    QSize sizeHint() const override { return {150, 24}; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool handleModifierKey(const QKeyEvent& event);
    void handleKey(const QKeyEvent& event);
    void startRecording();
    void stopRecording();
    void leaveRecording();
    void flashError(const QString& text);
    void holdKeyboard(bool hold);
    void updateToolTip();
    // Tells the screen readers that the shown text changed.
    void announce(const QString& text);

    Shortcut shortcut_;
    const KeyboardLayout& layout_;
    MainQueue& queue_;
    bool recording_ = false;
    bool unavailable_ = false;
    std::uint64_t liveModifiers_ = 0;
    std::optional<QString> errorMessage_;
    QString announced_;
};

} // namespace tarvane
