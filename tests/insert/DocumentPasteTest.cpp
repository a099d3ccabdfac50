/*
 * Checks pastes into a document whose paragraphs are separate text objects, so that one selection
 * can span several of them. Each test selects in the paragraphs, focuses one, reads the selection
 * with Selection::capture and hands that capture to the fixture's paste. Time then moves only
 * through the simulated queue, and the test compares the target reported and the paragraphs left.
 * The capture has to be taken before the paste, since it is what the current selection is checked
 * against.
 */
#include "InsertFixture.h"

#include "bridge/Selection.h"
#include "model/Prefs.h"
#include "platform/sim/MemorySettingsStore.h"

namespace tarvane::testing {
namespace {

using Insert::Target;

// The tests select by offsets into these texts. In the second, "Deuxième " takes 9 characters and
// "paragraphe du texte." the other 20, 29 in all; in the third, "Troisième" takes 9.
const QStringList kParagraphs{QStringLiteral("Premier paragraphe."), QStringLiteral("Deuxième paragraphe du texte."),
                              QStringLiteral("Troisième ligne."), QStringLiteral("Quatrième."),
                              QStringLiteral("Cinquième et dernier paragraphe.")};

// A word processor's document of five paragraphs, each a text object of its
// own; a paste over a selection replaces it whole, joining the paragraphs at
// its ends. The selection is read as the shortcut reads it, then the answer
// goes back.
class DocumentPasteTest : public InsertFixture {
protected:
    DocumentPasteTest()
    {
        Prefs::useStore(settings);
        SimElement& page = writer.addWindow().setFrame({0, 0, 1000, 800});
        document = &page.addChild(QStringLiteral("document text"));
        document->setDocument(true);
        for (qsizetype i = 0; i < kParagraphs.size(); ++i) {
            document->addChild(QStringLiteral("AXTextArea"))
                .setText(kParagraphs[i])
                .setSettable(true)
                .setFrame({50, 100 + 20.0 * i, 900, 18});
        }
        // The base fixture has put the mail application in front, and the capture has to read the
        // writer instead.
        sim.bringToFront(&writer);
    }
    // Prefs is reached without an instance, so this test's store is detached before the next test
    // runs.
    ~DocumentPasteTest() override { Prefs::useStore(nullptr); }

    // Looks the child up afresh each time: after a paste that joins or splits paragraphs, the same
    // index can mean another one.
    SimElement& paragraph(std::size_t i) { return *document->children()[i]; }

    QStringList texts()
    {
        QStringList all;
        for (const auto& child : document->children())
            all << child->text().value_or(QString());
        return all;
    }

    // Turns the callback of Selection::capture into a return value. The callback writes to a local
    // variable, so the queue is drained before the function returns. A refusal fails the test,
    // which still goes on with an empty capture.
    Capture captureNow()
    {
        std::optional<Capture> captured;
        Selection::capture(sim.desktop(), [&](std::optional<Capture> read, std::optional<Selection::Refusal>) {
            captured = std::move(read);
        });
        sim.queue().runUntilIdle();
        EXPECT_TRUE(captured);
        return captured.value_or(Capture{});
    }

    std::shared_ptr<MemorySettingsStore> settings = std::make_shared<MemorySettingsStore>();
    SimApplication& writer = sim.addApplication(42, QStringLiteral("LibreOffice Writer"));
    SimElement* document = nullptr;
};

TEST_F(DocumentPasteTest, ASelectionOverTwoParagraphsIsReplacedWholeAndNothingElse)
{
    paragraph(1).select(9, 20);  // "paragraphe du texte."
    paragraph(2).select(0, 9);   // "Troisième"
    writer.focus(&paragraph(2));
    const Capture capture = captureNow();
    ASSERT_EQ(capture.text, QStringLiteral("paragraphe du texte.\nTroisième"));

    auto result = paste(QStringLiteral("texte corrigé, et la"), true, capture);
    sim.queue().advance(10);

    ASSERT_EQ(result->calls, 1);
    EXPECT_EQ(*result->target, Target::focused());
    // What is left of the two paragraphs, "Deuxième " and " ligne.", is joined around the answer,
    // so five paragraphs become four.
    EXPECT_EQ(texts(), (QStringList{kParagraphs[0], QStringLiteral("Deuxième texte corrigé, et la ligne."),
                                    kParagraphs[3], kParagraphs[4]}));
    // A single paste replaces the whole selection; there is not one for each paragraph.
    EXPECT_EQ(countPosted(KeyCodes::V, EventFlags::Command), 1);
}

TEST_F(DocumentPasteTest, AnAnswerOfSeveralLinesBecomesParagraphsInPlace)
{
    paragraph(1).select(0, 29);
    writer.focus(&paragraph(1));
    const Capture capture = captureNow();

    auto result = paste(QStringLiteral("Un.\nDeux."), true, capture);
    sim.queue().advance(10);

    EXPECT_EQ(*result->target, Target::focused());
    // The line break in the answer splits the replaced paragraph in two, so five become six.
    EXPECT_EQ(texts(), (QStringList{kParagraphs[0], QStringLiteral("Un."), QStringLiteral("Deux."), kParagraphs[2],
                                    kParagraphs[3], kParagraphs[4]}));
}

TEST_F(DocumentPasteTest, AppendingAfterSeveralParagraphsGoesAfterTheLastOne)
{
    paragraph(1).select(9, 20);
    paragraph(2).select(0, 9);
    writer.focus(&paragraph(2));
    const Capture capture = captureNow();

    auto result = paste(QStringLiteral(" (vu)"), false, capture);
    sim.queue().advance(10);

    EXPECT_EQ(*result->target, Target::focused());
    // Both selected parts stay. The answer goes in at offset 9 of the third paragraph, the end of
    // the selection, and brings its own leading space.
    EXPECT_EQ(texts(), (QStringList{kParagraphs[0], kParagraphs[1], QStringLiteral("Troisième (vu) ligne."),
                                    kParagraphs[3], kParagraphs[4]}));
}

// The application's own selection over several paragraphs cannot be put
// back; when it is no longer the one read, nothing is pasted anywhere.
TEST_F(DocumentPasteTest, ASelectionOverParagraphsThatChangedIsNotPastedOver)
{
    paragraph(1).select(9, 20);
    paragraph(2).select(0, 9);
    writer.focus(&paragraph(2));
    const Capture capture = captureNow();
    // The paragraphs keep their text and only the selection moves, to a bare caret in the third
    // one. That alone must stop the paste before any key is posted.
    paragraph(1).select(0, 0);
    paragraph(2).select(3, 0);

    auto result = paste(QStringLiteral("texte corrigé"), true, capture);
    sim.queue().advance(10);

    EXPECT_EQ(*result->target, Target::none(Target::Reason::placeChanged));
    EXPECT_EQ(texts(), kParagraphs);
    EXPECT_EQ(countPosted(KeyCodes::V, EventFlags::Command), 0);
}

} // namespace
} // namespace tarvane::testing
