/*
 * Drives a popup view from both ends and checks what ends up on screen. A test opens a popup with
 * show(), moves its model with start(), launch() or setPhase(), feeds run events through
 * deliver(), and then reads texts, sizes and enabled states back from the widgets; keys and clicks
 * go the other way and are checked on the model. Widgets come and go with the phase, so they are
 * looked up again after a change, and where size or deletion matters the pending events are
 * processed first. The runner log and the settings are shared with the fixture, which lets a test
 * count runs or change a preference behind the view's back.
 */
#include "PopupViewFixture.h"
#include "ShownTexts.h"

#include "model/Prefs.h"
#include "platform/SettingsStore.h"
#include "popup/PopupViewParts.h"

#include <QAccessible>
#include <QLabel>
#include <QMimeData>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QToolButton>

namespace tarvane::testing {
namespace {


using Event = AssistantRunner::Event;

// These are compared by value with the action held in a phase, so a test can start one and then
// expect, for example, PopupPhase::running(kRepondre).
const Action kRepondre = PopupModelFixture::action(QStringLiteral("repondre"));
const Action kLibre = PopupModelFixture::action(QStringLiteral("libre"));
const Action kChercher = PopupModelFixture::action(QStringLiteral("chercher"));

// The helpers search the view's object tree on each call and keep nothing, so their results belong
// to the phase shown at that moment. Hidden widgets are found too; a test that cares about
// visibility has to ask for it.
class PopupViewTest : public PopupViewFixture {
protected:
    // Titles come in the order of the object tree, not by position on screen. Tests compare the
    // whole list, so an extra or missing button fails them as well as a wrong title.
    QStringList buttonTitles() const
    {
        QStringList titles;
        for (const KeyButton* b : view->findChildren<KeyButton*>())
            titles << b->title();
        return titles;
    }
    // Gives the first button in tree order with exactly this title, or null when there is none.
    KeyButton* pushButton(const QString& title) const
    {
        for (KeyButton* b : view->findChildren<KeyButton*>())
            if (b->title() == title)
                return b;
        return nullptr;
    }
    // Labels without text are left out, so a test can look for a sentence without caring which
    // label carries it.
    QStringList labelTexts() const
    {
        QStringList texts;
        for (const QLabel* l : view->findChildren<QLabel*>())
            if (!l->text().isEmpty())
                texts << l->text();
        return texts;
    }
    // Copied into a vector, whose size is unsigned; that is why the tests compare it with 12u.
    // Index 0 is the first action's row.
    std::vector<MenuRow*> rows() const
    {
        auto list = view->findChildren<MenuRow*>();
        return {list.begin(), list.end()};
    }
};

TEST_F(PopupViewTest, HeaderTexts)
{
    // An application whose name is empty must read the same as no application at all, rather than
    // leave the line ending in "dans".
    const struct {
        const char* name;
        std::optional<RunningApp> app;
        QString line;
    } cases[] = {
        {"from Mail", RunningApp{7, QStringLiteral("Mail"), ActivationPolicy::Regular}, "Sélection dans Mail"},
        {"no application", std::nullopt, "Sélection"},
        {"an application without a name", RunningApp{7, QString(), ActivationPolicy::Regular}, "Sélection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show(Action::defaults(), false, Capture{QStringLiteral("Bonjour"), std::nullopt, c.app, false});
        EXPECT_EQ(child<QLabel>("source")->text(), c.line);
        // The label and the static function must agree, since the label could otherwise be filled
        // from some other text.
        EXPECT_EQ(PopupView::sourceLine(model->capture()), c.line);
        // Takes the view down with its window before the next show() opens another popup. The
        // fixture's view pointer is stale until then.
        window.reset();
    }
}

TEST_F(PopupViewTest, RegisterPickerTextsTooltipsAndClicks)
{
    show();
    const auto buttons = view->findChildren<RegistreButton*>();
    // Asserted rather than expected, because the loop below indexes three buttons.
    ASSERT_EQ(buttons.size(), 3);
    const QStringList titles{"Familier", "Soutenu", "Neutre"};
    const QStringList tips{"Tutoiement, ta façon d'écrire (Ctrl+1)", "Vouvoiement, administration (Ctrl+2)",
                           "Calqué sur le texte source (Ctrl+3)"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(buttons[i]->text(), titles[i]);
        EXPECT_EQ(buttons[i]->toolTip(), tips[i]);
        // right() is the last pixel inside the button, so a gap of 2 gives a difference of 3: a
        // button at 0 that is 50 wide has right() 49, and the next one starts at 52. The last
        // button is compared with itself, which gives a negative number and passes.
        EXPECT_LE(buttons[i + 1 < 3 ? i + 1 : i]->x() - buttons[i]->geometry().right(), 3) << "2 apart";
    }
    // A finished run comes first, so that there is an answer a click could wrongly replace and a
    // run count that a re-run would raise.
    model->start(kRepondre);
    deliver(Event::finished(QStringLiteral("Oui.")));
    const std::size_t runs = runnerLog->runs.size();
    QTest::mouseClick(buttons[2], Qt::LeftButton);
    EXPECT_EQ(model->registre(), Registre::neutre);
    EXPECT_TRUE(buttons[2]->isSelected());
    EXPECT_FALSE(buttons[0]->isSelected());
    EXPECT_EQ(runnerLog->runs.size(), runs) << "a click does not re-run";
    EXPECT_EQ(model->phase().kind, PopupPhase::Kind::done);
}

TEST_F(PopupViewTest, ExpressBadgeOnlyInAnExpressPopup)
{
    for (const bool express : {false, true}) {
        show(Action::defaults(), express);
        // Looks for the badge object itself, so a normal popup must not even hold a hidden one.
        const auto* badge = view->findChild<ExpressBadge*>();
        EXPECT_EQ(badge != nullptr, express);
        if (badge) {
            EXPECT_EQ(badge->text(), QStringLiteral("express"));
            EXPECT_EQ(badge->toolTip(), QStringLiteral("Double frappe : insertion automatique. Échap pour arrêter."));
        }
        window.reset();
    }
}

TEST_F(PopupViewTest, PreviewIsOneLineCutAt220Characters)
{
    // With its line feed this is 60 characters, so five copies make 300. The cut at 220 falls
    // after three whole lines (180) and 40 letters of the fourth, and each line feed before it has
    // become a space.
    const QString line = QStringLiteral("é").repeated(59) + "\n";
    // The last case writes each letter as "e" plus a combining accent, two code units for one
    // visible character. The limit counts what the reader sees: 220 clusters are kept, which is
    // 440 code units, and no accent is parted from its letter.
    const struct {
        const char* name;
        QString selection;
        QString preview;
    } cases[] = {
        {"short, line feeds become spaces, ends trimmed", "  Bonjour\nPaul \n", "Bonjour Paul"},
        {"300 characters over several lines", line.repeated(5),
         (QStringLiteral("é").repeated(59) + " ").repeated(3) + QStringLiteral("é").repeated(40) + "…"},
        {"exactly 220 stays whole", QString("a").repeated(220), QString("a").repeated(220)},
        {"221 is cut", QString("a").repeated(221), QString("a").repeated(220) + "…"},
        {"clusters count once", QString("e\u0301").repeated(221), QString("e\u0301").repeated(220) + "…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PopupView::previewText(c.selection), c.preview);
    }

    // Now the same text on screen. It must wrap, hence taller than one line, yet stay within two;
    // and the ellipsis must be in the label's own text, not merely painted.
    show(Action::defaults(), false, Capture{line.repeated(5), std::nullopt, std::nullopt, false});
    const QLabel* preview = child<QLabel>("preview");
    ASSERT_TRUE(preview);
    EXPECT_LE(preview->height(), 2 * preview->fontMetrics().lineSpacing()) << "more than two lines on screen";
    EXPECT_GT(preview->height(), preview->fontMetrics().lineSpacing());
    EXPECT_TRUE(preview->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_TRUE(preview->text().endsWith(QStringLiteral("…")));
}

TEST_F(PopupViewTest, TwelveActionsNumberedOneToTwelve)
{
    QList<Action> twelve;
    for (int i = 0; i < 12; ++i) {
        // Reuses eight default actions in turn, so rows 8 to 11 repeat the tools flags of rows 0
        // to 3. Fresh ids and titles keep the twelve apart, which the check on the started
        // action's id relies on.
        Action a = Action::defaults().at(i % 8);
        a.id = QStringLiteral("action-%1").arg(i);
        a.title = QStringLiteral("Action %1").arg(i + 1);
        twelve << a;
    }
    show(twelve);
    const auto list = rows();
    ASSERT_EQ(list.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(list[i]->numberLabel()->text(), QString::number(i + 1));
        EXPECT_EQ(list[i]->titleLabel()->text(), twelve[i].title);
        EXPECT_EQ(list[i]->webIcon() != nullptr, twelve[i].tools);
        if (list[i]->webIcon())
            EXPECT_EQ(list[i]->webIcon()->toolTip(), QStringLiteral("Va chercher sur le web — plus lent"));
        // What a screen reader gets: the row is one button named by its title alone, without the
        // number or the web hint.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(list[i]);
        ASSERT_TRUE(accessible);
        EXPECT_EQ(accessible->role(), QAccessible::Button);
        EXPECT_EQ(accessible->text(QAccessible::Name), twelve[i].title);
    }
    // With rows 10, 11 and 12 present, "1" is also the start of longer numbers. It must still
    // start the first action at once, without waiting for a second digit.
    EXPECT_TRUE(press(Qt::Key_1, Qt::NoModifier, "1"));
    EXPECT_EQ(model->phase().action->id, QStringLiteral("action-0"));
}

TEST_F(PopupViewTest, RowsFollowThePointerAndClicksStartTheirAction)
{
    show();
    const auto list = rows();
    EXPECT_TRUE(list[0]->isHighlighted());
    // A row that comes under a pointer at rest does not take the highlight.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // The enter event is sent by hand, with no move after it, which is what a row receives when
    // the layout shifts beneath a still pointer.
    QApplication::sendEvent(list[4], &enter);
    EXPECT_EQ(model->highlighted(), 0);
    QTest::mouseMove(list[4], QPoint(20, 5));
    EXPECT_EQ(model->highlighted(), 4);
    EXPECT_TRUE(list[4]->isHighlighted());
    EXPECT_FALSE(list[0]->isHighlighted());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(list[4], &leave);
    EXPECT_EQ(model->highlighted(), 4) << "leaving a row changes nothing";
    EXPECT_TRUE(press(Qt::Key_Down));
    QTest::mouseMove(list[5], QPoint(30, 5));
    EXPECT_EQ(model->highlighted(), 5) << "moving within the highlighted row keeps it";
    QTest::mouseMove(list[2], QPoint(30, 5));
    EXPECT_EQ(model->highlighted(), 2);

    model->setFreeText(QStringLiteral("reste d'avant"));
    // Clicks 3 pixels in from the row's bottom right corner, so the whole row must take the click
    // and not just its text.
    QTest::mouseClick(list[6], Qt::LeftButton, {}, list[6]->rect().bottomRight() - QPoint(3, 3));
    EXPECT_EQ(model->phase(), PopupPhase::prompting(kLibre)) << "the click empties the instruction first";
}

TEST_F(PopupViewTest, PromptingTextsFocusAndTheLaunchButton)
{
    show();
    model->start(kLibre);
    auto* field = view->findChild<PromptField*>();
    ASSERT_TRUE(field);
    EXPECT_TRUE(labelTexts().contains(QStringLiteral("Que veux-tu faire de ce texte ?")));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Ex. : transforme ça en liste à puces"));
    EXPECT_EQ(buttonTitles(), (QStringList{"Annuler", "Lancer"}));
    EXPECT_TRUE(view->promptFocused());

    // Spaces, tabs and no-break spaces alone do not make an instruction, but a line feed does,
    // even between spaces. Trimming all white space before the test would break the two line feed
    // cases.
    const struct {
        QString text;
        bool enabled;
    } cases[] = {{"", false}, {"   ", false}, {" \t ", false}, {"\u00a0", false}, {"\n", true},
                 {" \n ", true}, {" a", true}, {"Quoi\u202f?", true}};
    for (const auto& c : cases) {
        model->setFreeText(c.text);
        // This covers the way from the model to the field. The way back is covered where
        // Shift+Return is typed and freeText() is read.
        EXPECT_EQ(field->text(), c.text) << "bound both ways";
        EXPECT_EQ(pushButton("Lancer")->isEnabled(), c.enabled) << c.text.toStdString();
    }

    // Disabled "Lancer": Return goes to the field, which launches anyway.
    model->setFreeText(QStringLiteral("   "));
    EXPECT_TRUE(press(Qt::Key_Return, Qt::NoModifier, "\r"));
    EXPECT_EQ(model->phase(), PopupPhase::running(kLibre));
    EXPECT_EQ(runnerLog->runs.size(), 1u);
}

TEST_F(PopupViewTest, TheFieldGrowsFromOneToFourLines)
{
    show();
    model->start(kLibre);
    auto* field = view->findChild<PromptField*>();
    // Measured while the field is still empty, so the first check in the list also says that one
    // line of text takes no more room than none.
    const int one = field->height();
    std::vector<int> heights;
    for (int lines = 1; lines <= 6; ++lines) {
        // Joins the given number of lines without a trailing line feed: for 3 it is "ligne" three
        // times with two line feeds. A feed at the end would add an empty fourth line and shift
        // the heights by one.
        model->setFreeText(QStringLiteral("ligne\n").repeated(lines - 1) + QStringLiteral("ligne"));
        QCoreApplication::processEvents();
        heights.push_back(field->height());
    }
    // heights[n] belongs to n + 1 lines, so four lines are heights[3], three steps above a single
    // line. Five and six lines must give that same height.
    const int step = field->fontMetrics().lineSpacing();
    EXPECT_EQ(heights[0], one);
    EXPECT_EQ(heights[1], one + step);
    EXPECT_EQ(heights[3], one + 3 * step);
    EXPECT_EQ(heights[4], heights[3]) << "no taller than four lines";
    EXPECT_EQ(heights[5], heights[3]);

    // Shift+Return starts a new line in the field.
    model->setFreeText(QStringLiteral("a"));
    // Puts the cursor after the "a", so the new line lands at the end and the model reads "a\n".
    field->moveCursor(QTextCursor::End);
    EXPECT_TRUE(press(Qt::Key_Return, Qt::ShiftModifier, "\r"));
    EXPECT_EQ(model->freeText(), QStringLiteral("a\n"));
    EXPECT_EQ(model->phase(), PopupPhase::prompting(kLibre));
}

TEST_F(PopupViewTest, RunningAndDoneTexts)
{
    show();
    model->start(kChercher);
    auto* area = view->findChild<AnswerArea*>();
    ASSERT_TRUE(area);
    EXPECT_EQ(area->answer(), QStringLiteral(" ")) << "one space while nothing came";
    EXPECT_TRUE(labelTexts().contains(kChercher.title));
    EXPECT_EQ(buttonTitles(), QStringList{"Arrêter"});
    EXPECT_TRUE(view->findChild<Spinner*>());

    // Deltas add to the text, while the finished event carries the whole answer and replaces what
    // was streamed: "Il pleut." becomes "Il pleut à Paris.".
    deliver(Event::delta(QStringLiteral("Il ")));
    deliver(Event::delta(QStringLiteral("pleut.")));
    EXPECT_EQ(area->answer(), QStringLiteral("Il pleut."));
    deliver(Event::finished(QStringLiteral("Il pleut à Paris.")));
    area = view->findChild<AnswerArea*>();
    ASSERT_TRUE(area);
    EXPECT_EQ(area->answer(), QStringLiteral("Il pleut à Paris."));
    // The spinner must have left the view's tree; hiding it would not pass.
    EXPECT_FALSE(view->findChild<Spinner*>());
    const auto* rerun = view->findChild<QToolButton*>("rerun");
    ASSERT_TRUE(rerun);
    EXPECT_EQ(rerun->toolTip(), QStringLiteral("Relancer"));
    EXPECT_FALSE(rerun->icon().isNull());
    EXPECT_TRUE(area->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_EQ(area->font().pixelSize(), 13);
}

TEST_F(PopupViewTest, ASilentRunSaysTheServiceIsSlowAndCanStillBeStopped)
{
    show();
    model->start(kRepondre);
    QCoreApplication::processEvents();
    QLabel* slow = child<QLabel>("slow");
    // The line exists from the start of the run and is only hidden, so the same pointer serves for
    // the whole test.
    ASSERT_TRUE(slow);
    EXPECT_FALSE(slow->isVisible());
    const int quietHeight = window->height();

    // The simulated queue moves the clock forward, so the delay passes without real waiting.
    sim.queue().advance(PopupModel::kSlowSeconds);
    QCoreApplication::processEvents();
    EXPECT_TRUE(slow->isVisible());
    EXPECT_EQ(slow->text(), QStringLiteral("Le service tarde à répondre…"));
    EXPECT_GT(window->height(), quietHeight) << "the window makes room for the line";
    ASSERT_TRUE(pushButton("Arrêter"));
    EXPECT_TRUE(pushButton("Arrêter")->isVisible() && pushButton("Arrêter")->isEnabled());

    // A piece of answer hides the line and starts the wait afresh. After another full delay
    // without news the line must come back, even though the run has already produced text.
    deliver(Event::delta(QStringLiteral("Enfin")));
    QCoreApplication::processEvents();
    EXPECT_FALSE(slow->isVisible());
    sim.queue().advance(PopupModel::kSlowSeconds);
    EXPECT_TRUE(slow->isVisible()) << "stalled after a piece";
    EXPECT_TRUE(press(Qt::Key_Escape));
    EXPECT_EQ(model->phase(), PopupPhase::menu()) << "Escape is still \"Arrêter\"";
    EXPECT_EQ(runnerLog->stops, 1);
}

TEST_F(PopupViewTest, TheInsertButtonIsReadWhenDrawn)
{
    show();
    model->start(kRepondre);
    deliver(Event::finished(QStringLiteral("Oui.")));
    // The mode goes to replace and back to append, so a title that is read once and then kept
    // fails, whichever value it started with.
    const struct {
        InsertMode mode;
        const char* title;
    } cases[] = {{InsertMode::append, "Insérer"}, {InsertMode::replace, "Remplacer"}, {InsertMode::append, "Insérer"}};
    for (const auto& c : cases) {
        settings->setValue(QStringLiteral("insertMode"), rawValue(c.mode));
        // Writing the setting sends nothing to the view here. Hiding and showing the window makes
        // it draw the button again, and that is when the new value is read.
        window->hide();
        window->show();
        EXPECT_EQ(buttonTitles(), (QStringList{"Copier", c.title}));
    }
    // Drawn again for a new answer too.
    settings->setValue(QStringLiteral("insertMode"), rawValue(InsertMode::replace));
    // This time the window stays up: the new answer alone must bring the new title.
    model->launch(kRepondre);
    deliver(Event::finished(QStringLiteral("Non.")));
    EXPECT_EQ(buttonTitles(), (QStringList{"Copier", "Remplacer"}));
}

TEST_F(PopupViewTest, FailureShowsTheWholeMessageAndRetriesTheLastAction)
{
    show();
    model->start(kRepondre);
    deliver(Event::delta(QStringLiteral("Début de réponse")));
    const QString message = QStringLiteral("claude a échoué : ") + QStringLiteral("trop long ").repeated(30);
    deliver(Event::failed(message));
    const QLabel* text = child<QLabel>("message");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), message);
    // heightForWidth() gives the height the wrapped text needs at the label's present width, so a
    // smaller label would be cutting the message.
    EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "the whole message is shown";
    EXPECT_TRUE(text->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    QCoreApplication::processEvents();
    // processEvents() does not carry out deleteLater() outside an event loop, so the deletions are
    // flushed by name. After this, the search below meets only widgets that are meant to stay.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto* streamed = child<QWidget>("failed")->findChild<AnswerArea*>();
    ASSERT_TRUE(streamed) << "what had streamed is shown";
    EXPECT_EQ(streamed->answer(), QStringLiteral("Début de réponse"));
    // Both positions are mapped to the view because the two widgets may have different parents. An
    // area at 40 that is 100 high ends on pixel 139, so the message must start at 140 or lower.
    EXPECT_GT(text->mapTo(view, QPoint()).y(), streamed->mapTo(view, QPoint()).y() + streamed->height() - 1)
        << "the message comes under it";
    EXPECT_EQ(buttonTitles(), (QStringList{"Fermer", "Réessayer"}));
    ASSERT_TRUE(pushButton("Réessayer")->isEnabled());

    QTest::mouseClick(pushButton("Réessayer"), Qt::LeftButton);
    EXPECT_EQ(model->phase(), PopupPhase::running(kRepondre));
    EXPECT_EQ(runnerLog->runs.size(), 2u);

    model->setPhase(PopupPhase::failed(QStringLiteral("x")));
    window.reset();
    // Opens a second popup whose model has run nothing. It goes through open() directly, so the
    // close handler that show() would set is set by hand.
    open();
    model->setOnClose([this] { ++closes; });
    model->setPhase(PopupPhase::failed(QStringLiteral("x")));
    // Built after the phase was set, so the failure is drawn by the constructor and not by a phase
    // change.
    PopupView fresh(*model);
    // pushButton() searches the fixture's view, which went away with its window, so this view is
    // searched by hand.
    KeyButton* retry = nullptr;
    for (KeyButton* b : fresh.findChildren<KeyButton*>())
        if (b->title() == QStringLiteral("Réessayer"))
            retry = b;
    ASSERT_TRUE(retry);
    EXPECT_FALSE(retry->isEnabled()) << "nothing to retry before any run";
}

TEST_F(PopupViewTest, AnswerAppendsKeepTheScrollPositionAndTheAreaGrowsTo280)
{
    show();
    model->start(kRepondre);
    auto* area = view->findChild<AnswerArea*>();
    ASSERT_TRUE(area);
    EXPECT_EQ(area->height(), AnswerArea::minHeight);
    // The area may grow or stay as pieces arrive but never shrink, which would make the window
    // jump while the reader follows the text.
    int previous = area->height();
    for (int i = 0; i < 60; ++i) {
        deliver(Event::delta(QStringLiteral("Ligne %1 de la réponse.\n").arg(i)));
        EXPECT_GE(area->height(), previous);
        previous = area->height();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(area->height(), AnswerArea::maxHeight);
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0) << "the area followed the text";

    // Halfway is away from both ends, so a view that jumps to the top or to the bottom on an
    // append is caught either way.
    bar->setValue(bar->maximum() / 2);
    const int held = bar->value();
    for (int i = 0; i < 40; ++i)
        deliver(Event::delta(QStringLiteral("suite %1\n").arg(i)));
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), held);
    EXPECT_EQ(area->answer(), model->output());
    EXPECT_EQ(view->width(), PopupView::fixedWidth);
}

int visualLines(const AnswerArea& area)
{
    int lines = 0;
    for (QTextBlock block = area.document()->begin(); block.isValid(); block = block.next()) {
        // Called for its side effect. Qt lays out a document lazily, and asking for a block's
        // rectangle forces the layout up to that block; without it lineCount() could be read
        // before the lines exist.
        area.document()->documentLayout()->blockBoundingRect(block);
        lines += block.layout()->lineCount();
    }
    return lines;
}

TEST_F(PopupViewTest, ALongParagraphStreamsInShortBlocksThatLookAndCopyAsOne)
{
    show();
    model->start(kRepondre);
    auto* area = view->findChild<AnswerArea*>();
    ASSERT_TRUE(area);
    QCoreApplication::processEvents();
    QString whole;
    for (int i = 0; i < 2500; ++i) {
        // The changing numbers vary the word widths, so line breaks fall in different places. The
        // no-break space joins two parts that no cut or line break may separate.
        const QString piece = QStringLiteral("mot%1\u00a0%2 ").arg(i % 97).arg(i % 7);
        whole += piece;
        deliver(Event::delta(piece));
        // Lets layout and painting run now and then during the stream, as they would between real
        // pieces, instead of once at the end.
        if (i % 50 == 0)
            QCoreApplication::processEvents();
    }
    ASSERT_GT(area->cuts(), 5) << "the paragraph was laid out whole at every piece";
    for (QTextBlock block = area->document()->begin(); block.isValid(); block = block.next())
        EXPECT_LT(block.length(), 2 * AnswerArea::splitLength);
    EXPECT_EQ(area->answer(), whole);

    // The same text laid out whole, in one block.
    AnswerArea reference;
    // Same size, hence the same wrapping width; otherwise the line counts could not be compared.
    reference.resize(area->size());
    reference.show();
    reference.setPlainText(whole);
    QCoreApplication::processEvents();
    EXPECT_EQ(visualLines(*area), visualLines(reference)) << "the cuts moved a line break";

    area->selectAll();
    // The mime data belongs to the caller, hence the unique_ptr. Qt's own plain text conversion
    // puts a line feed between blocks and turns no-break spaces into plain ones, so the area has
    // to undo both for the copy to match.
    std::unique_ptr<QMimeData> copied(area->createMimeDataFromSelection());
    EXPECT_EQ(copied->text(), whole) << "a selection copies the text as it came";
    EXPECT_TRUE(copied->text().contains(QChar(0x00a0)));
}

// The end of a run, an answer or a failure, keeps the run's area: a long
// answer is never laid out anew as one block, which costs many times its size.
TEST_F(PopupViewTest, TheEndOfARunKeepsItsAreaAndALongTextStaysInShortBlocks)
{
    QString paragraph;
    for (int i = 0; i < 2500; ++i)
        paragraph += QStringLiteral("mot%1 ").arg(i % 97);
    struct Case {
        const char* name;
        Event end;
        const char* content;
        QString shown;
    };
    // The paragraph ends in a space, so the first final answer is shorter than the stream by that
    // space, and the second is longer by "fin.". A failure brings no answer, so the streamed text
    // must stay as it came, space included.
    const Case cases[] = {
        {"finished with the streamed text", Event::finished(paragraph.trimmed()), "done", paragraph.trimmed()},
        {"finished with another text", Event::finished(paragraph + QStringLiteral("fin.")), "done",
         paragraph + QStringLiteral("fin.")},
        {"failed", Event::failed(QStringLiteral("coupé")), "failed", paragraph},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show();
        model->start(kRepondre);
        QCoreApplication::processEvents();
        for (qsizetype at = 0; at < paragraph.size(); at += 40)
            deliver(Event::delta(paragraph.mid(at, 40)));
        // A QPointer turns null if the area is deleted, so a new area that happened to get the old
        // address could not pass for it.
        QPointer<AnswerArea> streaming = child<QWidget>("running")->findChild<AnswerArea*>();
        ASSERT_TRUE(streaming);
        deliver(c.end);
        QCoreApplication::processEvents();
        // Flushes the deletions before the search, so an area due to be deleted is not the one
        // found.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const auto* area = child<QWidget>(c.content)->findChild<AnswerArea*>();
        ASSERT_TRUE(area);
        EXPECT_EQ(area, streaming.data()) << "the run's own area";
        EXPECT_EQ(area->answer(), c.shown);
        for (QTextBlock block = area->document()->begin(); block.isValid(); block = block.next())
            ASSERT_LT(block.length(), 2 * AnswerArea::splitLength);

        AnswerArea reference;
        reference.resize(area->size());
        reference.show();
        reference.setPlainText(c.shown);
        QCoreApplication::processEvents();
        EXPECT_EQ(visualLines(*area), visualLines(reference)) << "the cuts moved a line break";
    }
}

TEST_F(PopupViewTest, TheViewIs440WideInEveryPhase)
{
    // The window's layout keeps it at its size hint, so a view that asked for more room for long
    // text would widen the window and show up here.
    show();
    EXPECT_EQ(window->width(), 440);
    model->start(kLibre);
    EXPECT_EQ(window->width(), 440);
    // start() stops at the prompt for this action; launch() goes on to the run without any text
    // being typed.
    model->launch(kLibre);
    deliver(Event::delta(QString("long ").repeated(400)));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->width(), 440);
    deliver(Event::failed(QString("erreur ").repeated(100)));
    EXPECT_EQ(window->width(), 440);
}

// A desktop style whose scroll bar comes and goes over the content.
class OverlayScrollBars final : public QProxyStyle {
public:
    // The proxy takes ownership of the style it wraps. Using Fusion here as in the other case
    // leaves the scroll bar's behaviour as the one difference between the two.
    OverlayScrollBars() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        // A non-zero answer tells scroll areas that their bars are transient and may lie over the
        // content. All other hints pass through.
        if (hint == SH_ScrollBar_Transient)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// The right end of the answer's widest line, in the area's coordinates.
double rightmostText(const AnswerArea& area)
{
    double right = 0;
    for (QTextBlock block = area.document()->begin(); block.isValid(); block = block.next()) {
        area.document()->documentLayout()->blockBoundingRect(block);
        for (int i = 0; i < block.layout()->lineCount(); ++i)
            right = std::max(right, block.layout()->lineAt(i).naturalTextRect().right());
    }
    // Lines are measured from the viewport's left edge; adding its offset makes the result
    // comparable with the bar's position in the area.
    return area.viewport()->x() + right;
}

TEST_F(PopupViewTest, NoWordOfALongAnswerEndsUnderTheScrollBarWhateverTheStyle)
{
    QString answer;
    for (int i = 0; i < 30; ++i)
        answer += QStringLiteral("Le défilement du popup montre toute la réponse, mot après mot, jusqu'au bout. ");
    for (const bool overlay : {false, true}) {
        SCOPED_TRACE(overlay ? "scroll bar over the content" : "scroll bar beside the content");
        show();
        model->start(kRepondre);
        auto* area = view->findChild<AnswerArea*>();
        ASSERT_TRUE(area);
        // setStyle() does not take ownership, so the style must outlive the widgets using it. The
        // window is reset at the end of the turn, before this pointer goes out of scope.
        std::unique_ptr<QStyle> style(overlay ? new OverlayScrollBars : QStyleFactory::create(QStringLiteral("Fusion")));
        area->setStyle(style.get());
        // A style set on a widget does not reach its children, so the bar needs it as well.
        area->verticalScrollBar()->setStyle(style.get());
        QCoreApplication::processEvents();
        for (qsizetype at = 0; at < answer.size(); at += 29)
            deliver(Event::delta(answer.mid(at, 29)));
        deliver(Event::finished(answer));
        QCoreApplication::processEvents();
        area = view->findChild<AnswerArea*>();
        QScrollBar* bar = area->verticalScrollBar();
        ASSERT_TRUE(bar->isVisible());
        const int barLeft = bar->mapTo(area, QPoint(0, 0)).x();
        EXPECT_LE(rightmostText(*area), barLeft) << "the text is laid out under the bar";
        // The viewport itself must stop where the bar begins, even for a bar that floats over the
        // content; otherwise a later line could still run beneath it.
        EXPECT_LE(area->viewport()->x() + area->viewport()->width(), barLeft);
        window.reset();
    }
}

TEST_F(PopupViewTest, AnAnswerIsAlignedAsItsDirectionReads)
{
    const QString hebrew = QStringLiteral("שלום, זו תשובה קצרה בעברית.");
    QString longArabic;
    for (int i = 0; i < 60; ++i)
        longArabic += QStringLiteral("هذا جواب طويل باللغة العربية مع كلمة Tarvane في وسطه. ");
    struct Case {
        const char* name;
        QStringList pieces;
        Qt::LayoutDirection direction;
    };
    // "1. " has no letter to give a direction, so the block begins undecided and must turn once
    // the Arabic arrives. The long paragraph gets cut, and each of its blocks must read from the
    // right even though a Latin word recurs in it.
    const Case cases[] = {
        {"French", {QStringLiteral("Bonjour, "), QStringLiteral("voici la réponse.")}, Qt::LeftToRight},
        {"Hebrew", {hebrew}, Qt::RightToLeft},
        {"Arabic after a number", {QStringLiteral("1. "), QStringLiteral("هذا هو الجواب.")}, Qt::RightToLeft},
        {"a long Arabic paragraph with a Latin word", {longArabic}, Qt::RightToLeft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show();
        model->start(kRepondre);
        QCoreApplication::processEvents();
        for (const QString& piece : c.pieces)
            for (qsizetype at = 0; at < piece.size(); at += 40)
                deliver(Event::delta(piece.mid(at, 40)));
        QCoreApplication::processEvents();
        const auto* area = view->findChild<AnswerArea*>();
        ASSERT_TRUE(area);
        const double width = area->viewport()->width();
        for (QTextBlock block = area->document()->begin(); block.isValid(); block = block.next()) {
            EXPECT_EQ(block.textDirection(), c.direction) << "a block read the other way: " << block.text().toStdString();
            area->document()->documentLayout()->blockBoundingRect(block);
            // The last line of a paragraph is the short one.
            const QTextLine line = block.layout()->lineAt(block.layout()->lineCount() - 1);
            // The natural rectangle covers the text alone, not the full line. Text read from the
            // right must reach the viewport's right edge within a pixel, and French must start at
            // 0.
            const QRectF text = line.naturalTextRect();
            if (c.direction == Qt::RightToLeft)
                EXPECT_NEAR(text.right(), width, 1) << "not from the right";
            else
                EXPECT_EQ(text.left(), 0);
        }
        // Only a piece longer than the split length has to be cut; this makes sure the long case
        // really tested several blocks.
        if (c.pieces.front().size() > AnswerArea::splitLength)
            EXPECT_GT(area->cuts(), 0);
        window.reset();
    }
}

// Every text of every phase, as shown: keys are named as this desktop names
// them, never by their macOS symbols.
TEST_F(PopupViewTest, NoTextNamesAKeyByItsMacSymbol)
{
    for (const bool express : {false, true}) {
        SCOPED_TRACE(express ? "express" : "normal");
        show(Action::defaults(), express);
        QStringList texts = shownTexts(*view);
        model->start(kLibre);
        texts << shownTexts(*view);
        model->launch(kRepondre);
        texts << shownTexts(*view);
        deliver(Event::finished(QStringLiteral("Oui.")));
        // The insert button has a different title in each mode, so both are drawn and collected.
        for (const InsertMode mode : {InsertMode::append, InsertMode::replace}) {
            settings->setValue(QStringLiteral("insertMode"), rawValue(mode));
            window->hide();
            window->show();
            texts << shownTexts(*view);
        }
        model->setPhase(PopupPhase::failed(QStringLiteral("claude a échoué")));
        texts << shownTexts(*view);
        // Guards the next check, which would have nothing to find in an empty or nearly empty
        // list.
        EXPECT_GT(texts.size(), 20);
        EXPECT_TRUE(noMacKeySymbols(texts));
        window.reset();
    }
}

} // namespace
} // namespace tarvane::testing
