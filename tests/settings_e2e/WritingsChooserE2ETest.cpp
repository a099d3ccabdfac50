// The writings chooser on the real X11 desktop: the desktop's own chooser
// through the portal (played by a stand-in), Qt's own file dialog taking files
// and folders together where there is none, and the analysis's warning.
#include "TestHome.h"

#include "model/ProgramLocale.h"

#include "settings/SettingsWindowController.h"
#include "settings/WritingsChooser.h"
#include "platform/sim/SimDesktop.h"
#include "model/Prefs.h"
#include "platform/sim/MemorySettingsStore.h"
#include "support/AppProcess.h"
#include "support/QtTestEnvironment.h"
#include "support/Screen.h"
#include "support/Spin.h"
#include "support/Tool.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QScrollBar>
#include <QTreeView>
#include <QUrl>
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

// Fixture for the tests that drive a real WritingsChooser on screen. SetUp writes a small known
// folder, openChooser() shows a chooser on it and returns the visible list, and item() and click()
// find and press entries by name. DesktopChooser builds on it to bring in a portal.
class ChooserOnX11 : public test::TempHome {
protected:
    void SetUp() override
    {
        // Checked before anything is created: a skipped test has no temporary home, and
        // DesktopChooser::TearDown counts on that.
        if (!e2e::haveDisplay())
            GTEST_SKIP() << "needs the headless desktop (scripts/desktop.sh run -- ...)";
        // Qt's dialog as the program shows it: in French, its dates too.
        static const auto french = useProgramLanguage();
        TempHome::SetUp();
        // The accent is deliberate ground to cover: a path with it must survive both Qt's dialog
        // and the encoded addresses that uri() makes for the portal.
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
        // Qt's dialog holds several item views at once, among them the sidebar. Both the name and
        // the visibility are needed to pick the one listing that a person would be clicking in.
        for (auto* candidate : chooser.browser()->findChildren<QAbstractItemView*>()) {
            if (candidate->isVisible() && (candidate->objectName() == "listView" || candidate->objectName() == "treeView"))
                view = candidate;
        }
        EXPECT_TRUE(view);
        if (!view)
            return nullptr;
        // Qt's file model reads the folder in the background, so the rows come after show(). Three
        // are expected, boite, lettre.txt and notes.md; a.eml lies one level down and does not
        // count.
        e2e::spinUntil([&] { return view->model()->rowCount(view->rootIndex()) == 3; }, 5);
        // The listing is sorted after it is read: let it settle before pointing at a row.
        e2e::spinFor(0.5);
        return view;
    }

    // Looks from the first row under the view's root. match() is left at its default of a prefix
    // comparison and one hit, so a test file whose name begins like another's could be taken for
    // it. An entry that is not listed gives an invalid index, which makes this usable as a
    // condition to wait on.
    static QModelIndex item(QAbstractItemView* view, const QString& name)
    {
        const auto found = view->model()->match(view->model()->index(0, 0, view->rootIndex()), Qt::DisplayRole, name);
        return found.isEmpty() ? QModelIndex() : found.first();
    }

    // visualRect() is in viewport coordinates, so the event goes to the viewport and not to the
    // view. A plain click replaces the selection; with Control it adds to it. The assertion leaves
    // this helper only, not the calling test.
    static void click(QAbstractItemView* view, const QString& name, Qt::KeyboardModifiers modifiers = {})
    {
        const QModelIndex index = item(view, name);
        ASSERT_TRUE(index.isValid()) << name.toStdString();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->visualRect(index).center());
    }

    // Found by its standard role, so a change of its label or language does not break the lookup.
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
    // Control keeps the file already selected, so that one selection now mixes a file and a
    // folder.
    click(view, "boite", Qt::ControlModifier);
    click(view, "notes.md", Qt::ControlModifier);
    // The screenshot's folder may not exist yet on a fresh build.
    QDir().mkpath(SCREENSHOT_DIR);
    e2e::screenshot(QStringLiteral(SCREENSHOT_DIR "/writings-chooser.png"));
    ASSERT_TRUE(chooseButton(chooser)->isEnabled());
    QTest::mouseClick(chooseButton(chooser), Qt::LeftButton);
    // The chooser was opened with show(), not exec(), so its outcome is read from result() once
    // the click has been handled.
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    QStringList chosen = chooser.chosen();
    // Sorted because the test asks which entries were taken, not in which order they were clicked:
    // lettre.txt was first, yet boite leads the expected list.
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
    // xdotool points in screen coordinates, hence mapToGlobal() above. The two presses 80 ms apart
    // come back as ordinary X events, so their effect shows only once the event loop has run,
    // which the next wait allows for.
    ASSERT_TRUE(e2e::runTool(u"xdotool"_s, {u"mousemove"_s, QString::number(boite.x()), QString::number(boite.y()),
                                             u"click"_s, u"--repeat"_s, u"2"_s, u"--delay"_s, u"80"_s, u"1"_s}));
    ASSERT_TRUE(e2e::spinUntil([&] { return chooser.browser()->directory().path() == folder + "/boite"; }, 5))
        << chooser.browser()->directory().path().toStdString();
    // Entering a folder must not count as choosing it: the dialog stays open.
    EXPECT_TRUE(chooser.isVisible());

    chooser.browser()->setDirectory(folder);
    // Going back reloads the listing; clicking before boite is there again would find no index.
    ASSERT_TRUE(e2e::spinUntil([&] { return item(view, "boite").isValid(); }, 5));
    click(view, "boite");
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(e2e::spinUntil([&] { return chooser.browser()->directory().path() == folder + "/boite"; }, 5));
    EXPECT_TRUE(chooser.isVisible());

    // By now a folder has been selected and entered, so this also shows that nothing of that
    // browsing leaks into chosen() after a cancel.
    chooser.browser()->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(chooser.result(), QDialog::Rejected);
    EXPECT_TRUE(chooser.chosen().isEmpty());
}

TEST_F(ChooserOnX11, TooLittleTextGetsAWarningWithOneButton)
{
    // The preferences store is set for the whole process, so the test puts its own in memory and
    // takes it away again at the end.
    Prefs::useStore(std::make_shared<MemorySettingsStore>());
    SimDesktop sim;
    SettingsWindowController::Dialogs dialogs = SettingsWindowController::Dialogs::qt();
    // Only the choice of writings is replaced. The other dialogs stay Qt's, so the alert looked at
    // below is a real message box. The one file it hands over holds just "Bonjour", too little to
    // analyse.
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
    // The alert is modal and cannot be reached from the test's own line of control, so a timer
    // looks for it every 100 ms, copies what it shows and then closes it. The checks come later,
    // on the copies.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Stopped before the box is read and closed, so no later tick can treat it a second time.
        poll.stop();
        title = box->windowTitle();
        text = box->text();
        informative = box->informativeText();
        icon = box->icon();
        buttons = int(box->buttons().size());
        hasDefault = box->defaultButton() != nullptr;
        e2e::screenshot(QStringLiteral(SCREENSHOT_DIR "/too-small-alert.png"));
        // Return goes to the box itself and presses its default button, as a person would.
        QTest::keyClick(box, Qt::Key_Return);
    });
    poll.start(100);
    settings.analyzeWritings();
    // Checked before the event loop runs again: analyzeWritings() has returned with the reading
    // still under way, the button off and the status saying so.
    EXPECT_FALSE(settings.analyzeButton()->isEnabled());
    EXPECT_EQ(settings.analyzeStatus()->text(), u"Lecture des écrits…"_s);
    // The title doubles as the signal that the timer has met the alert; it stays empty until then.
    ASSERT_TRUE(e2e::spinUntil([&] { return !title.isEmpty(); }, 10));
    EXPECT_EQ(title, u"Pas assez de matière"_s);
    EXPECT_EQ(text, u"Pas assez de matière"_s);
    EXPECT_EQ(informative, u"Aucun texte exploitable dans cette sélection (il faut au moins quelques messages en "
                           ".txt, .md, .eml ou .emlx)."_s);
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(buttons, 1);
    EXPECT_TRUE(hasDefault);
    // With the alert answered, another analysis can be started.
    EXPECT_TRUE(settings.analyzeButton()->isEnabled());
    Prefs::useStore(nullptr);
}

// Every column as wide as its header and its cells, every place in the
// sidebar whole: nothing elided.
TEST_F(ChooserOnX11, QtsDialogShowsEveryColumnAndPlaceWhole)
{
    // The long name gives the name column a cell far wider than its header, so a column sized by
    // its header alone would fail.
    test::writeBytes(folder + "/une lettre au nom bien plus long que les autres.txt", QByteArray(1200, 'x'));
    WritingsChooser chooser;
    chooser.browser()->setDirectory(folder);
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&chooser));
    auto* details = chooser.browser()->findChild<QTreeView*>(u"treeView"_s);
    ASSERT_TRUE(details);
    // Four rows now: the three from SetUp and the long-named letter.
    ASSERT_TRUE(e2e::spinUntil([&] { return details->model()->rowCount(details->rootIndex()) == 4; }, 5));
    e2e::spinFor(0.5);
    QDir().mkpath(SCREENSHOT_DIR);
    e2e::screenshot(QStringLiteral(SCREENSHOT_DIR "/writings-chooser-qt.png"));

    QHeaderView* header = details->header();
    // Qt's file model has the name in column 0, the size in 1, the type in 2 and the date of
    // modification in 3; the checks below rely on this order.
    EXPECT_EQ(header->model()->headerData(3, Qt::Horizontal).toString(), u"Dernière modification"_s);
    for (int column = 0; column < header->count(); ++column) {
        // A hidden section reports a width of 0 and would fail the comparison for no reason.
        if (header->isSectionHidden(column))
            continue;
        const QString title = header->model()->headerData(column, Qt::Horizontal).toString();
        SCOPED_TRACE(title.toStdString());
        // Two lower bounds for each column: the header's own text here, then the width that each
        // of its cells asks for.
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column));
        for (int row = 0; row < details->model()->rowCount(details->rootIndex()); ++row) {
            const QModelIndex cell = details->model()->index(row, column, details->rootIndex());
            EXPECT_GE(header->sectionSize(column), details->sizeHintForIndex(cell).width()) << cell.data().toString().toStdString();
        }
    }
    // The dates in French, as the program's locale writes them.
    const QModelIndex first = details->model()->index(0, 3, details->rootIndex());
    // Which entry comes first depends on the sorting, so its name is read from row 0 and its date
    // from the disk, rather than naming a file here.
    const QDateTime modified = QFileInfo(folder + "/" + details->model()->index(0, 0, details->rootIndex()).data().toString()).lastModified();
    EXPECT_EQ(first.data().toString(), programLocale().toString(modified, QLocale::ShortFormat));
    const auto boite = details->model()->match(details->model()->index(0, 0, details->rootIndex()), Qt::DisplayRole, u"boite"_s);
    ASSERT_EQ(boite.size(), 1);
    // The type is Qt's own text, so this shows that Qt's translations are loaded and not just the
    // program's.
    EXPECT_EQ(boite[0].siblingAtColumn(2).data().toString(), u"Dossier"_s);

    auto* sidebar = chooser.browser()->findChild<QListView*>(u"sidebar"_s);
    ASSERT_TRUE(sidebar);
    ASSERT_GT(sidebar->model()->rowCount(), 0);
    for (int row = 0; row < sidebar->model()->rowCount(); ++row) {
        const QModelIndex place = sidebar->model()->index(row, 0);
        SCOPED_TRACE(place.data().toString().toStdString());
        // The place's left edge plus the width it asks for must fit in the viewport: one that
        // starts at 4 pixels and needs 150 wants at least 154.
        EXPECT_LE(sidebar->visualRect(place).left() + sidebar->sizeHintForIndex(place).width(),
                  sidebar->viewport()->width());
    }
    EXPECT_FALSE(sidebar->horizontalScrollBar()->isVisible());
}

// The desktop's chooser, played by a stand-in for the portal that notes each
// request and answers as told.
class DesktopChooser : public ChooserOnX11 {
protected:
    void SetUp() override
    {
        // A skip returns from the base's SetUp only, so the lines below run even without a
        // display, and TearDown has to put the variable back in that case too.
        ChooserOnX11::SetUp();
        savedDesktop_ = qgetenv("XDG_CURRENT_DESKTOP");
        // The chooser needs a session that names its desktop before it turns to the portal; the
        // case with an empty name in the last test shows the difference.
        qputenv("XDG_CURRENT_DESKTOP", "Test");
    }
    void TearDown() override
    {
        // Let go of first: its record lies in the temporary home that the base is about to tear
        // down.
        portal.reset();
        qputenv("XDG_CURRENT_DESKTOP", savedDesktop_);
        // Without a display the base never set up its home, so there is none to tear down.
        if (e2e::haveDisplay())
            ChooserOnX11::TearDown();
    }

    void startPortal(const QStringList& arguments)
    {
        record = root() + "/portal.jsonl";
        portal = std::make_unique<e2e::AppProcess>(QStringLiteral(TARVANE_PORTAL_STANDIN), QStringList{record} + arguments,
                                                   QProcessEnvironment::systemEnvironment(),
                                                   e2e::AppProcess::Errors::forwarded);
        ASSERT_TRUE(portal->waitForLine(u"ready"_s)) << "the stand-in portal did not take the bus name";
    }

    // Reads the record afresh at each call, one JSON object to a line. No file means that nothing
    // was asked, and the empty piece after the last line break is passed over.
    QList<QJsonObject> requests() const
    {
        QList<QJsonObject> out;
        QFile file(record);
        if (!file.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                out << QJsonDocument::fromJson(line).object();
        }
        return out;
    }

    // Percent-encoded: the é of the test folder becomes %C3%A9.
    static QString uri(const QString& path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); }

    // Runs the chooser from a window of ours; the question is answered with
    // `answer` (a button's name), Qt's dialog, if it comes, cancelled.
    QStringList choose(const char* answer)
    {
        QWidget owner;
        owner.resize(300, 200);
        owner.show();
        // The window must really be on screen, since its X11 identifier is what the portal is
        // given as the parent.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&owner));
        // The form expected in parent_window: the identifier in hexadecimal without a prefix, so
        // window 4194311 gives "x11:400007".
        ownerHandle = u"x11:"_s + QString::number(owner.winId(), 16);
        QTimer poll;
        // choose() below returns only when its dialogs are done, so they are answered from this
        // timer, which goes on ticking inside their event loops. One call may meet the question
        // first and Qt's dialog afterwards.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            if (auto* chooser = qobject_cast<WritingsChooser*>(modal)) {
                qtDialog = true;
                // Rejected at once, so a run that falls back to Qt's dialog yields an empty list;
                // qtDialog is what tells it from a plain cancel.
                chooser->browser()->reject();
            } else if (modal->objectName() == u"writingsKind"_s) {
                auto* box = static_cast<QMessageBox*>(modal);
                questionTitle = box->windowTitle();
                questionText = box->text();
                if (auto* button = box->findChild<QPushButton*>(QLatin1String(answer))) {
                    // One picture per test is enough; the flag lasts as long as the fixture
                    // object, which is new for each test.
                    if (!shot) {
                        e2e::screenshot(QStringLiteral(SCREENSHOT_DIR "/writings-question.png"));
                        shot = true;
                    }
                    button->click();
                }
            }
        });
        poll.start(50);
        return WritingsChooser::choose(&owner);
    }

    std::unique_ptr<e2e::AppProcess> portal;
    QString record;
    QString ownerHandle;
    QString questionTitle;
    QString questionText;
    // choose() only ever raises this, so a test with several cases lowers it before each one.
    bool qtDialog = false;
    bool shot = false;

private:
    QByteArray savedDesktop_;
};

TEST_F(DesktopChooser, AfterSayingFolderOrFilesTheDesktopsChooserTakesThem)
{
    const struct {
        const char* name;
        const char* answer;
        QStringList chosen;
        bool folders;
    } cases[] = {
        {"a folder", "folder", {folder}, true},
        {"files", "files", {folder + "/lettre.txt", folder + "/notes.md"}, false},
    };
    QDir().mkpath(SCREENSHOT_DIR);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes to the same path; removing it makes requests() count this case alone.
        QFile::remove(root() + "/portal.jsonl");
        QStringList arguments{u"--answer"_s, u"0"_s};
        for (const QString& path : c.chosen)
            arguments << uri(path);
        ASSERT_NO_FATAL_FAILURE(startPortal(arguments));
        qtDialog = false;
        // Compared without sorting: the files come back in the order in which the portal gave
        // them.
        EXPECT_EQ(choose(c.answer), c.chosen);
        EXPECT_FALSE(qtDialog);
        EXPECT_EQ(questionTitle, u"Choisir mes écrits"_s);
        EXPECT_EQ(questionText, u"Dossier ou fichiers de messages que VOUS avez écrits (.txt, .md, .eml, .emlx)."_s);
        const QList<QJsonObject> asked = requests();
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0]["title"].toString(), u"Choisir mes écrits"_s);
        EXPECT_EQ(asked[0]["parent_window"].toString(), ownerHandle);
        const QJsonObject options = asked[0]["options"].toObject();
        // A missing option also reads as false, so for files the request may either leave it out
        // or say no.
        EXPECT_EQ(options["directory"].toBool(), c.folders);
        EXPECT_TRUE(options["multiple"].toBool());
        EXPECT_TRUE(options["modal"].toBool());
        EXPECT_EQ(options["accept_label"].toString(), u"Choisir"_s);
        EXPECT_TRUE(options.contains(u"current_folder"_s));
        portal.reset();
    }
}

TEST_F(DesktopChooser, CancellingEitherStepChoosesNothing)
{
    ASSERT_NO_FATAL_FAILURE(startPortal({u"--answer"_s, u"1"_s}));
    EXPECT_TRUE(choose("cancel").isEmpty());
    EXPECT_TRUE(requests().isEmpty()) << "no chooser after Annuler";
    EXPECT_TRUE(choose("folder").isEmpty());
    EXPECT_EQ(requests().size(), 1);
    EXPECT_FALSE(qtDialog);
}

TEST_F(DesktopChooser, WithoutOneOrWhenItFailsQtsDialogOpens)
{
    const struct {
        const char* name;
        QStringList arguments;
        qsizetype requests;
        const char* desktop = "Test";
    } cases[] = {
        {"a portal without a file chooser", {u"--no-chooser"_s}, 0},
        {"a portal that fails the request", {u"--answer"_s, u"2"_s}, 1},
        {"a portal that leaves the bus", {u"--quit-on-open"_s}, 1},
        {"a session that names no desktop", {u"--answer"_s, u"0"_s, uri(folder)}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(root() + "/portal.jsonl");
        qputenv("XDG_CURRENT_DESKTOP", c.desktop);
        ASSERT_NO_FATAL_FAILURE(startPortal(c.arguments));
        qtDialog = false;
        // Left over from the previous case otherwise, which would hide that no question came.
        questionTitle.clear();
        EXPECT_TRUE(choose("folder").isEmpty());
        EXPECT_TRUE(qtDialog);
        EXPECT_EQ(questionTitle.isEmpty(), c.requests == 0) << "the question comes only with a chooser";
        EXPECT_EQ(requests().size(), c.requests);
        portal.reset();
    }
}

} // namespace
} // namespace tarvane
