#include "app/traducao.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace valdoria::app {

bool instalarTraducoesQt(QCoreApplication& app)
{
    auto traducao = std::make_unique<QTranslator>();
    if (!traducao->load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || !QCoreApplication::installTranslator(traducao.get()))
        return false;
    // From here the application owns it, so it lives as long as the texts are looked up.
    traducao.release()->setParent(&app);
    return true;
}

} // namespace valdoria::app
