#pragma once

#include <QLocale>
#include <QTranslator>

#include <memory>

namespace tarvane {

// The locale of everything the program shows: French, whatever language the
// system's is. A French system locale gives its own country's conventions
// (fr_CA, fr_BE...); any other gives France's.
QLocale programLocale();
QLocale programLocale(const QLocale& system);

// Qt's widgets speak it too: its dates and numbers by default, its own texts
// (dialogs, context menus) from Qt's French translation, kept by the caller
// for as long as the application runs; nothing when that is not installed.
std::unique_ptr<QTranslator> useProgramLanguage();

} // namespace tarvane
