// The answer lands exactly where the selection was, or nowhere, in the
// applications people write in: each case opens a document in a real
// application, selects as a person does, reads the selection as the shortcut
// does, writes the answer back as Return does, then reads the whole document
// (and the file it saves) and every other field.
#include "E2EDesktop.h"
#include "RealApplications.h"

#include "insert/Insert.h"
#include "support/QtTestEnvironment.h"
#include "support/Screen.h"
#include "support/Spin.h"
#include "support/Tool.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <deque>

namespace tarvane::e2e {
namespace {

using namespace Qt::Literals::StringLiterals;
using Kind = RealApplication::Kind;
using Insert::Target;

// The mousepad and kwrite rows spell this text out in their expected documents, so a change here
// must be made there too.
const QString kAnswer = u"Texte corrigé par Tarvane."_s;

const QStringList kFive{u"Premier paragraphe."_s, u"Deuxième paragraphe du texte."_s,
                        u"Troisième paragraphe, un peu plus long que les autres."_s, u"Quatrième paragraphe."_s,
                        u"Cinquième et dernier paragraphe."_s};

// Numbered from 1 but indexed from 0: sixty()[2] is "Paragraphe numéro 3 du long document."
QStringList sixty()
{
    QStringList paragraphs;
    for (int i = 1; i <= 60; ++i)
        paragraphs << u"Paragraphe numéro %1 du long document."_s.arg(i);
    return paragraphs;
}

// Works on its own copy, so the shared lists stay as they are. `at` counts from 0 and must exist
// in the list: with(kFive, 1, kAnswer) changes the second paragraph.
QStringList with(QStringList paragraphs, qsizetype at, const QString& text)
{
    paragraphs[at] = text;
    return paragraphs;
}

const QString kLines = u"Bonjour le monde.\nDeuxième ligne du texte.\nTroisième."_s;

// autofocus puts the caret in the field, so the row's keys reach it without a click.
const QString kTextarea = u"<textarea autofocus rows=\"6\" cols=\"60\">Première ligne du texte.\n"
                          "Deuxième ligne à corriger.</textarea>"_s;
const QString kContentEditable =
    u"<div id=\"corps\" contenteditable=\"true\" style=\"border:1px solid;padding:4px\">"
    "<div>Bonjour Claire,</div><div>Peux-tu relire ce paragraphe ?</div><div>Merci, Paul</div></div>"
    "<script>document.getElementById('corps').focus()</script>"_s;
// The script in kContentEditable focuses the body, not the subject field above it. An answer that
// landed in the wrong field would show up as a changed "Objet".
const QString kWebmail = u"<p><input aria-label=\"Objet\" value=\"Réunion\"></p>"_s + kContentEditable;
// Nothing here can be edited, so the answer has no place to land and the page must stay as it was.
const QString kReadOnly = u"<p>Un paragraphe de la page, à lire seulement.</p><p>Un autre paragraphe.</p>"_s;

// How a person selects: keys, or a triple click on a text of the page.
struct Selecting {
    // Used whenever it is not empty; tripleClickOn counts only when there are no keys.
    QString keys;
    QString tripleClickOn;
};

// One case. The name also labels the failure trace, the opened document and the screenshot file,
// so it has to be unique and fit for a file name.
struct Row {
    const char* name;
    Kind app;
    QString contents;
    Selecting select;
    // True puts the answer in place of the selection, false puts it after. After a whole line the
    // answer gets a line of its own; after part of a line it stays in that line, with a space on
    // each side.
    bool replacing;
    // What the shortcut must read.
    QString selected;
    // The whole document afterwards; nothing when it must not change.
    std::optional<QString> document;
    // The page's field that must keep its value.
    std::optional<std::pair<QString, QString>> untouchedField;
};

// Goes to the second line and selects it from its start to its end, without the line break. In
// kLines that is "Deuxième ligne du texte."
const Selecting kLine2{u"ctrl+Home Down Home shift+End"_s, {}};

const std::vector<Row>& rows()
{
    // In writerReplaceOverTwoParagraphs the keys stop after "Deuxième ", then extend to the end of
    // the third paragraph. The answer replaces both ends and the break between them, so five
    // paragraphs become four and the second reads "Deuxième Texte corrigé par Tarvane." In
    // writerAppendAfterAWordAndItsSpace, shift+ctrl+Right takes the space after "Premier" as well,
    // and the result must still have a single space on each side of the answer.
    static const std::vector<Row> all{
        {"mousepadReplace", Kind::mousepad, kLines, kLine2, true, u"Deuxième ligne du texte."_s,
         u"Bonjour le monde.\nTexte corrigé par Tarvane.\nTroisième."_s, {}},
        {"mousepadAppend", Kind::mousepad, kLines, kLine2, false, u"Deuxième ligne du texte."_s,
         u"Bonjour le monde.\nDeuxième ligne du texte.\nTexte corrigé par Tarvane.\nTroisième."_s, {}},
        {"mousepadAppendWithinALine", Kind::mousepad, kLines, {u"ctrl+Home shift+ctrl+Right"_s, {}}, false,
         u"Bonjour"_s, u"Bonjour Texte corrigé par Tarvane. le monde.\nDeuxième ligne du texte.\nTroisième."_s, {}},
        {"kwriteReplace", Kind::kwrite, kLines, kLine2, true, u"Deuxième ligne du texte."_s,
         u"Bonjour le monde.\nTexte corrigé par Tarvane.\nTroisième."_s, {}},
        {"kwriteAppend", Kind::kwrite, kLines, kLine2, false, u"Deuxième ligne du texte."_s,
         u"Bonjour le monde.\nDeuxième ligne du texte.\nTexte corrigé par Tarvane.\nTroisième."_s, {}},
        {"writerReplaceTheSecondParagraph", Kind::writer, kFive.join(u'\n'), kLine2, true, kFive[1],
         with(kFive, 1, kAnswer).join(u'\n'), {}},
        {"writerAppendToTheSecondParagraph", Kind::writer, kFive.join(u'\n'), kLine2, false, kFive[1],
         QStringList{kFive[0], kFive[1], kAnswer, kFive[2], kFive[3], kFive[4]}.join(u'\n'), {}},
        {"writerAppendAfterAWordAndItsSpace", Kind::writer, kFive.join(u'\n'), {u"ctrl+Home shift+ctrl+Right"_s, {}},
         false, u"Premier"_s, with(kFive, 0, u"Premier "_s + kAnswer + u" paragraphe."_s).join(u'\n'), {}},
        {"writerReplaceOverTwoParagraphs", Kind::writer, kFive.join(u'\n'),
         {u"ctrl+Home Down Home ctrl+Right shift+Down shift+End"_s, {}}, true,
         u"paragraphe du texte.\n"_s + kFive[2],
         QStringList{kFive[0], u"Deuxième "_s + kAnswer, kFive[3], kFive[4]}.join(u'\n'), {}},
        {"writerReplaceTheThirdOfSixty", Kind::writer, sixty().join(u'\n'), {u"ctrl+Home Down Down Home shift+End"_s, {}},
         true, sixty()[2], with(sixty(), 2, kAnswer).join(u'\n'), {}},
        {"firefoxTextarea", Kind::firefox, kTextarea, {u"ctrl+End shift+Home"_s, {}}, true,
         u"Deuxième ligne à corriger."_s, u"Première ligne du texte.\n"_s + kAnswer, {}},
        {"firefoxWebmailBody", Kind::firefox, kWebmail, kLine2, true, u"Peux-tu relire ce paragraphe ?"_s,
         u"Réunion\nBonjour Claire,\n"_s + kAnswer + u"\nMerci, Paul"_s, std::pair{u"Objet"_s, u"Réunion"_s}},
        {"firefoxReadOnlyPage", Kind::firefox, kReadOnly, {{}, u"Un paragraphe de la page"_s}, false,
         u"Un paragraphe de la page, à lire seulement."_s, std::nullopt, {}},
        {"chromiumTextarea", Kind::chromium, kTextarea, {u"ctrl+End shift+Home"_s, {}}, true,
         u"Deuxième ligne à corriger."_s, u"Première ligne du texte.\n"_s + kAnswer, {}},
        {"chromiumContentEditable", Kind::chromium, kContentEditable, kLine2, true,
         u"Peux-tu relire ce paragraphe ?"_s, u"Bonjour Claire,\n"_s + kAnswer + u"\nMerci, Paul"_s, {}},
    };
    return all;
}

// One test per application: it is started once, at its first row, and each
// row opens a document of its own in it.
class LandingE2E : public ::testing::TestWithParam<Kind> {
protected:
    // Runs once for the whole instantiation, so the five applications share one desktop. Without a
    // display desk_ stays null, and SetUp skips on that.
    static void SetUpTestSuite()
    {
        if (haveDisplay())
            desk_ = std::make_unique<E2EDesktop>();
    }
    static void TearDownTestSuite() { desk_.reset(); }

    void SetUp() override
    {
        if (!desk_)
            GTEST_SKIP() << "needs the headless desktop (scripts/desktop.sh run -- ...)";
    }

    // Searches the front application's accessibility tree level by level for the first element
    // whose value starts with `text` and that has a frame, then clicks three times in it. The
    // application must therefore already be in front.
    static void tripleClickOn(const QString& text)
    {
        Accessibility& ax = desk_->desktop().accessibility;
        const auto front = desk_->desktop().workspace.frontmostApplication();
        ASSERT_TRUE(front);
        std::deque<AXElement> pending{ax.application(front->pid)};
        std::optional<QRectF> frame;
        while (!pending.empty() && !frame) {
            // A copy, because pop_front destroys the element in the queue while its value and
            // children are still to be read.
            const AXElement element = pending.front();
            pending.pop_front();
            if (axGet<QString>(ax, element, u"AXValue"_s).value_or(QString()).startsWith(text))
                frame = axGet<QRectF>(ax, element, u"AXFrame"_s);
            for (const AXElement& child :
                 axGet<std::vector<AXElement>>(ax, element, u"AXChildren"_s).value_or(std::vector<AXElement>{}))
                pending.push_back(child);
        }
        ASSERT_TRUE(frame) << "no text starting with " << text.toStdString();
        // A little inside the left edge and halfway down, so that the click falls on the text: a
        // frame at left 100, top 200 and height 20 gives (120, 210).
        const QPoint at(static_cast<int>(frame->left() + 20), static_cast<int>(frame->center().y()));
        // The clicks must follow each other quickly to count as one triple click, which selects
        // the paragraph; slower ones would be separate single clicks.
        runCommand(u"xdotool"_s, {u"mousemove"_s, QString::number(at.x()), QString::number(at.y()), u"click"_s,
                                  u"--repeat"_s, u"3"_s, u"--delay"_s, u"80"_s, u"1"_s});
        // xdotool only sends the clicks; the application still needs a moment to handle them and
        // make its selection.
        spinFor(0.4);
    }

    void runRow(RealApplication& app, const Row& row);

    static inline std::unique_ptr<E2EDesktop> desk_;
};

TEST_P(LandingE2E, TheAnswerLandsWhereTheSelectionWasOrNowhere)
{
    RealApplication app(GetParam(), *desk_);
    if (!app.available())
        GTEST_SKIP() << app.name() << " is not installed";
    for (const Row& row : rows()) {
        if (row.app != GetParam())
            continue;
        SCOPED_TRACE(row.name);
        // A failed assertion in runRow ends that row only, so the application's other rows still
        // run.
        runRow(app, row);
    }
}

void LandingE2E::runRow(RealApplication& app, const Row& row)
{
    // The desktop and its log outlive the row. Remembering the length here lets the checks below
    // look at this row's lines alone.
    const qsizetype earlierLines = desk_->logLines().size();
    const auto opened = app.open(row.contents, QString::fromLatin1(row.name));
    ASSERT_TRUE(opened) << app.name() << " did not show the document";
    // Read before anything is selected or pasted: it is the expected text for a row whose document
    // must not change.
    const auto before = app.documentText();
    ASSERT_TRUE(before);

    if (!row.select.keys.isEmpty())
        desk_->keys(row.select.keys);
    else
        tripleClickOn(row.select.tripleClickOn);
    const auto capture = desk_->capture();
    ASSERT_TRUE(capture) << qPrintable(desk_->logLines().join(u'\n'));
    // Trimmed because a selection made by word may include the space after it: "Premier " is
    // compared as "Premier". The row's own text must therefore have no space at its ends.
    EXPECT_EQ(capture->text.trimmed(), row.selected) << "what the shortcut reads";
    EXPECT_TRUE(capture->rect) << "the popup can open beside the selection";
    EXPECT_EQ(capture->sourceApp->localizedName, QString::fromUtf8(app.name())) << "named as the menus name it";

    // Filled by the callback, which may come later from the event loop. The assertion on `calls`
    // below guards the reads of `target` further down.
    std::optional<Target> target;
    int calls = 0;
    Insert::paste(desk_->desktop(), kAnswer, *capture, row.replacing, [&](Target landed, Insert::Restore) {
        target = landed;
        ++calls;
    });
    ASSERT_TRUE(spinUntil([&] { return calls > 0; }, 15));
    spinFor(1);  // a late or second paste would show by now
    screenshot(u"/tmp/landing-%1.png"_s.arg(QString::fromLatin1(row.name)));

    // An absent document means "unchanged", which is not the same as an expected empty text.
    const QString expected = row.document.value_or(*before);
    const QString shown = app.documentText().value_or(QString());
    // An empty text is the start of any text, so a failed read would pass the prefix check without
    // the test for emptiness.
    if (app.kind() == Kind::writer) {
        // Writer shows accessibility the paragraphs on screen only; its file has them all.
        EXPECT_TRUE(!shown.isEmpty() && expected.startsWith(shown)) << "shown:\n" << qPrintable(shown);
    } else {
        EXPECT_EQ(shown, expected) << "the whole document, through accessibility";
    }
    const QStringList log = desk_->logLines().mid(earlierLines);
    if (row.document) {
        // Any of these three ways of landing will do, as applications differ in how they take the
        // text; the document checks decide whether it went to the right place.
        EXPECT_TRUE(target->kind == Target::Kind::written || target->kind == Target::Kind::focused
                    || target->kind == Target::Kind::composer)
            << "landed as " << Insert::describe(*target).toStdString() << "\n" << qPrintable(log.join(u'\n'));
    } else {
        EXPECT_EQ(target->kind, Target::Kind::none) << qPrintable(log.join(u'\n'));
        for (const QString& line : log) {
            EXPECT_FALSE(line.contains(u"texte présent"_s)) << "no landing is logged: " << qPrintable(line);
        }
    }
    if (row.untouchedField) {
        EXPECT_EQ(app.fieldValue(row.untouchedField->first), row.untouchedField->second);
    }
    // Skipped when there is no saved text to read. Both sides are trimmed, so a final line break
    // in the file makes no difference. For Writer this is the check that covers the paragraphs off
    // screen.
    if (const auto saved = app.savedText()) {
        EXPECT_EQ(saved->trimmed(), expected.trimmed()) << "the saved file";
    }
    // The wait above ends at the first call; this catches a second one made during the extra
    // second.
    EXPECT_EQ(calls, 1);
}

// The last argument names the tests, so that one application can be picked with a filter ending in
// /firefox.
INSTANTIATE_TEST_SUITE_P(Applications, LandingE2E,
                         ::testing::Values(Kind::mousepad, Kind::kwrite, Kind::writer, Kind::firefox, Kind::chromium),
                         [](const auto& info) {
                             switch (info.param) {
                             case Kind::mousepad: return std::string("mousepad");
                             case Kind::kwrite: return std::string("kwrite");
                             case Kind::writer: return std::string("writer");
                             case Kind::firefox: return std::string("firefox");
                             case Kind::chromium: return std::string("chromium");
                             }
                             // Reached only by a kind without a case above. googletest does not
                             // accept "?" in a test name, so a new application needs its case here
                             // as well as its rows.
                             return std::string("?");
                         });

// Nothing reads the pointer; its initialisation registers the environment before the tests start.
[[maybe_unused]] const auto* const kQtEnvironment = addQtTestEnvironment<QApplication>("landing_e2e");

} // namespace
} // namespace tarvane::e2e
