/*
 * Checks how a selection shared out between several accessibility objects is read back as one text
 * with its place. One simulated application has a text object for each paragraph, the other a web
 * page whose texts stand for their children by object characters. The tests set each object's
 * share of the selection, run a capture, and compare the text, the spans, the focus and the
 * rectangle. PRIMARY comes in where accessibility shows a part of the selection only or cannot
 * resolve it. Cases in a loop share one fixture, so each first undoes what the previous one left.
 */
#include "CaptureFixture.h"

#include "Printers.h"

#include <gtest/gtest.h>

namespace tarvane {
namespace {

using namespace Qt::Literals::StringLiterals;

const QStringList kParagraphs{u"Premier paragraphe."_s, u"Deuxième paragraphe du texte."_s,
                              u"Troisième ligne, plus longue que les autres."_s, u"Quatrième."_s,
                              u"Cinquième et dernier paragraphe."_s};

// A word processor: each paragraph of the document is a text object of its
// own, with its own share of the selection; the caret's paragraph has the focus.
class WordProcessorRead : public CaptureFixture {
public:
    WordProcessorRead()
    {
        SimElement& window = writer.addWindow().setFrame({0, 0, 1000, 800});
        document = &window.addChild(u"document text"_s);
        document->setDocument(true);
        for (qsizetype i = 0; i < kParagraphs.size(); ++i) {
            // The pointers are kept while further children are added, so the fixture relies on an
            // element staying where it is once created.
            paragraphs.push_back(&document->addChild(u"AXTextArea"_s));
            // Lines are 18 high and 20 apart: paragraph 1 starts at y 120 and paragraph 3 at y
            // 160. The height check below is built on these numbers.
            paragraphs.back()->setText(kParagraphs[i]).setSettable(true).setFrame({50, 100 + 20.0 * i, 900, 18});
        }
        sim.bringToFront(&writer);
    }

    // Selects from `from` (paragraph, offset) to `to`, the caret at `caretAt`'s end.
    void select(std::pair<int, int> from, std::pair<int, int> to, bool caretAtEnd = true)
    {
        // The first paragraph is selected from its offset on, the last up to its offset, and those
        // between in full. From {1, 9} to {3, 4} this gives 20 characters of paragraph 1, the
        // whole of paragraph 2 and "Quat". Paragraphs outside the range keep their old selection,
        // so a caller that selects twice must clear them first.
        for (int i = from.first; i <= to.first; ++i) {
            const int start = i == from.first ? from.second : 0;
            const int end = i == to.first ? to.second : static_cast<int>(kParagraphs[i].size());
            paragraphs[i]->select(start, end - start);
        }
        writer.focus(paragraphs[caretAtEnd ? to.first : from.first]);
    }

    SimApplication& writer = sim.addApplication(42, u"LibreOffice Writer"_s);
    SimElement* document = nullptr;
    std::vector<SimElement*> paragraphs;
};

TEST_F(WordProcessorRead, ASelectionOverSeveralParagraphsIsReadWholeInDocumentOrder)
{
    struct Case {
        const char* name;
        std::pair<int, int> from;
        std::pair<int, int> to;
        bool caretAtEnd;
        QString text;
        std::vector<int> spans;
    };
    const Case cases[] = {
        {"one paragraph", {1, 0}, {1, 29}, true, kParagraphs[1], {1}},
        {"two, the caret in the second", {1, 9}, {2, 9}, true, u"paragraphe du texte.\nTroisième"_s, {1, 2}},
        {"three, the caret in the first", {1, 9}, {3, 4}, false,
         u"paragraphe du texte.\n"_s + kParagraphs[2] + u"\nQuat"_s, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case selects only its own paragraphs; without this reset the ones of the previous case
        // would still be selected and be read too.
        for (SimElement* paragraph : paragraphs)
            paragraph->select(0, 0);
        select(c.from, c.to, c.caretAtEnd);

        const CaptureOutcome outcome = run();

        ASSERT_TRUE(outcome.capture);
        EXPECT_EQ(outcome.capture->text, c.text);
        const SelectionPlace& place = outcome.capture->place;
        ASSERT_EQ(place.spans.size(), c.spans.size());
        for (std::size_t i = 0; i < c.spans.size(); ++i) {
            SimElement& paragraph = *paragraphs[c.spans[i]];
            // Offsets in a span count within its own object, not within the document, and the span
            // keeps that object's share of the text.
            EXPECT_EQ(place.spans[i], (SelectionSpan{paragraph.handle(), paragraph.selection(), paragraph.selectedText()}));
        }
        EXPECT_TRUE(place.whole);
        // The focus is the caret's paragraph, so in the third case it is the first span's object
        // although the selection ends two paragraphs further.
        EXPECT_EQ(place.focused, writer.focused()->handle());
        // The text around the selection stops at the paragraph's ends. From {1, 9} to {2, 9},
        // `before` is "Deuxième " and `after` is the rest of paragraph 2 from offset 9.
        EXPECT_EQ(place.before, kParagraphs[c.from.first].left(c.from.second));
        EXPECT_EQ(place.after, kParagraphs[c.to.first].mid(c.to.second));
        ASSERT_TRUE(outcome.capture->rect);
        // For paragraphs 1 to 3 the rectangle runs from y 120 to 178, which is 18 + 20 * 2 = 58.
        EXPECT_EQ(outcome.capture->rect->height(), c.to.first == c.from.first ? 18 : 18 + 20 * (c.to.first - c.from.first))
            << "from the first character's line to the last one's";
    }
}

// The document shows only the paragraphs on screen: a selection that is still
// selected at the first or last one shown may go on beyond; PRIMARY, when it
// holds all of it and more, is the selection.
TEST_F(WordProcessorRead, ASelectionRunningOffTheShownParagraphsIsTakenFromPrimary)
{
    // Offset 32 is the end of the last paragraph, so the selection touches both ends of what the
    // document shows and may go on past either.
    select({0, 0}, {4, 32});
    // Holds the five shown paragraphs joined by newlines, with one more line above them, so it
    // contains what accessibility reads and is longer.
    const QString whole = u"Un paragraphe au-dessus, hors de l'écran.\n"_s + kParagraphs.join(u'\n');
    sim.primary().own(writer.pid(), whole);

    const CaptureOutcome outcome = run();

    ASSERT_TRUE(outcome.capture);
    EXPECT_EQ(outcome.capture->text, whole);
    EXPECT_FALSE(outcome.capture->place.whole) << "the spans hold a part of it only";
    EXPECT_EQ(outcome.capture->place.spans.size(), 5u);
    EXPECT_EQ(logMessages(),
              QStringList{u"lecture : %1 caractères par sélection primaire, plus que l'accessibilité n'en montre "
                          "(LibreOffice Writer)"_s.arg(whole.size())});

    // A PRIMARY that does not hold what accessibility read is another selection.
    sim.primary().own(writer.pid(), u"tout autre chose"_s);
    // The shown paragraphs are still selected to both ends. Only PRIMARY changed, so the
    // accessibility text stands and the spans cover all of it again.
    const CaptureOutcome other = run();
    ASSERT_TRUE(other.capture);
    EXPECT_EQ(other.capture->text, kParagraphs.join(u'\n'));
    EXPECT_TRUE(other.capture->place.whole);
}

// A web page: the document's text holds an object character for each
// paragraph, a paragraph's text one for each link; every object reports its
// own share of the selection.
class WebPageRead : public CaptureFixture {
public:
    WebPageRead()
    {
        SimElement& window = browser.addWindow().setFrame({0, 0, 1000, 800});
        page = &window.addChild(u"document web"_s);
        // Offset 0 stands for the first paragraph and offset 1 for the second, in the order the
        // children are added below.
        page->setText(u"\uFFFC\uFFFC"_s).setFrame({0, 50, 1000, 750});
        first = &page->addChild(u"paragraph"_s);
        first->setText(u"Premier paragraphe."_s).setFrame({10, 60, 900, 18});
        second = &page->addChild(u"paragraph"_s);
        // The link's object character is at offset 5, and the text is 11 characters long with it
        // counted as one.
        second->setText(u"Voir \uFFFC ici."_s).setFrame({10, 80, 900, 18});
        link = &second->addChild(u"link"_s);
        link->setText(u"le lien"_s).setFrame({50, 80, 56, 18});
        // The focus stays on the page while the spans name the objects inside it, so the tests can
        // tell the two apart.
        browser.focus(page);
        sim.bringToFront(&browser);
    }

    SimApplication& browser = sim.addApplication(77, u"Firefox ESR"_s);
    SimElement* page = nullptr;
    SimElement* first = nullptr;
    SimElement* second = nullptr;
    SimElement* link = nullptr;
};

TEST_F(WebPageRead, ObjectCharactersAreReadAsTheTextTheyStandFor)
{
    struct Case {
        const char* name;
        std::function<void(WebPageRead&)> select;
        QString text;
        std::function<std::vector<SelectionSpan>(WebPageRead&)> spans;
    };
    const Case cases[] = {
        {"a paragraph with a link",
         [](WebPageRead& t) {
             t.page->select(1, 1);
             t.second->select(0, 11);
             t.link->select(0, 7);
         },
         u"Voir le lien ici."_s,
         [](WebPageRead& t) {
             return std::vector<SelectionSpan>{{t.second->handle(), {0, 11}, u"Voir \uFFFC ici."_s}};
         }},
        {"across two paragraphs",
         [](WebPageRead& t) {
             t.page->select(0, 2);
             t.first->select(8, 11);
             t.second->select(0, 4);
         },
         u"paragraphe.\nVoir"_s,
         [](WebPageRead& t) {
             return std::vector<SelectionSpan>{{t.first->handle(), {8, 11}, u"paragraphe."_s},
                                               {t.second->handle(), {0, 4}, u"Voir"_s}};
         }},
        {"inside the link only",
         [](WebPageRead& t) {
             // Page offset 1 leads to the second paragraph and offset 5 there to the link. As
             // nothing else is selected, the link alone becomes the span, with offsets of its own.
             t.page->select(1, 1);
             t.second->select(5, 1);
             t.link->select(3, 4);
         },
         u"lien"_s,
         [](WebPageRead& t) { return std::vector<SelectionSpan>{{t.link->handle(), {3, 4}, u"lien"_s}}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (SimElement* element : {page, first, second, link})
            element->select(0, 0);
        c.select(*this);

        const CaptureOutcome outcome = run();

        ASSERT_TRUE(outcome.capture);
        EXPECT_EQ(outcome.capture->text, c.text);
        EXPECT_EQ(outcome.capture->place.spans, c.spans(*this));
        EXPECT_EQ(outcome.capture->place.focused, page->handle());
        EXPECT_TRUE(outcome.capture->rect);
    }
}

// A page asked where its text is for the first time answers with an empty
// rectangle, and with the right one at the next request.
TEST_F(WebPageRead, APageThatMeasuresItsTextOnlyOnceAskedIsAskedAgain)
{
    struct Case {
        const char* name;
        double readyAfter; // seconds; negative: never
        bool placed;
    };
    for (const Case& c : {Case{"ready at the next request", 0.03, true}, Case{"ready a while later", 0.4, true},
                          Case{"never ready", -1, false}}) {
        SCOPED_TRACE(c.name);
        page->select(1, 1);
        second->select(0, 11);
        link->select(0, 7);
        // No width and no height means there is no place yet, though the request itself succeeds.
        // Later answers come right once the override is taken away.
        second->override(u"AXBoundsForRange"_s, QRectF(10, 60, 0, 0));
        if (c.readyAfter >= 0)
            sim.queue().after(c.readyAfter, [this] { second->restore(u"AXBoundsForRange"_s); });
        // The simulated clock runs on from case to case, so the wait is measured from here.
        const double start = sim.queue().now();

        const CaptureOutcome outcome = run();

        ASSERT_TRUE(outcome.capture);
        EXPECT_FALSE(outcome.synchronous);
        EXPECT_EQ(outcome.capture->text, u"Voir le lien ici."_s);
        EXPECT_EQ(outcome.capture->rect.has_value(), c.placed);
        // Bounds must still be taken when they come after 0.4 s, and a page that never gives them
        // must not hold the capture past this limit.
        EXPECT_LE(outcome.at - start, 0.61) << "the popup does not wait long for it";
        // In the case that is never ready no timer takes the override away, so it is done here.
        second->restore(u"AXBoundsForRange"_s);
    }
}

TEST_F(WebPageRead, WhatAccessibilityCannotResolveIsTakenFromPrimaryAndMarksAreDropped)
{
    struct Case {
        const char* name;
        std::function<void(WebPageRead&)> arrange;
        std::optional<QString> primary;
        QString text;
        QString how;
    };
    const Case cases[] = {
        {"object characters alone, PRIMARY holds the text",
         [](WebPageRead& t) {
             // An empty element in place of the child: the object character leads nowhere, and
             // accessibility has no text to offer.
             t.page->override(u"AXEmbeddedObject"_s, AXElement{});
             t.page->select(1, 1);
         },
         u"Voir le lien ici."_s, u"Voir le lien ici."_s, u"par sélection primaire"_s},
        {"an emoji and the mark the page adds after it",
         [](WebPageRead& t) {
             // Offsets count UTF-16 units: "Bravo " is 6, the emoji 2, the mark 1 and " !" 2,
             // hence the 11 selected below. The result has 10, as the mark is dropped.
             t.first->setText(u"Bravo 😀\uFEFF !"_s);
             t.page->select(0, 1);
             t.first->select(0, 11);
         },
         std::nullopt, u"Bravo 😀 !"_s, u"par accessibilité"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the first case. With the child still out of reach or PRIMARY still owned, the
        // second could not show that accessibility alone gave the text.
        page->restore(u"AXEmbeddedObject"_s);
        sim.primary().disown();
        c.arrange(*this);
        if (c.primary)
            sim.primary().own(browser.pid(), *c.primary);

        const CaptureOutcome outcome = run();

        ASSERT_TRUE(outcome.capture);
        EXPECT_EQ(outcome.capture->text, c.text);
        // The text alone does not tell where it came from; the last log line names the way it was
        // read.
        EXPECT_TRUE(logMessages().last().contains(c.how)) << logMessages().last().toStdString();
    }
}

} // namespace
} // namespace tarvane
