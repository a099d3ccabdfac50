#pragma once

#include <QLocale>

namespace tarvane {

// The locale of everything the program shows: French, whatever language the
// system's is. A French system locale gives its own country's conventions
// (fr_CA, fr_BE...); any other gives France's.
QLocale programLocale();
QLocale programLocale(const QLocale& system);

} // namespace tarvane
