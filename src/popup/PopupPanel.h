#pragma once

#include <QElapsedTimer>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <optional>

namespace tarvane {

// The popup's window: frameless, above the others, out of the task bar, on a
// rounded background. Translucent where a compositor draws alpha; otherwise
// opaque and cut to its rounded shape, so no black corners show. The content
// decides the size; a placer, when set, where the window goes for that size,
// both changed in one step. An express panel opens without taking the keyboard; a
// click into it lets it take the keyboard from then on. It stays where the
// program puts it: a place the window system reports on its own while it
// frames the new window is undone; a later one is the user's (an Alt-drag),
// and stays.
class PopupPanel final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCornerRadius = 12;

    PopupPanel(QWidget* content, bool express, bool translucent);

    bool isExpress() const { return express_; }
    bool isTranslucent() const { return translucent_; }
    // Whether the window manager may give it the keyboard.
    bool acceptsFocus() const;

    // The top-left corner, in Qt's coordinates, for a window of a size; used
    // from the next change of size on.
    using Placer = std::function<QPoint(const QSize&)>;
    void setPlacer(Placer placer);
    // Takes the content's size, at the placer's corner (else where it is).
    void fitContent();

Q_SIGNALS:
    void resized();
    void activated();
    void deactivated();
    // The first press of a mouse button in an express panel, which now accepts the keyboard.
    void clickedForFocus();
    // The user moved it to where it is now.
    void movedByUser();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool express_;
    bool translucent_;
    Placer placer_;
    // Where the program last put it.
    std::optional<QPoint> placed_;
    QElapsedTimer shown_;
};

} // namespace tarvane
