#include "model/ProgramLocale.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace tarvane {

QLocale programLocale()
{
    return programLocale(QLocale::system());
}

QLocale programLocale(const QLocale& system)
{
    // The CLDR locale of the system's language and country, not the system
    // locale itself, whose date formats and names come from LC_TIME (which
    // may be C or English under a French LANG).
    if (system.language() == QLocale::French)
        return QLocale(QLocale::French, system.territory());
    return QLocale(QLocale::French, QLocale::France);
}

std::unique_ptr<QTranslator> useProgramLanguage()
{
    QLocale::setDefault(programLocale());
    auto texts = std::make_unique<QTranslator>();
    if (!texts->load(QLocale(QLocale::French), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return nullptr;
    QCoreApplication::installTranslator(texts.get());
    return texts;
}

} // namespace tarvane
