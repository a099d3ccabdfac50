#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <vector>

namespace tarvane {

// One of the three register buttons: a small rounded label, filled with the
// accent colour when it is the popup's register, ringed while Tab has brought
// the keyboard to it.
class RegistreButton final : public QAbstractButton {
    Q_OBJECT
public:
    RegistreButton(const QString& title, const QString& tooltip, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool selected_ = false;
};

// A push button that shows, after its title and in a lighter shade, the key
// that presses it: "Insérer  Entrée". Its text is the whole line; screen
// readers get the title as its name and the key as its description.
class KeyButton final : public QPushButton {
    Q_OBJECT
public:
    KeyButton(const QString& title, const QString& keys, QWidget* parent = nullptr);
    QString title() const { return title_; }
    void setTitle(const QString& title);
    QString keys() const { return keys_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static QString gap() { return QStringLiteral("  "); }
    // Room on each side of the line, which the style measures to the letter.
    static constexpr int padding = 6;

    QString title_;
    QString keys_;
};

// The "express" badge: accent text on a faint accent plate.
class ExpressBadge final : public QWidget {
    Q_OBJECT
public:
    explicit ExpressBadge(QWidget* parent = nullptr);
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A menu row: one button over the whole row, holding the action's symbol,
// its title, the web icon for an action that searches, and its number.
// The row under the pointer or the arrows is filled with the accent colour.
class MenuRow final : public QAbstractButton {
    Q_OBJECT
public:
    MenuRow(const QString& symbol, const QString& title, bool web, int number, QWidget* parent = nullptr);
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return highlighted_; }
    QLabel* webIcon() const { return web_; }
    QLabel* numberLabel() const { return number_; }
    QLabel* titleLabel() const { return title_; }
    QSize sizeHint() const override;

Q_SIGNALS:
    // The pointer moved onto the row. A row that only appears under a still
    // pointer (the popup opening there, a relayout) says nothing, so it
    // never takes the highlight from the arrows.
    void entered();
    // The keyboard came to the row (Tab): the highlight goes there, to show it.
    void focused();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void recolour();

    QString symbol_;
    bool highlighted_ = false;
    QLabel* icon_;
    QLabel* title_;
    QLabel* web_ = nullptr;
    QLabel* number_;
};

// A small indeterminate progress indicator that turns while shown.
class Spinner final : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {14, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer timer_;
    int step_ = 0;
};

// The free instruction: a bordered field that grows from one to four lines.
// Return submits it; Shift+Return starts a new line.
class PromptField final : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int maxLines = 4;
    explicit PromptField(QWidget* parent = nullptr);
    int visibleLines() const;
    // The text exactly as typed: no-break spaces stay, lines end in line feeds.
    QString text() const;

Q_SIGNALS:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();
};

// The answer: read-only, selectable text in a scroll area from 60 to 280
// high, or less when the popup has less room. Streamed pieces are added at
// the end without laying out the text before them, and the scroll position
// stays where the user left it. The text keeps clear of the scroll bar, also
// where the style draws it over the text, and is aligned as its own
// direction reads: a right-to-left answer from the right.
class AnswerArea final : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int minHeight = 60;
    static constexpr int maxHeight = 280;

    // A paragraph that grows past this is continued in a block of its own,
    // cut where a line wraps anyway, so a piece lays out one short block.
    static constexpr int splitLength = 1000;

    explicit AnswerArea(QWidget* parent = nullptr);

    void setAnswer(const QString& text);
    void append(const QString& piece);
    // The tallest it may be, kept between minHeight and maxHeight.
    void setHeightLimit(int limit);
    int heightLimit() const { return limit_; }
    // The text shown, without the cuts.
    QString answer() const;
    int cuts() const { return static_cast<int>(cuts_.size()); }

    // A selection copies the text as it came, without the cuts.
    QMimeData* createMimeDataFromSelection() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitHeight();
    int wantedHeight() const;
    void cutLongLastBlock();
    QString textBetween(int start, int end) const;
    void keepClearOfScrollBar();
    void followDirection(const QString& text);
    void alignFor(Qt::LayoutDirection direction);

    // Document positions of the block separators the cuts inserted, ascending.
    std::vector<int> cuts_;
    int limit_ = maxHeight;
    // Whether the answer so far has a character with a direction of its own.
    bool directionFound_ = false;
};

} // namespace tarvane
