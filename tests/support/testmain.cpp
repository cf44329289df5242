// Test main: a Qt application (offscreen) and the Firebird root of the test run, then GoogleTest.
#include "data/firebird.h"

#include <QApplication>
#include <QLocale>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    const QString templates = qEnvironmentVariable("VALDORIA_TEMPLATES");
    if (!templates.isEmpty())
        valdoria::data::FirebirdRoot::use(templates + QStringLiteral("/firebird"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
