/*
 * Builds the header once, then puts the content of the model's phase under the divider, replacing
 * that content whenever a different phase is shown. Clicks and keys only call the model; its
 * signals come back to the show and append methods, which bring the widgets up to date. Replaced
 * content is deleted later, from the event loop, so the pointers into it are cleared in showPhase
 * or are QPointers that turn null by themselves. The answer area is the exception: it can move
 * from a run's content into the next one. Streamed text arrives as a piece for appendOutput,
 * followed by a general output change that showOutput must then ignore, the two sharing appended_.
 */
#include "popup/PopupView.h"

#include "assistant/Prompt.h"
#include "insert/Symbols.h"
#include "model/Prefs.h"
#include "popup/PopupStyle.h"
#include "popup/PopupViewParts.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace tarvane {

namespace {

using Kind = PopupModel::Phase::Kind;

// Counted in grapheme clusters, not in QChars, by previewText.
constexpr int kPreviewLimit = 220;
constexpr int kHeaderMargin = 12;

// The order of the picker's buttons. showRegistre pairs this array with registres_ by index, so
// both must keep the same order.
const Registre kRegistres[] = {Registre::familier, Registre::soutenu, Registre::neutre};

QString registreTitle(Registre registre)
{
    switch (registre) {
    case Registre::familier:
        return QStringLiteral("Familier");
    case Registre::soutenu:
        return QStringLiteral("Soutenu");
    case Registre::neutre:
        return QStringLiteral("Neutre");
    }
    // Reached only by a value outside the enumerators; without a default case, the compiler can
    // warn when a new one is not handled.
    return {};
}

QString registreTooltip(Registre registre)
{
    switch (registre) {
    case Registre::familier:
        return QStringLiteral("Tutoiement, ta façon d'écrire (Ctrl+1)");
    case Registre::soutenu:
        return QStringLiteral("Vouvoiement, administration (Ctrl+2)");
    case Registre::neutre:
        return QStringLiteral("Calqué sur le texte source (Ctrl+3)");
    }
    return {};
}

// The keys as the desktop's own programs name them.
const QString kReturnKey = QStringLiteral("Entrée");
const QString kEscapeKey = QStringLiteral("Échap");
const QString kCopyKeys = QStringLiteral("Ctrl+C");

// Spaces and tabs only: a line break alone is an instruction.
bool blankOfSpacesAndTabs(const QString& text)
{
    // Empty text counts as blank too, since all_of is true for an empty range. "\n" is neither a
    // tab nor a space separator, so it makes the text count as an instruction.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; });
}

QLabel* textLabel(const QString& text, const QFont& font, const QColor& colour)
{
    // Created without a parent: the layout it is added to gives it one. Plain text keeps markup in
    // a selection or an error message from being interpreted.
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    PopupStyle::setTextColour(label, colour);
    return label;
}

QLabel* symbolLabel(const QString& symbol, int side, const QColor& colour)
{
    auto* label = new QLabel;
    label->setFixedSize(side, side);
    label->setPixmap(Symbols::image(symbol, side, colour));
    return label;
}

// The text cut to two lines of `width`, the second ending in "…" when more follows.
QString twoLines(const QString& text, const QFont& font, int width)
{
    // Lays out at most three lines: the third is never drawn, its being valid only tells that the
    // text goes on past the second.
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    if (!first.isValid()) {
        layout.endLayout();
        return text;
    }
    first.setLineWidth(width);
    QTextLine second = layout.createLine();
    if (!second.isValid()) {
        layout.endLayout();
        return text;
    }
    second.setLineWidth(width);
    const bool more = layout.createLine().isValid();
    layout.endLayout();
    if (!more)
        return text;
    // The whole remainder from the second line's start is elided as one string. If the first line
    // takes 70 characters of 150, those 70 are kept and the other 80 are shortened to fit `width`,
    // with the "…" at the cut.
    const int start = second.textStart();
    return text.left(start) + QFontMetrics(font).elidedText(text.mid(start), Qt::ElideRight, width);
}

// Top alignment keeps the rows together under the margin when the widget is taller than they need.
QVBoxLayout* column(QWidget* widget, int margin, int spacing)
{
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignTop);
    return layout;
}

bool isReturn(const QKeyEvent& event)
{
    // The Enter of the numeric keypad carries KeypadModifier, which is masked out; Shift, Ctrl or
    // Alt with either key makes it another key press.
    return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter)
        && (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool isEscape(const QKeyEvent& event)
{
    return event.key() == Qt::Key_Escape && event.modifiers() == Qt::NoModifier;
}

} // namespace

// Starts with an empty content widget, so that showPhase has something to replace. That widget
// lacks the "built" property, which makes the first call build even when the model's phase equals
// the default shownPhase_.
PopupView::PopupView(PopupModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      layout_(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("popupView"));
    setFixedWidth(fixedWidth);
    // Holds the keyboard without a focus of its own to show, so Tab goes
    // round the buttons only.
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    layout_->addWidget(buildHeader());
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    PopupStyle::setTextColour(divider, PopupStyle::withAlpha(PopupStyle::primary(palette()), 0.14));
    divider->setObjectName(QStringLiteral("divider"));
    layout_->addWidget(divider);

    connect(&model_, &PopupModel::phaseChanged, this, &PopupView::showPhase);
    connect(&model_, &PopupModel::registreChanged, this, &PopupView::showRegistre);
    connect(&model_, &PopupModel::highlightedChanged, this, &PopupView::showHighlight);
    connect(&model_, &PopupModel::freeTextChanged, this, &PopupView::showFreeText);
    connect(&model_, &PopupModel::appendedToOutput, this, &PopupView::appendOutput);
    connect(&model_, &PopupModel::outputChanged, this, &PopupView::showOutput);
    connect(&model_, &PopupModel::slowChanged, this, &PopupView::showSlow);
    content_ = new QWidget;
    layout_->addWidget(content_);
    showPhase();
    showRegistre();
    // Connected last, because showDefaultButton uses content_. The connection is kept so the
    // destructor can cut it before the children are destroyed.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, &PopupView::showDefaultButton);
}

PopupView::~PopupView()
{
    // The children going after this may still move the focus.
    disconnect(focusWatch_);
}

bool PopupView::promptFocused() const
{
    // field_ is null outside the prompting phase, which gives false.
    return field_ && field_->hasFocus();
}

void PopupView::setHeightLimit(int limit)
{
    // Kept for later contents too: showPhase applies it again to an answer area built after this
    // call.
    heightLimit_ = limit;
    applyHeightLimit();
}

// What is left for the answer once everything else has its height.
void PopupView::applyHeightLimit()
{
    if (!answer_)
        return;
    // The area's height is fixed, so it is part of the size hint and can be taken out of it. With
    // a hint of 500, an area of 300 and a limit of 400, the others take 200 and leave 200. When
    // the others alone exceed the limit, the result is 0, which the area raises to its own minimum
    // height.
    const int others = sizeHint().height() - answer_->height();
    answer_->setHeightLimit(heightLimit_ - std::min(others, heightLimit_));
}

KeyPress PopupView::keyPress(const QKeyEvent& event)
{
    // With Ctrl held, a letter may arrive as a control character or with no text. Qt's codes for
    // printable ASCII keys equal the characters, so Ctrl+C, text U+0003 and key 0x43, becomes "c",
    // and Ctrl+1 without text becomes "1". Control characters typed without Ctrl, such as the one
    // of Return, stay as they are, and the modifiers are passed on unchanged.
    QString text = event.text();
    const bool control = !text.isEmpty() && (text.at(0).unicode() < 0x20 || text.at(0).unicode() == 0x7f);
    if ((text.isEmpty() || control) && event.modifiers().testFlag(Qt::ControlModifier) && event.key() >= 0x20
        && event.key() < 0x7f)
        text = QString(QChar(event.key())).toLower();
    return KeyPress{event.key(), text, event.modifiers()};
}

QString PopupView::previewText(const QString& selection)
{
    QString flat = selection;
    flat.replace(u'\n', u' ');
    flat = Prompt::trimmedWhitespaceAndLineBreaks(flat);
    // Steps by grapheme so the cut cannot split a surrogate pair or part an accent from its
    // letter.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, flat);
    int count = 0;
    while (count < kPreviewLimit && finder.toNextBoundary() > 0)
        ++count;
    // The loop stops early at the end of the text, or after 220 clusters. Exactly 220 leaves the
    // finder at the end and the text whole; with 221, the first 220 are kept and "…" is added.
    if (count < kPreviewLimit || finder.position() >= flat.size())
        return flat;
    return flat.left(finder.position()) + QStringLiteral("…");
}

QString PopupView::sourceLine(const Capture& capture)
{
    // The application is tested before its name is read; a missing one and an unnamed one give the
    // same short text.
    if (!capture.sourceApp || capture.sourceApp->localizedName.isEmpty())
        return QStringLiteral("Sélection");
    return QStringLiteral("Sélection dans ") + capture.sourceApp->localizedName;
}

// Called once, by the constructor: the source line, the badge and the preview are read from the
// model here and not refreshed. Only the picker's selection changes later, through registres_.
QWidget* PopupView::buildHeader()
{
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("header"));
    auto* rows = column(header, kHeaderMargin, 8);

    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    const QColor secondary = PopupStyle::secondary(palette());
    top->addWidget(symbolLabel(QStringLiteral("text.bubble"), 14, secondary));
    QLabel* source = textLabel(sourceLine(model_.capture()), PopupStyle::caption(), secondary);
    source->setObjectName(QStringLiteral("source"));
    top->addWidget(source);
    if (model_.express())
        top->addWidget(new ExpressBadge);
    top->addStretch(1);
    auto* picker = new QHBoxLayout;
    picker->setSpacing(2);
    for (const Registre registre : kRegistres) {
        auto* choice = new RegistreButton(registreTitle(registre), registreTooltip(registre));
        connect(choice, &QAbstractButton::clicked, this, [this, registre] { model_.setRegistre(registre); });
        registres_.push_back(choice);
        picker->addWidget(choice);
    }
    top->addLayout(picker);
    rows->addLayout(top);

    const QFont font = PopupStyle::callout();
    const QString preview = previewText(model_.capture().text);
    // 440 less two margins of 12 leaves 416 px for the label; the text is cut for 412.
    const int width = fixedWidth - 2 * kHeaderMargin;
    // A few pixels short of the label, so it never wraps a third line of its own.
    QLabel* label = textLabel(twoLines(preview, font, width - 4), font,
                              PopupStyle::withAlpha(PopupStyle::primary(palette()), 0.75));
    label->setObjectName(QStringLiteral("preview"));
    // Screen readers get the preview before the cut to two lines, up to its 220 characters.
    label->setAccessibleName(preview);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMaximumHeight(2 * QFontMetrics(font).lineSpacing());
    // The height of a word-wrapped label depends on its width, so it is worked out for the known
    // width rather than left to the size hint.
    label->setMinimumHeight(label->heightForWidth(width));
    rows->addWidget(label);
    return header;
}

// `keys` is only drawn and described; the key itself works through shortcuts_, which the caller
// must fill to match.
KeyButton* PopupView::button(const QString& title, const QString& keys)
{
    return new KeyButton(title, keys);
}

void PopupView::showPhase()
{
    // Swaps the content in a strict order: save what the run's area holds, forget the pointers
    // into the old content, build the new one, put it in the layout, then settle focus, height and
    // default button. Those last steps measure or search the new content, so they must follow the
    // swap.
    const PopupModel::Phase phase = model_.phase();
    const bool unchanged = phase == shownPhase_ && content_ && content_->property("built").toBool();
    // The end of a run keeps the run's answer area, with the place the user
    // scrolled to and the text laid out as it streamed.
    const bool runEnds = shownPhase_.kind == Kind::running
        && ((phase.kind == Kind::done && shownPhase_.action == phase.action) || phase.kind == Kind::failed);
    // An area still holding its placeholder space has nothing worth keeping, so a new one is made
    // instead.
    QPointer<AnswerArea> kept = runEnds && answer_ && !placeholder_ ? answer_ : nullptr;
    shownPhase_ = phase;
    if (unchanged)
        return;

    // Read before the area leaves its parent, and set again once it is shown in its new place.
    const int scrolled = kept ? kept->verticalScrollBar()->value() : 0;
    // Detached so that deleting the old content does not delete it as well.
    if (kept)
        kept->setParent(nullptr);
    answer_ = nullptr;
    // The old field goes with its content, later: the focus must not go to it.
    field_ = nullptr;
    // A phase that sets no shortcut must have none: in the menu, Return and Escape then go on to
    // PopupKeys.
    shortcuts_ = {};
    // These are plain pointers, so they must go before their rows are deleted.
    rows_.clear();
    QWidget* next = nullptr;
    switch (phase.kind) {
    case Kind::menu:
        next = buildMenu();
        break;
    case Kind::prompting:
        // Prompting, running and done must carry an action: it is dereferenced here without a
        // test.
        next = buildPrompting(*phase.action);
        break;
    case Kind::running:
    case Kind::done:
        next = buildAnswer(phase.kind == Kind::running, *phase.action, kept);
        break;
    case Kind::failed:
        next = buildFailure(phase.message, kept);
        break;
    }
    // Not taken by the new content: it goes.
    if (kept && kept != answer_)
        kept->deleteLater();
    next->setProperty("built", true);
    layout_->replaceWidget(content_, next);
    // The old content may be the one handling the key or click that got us here.
    content_->hide();
    content_->setParent(nullptr);
    content_->deleteLater();
    content_ = next;
    if (kept && kept == answer_) {
        // Taken out of the old content, it was hidden.
        kept->show();
        kept->verticalScrollBar()->setValue(scrolled);
    }

    if (field_) {
        // The new field is ready for typing; in the other phases the view takes the keyboard
        // itself, even from a header button, so that keys reach keyPressEvent.
        field_->setFocus();
    } else if (!hasFocus()) {
        setFocus();
    }
    // Needs the new content in the layout, because the space left is computed from the size hint.
    applyHeightLimit();
    showDefaultButton();
    // As a window of its own the view resizes itself; inside another, the signal below lets that
    // window follow.
    if (isWindow())
        adjustSize();
    Q_EMIT contentResized();
}

QWidget* PopupView::buildMenu()
{
    auto* menu = new QWidget;
    menu->setObjectName(QStringLiteral("menu"));
    auto* rows = new QVBoxLayout(menu);
    rows->setContentsMargins(0, 6, 0, 6);
    rows->setSpacing(0);
    const QList<Action>& actions = model_.actions();
    for (int i = 0; i < actions.size(); ++i) {
        // The index serves as the highlight and, plus one, as the number on the row: the first
        // action shows 1.
        const Action& action = actions.at(i);
        auto* row = new MenuRow(action.symbol, action.title, action.tools, i + 1);
        row->setObjectName(action.id);
        connect(row, &MenuRow::entered, this, [this, i] { model_.setHighlighted(i); });
        connect(row, &MenuRow::focused, this, [this, i] { model_.setHighlighted(i); });
        // The action is captured by value, so the click does not depend on the list or on the row
        // that is about to be replaced. The free text is cleared first, so an instruction typed
        // earlier is gone when the action starts.
        connect(row, &QAbstractButton::clicked, this, [this, action] {
            model_.setFreeText(QString());
            model_.start(action);
        });
        rows_.push_back(row);
        rows->addWidget(row);
    }
    // New rows start unlit and take the model's current highlight here.
    showHighlight();
    return menu;
}

QWidget* PopupView::buildPrompting(const Action& action)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("prompting"));
    auto* rows = column(content, 12, 10);
    rows->addWidget(textLabel(QStringLiteral("Que veux-tu faire de ce texte ?"), PopupStyle::caption(),
                              PopupStyle::secondary(palette())));
    auto* field = new PromptField;
    // Filled before textChanged is connected, so showing the model's text does not write it back.
    field->setPlainText(model_.freeText());
    field->moveCursor(QTextCursor::End);
    // Lets the buttons' shortcuts see a key before the field does.
    field->installEventFilter(this);
    connect(field, &QPlainTextEdit::textChanged, this, [this, field] { model_.setFreeText(field->text()); });
    // A plain Return normally clicks "Lancer" in eventFilter. It reaches the field, and so this
    // signal, only while that button is disabled, that is with blank text.
    connect(field, &PromptField::submitted, this, [this, action] { model_.launch(action); });
    rows->addWidget(field);
    field_ = field;

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* cancel = button(QStringLiteral("Annuler"), kEscapeKey);
    connect(cancel, &QPushButton::clicked, this, [this] { model_.setPhase(PopupModel::Phase::menu()); });
    QPushButton* launch = button(QStringLiteral("Lancer"), kReturnKey);
    launch->setDefault(true);
    connect(launch, &QPushButton::clicked, this, [this, action] { model_.launch(action); });
    buttons->addWidget(cancel);
    buttons->addWidget(launch);
    rows->addLayout(buttons);
    shortcuts_ = {launch, cancel, nullptr};
    // Must be set before updateLaunchEnabled, which acts through this pointer.
    launchButton_ = launch;
    updateLaunchEnabled();
    return content;
}

// A kept area comes back untouched, with its text and scroll position. A new one takes the output
// so far, or the placeholder in a run that has none. The caller must add the result to a layout,
// which gives it a parent.
AnswerArea* PopupView::answerArea(AnswerArea* kept, bool running)
{
    answer_ = kept ? kept : new AnswerArea;
    if (!kept) {
        placeholder_ = running && model_.output().isEmpty();
        answer_->setAnswer(placeholder_ ? QStringLiteral(" ") : model_.output());
    }
    return answer_;
}

// Serves both the run and its end: the answer sits on top in both, and only the bar below differs.
QWidget* PopupView::buildAnswer(bool running, const Action& action, AnswerArea* kept)
{
    auto* content = new QWidget;
    content->setObjectName(running ? QStringLiteral("running") : QStringLiteral("done"));
    auto* rows = column(content, 12, 10);
    rows->addWidget(answerArea(kept, running));

    if (running) {
        // Said while nothing comes, so a silent service is not mistaken for a hang.
        QLabel* slow = textLabel(QString(), PopupStyle::caption(), PopupStyle::secondary(palette()));
        slow->setObjectName(QStringLiteral("slow"));
        rows->addWidget(slow);
        slow_ = slow;
        showSlow();
    }
    auto* bar = new QHBoxLayout;
    bar->setSpacing(8);
    if (running) {
        bar->addWidget(new Spinner);
        bar->addWidget(textLabel(action.title, PopupStyle::caption(), PopupStyle::secondary(palette())));
        bar->addStretch(1);
        QPushButton* stop = button(QStringLiteral("Arrêter"), kEscapeKey);
        connect(stop, &QPushButton::clicked, this, [this] { model_.cancel(); });
        bar->addWidget(stop);
        // No default button during a run: Return falls through to PopupKeys, while Escape stops
        // the run.
        shortcuts_ = {nullptr, stop, nullptr};
    } else {
        auto* again = new QToolButton;
        again->setObjectName(QStringLiteral("rerun"));
        again->setAutoRaise(true);
        // Reached by Tab only, so a click leaves the keyboard where it was.
        again->setFocusPolicy(Qt::TabFocus);
        again->setIcon(QIcon(Symbols::image(QStringLiteral("arrow.clockwise"), 16, PopupStyle::secondary(palette()))));
        again->setToolTip(QStringLiteral("Relancer"));
        again->setAccessibleName(QStringLiteral("Relancer"));
        connect(again, &QToolButton::clicked, this, [this] { model_.rerun(); });
        bar->addWidget(again);
        bar->addStretch(1);
        QPushButton* copy = button(QStringLiteral("Copier"), kCopyKeys);
        connect(copy, &QPushButton::clicked, this, [this] { model_.copy(); });
        KeyButton* insert = button(QString(), kReturnKey);
        insert->setDefault(true);
        connect(insert, &QPushButton::clicked, this, [this] { model_.insert(); });
        bar->addWidget(copy);
        bar->addWidget(insert);
        // No cancelling button here, so Escape goes on to PopupKeys.
        shortcuts_ = {insert, nullptr, copy};
        // The button was made with an empty title; showInsertTitle fills it through this pointer,
        // so the order matters.
        insertButton_ = insert;
        showInsertTitle();
    }
    rows->addLayout(bar);
    return content;
}

QWidget* PopupView::buildFailure(const QString& message, AnswerArea* kept)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("failed"));
    auto* rows = column(content, 12, 10);
    // What had streamed before the failure, the message under it.
    if (!Prompt::trimmedWhitespaceAndLineBreaks(model_.output()).isEmpty())
        rows->addWidget(answerArea(kept, false));
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    QLabel* icon = symbolLabel(QStringLiteral("exclamationmark.triangle"), 14, PopupStyle::warning());
    line->addWidget(icon, 0, Qt::AlignTop);
    QLabel* text = textLabel(message, PopupStyle::callout(), PopupStyle::warning());
    text->setObjectName(QStringLiteral("message"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The width left for the message: 440 less 24 for the margins, 14 for the icon and 6 for the
    // gap, so 396 px.
    text->setMinimumHeight(text->heightForWidth(fixedWidth - 24 - 14 - 6));
    line->addWidget(text, 1);
    rows->addLayout(line);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* close = button(QStringLiteral("Fermer"), kEscapeKey);
    connect(close, &QPushButton::clicked, this, [this] { model_.close(); });
    QPushButton* retry = button(QStringLiteral("Réessayer"), kReturnKey);
    retry->setDefault(true);
    // With no action to run again the button stays disabled, and triggerShortcut then lets Return
    // go on.
    retry->setEnabled(model_.rerunAction().has_value());
    connect(retry, &QPushButton::clicked, this, [this] { model_.rerun(); });
    buttons->addWidget(close);
    buttons->addWidget(retry);
    rows->addLayout(buttons);
    shortcuts_ = {retry, close, nullptr};
    retryButton_ = retry;
    return content;
}

// Returns true only when a button was clicked, which tells both callers that the key is used up.
bool PopupView::triggerShortcut(const QKeyEvent& event)
{
    QPushButton* target = nullptr;
    if (isReturn(event))
        target = shortcuts_.defaultButton;
    else if (isEscape(event))
        target = shortcuts_.cancelButton;
    else if (event.matches(QKeySequence::Copy))
        target = shortcuts_.copyButton;
    // A disabled button lets the key go on.
    if (!target || !target->isEnabled())
        return false;
    // The click can change the phase before it returns. The button outlives that, because
    // showPhase deletes the old content later.
    target->click();
    return true;
}

bool PopupView::event(QEvent* event)
{
    // The base class goes first, so the layout has dealt with the request before the heights are
    // measured.
    const bool handled = QWidget::event(event);
    // The new content's own sizes are known once it is shown and polished.
    if (event->type() == QEvent::LayoutRequest)
        applyHeightLimit();
    return handled;
}

bool PopupView::pressFocusedButton(const QKeyEvent& event)
{
    // A push button takes its Return itself, being the default while it has the focus.
    auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    // Covers the whole view, so picker buttons, menu rows and the rerun button also answer to
    // Return. A focused widget outside the view is left alone.
    if (!isReturn(event) || !focused || !isAncestorOf(focused) || !focused->isEnabled())
        return false;
    focused->click();
    return true;
}

void PopupView::showDefaultButton()
{
    // As in a dialog: the push button that has the keyboard is the one Return presses.
    auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    // Focus on "Copier" makes it the default; when focus leaves the content's push buttons, the
    // role returns to the phase's own default. shortcuts_ is not changed. Without a default, as in
    // a run, `wanted` can be null and no button is marked.
    QPushButton* wanted = focused && content_->isAncestorOf(focused) ? focused : shortcuts_.defaultButton.data();
    for (QPushButton* push : content_->findChildren<QPushButton*>())
        push->setDefault(push == wanted);
}

void PopupView::keyPressEvent(QKeyEvent* event)
{
    // The order is the priority: the focused button, then the buttons' shortcuts, then the popup's
    // own keys. Tried the other way, Return on a focused picker button would press the default
    // button instead.
    if (pressFocusedButton(*event) || triggerShortcut(*event)
        || PopupKeys::handle(model_, keyPress(*event)) == PopupKeys::Result::handled) {
        event->accept();
        return;
    }
    // Left unaccepted, the key goes on to the parent widget.
    event->ignore();
}

bool PopupView::eventFilter(QObject* watched, QEvent* event)
{
    // The field sees a key only after the buttons' shortcuts.
    if (watched == field_ && event->type() == QEvent::KeyPress && triggerShortcut(*static_cast<QKeyEvent*>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

// The insertion mode is read again whenever the window gains or loses activation, so a change made
// elsewhere shows on the button.
void PopupView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        showInsertTitle();
}

void PopupView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    showInsertTitle();
    // A window taking the keyboard without a focus of its own would give it
    // to its first button; the popup's keys start on the view, or the field.
    QWidget* focused = window()->focusWidget();
    if (!focused || (focused != this && !isAncestorOf(focused))) {
        if (field_)
            field_->setFocus();
        else
            setFocus();
    }
}

void PopupView::showRegistre()
{
    // Runs over the buttons, which were created one for each entry of kRegistres.
    for (std::size_t i = 0; i < registres_.size(); ++i)
        registres_[i]->setSelected(kRegistres[i] == model_.registre());
}

void PopupView::showHighlight()
{
    // Worked out before the loop, which may itself move the focus. With the focus on row 0 and the
    // highlight going to 1, row 1 takes the focus and reports it, asking the model for the
    // highlight it already has. With the keyboard elsewhere, only the colours move.
    const bool rowFocused =
        std::any_of(rows_.cbegin(), rows_.cend(), [](const MenuRow* row) { return row->hasFocus(); });
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const bool highlighted = static_cast<int>(i) == model_.highlighted();
        rows_[i]->setHighlighted(highlighted);
        // The keyboard on a row moves with the highlight, which shows it.
        if (highlighted && rowFocused && !rows_[i]->hasFocus())
            rows_[i]->setFocus(Qt::OtherFocusReason);
    }
}

void PopupView::showFreeText()
{
    // Typing reaches the model and may come back here: equal texts are left alone, since setting
    // them again would lose the cursor's place. A text changed elsewhere replaces the field's,
    // with the cursor at its end.
    if (field_ && field_->text() != model_.freeText()) {
        field_->setPlainText(model_.freeText());
        field_->moveCursor(QTextCursor::End);
    }
    updateLaunchEnabled();
}

void PopupView::updateLaunchEnabled()
{
    // The pointer is null once the button is deleted, so this may be called in any phase.
    if (launchButton_)
        launchButton_->setEnabled(!blankOfSpacesAndTabs(model_.freeText()));
}

void PopupView::showInsertTitle()
{
    if (insertButton_)
        insertButton_->setTitle(Prefs::insertMode() == InsertMode::replace ? QStringLiteral("Remplacer")
                                                                           : QStringLiteral("Insérer"));
}

void PopupView::appendOutput(const QString& piece)
{
    if (!answer_)
        return;
    // Tells the showOutput that follows that the area is up to date. It is set only when there is
    // an area.
    appended_ = true;
    if (placeholder_) {
        placeholder_ = false;
        // Replaces the placeholder space, which an append would leave in front of the answer. The
        // model's output must already contain `piece` at this point, or it would be missing.
        answer_->setAnswer(model_.output());
        return;
    }
    answer_->append(piece);
}

void PopupView::showSlow()
{
    if (!slow_ || !slow_->isHidden() == model_.slow())
        return;
    // Without its text while hidden, so that nothing reads it out before its time.
    slow_->setText(model_.slow() ? QStringLiteral("Le service tarde à répondre…") : QString());
    slow_->setVisible(model_.slow());
    applyHeightLimit();
    if (isWindow())
        adjustSize();
    Q_EMIT contentResized();
}

void PopupView::showOutput()
{
    // The exchange comes first so the flag is cleared even without an area; left set, it would
    // hide the next real change.
    if (std::exchange(appended_, false) || !answer_)
        return;
    // A run whose output was emptied goes back to the placeholder, so its first piece replaces the
    // space.
    placeholder_ = model_.phase().kind == Kind::running && model_.output().isEmpty();
    answer_->setAnswer(placeholder_ ? QStringLiteral(" ") : model_.output());
}

} // namespace tarvane
