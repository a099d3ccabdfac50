// Tab and Shift+Tab between the popup's buttons, the focus drawn, and the
// keys shown where their action is.
#include "PopupViewFixture.h"

#include "model/Prefs.h"
#include "platform/SettingsStore.h"
#include "popup/PopupPanel.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QImage>
#include <QPushButton>

namespace tarvane::testing {
namespace {

using Event = AssistantRunner::Event;

const Action kRepondre = PopupModelFixture::action(QStringLiteral("repondre"));
const Action kLibre = PopupModelFixture::action(QStringLiteral("libre"));

enum class Phase { menu, prompting, running, done, failed };

QString accessibleText(QWidget* widget, QAccessible::Text kind)
{
    QAccessibleInterface* accessible = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    return accessible ? accessible->text(kind) : QString();
}

class FocusAndKeys : public PopupViewFixture {
protected:
    void arrange(Phase phase)
    {
        show();
        switch (phase) {
        case Phase::menu:
            break;
        case Phase::prompting:
            model->start(kLibre);
            model->setFreeText(QStringLiteral("en trois points"));
            break;
        case Phase::running:
            model->start(kRepondre);
            break;
        case Phase::done:
            model->start(kRepondre);
            deliver(Event::finished(QStringLiteral("Oui, avec plaisir.")));
            break;
        case Phase::failed:
            model->start(kRepondre);
            deliver(Event::failed(QStringLiteral("claude a échoué")));
            break;
        }
        // A new content is shown by the event loop; Tab passes over hidden widgets.
        QCoreApplication::processEvents();
    }

    static QString focusName() { return accessibleText(QApplication::focusWidget(), QAccessible::Name); }

    // The names the focus goes through, one Tab (or Shift+Tab) at a time.
    QStringList tabs(int count, bool back = false)
    {
        QStringList names;
        for (int i = 0; i < count; ++i) {
            press(back ? Qt::Key_Backtab : Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
            names << focusName();
        }
        return names;
    }

    template <typename T = QAbstractButton>
    T* named(const QString& name) const
    {
        for (T* widget : view->findChildren<T*>())
            if (accessibleText(widget, QAccessible::Name) == name)
                return widget;
        return nullptr;
    }
};

TEST_F(FocusAndKeys, TabAndShiftTabGoRoundTheButtonsOfEachPhase)
{
    const QStringList chips{"Familier", "Soutenu", "Neutre"};
    QStringList rows;
    for (const Action& action : Action::defaults())
        rows << action.title;
    const struct {
        const char* name;
        Phase phase;
        QStringList round;  // from the first button to the last
    } cases[] = {
        {"menu", Phase::menu, chips + rows},
        {"prompting", Phase::prompting, QStringList{"Annuler", "Lancer"} + chips},
        {"running", Phase::running, chips + QStringList{"Arrêter"}},
        {"done", Phase::done, chips + QStringList{"Relancer", "Copier", "Insérer"}},
        {"failed", Phase::failed, chips + QStringList{"Fermer", "Réessayer"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        arrange(c.phase);
        const qsizetype n = c.round.size();
        if (c.phase == Phase::prompting) {
            EXPECT_TRUE(view->promptFocused());
            // From the field, round the buttons and back to it.
            QStringList expected = c.round;
            expected << accessibleText(QApplication::focusWidget(), QAccessible::Name);
            EXPECT_EQ(tabs(n + 1), expected);
            EXPECT_TRUE(view->promptFocused()) << "back in the field";
            EXPECT_EQ(model->freeText(), QStringLiteral("en trois points")) << "no tab typed";
        } else {
            EXPECT_EQ(tabs(n + 1), c.round + QStringList{c.round.first()}) << "round and back to the first";
            // Back from the first: the last, and so on up to the second.
            QStringList backwards(c.round.crbegin(), c.round.crend());
            backwards.removeLast();
            EXPECT_EQ(tabs(n - 1, true), backwards);
        }
        window.reset();
    }
}

// Opened in its window as the program opens it, the popup holds the keyboard
// itself: no button has it, so Return starts the highlighted action.
TEST_F(FocusAndKeys, APopupOpensWithTheKeyboardOnNoButton)
{
    open(Action::defaults());
    auto* popup = new PopupView(*model);
    PopupPanel panel(popup, false, false);
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    EXPECT_EQ(QApplication::focusWidget(), popup) << "on " << focusName().toStdString();
    model->setHighlighted(2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(model->phase(), PopupPhase::running(Action::defaults().at(2)));
}

// Each new content starts with the keyboard on the view (or in the field),
// whichever button had it before: Return is the new content's again.
TEST_F(FocusAndKeys, EachNewContentStartsWithTheKeyboardOnNoButton)
{
    arrange(Phase::menu);
    tabs(5);
    model->start(kLibre);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->promptFocused());
    model->setFreeText(QStringLiteral("en trois points"));
    tabs(2);
    EXPECT_EQ(focusName(), QStringLiteral("Lancer"));
    press(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::processEvents();
    ASSERT_EQ(model->phase(), PopupPhase::running(kLibre));
    EXPECT_EQ(QApplication::focusWidget(), view) << "on " << focusName().toStdString();
    deliver(Event::finished(QStringLiteral("Oui.")));
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), view) << "on " << focusName().toStdString();
    tabs(5);
    EXPECT_EQ(focusName(), QStringLiteral("Copier"));
    press(Qt::Key_3, Qt::ControlModifier, QStringLiteral("3"));
    QCoreApplication::processEvents();
    EXPECT_EQ(model->phase(), PopupPhase::running(kLibre));
    EXPECT_EQ(QApplication::focusWidget(), view) << "on " << focusName().toStdString();
}

// In the menu the highlight shows where the keyboard is: Tab onto a row
// highlights it, the arrows and the pointer take the keyboard along.
TEST_F(FocusAndKeys, TheKeyboardOnARowMovesWithTheHighlight)
{
    arrange(Phase::menu);
    tabs(5);
    EXPECT_EQ(focusName(), Action::defaults().at(1).title);
    EXPECT_EQ(model->highlighted(), 1);
    press(Qt::Key_Down);
    EXPECT_EQ(model->highlighted(), 2);
    EXPECT_EQ(focusName(), Action::defaults().at(2).title);
    model->setHighlighted(5);
    EXPECT_EQ(focusName(), Action::defaults().at(5).title);
    tabs(1, true);
    EXPECT_EQ(model->highlighted(), 4);
}

// The button that has the keyboard is drawn otherwise than when it has not.
TEST_F(FocusAndKeys, TheFocusedButtonIsDrawnDifferently)
{
    const struct {
        Phase phase;
        const char* button;
    } cases[] = {
        {Phase::done, "Copier"},   {Phase::done, "Insérer"}, {Phase::done, "Relancer"},
        {Phase::done, "Familier"}, {Phase::done, "Neutre"},  {Phase::prompting, "Annuler"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        arrange(c.phase);
        // The neutral register is the one selected: its look with the focus is on the accent.
        model->setRegistre(Registre::neutre);
        QAbstractButton* button = named(QString::fromUtf8(c.button));
        ASSERT_TRUE(button);
        const QImage without = button->grab().toImage();
        for (int i = 0; i < 20 && !button->hasFocus(); ++i)
            tabs(1);
        ASSERT_TRUE(button->hasFocus());
        const QImage with = button->grab().toImage();
        EXPECT_NE(with, without) << "the focus is not seen";
        tabs(1);
        EXPECT_FALSE(button->hasFocus());
        EXPECT_EQ(button->grab().toImage(), without) << "drawn as before once the focus left";
        window.reset();
    }
}

// "Insérer  Entrée": the key in the button's text; screen readers get the
// title as its name and the key as its description.
TEST_F(FocusAndKeys, EveryButtonShowsItsKey)
{
    const struct {
        const char* name;
        Phase phase;
        InsertMode mode;
        QStringList texts;
    } cases[] = {
        {"prompting", Phase::prompting, InsertMode::append, {"Annuler  Échap", "Lancer  Entrée"}},
        {"running", Phase::running, InsertMode::append, {"Arrêter  Échap"}},
        {"done, append", Phase::done, InsertMode::append, {"Copier  Ctrl+C", "Insérer  Entrée"}},
        {"done, replace", Phase::done, InsertMode::replace, {"Copier  Ctrl+C", "Remplacer  Entrée"}},
        {"failed", Phase::failed, InsertMode::append, {"Fermer  Échap", "Réessayer  Entrée"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setValue(QStringLiteral("insertMode"), rawValue(c.mode));
        arrange(c.phase);
        QStringList texts;
        for (QPushButton* button : view->findChildren<QPushButton*>()) {
            texts << button->text();
            const QStringList parts = button->text().split(QStringLiteral("  "));
            ASSERT_EQ(parts.size(), 2) << button->text().toStdString();
            EXPECT_EQ(accessibleText(button, QAccessible::Name), parts[0]);
            EXPECT_EQ(accessibleText(button, QAccessible::Description), parts[1]);
        }
        EXPECT_EQ(texts, c.texts);
        window.reset();
    }

    arrange(Phase::menu);
    const QStringList chips{"Familier", "Soutenu", "Neutre"};
    for (int i = 0; i < 3; ++i) {
        QAbstractButton* chip = named(chips[i]);
        ASSERT_TRUE(chip);
        EXPECT_TRUE(chip->toolTip().endsWith(QStringLiteral(" (Ctrl+%1)").arg(i + 1))) << chip->toolTip().toStdString();
        EXPECT_EQ(accessibleText(chip, QAccessible::Description), chip->toolTip());
    }
}

} // namespace
} // namespace tarvane::testing
