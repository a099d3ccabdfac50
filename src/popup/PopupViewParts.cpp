#include "popup/PopupViewParts.h"

#include "insert/Symbols.h"
#include "popup/PopupStyle.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextBlock>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tarvane {

namespace {

void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, colour);
}

// Between the text and the scroll bar.
constexpr int kScrollBarGap = 4;

// The direction of the text's first character that has one of its own.
std::optional<Qt::LayoutDirection> directionOf(QStringView text)
{
    for (const QChar c : text) {
        switch (c.direction()) {
        case QChar::DirL:
            return Qt::LeftToRight;
        case QChar::DirR:
        case QChar::DirAL:
            return Qt::RightToLeft;
        default:
            break;
        }
    }
    return std::nullopt;
}

// The mouse attribute lets presses and moves fall through to the row underneath, so the row acts
// as one button. The plain format shows a title holding markup literally.
QLabel* inertLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The focus is shown, as the style shows it, once the keyboard moved it.
bool showsFocus(const QWidget& widget)
{
    QStyleOption option;
    option.initFrom(&widget);
    return option.state.testFlag(QStyle::State_HasFocus) && option.state.testFlag(QStyle::State_KeyboardFocusChange);
}

bool isArrow(int key)
{
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
}

} // namespace

// --- RegistreButton

RegistreButton::RegistreButton(const QString& title, const QString& tooltip, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(title);
    setToolTip(tooltip);
    setFont(PopupStyle::caption2());
    // Tab only: a click leaves the keyboard where it was (the instruction field).
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void RegistreButton::setSelected(bool selected)
{
    if (selected == selected_)
        return;
    selected_ = selected;
    update();
}

QSize RegistreButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 14, metrics.height() + 6};
}

void RegistreButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    const QColor fill = selected_ ? PopupStyle::withAlpha(PopupStyle::accent(colours), 0.85)
                                  : PopupStyle::withAlpha(PopupStyle::primary(colours), isDown() ? 0.14 : 0.06);
    fillRounded(painter, QRectF(rect()), 5, fill);
    if (showsFocus(*this)) {
        // Inside the plate, the buttons standing 2 px apart; white on the accent.
        const qreal inset = selected_ ? 1.75 : 0.75;
        painter.setPen(QPen(selected_ ? QColor(Qt::white) : PopupStyle::accent(colours), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 5 - inset, 5 - inset);
    }
    painter.setPen(selected_ ? QColor(Qt::white)
                             : showsFocus(*this) ? PopupStyle::primary(colours) : PopupStyle::secondary(colours));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void RegistreButton::keyPressEvent(QKeyEvent* event)
{
    // Up and Down stay the menu's, to move its highlight.
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        event->ignore();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// --- KeyButton

KeyButton::KeyButton(const QString& title, const QString& keys, QWidget* parent)
    : QPushButton(parent),
      keys_(keys)
{
    setAutoDefault(false);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleDescription(keys);
    setTitle(title);
}

void KeyButton::setTitle(const QString& title)
{
    title_ = title;
    setText(title + gap() + keys_);
    setAccessibleName(title);
}

QSize KeyButton::sizeHint() const
{
    return QPushButton::sizeHint() + QSize(2 * padding, 0);
}

void KeyButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    if (showsFocus(*this)) {
        // The default button's outline alone would not tell it from its focus.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(PopupStyle::accent(option.palette), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2.25, 2.25, -2.25, -2.25), 2, 2);
    }

    QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    if (option.state & (QStyle::State_Sunken | QStyle::State_On))
        contents.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                           style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
    const QFontMetrics metrics = fontMetrics();
    const int titleWidth = metrics.horizontalAdvance(title_);
    const int keysLeft = titleWidth + metrics.horizontalAdvance(gap());
    const int keysWidth = metrics.horizontalAdvance(keys_);
    const int left = contents.x() + (contents.width() - keysLeft - keysWidth) / 2;
    const auto place = [&](int x, int width) {
        return QStyle::visualRect(layoutDirection(), contents, QRect(x, contents.y(), width, contents.height()));
    };
    style()->drawItemText(&painter, place(left, titleWidth), Qt::AlignCenter, option.palette, isEnabled(), title_,
                          QPalette::ButtonText);
    const QColor text = isEnabled() ? option.palette.color(QPalette::ButtonText)
                                    : option.palette.color(QPalette::Disabled, QPalette::ButtonText);
    painter.setPen(PopupStyle::withAlpha(text, 0.55));
    painter.drawText(place(left + keysLeft, keysWidth), Qt::AlignCenter, keys_);
}

// --- ExpressBadge

ExpressBadge::ExpressBadge(QWidget* parent)
    : QWidget(parent)
{
    QFont font = PopupStyle::caption2();
    font.setWeight(QFont::DemiBold);
    setFont(font);
    setToolTip(QStringLiteral("Double frappe : insertion automatique. Échap pour arrêter."));
    setAccessibleName(text());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString ExpressBadge::text() const
{
    return QStringLiteral("express");
}

QSize ExpressBadge::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 10, metrics.height() + 2};
}

void ExpressBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = PopupStyle::accent(palette());
    fillRounded(painter, QRectF(rect()), 4, PopupStyle::withAlpha(accent, 0.18));
    painter.setPen(accent);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// --- MenuRow

MenuRow::MenuRow(const QString& symbol, const QString& title, bool web, int number, QWidget* parent)
    : QAbstractButton(parent),
      symbol_(symbol),
      icon_(inertLabel(this)),
      title_(inertLabel(this)),
      number_(inertLabel(this))
{
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::TabFocus);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 7, 12, 7);
    row->setSpacing(10);
    icon_->setFixedWidth(18);
    icon_->setAlignment(Qt::AlignCenter);
    title_->setText(title);
    title_->setFont(PopupStyle::body());
    number_->setText(QString::number(number));
    number_->setFont(PopupStyle::monospacedDigits(PopupStyle::caption2()));
    row->addWidget(icon_);
    row->addWidget(title_);
    row->addStretch(1);
    if (web) {
        // Not inert: it shows its own tooltip; clicks still reach the row.
        web_ = new QLabel(this);
        web_->setToolTip(QStringLiteral("Va chercher sur le web — plus lent"));
        row->addWidget(web_);
    }
    row->addWidget(number_);
    recolour();
}

void MenuRow::setHighlighted(bool highlighted)
{
    if (highlighted == highlighted_)
        return;
    highlighted_ = highlighted;
    recolour();
    update();
}

QSize MenuRow::sizeHint() const
{
    return layout()->sizeHint();
}

// Symbols are pixmaps rendered in one colour, so a change of state or palette means rendering them
// again, not just repainting.
void MenuRow::recolour()
{
    const QPalette& colours = palette();
    const QColor white(Qt::white);
    const QColor faintWhite = PopupStyle::withAlpha(white, 0.8);
    icon_->setPixmap(Symbols::image(symbol_, 16, highlighted_ ? white : PopupStyle::accent(colours)));
    PopupStyle::setTextColour(title_, highlighted_ ? white : PopupStyle::primary(colours));
    const QColor minor = highlighted_ ? faintWhite : PopupStyle::secondary(colours);
    PopupStyle::setTextColour(number_, minor);
    if (web_)
        web_->setPixmap(Symbols::image(QStringLiteral("network"), 11, minor));
}

// Paints just the highlight; the labels are child widgets and draw themselves on top.
void MenuRow::paintEvent(QPaintEvent*)
{
    if (!highlighted_)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), PopupStyle::accent(palette()));
}

// Emits on each move until setHighlighted(true) is called: the row does not highlight itself, the
// receiver does.
void MenuRow::mouseMoveEvent(QMouseEvent* event)
{
    QAbstractButton::mouseMoveEvent(event);
    if (!highlighted_)
        Q_EMIT entered();
}

void MenuRow::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        recolour();
}

void MenuRow::focusInEvent(QFocusEvent* event)
{
    QAbstractButton::focusInEvent(event);
    Q_EMIT focused();
}

void MenuRow::keyPressEvent(QKeyEvent* event)
{
    // The arrows move the menu's highlight, which the focus follows.
    if (isArrow(event->key())) {
        event->ignore();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// --- Spinner

Spinner::Spinner(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(sizeHint());
    // Twelve steps of 80 ms make one turn in 960 ms.
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % 12;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const QColor base = PopupStyle::primary(palette());
    for (int i = 0; i < 12; ++i) {
        // The spoke at the current step is darkest, the ones behind it fade.
        const int age = (step_ - i + 12) % 12;
        // Opacity runs from 0.85 at age 0 down to 0.15 at age 11. With step_ at 2, spoke 1 has age
        // 1 and is nearly darkest, while spoke 3 has age 11 and is the next to light up.
        QPen pen(PopupStyle::withAlpha(base, 0.15 + 0.7 * (11 - age) / 11.0), 1.6, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.drawLine(QPointF(0, -3.2), QPointF(0, -6.2));
        // Rotations add up, so the same line lands on the next spoke, clockwise from the top;
        // twelve times 30 degrees closes the circle.
        painter.rotate(30);
    }
}

// The timer runs only between show and hide, so a hidden spinner costs no wake-ups; step_ is kept
// and the turn resumes there.
void Spinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    timer_.start();
}

void Spinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    timer_.stop();
}

// --- PromptField

PromptField::PromptField(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setFont(PopupStyle::body());
    setPlaceholderText(QStringLiteral("Ex. : transforme ça en liste à puces"));
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab goes on to the buttons, as from a line of text.
    setTabChangesFocus(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QPlainTextEdit::blockCountChanged, this, &PromptField::fitHeight);
    connect(this, &QPlainTextEdit::textChanged, this, &PromptField::fitHeight);
    fitHeight();
}

// Counts wrapped lines, not paragraphs, taking a block without layout as one line. Blocks of 1, 2
// and 3 lines add up to 6, clamped to 4.
int PromptField::visibleLines() const
{
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid() && lines < maxLines; block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    return std::clamp(lines, 1, maxLines);
}

QString PromptField::text() const
{
    // toPlainText() would turn no-break spaces into ordinary ones. The raw text keeps them but
    // holds Unicode paragraph and line separators, hence the two replacements.
    QString raw = document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, u'\n');
    raw.replace(QChar::LineSeparator, u'\n');
    return raw;
}

void PromptField::keyPressEvent(QKeyEvent* event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Tested before the plain Return, and inserts a real paragraph where the base class would
    // insert a line separator.
    if (isReturn && event->modifiers().testFlag(Qt::ShiftModifier)) {
        insertPlainText(QStringLiteral("\n"));
        return;
    }
    // Enter on the keypad carries KeypadModifier, which must not stop it from submitting; with
    // Ctrl or Alt the key goes to the base class.
    if (isReturn && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        Q_EMIT submitted();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// A new width can wrap the text differently. Setting the height resizes the field again; the
// comparison in fitHeight() ends that loop.
void PromptField::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    fitHeight();
}

void PromptField::fitHeight()
{
    const int frame = 2 * frameWidth();
    const int margins = static_cast<int>(2 * document()->documentMargin());
    const int lines = visibleLines();
    // A few pixels of slack, so a line that fits never brings up the scroll bar.
    const int height = lines * fontMetrics().lineSpacing() + frame + margins + 2;
    // Below the limit the field grows instead of scrolling; a bar showing up meanwhile would
    // narrow the text and could wrap it again.
    setVerticalScrollBarPolicy(lines < maxLines ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    if (height != this->height())
        setFixedHeight(height);
}

// --- AnswerArea

AnswerArea::AnswerArea(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFocusPolicy(Qt::NoFocus);
    setFont(PopupStyle::body());
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    keepClearOfScrollBar();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    // The answer is often long: no undo history to keep.
    setUndoRedoEnabled(false);
    setFixedHeight(minHeight);
}

void AnswerArea::setAnswer(const QString& text)
{
    cuts_.clear();
    const auto direction = directionOf(text);
    directionFound_ = direction.has_value();
    alignFor(direction.value_or(Qt::LeftToRight));
    // On screen, at its width, a long text goes in as streamed text does, in
    // short blocks: laid out whole, one long paragraph would cost many times
    // its own size.
    if (!isVisible() || text.size() <= splitLength) {
        setPlainText(text);
        setFixedHeight(wantedHeight());
        return;
    }
    setPlainText(QString());
    setFixedHeight(minHeight);
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = std::min(text.size(), at + splitLength);
        if (end < text.size() && text.at(end - 1).isHighSurrogate())
            ++end;
        append(text.sliced(at, end - at));
        at = end;
    }
}

void AnswerArea::append(const QString& piece)
{
    followDirection(piece);
    QScrollBar* bar = verticalScrollBar();
    const int position = bar->value();
    // In an edit block the cursor does not work out its own x after moving
    // and inserting, which would shape the last line twice more per piece.
    QTextCursor end(document());
    end.beginEditBlock();
    end.movePosition(QTextCursor::End);
    end.insertText(piece);
    end.endEditBlock();
    cutLongLastBlock();
    bar->setValue(position);
    fitHeight();
}

void AnswerArea::cutLongLastBlock()
{
    const QTextBlock last = document()->lastBlock();
    if (last.length() < splitLength)
        return;
    // Lays the block out if it is not yet.
    blockBoundingRect(last);
    const QTextLayout* layout = last.layout();
    if (!layout || layout->lineCount() < 2)
        return;
    // The last line is still filling; every line above it is final, so the
    // text from its start looks the same as the start of a new block.
    const int start = layout->lineAt(layout->lineCount() - 1).textStart();
    if (start <= 0)
        return;
    // A block takes its direction from its first strong character: the new
    // one must read as the paragraph it continues.
    const QString text = last.text();
    const auto direction = directionOf(QStringView(text).sliced(start));
    if (!direction || direction != directionOf(text))
        return;
    QTextCursor cut(document());
    cut.setPosition(last.position() + start);
    cut.insertBlock();
    cuts_.push_back(last.position() + start);
}

QString AnswerArea::textBetween(int start, int end) const
{
    QTextCursor range(document());
    range.setPosition(start);
    range.setPosition(end, QTextCursor::KeepAnchor);
    QString text = range.selectedText();
    // From the end, so earlier indices stay right.
    for (auto it = cuts_.rbegin(); it != cuts_.rend(); ++it) {
        // A cut at the end position lies outside the range. For 1000 to 2200 with cuts at 1160 and
        // 2100, index 1100 is removed first, then 160; the other way round, the second index would
        // be one too high.
        if (*it >= start && *it < end)
            text.remove(*it - start, 1);
    }
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

QString AnswerArea::answer() const
{
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    return textBetween(0, end.position());
}

QMimeData* AnswerArea::createMimeDataFromSelection() const
{
    const QTextCursor selection = textCursor();
    auto* data = new QMimeData;
    // Start and end are in document order even when the user dragged backwards, as textBetween()
    // needs.
    data->setText(textBetween(selection.selectionStart(), selection.selectionEnd()));
    return data;
}

void AnswerArea::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    fitHeight();
}

void AnswerArea::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::StyleChange)
        keepClearOfScrollBar();
}

// A style whose scroll bar comes and goes over the content (a transient one)
// gives the text the whole width, and the end of each line would be drawn
// under the bar: the text is laid out for the width the bar leaves.
void AnswerArea::keepClearOfScrollBar()
{
    QStyleOption option;
    option.initFrom(this);
    const int overlap = style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarOverlap, &option, verticalScrollBar());
    setViewportMargins(0, 0, kScrollBarGap + std::max(overlap, 0), 0);
}

// The whole answer is aligned by the direction of its first strong
// character; each paragraph still orders its own characters.
void AnswerArea::followDirection(const QString& text)
{
    if (directionFound_)
        return;
    const auto direction = directionOf(text);
    if (!direction)
        return;
    directionFound_ = true;
    alignFor(*direction);
}

void AnswerArea::alignFor(Qt::LayoutDirection direction)
{
    const Qt::Alignment alignment = direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    QTextOption option = document()->defaultTextOption();
    if (option.alignment() == alignment && option.textDirection() == Qt::LayoutDirectionAuto)
        return;
    option.setAlignment(alignment);
    option.setTextDirection(Qt::LayoutDirectionAuto);
    // Lays the whole text out again: at most once an answer, at its first strong character.
    document()->setDefaultTextOption(option);
}

void AnswerArea::setHeightLimit(int limit)
{
    limit_ = std::clamp(limit, static_cast<int>(minHeight), static_cast<int>(maxHeight));
    if (height() > limit_)
        setFixedHeight(limit_);
    else
        fitHeight();
}

void AnswerArea::fitHeight()
{
    if (height() >= limit_)
        return;
    const int wanted = wantedHeight();
    if (wanted != height())
        setFixedHeight(wanted);
}

int AnswerArea::wantedHeight() const
{
    // Only the first blocks matter: past the largest height the area scrolls.
    qreal total = 0;
    for (QTextBlock block = document()->begin(); block.isValid() && total < limit_; block = block.next())
        total += blockBoundingRect(block).height();
    // The scroll bar counts whole lines: leave room under the last one.
    const int slack = fontMetrics().descent() + 2;
    return std::clamp(static_cast<int>(std::ceil(total)) + 2 * frameWidth() + slack, static_cast<int>(minHeight), limit_);
}

} // namespace tarvane
