#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace tarvane::testing {

// Every text a widget tree shows or says: labels, button texts, tooltips,
// placeholders, window titles, accessible names and descriptions, the entries
// of combo boxes and the items of menus.
inline void addShownTexts(const QAction& action, QStringList& texts);

inline void addShownTexts(const QWidget& widget, QStringList& texts)
{
    const auto add = [&texts](const QString& text) {
        if (!text.isEmpty())
            texts << text;
    };
    add(widget.toolTip());
    add(widget.accessibleName());
    add(widget.accessibleDescription());
    add(widget.windowTitle());
    if (const auto* label = qobject_cast<const QLabel*>(&widget))
        add(label->text());
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget))
        add(button->text());
    if (const auto* line = qobject_cast<const QLineEdit*>(&widget))
        add(line->placeholderText());
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(&widget))
        add(edit->placeholderText());
    if (const auto* combo = qobject_cast<const QComboBox*>(&widget)) {
        for (int i = 0; i < combo->count(); ++i)
            add(combo->itemText(i));
    }
    for (const QAction* action : widget.actions())
        addShownTexts(*action, texts);
}

inline void addShownTexts(const QAction& action, QStringList& texts)
{
    for (const QString& text : {action.text(), action.toolTip(), action.shortcut().toString(QKeySequence::NativeText)})
        if (!text.isEmpty())
            texts << text;
    if (const QMenu* menu = action.menu<QMenu*>())
        addShownTexts(*menu, texts);
}

inline QStringList shownTexts(const QWidget& root)
{
    QStringList texts;
    addShownTexts(root, texts);
    for (const QWidget* child : root.findChildren<QWidget*>())
        addShownTexts(*child, texts);
    return texts;
}

// The texts that name a key by its macOS symbol (⌘, ⌥, ⇧, ⌃, ⎋, ↩…), which a
// Linux desktop writes as words: Ctrl, Alt, Shift, Échap, Entrée.
inline QStringList withMacKeySymbols(const QStringList& texts)
{
    static const QString symbols = QStringLiteral("⌘⌥⇧⌃⎋↩⏎⌫⌦⇥⇤⇞⇟↖↘⇪⏏⌤\u20DD");
    QStringList found;
    for (const QString& text : texts) {
        if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return symbols.contains(c); }))
            found << text;
    }
    return found;
}

// For EXPECT_TRUE: fails naming the texts with a macOS key symbol.
inline ::testing::AssertionResult noMacKeySymbols(const QStringList& texts)
{
    const QStringList found = withMacKeySymbols(texts);
    if (found.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "macOS key symbols in: " << found.join(QStringLiteral(" | ")).toStdString();
}

} // namespace tarvane::testing
