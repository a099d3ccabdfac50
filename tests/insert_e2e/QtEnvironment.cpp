/*
 * Sets up the QApplication test environment named insert_e2e through a namespace-scope
 * initializer.
 */
#include "support/QtTestEnvironment.h"

#include <QApplication>

namespace {

[[maybe_unused]] const auto* const kQtEnvironment =
    tarvane::e2e::addQtTestEnvironment<QApplication>("insert_e2e");

} // namespace
