#pragma once

#include <QWidget>

namespace tarvane {

// The popup's window: frameless, above the others, out of the task bar, on a
// rounded background. Translucent where a compositor draws alpha; otherwise
// opaque and cut to its rounded shape, so no black corners show. The content
// decides the size. An express panel never takes the keyboard.
class PopupPanel final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCornerRadius = 12;

    PopupPanel(QWidget* content, bool express, bool translucent);

    bool isExpress() const { return express_; }
    bool isTranslucent() const { return translucent_; }

Q_SIGNALS:
    void resized();
    void activated();
    void deactivated();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool express_;
    bool translucent_;
};

} // namespace tarvane
