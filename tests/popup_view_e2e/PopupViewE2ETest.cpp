#include "PopupModelFixture.h"
#include "popup/PopupPanel.h"
#include "popup/PopupView.h"
#include "popup/PopupViewParts.h"
#include "support/QtTestEnvironment.h"
#include "support/Screen.h"
#include "support/Spin.h"
#include "support/Tool.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <map>
#include <vector>

namespace tarvane::testing {
namespace {

// Qt joins the accessibility bus only when asked before the application exists.
const bool kAccessible = qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
const auto* const kQtEnvironment = e2e::addQtTestEnvironment<QApplication>("popup_view_e2e");

using Event = AssistantRunner::Event;

const Action kRepondre = PopupModelFixture::action(QStringLiteral("repondre"));
const Action kLibre = PopupModelFixture::action(QStringLiteral("libre"));

class PopupViewE2E : public PopupModelFixture {
protected:
    void SetUp() override
    {
        if (!e2e::haveDisplay())
            GTEST_SKIP() << "needs the headless desktop (scripts/desktop.sh run -- ...)";
    }
    void TearDown() override { host.reset(); }

    PopupView& present(bool express = false, const QList<Action>& list = Action::defaults())
    {
        open(list, express,
             Capture{QStringLiteral("Salut ! Tu peux m'envoyer le compte rendu de la réunion de mardi avant "
                                    "vendredi ? Il me manque surtout la partie sur le budget, et les dates "
                                    "de livraison que Paul a données."),
                     QRectF(100, 500, 200, 18), mail.runningApp(), false});
        model->setOnClose([this] { ++closes; });
        view = new PopupView(*model);
        // Opaque and cut to its shape, as without a compositor.
        host = std::make_unique<PopupPanel>(view, express, false);
        host->move(200, 150);
        host->show();
        host->activateWindow();
        // The window manager maps and activates it in its own time.
        if (!express)
            e2e::spinUntil([&] { return host->isActiveWindow(); }, 5);
        e2e::spinFor(0.2);
        return *view;
    }

    // The popup as it stands on screen, with a margin of the desktop around it.
    void shoot(const QString& name)
    {
        e2e::spinFor(0.3);
        const QImage screen = e2e::screenshot();
        const QRect area = host->frameGeometry().adjusted(-16, -16, 16, 16);
        ASSERT_TRUE(screen.copy(area).save(QStringLiteral("/tmp/popup-%1.png").arg(name)));
    }

    // The popup's buttons as the accessibility bus gives them, in tree order.
    struct Button {
        QString name;
        QString description;
        bool focused = false;
    };
    std::vector<Button> accessibleButtons() const
    {
        const QString script = QStringLiteral(
            "import pyatspi\n"
            "desktop = pyatspi.Registry.getDesktop(0)\n"
            "for app in desktop:\n"
            "    if app is None or app.get_process_id() != %1: continue\n"
            "    def walk(node):\n"
            "        for child in node:\n"
            "            if child is None: continue\n"
            "            if child.getRoleName() == 'push button':\n"
            "                focused = child.getState().contains(pyatspi.STATE_FOCUSED)\n"
            "                print(child.name + '\\t' + child.description + '\\t' + str(focused))\n"
            "            walk(child)\n"
            "    walk(app)\n")
                                   .arg(QCoreApplication::applicationPid());
        const e2e::ToolResult result =
            e2e::runCommand(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script}, {.seconds = 20});
        EXPECT_TRUE(result.succeeded()) << result.err.toStdString();
        std::vector<Button> buttons;
        for (const QString& line : QString::fromUtf8(result.out).split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(u'\t');
            if (fields.size() == 3)
                buttons.push_back({fields[0], fields[1], fields[2] == QStringLiteral("True")});
        }
        return buttons;
    }
    QString focusedButton() const
    {
        for (const Button& button : accessibleButtons())
            if (button.focused)
                return button.name;
        return {};
    }
    // The button's pixels on the screen, as drawn now.
    static QImage onScreen(const QWidget& widget)
    {
        e2e::spinFor(0.2);
        return e2e::screenshot().copy(QRect(widget.mapToGlobal(QPoint()), widget.size()));
    }

    std::unique_ptr<PopupPanel> host;
    PopupView* view = nullptr;
};

TEST_F(PopupViewE2E, EveryPhaseOnScreen)
{
    present();
    model->setHighlighted(2);
    shoot("menu");
    // Tab onto the second row: the keyboard is where the highlight is.
    for (int i = 0; i < 5; ++i)
        e2e::runCommand(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Tab")});
    EXPECT_TRUE(e2e::spinUntil([&] { return model->highlighted() == 1; }, 3));
    shoot("menu-focus-row");

    model->start(kLibre);
    e2e::runCommand(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("en trois points")});
    shoot("prompting");
    EXPECT_EQ(model->freeText(), QStringLiteral("en trois points")) << "the field has the keyboard";

    model->setFreeText({});
    model->start(kRepondre);
    shoot("running-empty");
    for (const QString& piece : QStringLiteral("Salut ! | Oui, je te | l'envoie demain | matin. Pour le budget, "
                                               "| je reprends | les chiffres de Paul | et je te mets les dates "
                                               "| de livraison en fin de | message.")
                                    .split(u'|'))
        deliver(Event::delta(piece));
    shoot("running");
    deliver(Event::finished(QStringLiteral("Salut ! Oui, je te l'envoie demain matin. Pour le budget, je reprends "
                                           "les chiffres de Paul et je te mets les dates de livraison en fin de "
                                           "message.\n\nBonne journée !")));
    shoot("done");
    deliver(Event::failed(QStringLiteral("claude a répondu une erreur : la limite d'utilisation est atteinte, "
                                         "réessaie dans quelques minutes.")));
    model->setPhase(PopupPhase::failed(QStringLiteral(
        "claude a répondu une erreur : la limite d'utilisation est atteinte, réessaie dans quelques minutes.")));
    shoot("failed");

    host.reset();
    present(true);
    shoot("express");
}

TEST_F(PopupViewE2E, KeysFromTheRealKeyboard)
{
    present();
    const auto key = [](const char* name) {
        e2e::runCommand(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(name)});
        e2e::spinFor(0.15);
    };
    // X11 types Ctrl+2 as NUL and Ctrl+3 as ESC; both still pick their register.
    const struct {
        const char* keys;
        Registre registre;
    } registres[] = {{"ctrl+2", Registre::soutenu}, {"ctrl+3", Registre::neutre}, {"ctrl+1", Registre::familier}};
    // The pointer moved onto the fourth row takes the highlight there.
    const QList<MenuRow*> rows = view->findChildren<MenuRow*>();
    ASSERT_EQ(rows.size(), 8);
    const QPoint fourth = rows[3]->mapToGlobal(rows[3]->rect().center());
    // A warp moves no device; the last step is motion, as a hand makes it (XTest).
    e2e::runCommand(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(fourth.x() - 20),
                                                QString::number(fourth.y())});
    e2e::runCommand(QStringLiteral("xdotool"), {QStringLiteral("mousemove_relative"), QStringLiteral("20"),
                                                QStringLiteral("0")});
    EXPECT_TRUE(e2e::spinUntil([&] { return model->highlighted() == 3; }, 2))
        << "the pointer moved onto a row did not highlight it";
    model->setHighlighted(0);

    ASSERT_TRUE(host->isActiveWindow()) << "the popup never held the keyboard";
    // Each key is taken when the X server delivers it: wait for its effect.
    const auto soon = [](const auto& condition) { return e2e::spinUntil(condition, 2); };
    for (const auto& r : registres) {
        key(r.keys);
        EXPECT_TRUE(soon([&] { return model->registre() == r.registre; })) << r.keys;
        EXPECT_EQ(model->phase(), PopupPhase::menu()) << r.keys;
    }
    key("Down");
    key("Down");
    EXPECT_TRUE(soon([&] { return model->highlighted() == 2; }));
    key("Return");
    EXPECT_TRUE(soon([&] {
        return model->phase() == PopupPhase::running(PopupModelFixture::action(QStringLiteral("corriger")));
    }));
    key("Escape");
    EXPECT_TRUE(soon([&] { return model->phase() == PopupPhase::menu(); })) << "Escape is \"Arrêter\" while running";
    key("7");
    EXPECT_TRUE(soon([&] { return model->phase() == PopupPhase::prompting(kLibre); }));
    key("Escape");
    EXPECT_TRUE(soon([&] { return model->phase() == PopupPhase::menu(); }));
    key("Escape");
    EXPECT_TRUE(soon([&] { return closes == 1; }));
    EXPECT_EQ(closes, 1);
}

// A person's Tab and Shift+Tab move the focus from button to button, as a
// screen reader sees it and on the screen; each button tells its key.
TEST_F(PopupViewE2E, TabMovesTheFocusFromButtonToButtonAndEachTellsItsKey)
{
    present();
    model->start(kRepondre);
    deliver(Event::finished(QStringLiteral("Salut ! Oui, je te l'envoie demain matin.")));
    shoot("done-keys");
    QAbstractButton* copy = nullptr;
    for (QAbstractButton* button : view->findChildren<QAbstractButton*>())
        if (QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name) == QStringLiteral("Copier"))
            copy = button;
    ASSERT_TRUE(copy);
    const QImage plain = onScreen(*copy);

    std::map<QString, QString> descriptions;
    for (const Button& button : accessibleButtons())
        descriptions[button.name] = button.description;
    EXPECT_EQ(descriptions[QStringLiteral("Copier")], QStringLiteral("Ctrl+C"));
    EXPECT_EQ(descriptions[QStringLiteral("Insérer")], QStringLiteral("Entrée"));
    EXPECT_EQ(descriptions[QStringLiteral("Familier")], QStringLiteral("Tutoiement, ta façon d'écrire (Ctrl+1)"));
    EXPECT_EQ(descriptions[QStringLiteral("Neutre")], QStringLiteral("Calqué sur le texte source (Ctrl+3)"));
    EXPECT_EQ(focusedButton(), QString()) << "no button has the keyboard before Tab";

    const auto key = [](const char* name) {
        e2e::runCommand(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(name)});
        e2e::spinFor(0.15);
    };
    const struct {
        const char* keys;
        const char* focused;
        const char* shot = nullptr;
    } steps[] = {{"Tab", "Familier"},       {"Tab", "Soutenu", "chip"}, {"Tab", "Neutre", "selected-chip"},
                 {"Tab", "Relancer", "rerun"}, {"Tab", "Copier"},      {"Tab", "Insérer", "insert"},
                 {"Tab", "Familier"},       {"shift+Tab", "Insérer"},  {"shift+Tab", "Copier", "copy"}};
    for (const auto& step : steps) {
        key(step.keys);
        EXPECT_TRUE(e2e::spinUntil([&] { return focusedButton() == QString::fromUtf8(step.focused); }, 3))
            << step.keys << " should reach " << step.focused << ", on " << focusedButton().toStdString();
        if (step.shot)
            shoot(QStringLiteral("done-focus-%1").arg(QString::fromUtf8(step.shot)));
    }
    ASSERT_TRUE(copy->hasFocus());
    EXPECT_NE(onScreen(*copy), plain) << "the focused button looks the same as before";

    // Space presses it: the answer goes to the pasteboard and the popup closes.
    key("space");
    EXPECT_TRUE(e2e::spinUntil([&] { return closes == 1; }, 3));
    EXPECT_EQ(sim.pasteboard().string(), QStringLiteral("Salut ! Oui, je te l'envoie demain matin."));
}

TEST_F(PopupViewE2E, RowsAreButtonsNamedByTheirTitlesOnTheAccessibilityBus)
{
    present();
    const QString script = QStringLiteral(
        "import pyatspi, sys\n"
        "desktop = pyatspi.Registry.getDesktop(0)\n"
        "for app in desktop:\n"
        "    if app is None or app.get_process_id() != %1: continue\n"
        "    def walk(node):\n"
        "        for child in node:\n"
        "            if child is None: continue\n"
        "            if child.getRoleName() == 'push button': print(child.name)\n"
        "            walk(child)\n"
        "    walk(app)\n")
                               .arg(QCoreApplication::applicationPid());
    const e2e::ToolResult result =
        e2e::runCommand(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script}, {.seconds = 20});
    ASSERT_TRUE(result.succeeded()) << result.err.toStdString();
    const QStringList buttons = QString::fromUtf8(result.out).split(u'\n', Qt::SkipEmptyParts);
    for (const Action& action : Action::defaults())
        EXPECT_TRUE(buttons.contains(action.title)) << action.title.toStdString() << " in "
                                                    << buttons.join(", ").toStdString();
    for (const QString registre : {"Familier", "Soutenu", "Neutre"})
        EXPECT_TRUE(buttons.contains(registre)) << registre.toStdString();
}

// A long answer and a right-to-left one, as the desktop draws them: every
// line ends before the scroll bar, and Hebrew reads from the right.
TEST_F(PopupViewE2E, ALongAnswerEndsItsLinesBeforeTheScrollBarAndHebrewReadsFromTheRight)
{
    const QString folder = qEnvironmentVariable("TARVANE_SHOTS", QStringLiteral("/tmp"));
    present();
    model->start(kRepondre);
    QString answer;
    for (int i = 0; i < 30; ++i)
        answer += QStringLiteral("Le défilement du popup montre toute la réponse, mot après mot, jusqu'au bout. ");
    for (qsizetype at = 0; at < answer.size(); at += 37) {
        deliver(Event::delta(answer.mid(at, 37)));
        e2e::spinFor(0.005);
    }
    deliver(Event::finished(answer));
    e2e::spinFor(0.4);
    const auto* area = view->findChild<AnswerArea*>();
    ASSERT_TRUE(area);
    ASSERT_TRUE(area->verticalScrollBar()->isVisible());
    const int barLeft = area->verticalScrollBar()->mapTo(area, QPoint(0, 0)).x();
    for (QTextBlock block = area->document()->begin(); block.isValid(); block = block.next())
        for (int i = 0; i < block.layout()->lineCount(); ++i)
            EXPECT_LE(area->viewport()->x() + block.layout()->lineAt(i).naturalTextRect().right(), barLeft);
    e2e::screenshot().copy(host->frameGeometry().adjusted(-16, -16, 16, 16)).save(folder + QStringLiteral("/popup-long-answer.png"));

    model->start(kRepondre);
    deliver(Event::finished(QStringLiteral("שלום, זו תשובה בעברית שנכתבת מימין לשמאל.")));
    e2e::spinFor(0.4);
    area = view->findChild<AnswerArea*>();
    ASSERT_TRUE(area);
    const QTextBlock first = area->document()->begin();
    EXPECT_NEAR(first.layout()->lineAt(0).naturalTextRect().right(), area->viewport()->width(), 1);
    e2e::screenshot().copy(host->frameGeometry().adjusted(-16, -16, 16, 16)).save(folder + QStringLiteral("/popup-hebrew-answer.png"));
}

} // namespace
} // namespace tarvane::testing
