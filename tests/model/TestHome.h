#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarvane::test {

// Points XDG_DATA_HOME and XDG_CONFIG_HOME at fresh temporary folders for one
// test, so that Paths and the settings file never touch the real home.
class TempHome : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString dataHome() const { return root_.path() + QStringLiteral("/data"); }
    QString configHome() const { return root_.path() + QStringLiteral("/config"); }
    QString supportDir() const { return dataHome() + QStringLiteral("/Tarvane"); }
    QString root() const { return root_.path(); }

private:
    QTemporaryDir root_;
};

QByteArray readBytes(const QString& path);
void writeBytes(const QString& path, const QByteArray& bytes);

} // namespace tarvane::test
