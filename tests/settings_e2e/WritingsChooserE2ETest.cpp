// Qt's own file dialog taking files and folders together, and the analysis's
// warning, on the real X11 desktop.
#include "TestHome.h"

#include "settings/SettingsWindowController.h"
#include "settings/WritingsChooser.h"
#include "platform/sim/SimDesktop.h"
#include "model/Prefs.h"
#include "platform/sim/MemorySettingsStore.h"
#include "support/QtTestEnvironment.h"
#include "support/Screen.h"
#include "support/Spin.h"
#include "support/Tool.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QAbstractItemView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace tarvane {
namespace {

class ChooserOnX11 : public test::TempHome {
protected:
    void SetUp() override
    {
        if (!e2e::haveDisplay())
            GTEST_SKIP() << "needs the headless desktop (scripts/desktop.sh run -- ...)";
        TempHome::SetUp();
        folder = root() + "/écrits";
        test::writeBytes(folder + "/lettre.txt", "Bonjour");
        test::writeBytes(folder + "/boite/a.eml", "Salut");
        test::writeBytes(folder + "/notes.md", "Notes");
    }

    // The chooser open on the test's folder, its listing loaded.
    QAbstractItemView* openChooser(WritingsChooser& chooser)
    {
        chooser.browser()->setDirectory(folder);
        chooser.show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&chooser));
        // The list or the detailed view, whichever the dialog shows.
        QAbstractItemView* view = nullptr;
        for (auto* candidate : chooser.browser()->findChildren<QAbstractItemView*>()) {
            if (candidate->isVisible() && (candidate->objectName() == "listView" || candidate->objectName() == "treeView"))
                view = candidate;
        }
        EXPECT_TRUE(view);
        if (!view)
            return nullptr;
        e2e::spinUntil([&] { return view->model()->rowCount(view->rootIndex()) == 3; }, 5);
        // The listing is sorted after it is read: let it settle before pointing at a row.
        e2e::spinFor(0.5);
        return view;
    }

    static QModelIndex item(QAbstractItemView* view, const QString& name)
    {
        const auto found = view->model()->match(view->model()->index(0, 0, view->rootIndex()), Qt::DisplayRole, name);
        return found.isEmpty() ? QModelIndex() : found.first();
    }

    static void click(QAbstractItemView* view, const QString& name, Qt::KeyboardModifiers modifiers = {})
    {
        const QModelIndex index = item(view, name);
        ASSERT_TRUE(index.isValid()) << name.toStdString();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->visualRect(index).center());
    }

    static QPushButton* chooseButton(WritingsChooser& chooser)
    {
        return chooser.browser()->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
    }

    QString folder;
};

TEST_F(ChooserOnX11, TakesFilesAndFoldersTogetherUnderItsTitleAndMessage)
{
    WritingsChooser chooser;
    QAbstractItemView* view = openChooser(chooser);
    ASSERT_TRUE(view);
    EXPECT_EQ(chooser.windowTitle(), u"Choisir mes écrits"_s);
    const auto* message = chooser.findChild<QLabel*>(u"message"_s);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), u"Dossier ou fichiers de messages que VOUS avez écrits (.txt, .md, .eml, .emlx)."_s);

    // A file first: the dialog's folder mode alone would refuse it.
    click(view, "lettre.txt");
    click(view, "boite", Qt::ControlModifier);
    click(view, "notes.md", Qt::ControlModifier);
    QDir().mkpath(SCREENSHOT_DIR);
    e2e::screenshot(QStringLiteral(SCREENSHOT_DIR "/writings-chooser.png"));
    ASSERT_TRUE(chooseButton(chooser)->isEnabled());
    QTest::mouseClick(chooseButton(chooser), Qt::LeftButton);
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    QStringList chosen = chooser.chosen();
    chosen.sort();
    EXPECT_EQ(chosen, (QStringList{folder + "/boite", folder + "/lettre.txt", folder + "/notes.md"}));
}

TEST_F(ChooserOnX11, ADoubleClickOrReturnOpensAFolderAndCancellingChoosesNothing)
{
    WritingsChooser chooser;
    QAbstractItemView* view = openChooser(chooser);
    ASSERT_TRUE(view);
    // A person's double click, through the X server.
    const QPoint boite = view->viewport()->mapToGlobal(view->visualRect(item(view, "boite")).center());
    ASSERT_TRUE(e2e::runTool(u"xdotool"_s, {u"mousemove"_s, QString::number(boite.x()), QString::number(boite.y()),
                                             u"click"_s, u"--repeat"_s, u"2"_s, u"--delay"_s, u"80"_s, u"1"_s}));
    ASSERT_TRUE(e2e::spinUntil([&] { return chooser.browser()->directory().path() == folder + "/boite"; }, 5))
        << chooser.browser()->directory().path().toStdString();
    EXPECT_TRUE(chooser.isVisible());

    chooser.browser()->setDirectory(folder);
    ASSERT_TRUE(e2e::spinUntil([&] { return item(view, "boite").isValid(); }, 5));
    click(view, "boite");
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(e2e::spinUntil([&] { return chooser.browser()->directory().path() == folder + "/boite"; }, 5));
    EXPECT_TRUE(chooser.isVisible());

    chooser.browser()->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(chooser.result(), QDialog::Rejected);
    EXPECT_TRUE(chooser.chosen().isEmpty());
}

TEST_F(ChooserOnX11, TooLittleTextGetsAWarningWithOneButton)
{
    Prefs::useStore(std::make_shared<MemorySettingsStore>());
    SimDesktop sim;
    SettingsWindowController::Dialogs dialogs = SettingsWindowController::Dialogs::qt();
    dialogs.chooseWritings = [this](QWidget*) { return QStringList{folder + "/lettre.txt"}; };
    SettingsWindowController settings(sim.desktop(), nullptr, [] {}, [](bool) {}, dialogs);
    settings.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings.window()));

    QString title, text, informative;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    bool hasDefault = false;
    // The alert comes once the writings are read, away from the window.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        title = box->windowTitle();
        text = box->text();
        informative = box->informativeText();
        icon = box->icon();
        buttons = int(box->buttons().size());
        hasDefault = box->defaultButton() != nullptr;
        e2e::screenshot(QStringLiteral(SCREENSHOT_DIR "/too-small-alert.png"));
        QTest::keyClick(box, Qt::Key_Return);
    });
    poll.start(100);
    settings.analyzeWritings();
    EXPECT_FALSE(settings.analyzeButton()->isEnabled());
    EXPECT_EQ(settings.analyzeStatus()->text(), u"Lecture des écrits…"_s);
    ASSERT_TRUE(e2e::spinUntil([&] { return !title.isEmpty(); }, 10));
    EXPECT_EQ(title, u"Pas assez de matière"_s);
    EXPECT_EQ(text, u"Pas assez de matière"_s);
    EXPECT_EQ(informative, u"Aucun texte exploitable dans cette sélection (il faut au moins quelques messages en "
                           ".txt, .md, .eml ou .emlx)."_s);
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(buttons, 1);
    EXPECT_TRUE(hasDefault);
    EXPECT_TRUE(settings.analyzeButton()->isEnabled());
    Prefs::useStore(nullptr);
}

} // namespace
} // namespace tarvane
